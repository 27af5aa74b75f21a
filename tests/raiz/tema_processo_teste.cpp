// A colour theme chosen in a running `ondrel` under Xvfb, as a person does it: Ana opens the
// rail's "Mercadinho", presses a theme on the site's page in the customization window, and the
// whole window behind it is painted in that theme at once; the page's "Padrão" paints it back.
#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/teclado_x.h"

using namespace leitor;
using namespace processo;

namespace {

// `p`'s window as the X server shows it.
QImage quadro(const Pessoa& p) {
  return QGuiApplication::primaryScreen()->grabWindow(0, p.janela.x(), p.janela.y(), p.janela.width(), p.janela.height()).toImage();
}

// The rail and the channel column, where no pointer hovers and no notice shows.
QImage colunas(const QImage& janela) { return janela.copy(QRect(0, 40, 312, 600)); }

// The share of pixels of `a` whose colour moved by more than anti-aliasing does in `b`.
double mudanca(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 1;
  qint64 n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
      n += std::abs(qRed(u) - qRed(v)) + std::abs(qGreen(u) - qGreen(v)) + std::abs(qBlue(u) - qBlue(v)) > 24;
    }
  return double(n) / (qint64(a.width()) * a.height());
}

}  // namespace

using TemaProcesso = teste::NoDemo;

TEST_F(TemaProcesso, TemaDaLojaRepintaAJanelaEPadraoVolta) {
  // No keyring on this desktop: the daemon the bus would start opens a prompt over the window.
  ASSERT_TRUE(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.secrets")));
  Pessoa a;
  a.email = QStringLiteral("ana@demo.ondrel");
  a.senha = senhas.value(a.email);
  a.janela = QRect(0, 0, 1100, 760);
  // The page's own tree reaches AT-SPI only when the renderer is asked for it.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--force-renderer-accessibility");
  ASSERT_TRUE(a.iniciar(site.origem())) << a.saida.constData();
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  ASSERT_TRUE(entrarPeloCartao(leitor, a));
  const auto mostrado = [&](const RefAcessivel& r) { return leitor.mostrado(r); };
  const auto botao = [&](const QString& nome, int ms) {
    std::optional<RefAcessivel> b;
    teste::ate([&] { return (b = leitor.achar(nome, [&](const RefAcessivel& r) { return leitor.papel(r) == kPapelBotao && mostrado(r); }, *a.app)).has_value(); }, ms);
    return b;
  };
  // The window once two grabs a moment apart agree (animations and loads over).
  const auto parado = [&] {
    QImage agora = quadro(a);
    teste::ate([&] {
      const QImage antes = agora;
      teste::ate([] { return false; }, 300);
      agora = quadro(a);
      return mudanca(antes, agora) < 0.001;
    }, 20000);
    return agora;
  };
  // The page's buttons offer only the focus over AT-SPI: focused there, pressed with the space
  // bar in the window (given the X focus again until the press lands).
  teste::TecladoX teclado;
  ASSERT_TRUE(teclado) << "no X server";
  const auto pressionar = [&](const RefAcessivel& b, const std::function<bool()>& feito) {
    for (int i = 0; i < 5; ++i) {
      if (!teclado.focar(a.ondrel.processId()) || !leitor.apertar(b, int(leitor.acoes(b).indexOf(QStringLiteral("SetFocus")))) ||
          !teclado.teclar({QStringLiteral("space")}))
        return false;
      if (teste::ate(feito, 3000)) return true;
    }
    return false;
  };
  // Opens the customization window, presses the theme `tema` on its page until the window
  // around the page changes, and closes it again.
  const auto escolher = [&](const QString& tema) -> ::testing::AssertionResult {
    const auto loja = botao(QStringLiteral("Mercadinho"), 20000);
    if (!loja || !leitor.apertar(*loja)) return ::testing::AssertionFailure() << "the rail's Mercadinho";
    const auto b = botao(tema, 60000);
    if (!b) return ::testing::AssertionFailure() << "the page's theme button " << tema.toStdString();
    const QImage antes = parado();
    double parte = 0;
    if (!pressionar(*b, [&] { return (parte = mudanca(antes, quadro(a))) > 0.05; }))
      return ::testing::AssertionFailure() << tema.toStdString() << " pressed, changed: " << parte;
    const auto fechar = botao(QStringLiteral("Fechar"), 5000);
    if (!fechar || !leitor.apertar(*fechar)) return ::testing::AssertionFailure() << "the window's Fechar";
    if (!teste::ate([&] { return !botao(tema, 0); }, 10000)) return ::testing::AssertionFailure() << "the window stays open";
    return ::testing::AssertionSuccess();
  };

  ASSERT_TRUE(botao(QStringLiteral("Mercadinho"), 30000));
  const QImage padrao = colunas(parado());
  // A theme from the page: the shell behind it is painted in the theme, most of its pixels.
  ASSERT_TRUE(escolher(QStringLiteral("Oceano")));
  EXPECT_GT(mudanca(padrao, colunas(parado())), 0.5);
  // The page's "Padrão" paints it back as it was.
  ASSERT_TRUE(escolher(QStringLiteral("Padrão")));
  EXPECT_LT(mudanca(padrao, colunas(parado())), 0.005);
}
