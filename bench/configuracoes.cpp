// Opening the settings panel at the profile editor (the default section), offscreen, from the
// call until the panel has painted once (median of 25; the administrator check answers false
// at once, no site: what the site adds is its round trips after the first paint). Reference in
// the same run: the kit's dialog holding one text line, from the call to its first paint.
//   figure configuracoes_abrir_ms_p50   figure dialogo_simples_abrir_ms_p50
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>
#include <vector>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/screens/community/painel_config.h"
#include "app/state/lobby.h"
#include "app/ui/camadas.h"
#include "app/ui/foco.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "bench/medidas.h"

namespace {

constexpr int kVezes = 25;

// Notes the first paint of a widget whose object name is `nome`.
class Pintura : public QObject {
 public:
  QString nome;
  bool pintou = false;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->objectName() == nome) pintou = true;
    return false;
  }
};

void fecharTudo() {
  for (QWidget* m : modal::abertos()) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m, &e);
  }
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

double medir(Pintura& p, const std::function<void()>& abrir) {
  p.pintou = false;
  QElapsedTimer t;
  t.start();
  abrir();
  while (!p.pintou && t.elapsed() < 5000) QCoreApplication::processEvents();
  const double ms = t.nsecsElapsed() / 1e6;
  fecharTudo();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  movimentoReduzido().definir(true);
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  QWidget raiz;
  raiz.resize(1280, 800);
  auto* overlay = new OverlayRaiz(&raiz);
  camadas::registrarOverlay(overlay);
  raiz.show();
  ServicosLobby sl;
  sl.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
  Lobby lobby(QStringLiteral("eu"), QJsonObject{{"id", "eu"}, {"apelido", "eu_mesmo"}, {"sobre", "Oi"}}, sl);
  configuracoes::ServicosConfig servicos;
  servicos.verificarAdmin = []() -> QCoro::Task<bool> { co_return false; };

  Pintura pintura;
  app.installEventFilter(&pintura);
  std::vector<double> painel, simples;
  for (int i = 0; i < kVezes + 3; ++i) {
    pintura.nome = QStringLiteral("painelConfiguracoes");
    const double a = medir(pintura, [&] { configuracoes::abrirConfiguracoes(&lobby, QStringLiteral("perfil"), &servicos); });
    pintura.nome = QStringLiteral("linhaSimples");
    const double b = medir(pintura, [&] {
      std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> c = [](QWidget* pai, auto) {
        auto* r = new Rotulo(QStringLiteral("Assim fica o texto das mensagens neste tamanho."), [] { return Tx::corpo(14.08); }, pai);
        r->setObjectName(QStringLiteral("linhaSimples"));
        return r;
      };
      abrirModal<bool>(c, OpcoesModal{});
    });
    if (i >= 3) {  // the first openings load fonts and icons
      painel.push_back(a);
      simples.push_back(b);
    }
  }
  std::printf("figure configuracoes_abrir_ms_p50 %.2f\n", bench::mediana(painel));
  std::printf("figure dialogo_simples_abrir_ms_p50 %.2f\n", bench::mediana(simples));
  lobby.dispose();
  camadas::registrarOverlay(nullptr);
  return 0;
}
