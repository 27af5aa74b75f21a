// Two `ondrel` processes under Xvfb, each with its own home and its own PulseAudio, on one site
// with the demo world: both people join the same voice channel by accessible names, see each
// other on the stage and hear each other's microphone (a tone of its own on each sound server),
// one turns a camera on and the other's tile paints it, one mutes and the other's stage says so
// and goes quiet, then leaves and the tile goes.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/barramento_sessao.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;
using namespace processo;

namespace {

// The share of nearly black pixels: the fake camera's ball runs on black, which no tile or avatar
// of the room screen paints.
double parcelaPreta(const QImage& img) {
  if (img.isNull()) return 0;
  qint64 pretos = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      pretos += std::max({qRed(p), qGreen(p), qBlue(p)}) <= 8;
    }
  return double(pretos) / (qint64(img.width()) * img.height());
}

// The stage's tiles as "name|description", in the tree's order.
QStringList tiles(const LeitorDeTela& l, const RefAcessivel& app) {
  QStringList r;
  const auto palco = l.achar(QStringLiteral("Participantes da chamada"), [](const RefAcessivel&) { return true; }, app);
  if (!palco) return r;
  l.percorrer(*palco, [&](const RefAcessivel& n) {
    if (l.papel(n) == kPapelBotao && l.mostrado(n) && !l.nome(n).isEmpty() && l.nome(n) != QStringLiteral("Assistir"))
      r << l.nome(n) + QLatin1Char('|') + l.descricao(n);
    return false;
  });
  return r;
}

// The tile of `nome` on the stage.
std::optional<RefAcessivel> tileDe(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome) {
  const auto palco = l.achar(QStringLiteral("Participantes da chamada"), [](const RefAcessivel&) { return true; }, app);
  if (!palco) return std::nullopt;
  return l.achar(nome, [&](const RefAcessivel& n) { return l.papel(n) == kPapelBotao; }, *palco);
}

}  // namespace

TEST(SalaProcesso, DuasPessoasNaSalaDeVozSilencioESaida) {
  BarramentoSessao barramento;
  ASSERT_TRUE(barramento.ok());
  teste::SiteDeTeste::configurar({QStringLiteral("--com-demo")});
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const QHash<QString, QString> senhas = contasDemo(site.diretorio());
  ASSERT_TRUE(senhas.contains(QStringLiteral("ana@demo.ondrel")) && senhas.contains(QStringLiteral("bruno@demo.ondrel")));

  Pessoa a, b;
  a.email = QStringLiteral("ana@demo.ondrel");
  b.email = QStringLiteral("bruno@demo.ondrel");
  a.tom = 440;
  b.tom = 660;
  a.janela = QRect(0, 0, 960, 800);
  b.janela = QRect(960, 0, 960, 800);
  for (Pessoa* p : {&a, &b}) {
    p->senha = senhas.value(p->email);
    ASSERT_TRUE(p->iniciar(site.origem())) << p->saida.constData();
  }

  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) {
    std::optional<RefAcessivel> email;
    ASSERT_TRUE(teste::ate([&] {
      if (!p->app) p->app = leitor.aplicacao(p->ondrel.processId());
      if (p->app) email = leitor.campo(QStringLiteral("E-mail"), p->app);
      return email.has_value();
    }, 20000)) << "the sign-in card of " << p->email.toStdString();
    const auto senha = leitor.campo(QStringLiteral("Senha"), p->app);
    const auto entrar = leitor.botao(QStringLiteral("Entrar"), p->app);
    ASSERT_TRUE(senha && entrar);
    EXPECT_TRUE(leitor.escrever(*email, p->email));
    EXPECT_TRUE(leitor.escrever(*senha, p->senha));
    EXPECT_TRUE(leitor.apertar(*entrar));
  }

  // Each opens the community and clicks its voice channel, which joins the call.
  for (Pessoa* p : {&a, &b}) {
    std::optional<RefAcessivel> comunidade, canal;
    ASSERT_TRUE(teste::ate([&] {
      comunidade = leitor.botao(QStringLiteral("Comunidade Demo"), p->app);
      return comunidade.has_value();
    }, 30000)) << "the community in the rail of " << p->email.toStdString();
    EXPECT_TRUE(leitor.apertar(*comunidade));
    ASSERT_TRUE(teste::ate([&] {
      canal = leitor.botao(QStringLiteral("Sala de voz"), p->app);
      return canal.has_value();
    }, 20000)) << "the voice channel of " << p->email.toStdString();
    EXPECT_TRUE(leitor.apertar(*canal));
  }

  // Both stages show both people.
  QStringList naA, naB;
  const auto doisTiles = [&] {
    naA = tiles(leitor, *a.app);
    naB = tiles(leitor, *b.app);
    return naA.size() == 2 && naB.size() == 2 && naB.filter(QRegularExpression(QStringLiteral("^ana\\|"))).size() == 1 &&
           naA.filter(QRegularExpression(QStringLiteral("^bruno\\|"))).size() == 1;
  };
  ASSERT_TRUE(teste::ate(doisTiles, 60000)) << "A: " << naA.join(QStringLiteral(", ")).toStdString()
                                            << "\nB: " << naB.join(QStringLiteral(", ")).toStdString();

  // Each hears the other's tone through the call, and not its own.
  Escuta naSaidaDeA, naSaidaDeB;
  EXPECT_TRUE(teste::ate([&] {
    naSaidaDeB = escutar(b.pulse, {440, 660});
    return naSaidaDeB.rms > 0.01 && naSaidaDeB.parcelas[0] > 0.5 && naSaidaDeB.parcelas[1] < 0.05;
  }, 30000)) << "B plays " << texto(naSaidaDeB);
  EXPECT_TRUE(teste::ate([&] {
    naSaidaDeA = escutar(a.pulse, {440, 660});
    return naSaidaDeA.rms > 0.01 && naSaidaDeA.parcelas[1] > 0.5 && naSaidaDeA.parcelas[0] < 0.05;
  }, 30000)) << "A plays " << texto(naSaidaDeA);

  // A turns the camera on from the bar; B's tile of A paints the fake camera's moving ball.
  std::optional<RefAcessivel> ligarCamera;
  ASSERT_TRUE(teste::ate([&] { return (ligarCamera = leitor.botao(QStringLiteral("Ligar câmera"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*ligarCamera));
  QImage antes, agora;
  EXPECT_TRUE(teste::ate([&] {
    const auto tile = tileDe(leitor, *b.app, QStringLiteral("ana"));
    // Inside the painted corners and above the name tag.
    const QRect r = tile ? leitor.extensao(*tile).adjusted(16, 16, -16, -40) : QRect();
    if (r.isEmpty()) return false;
    antes = std::exchange(agora, QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage());
    // Two grabs in a row of the video, and they differ: the ball moves.
    return parcelaPreta(antes) > 0.5 && parcelaPreta(agora) > 0.5 && antes.size() == agora.size() && antes != agora;
  }, 30000)) << "B's tile of A: " << parcelaPreta(agora) << " black, " << (antes == agora ? "still" : "moving");

  // A mutes from the call bar: B's tile of A says the microphone is off, and B no longer hears A.
  std::optional<RefAcessivel> mutar;
  ASSERT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    mutar = leitor.botao(QStringLiteral("Desligar microfone"), a.app);
    return naB.contains(QStringLiteral("ana|")) && mutar;
  }, 20000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(leitor.apertar(*mutar));
  EXPECT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    return naB.contains(QStringLiteral("ana|Microfone desligado"));
  }, 15000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(teste::ate([&] {
    naSaidaDeB = escutar(b.pulse, {440, 660});
    return !naSaidaDeB.parcelas.empty() && (naSaidaDeB.rms < 0.001 || naSaidaDeB.parcelas[0] < 0.05);
  }, 15000)) << "B plays " << texto(naSaidaDeB);

  // A leaves; B's stage is down to one tile, B's own.
  const auto sair = leitor.botao(QStringLiteral("Sair da chamada"), a.app);
  ASSERT_TRUE(sair);
  EXPECT_TRUE(leitor.apertar(*sair));
  EXPECT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    return naB.size() == 1 && naB.value(0).startsWith(QStringLiteral("bruno (você)|"));
  }, 20000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();
}
