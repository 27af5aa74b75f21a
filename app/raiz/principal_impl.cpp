#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/foundation/migracao_pastas.h"
#include "app/foundation/prefs.h"
#include "app/raiz/principal.h"
#include "app/raiz/raiz_ondrel.h"
#include "engine/motor.h"
#include "plugins/deeplinks/deep_links.h"
#include "plugins/window/gerenciador_janela.h"

namespace {

void aplicarLocalidade() {
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* tradutor = new QTranslator(qApp);
  if (tradutor->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(tradutor);
}

}  // namespace

int principal(engine::Motor* motor) {
  if (!motor) return 1;
  migrarPastasDoHalvar();
  iniciarPrefsLocais();
  aplicarLocalidade();
  const bool oculto = motor->argumentos().contains(QStringLiteral("--oculto"));

  QWidget* area = motor->areaConteudo();
  auto* raiz = new RaizOndrel(ServicosRaiz::padrao(), area);
  if (area) {
    auto* l = new QVBoxLayout(area);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(raiz);
  }

  if (auto* links = motor->plugins()->servico<plugins::DeepLinks>(QStringLiteral("deeplinks"))) {
    QObject::connect(links, &plugins::DeepLinks::linkRecebido, raiz, &RaizOndrel::receberLink);
    for (const QUrl& u : links->tomarPendentes()) raiz->receberLink(u);
    links->receberArgumentos(motor->argumentos());
    links->escutar();
  }
  if (auto* janela = motor->plugins()->servico<plugins::GerenciadorJanela>(QStringLiteral("window"))) {
    if (!oculto) janela->mostrar();
  } else if (!area) {
    raiz->resize(1280, 800);
    if (!oculto) raiz->show();
  }
  return 0;
}
