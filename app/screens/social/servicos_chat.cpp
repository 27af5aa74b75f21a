/*
 * Supplies the real functions behind ServicosChat: native dialogs, file writing, link opening and
 * image loading. reais() fills the slots once and padrao() hands out that one shared object, so a
 * slot replaced there changes for every caller of padrao().
 */
#include "app/screens/social/servicos_chat.h"

#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

#include "engine/motor.h"
#include "plugins/urllauncher/lancador_url.h"

// For png the result is Imagens (*.png *.PNG).
QString filtroImagens(const QStringList& extensoes) {
  QStringList padroes;
  for (const QString& e : extensoes) padroes << QStringLiteral("*.") + e.toLower() << QStringLiteral("*.") + e.toUpper();
  return QStringLiteral("Imagens (%1)").arg(padroes.join(QLatin1Char(' ')));
}

namespace {

QCoro::Task<std::optional<QString>> abrirArquivo(QStringList extensoes) {
  const QString c = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Anexar imagem"), {}, filtroImagens(extensoes));
  if (c.isEmpty()) co_return std::nullopt;
  co_return c;
}

QCoro::Task<std::optional<QString>> salvarArquivo(QString nome) {
  const QString pasta = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString c = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Salvar imagem"), pasta + QLatin1Char('/') + nome);
  if (c.isEmpty()) co_return std::nullopt;
  co_return c;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so an early false
// leaves an existing file as it was. The parameters are taken by value because they must live as
// long as the coroutine.
QCoro::Task<bool> gravarArquivo(QString caminho, QByteArray bytes) {
  QSaveFile f(caminho);
  if (!f.open(QIODevice::WriteOnly)) co_return false;
  if (f.write(bytes) != bytes.size()) co_return false;
  co_return f.commit();
}

ServicosChat reais() {
  ServicosChat s;
  s.abrirLink = [](QUrl url) {
    // Links with another scheme are dropped silently, as are all links while there is no engine or
    // launcher service.
    const QString esquema = url.scheme().toLower();
    if (esquema != QLatin1String("http") && esquema != QLatin1String("https")) return;
    engine::Motor* m = engine::Motor::atual();
    if (auto* l = m ? m->plugins()->servico<plugins::LancadorUrl>(QStringLiteral("urllauncher")) : nullptr) l->abrir(url);
  };
  s.escolherImagem = [](QStringList extensoes) { return abrirArquivo(std::move(extensoes)); };
  s.escolherDestino = [](QString nome) { return salvarArquivo(std::move(nome)); };
  s.gravar = [](QString caminho, QByteArray bytes) { return gravarArquivo(std::move(caminho), std::move(bytes)); };
  s.carregarImagem = [](QString caminho) { return imagem_anexo::carregarAnexoImagem(std::move(caminho)); };
  return s;
}

}  // namespace

ServicosChat& ServicosChat::padrao() {
  static ServicosChat s = reais();
  return s;
}
