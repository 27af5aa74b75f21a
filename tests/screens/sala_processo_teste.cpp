// Two `ondrel` processes under Xvfb, each with its own home and its own PulseAudio, on one site
// with the demo world: both people join the same voice channel by accessible names, see each
// other on the stage and hear each other's microphone (a tone of its own on each sound server),
// one turns a camera on and the other's tile paints it, one turns the other down to 0 % from the
// volume menu and back, one shares the screen and the other watches it in the theater and full
// screen, one mutes and the other's stage says so and goes quiet, the muted one presses a
// community sound and the other's sound server plays it, then leaves and the tile goes.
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

#include "app/foundation/sons_da_comunidade.h"
#include "supabase/cliente.h"
#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"
#include "tests/support/wav_seno.h"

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

// How many distinct colours a picture has, up to `teto`: a shared desktop has many, an empty
// box one.
int cores(const QImage& img, int teto = 64) {
  QSet<QRgb> vistas;
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3) {
      vistas.insert(img.pixel(x, y) & 0xF0F0F0);
      if (vistas.size() >= teto) return teto;
    }
  return int(vistas.size());
}

// Where the program's main window is on the screen (its largest top-level).
QRect janela(const LeitorDeTela& l, const RefAcessivel& app) {
  QRect maior;
  for (const RefAcessivel& f : l.filhos(app)) {
    const QRect r = l.extensao(f);
    if (r.width() * r.height() > maior.width() * maior.height()) maior = r;
  }
  return maior;
}

}  // namespace

using SalaProcesso = teste::NoDemo;

TEST_F(SalaProcesso, DuasPessoasNaSalaDeVozSilencioESaida) {
  // Ana owns the demo community: a 4 s, 1000 Hz sound of hers, added the way the dialog adds it.
  {
    supabase::Cliente ana(site.origem(), QString::fromLatin1(site.anonKey()));
    ASSERT_TRUE(teste::esperar(ana.auth().entrarComSenha(QStringLiteral("ana@demo.ondrel"), senhas.value(QStringLiteral("ana@demo.ondrel")))).ok());
    const QString demo =
        site.sqlAdmin(QStringLiteral("select id::text as id from public.comunidades where slug = 'demo'")).first().toObject().value("id").toString();
    const dados::ResultadoSom som = teste::esperar(
        dados::adicionarSom(teste::wavSeno(4, 1000), demo, 4000, QStringLiteral("🔔"), QStringLiteral("wav"), QStringLiteral("Sino"), &ana));
    ASSERT_TRUE(som.som.has_value()) << som.erro.value_or(QString()).toStdString();
  }

  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));

  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) {
    ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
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

  // The voice channel's call chat is there, closed as stored.
  EXPECT_TRUE(teste::ate([&] { return leitor.botao(QStringLiteral("Chat da chamada"), a.app).has_value(); }, 15000));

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

  // B turns A down to 0 % from the volume menu of A's tile: A's tone leaves B's output, and
  // "Restaurar 100%" brings it back.
  const auto tileDeA = tileDe(leitor, *b.app, QStringLiteral("ana"));
  ASSERT_TRUE(tileDeA);
  const auto mostrado = [&](const RefAcessivel& n) { return leitor.mostrado(n); };
  std::optional<RefAcessivel> volume;
  ASSERT_TRUE(teste::ate([&] {
    if (!(volume = leitor.achar(QStringLiteral("Volume"), mostrado, *b.app))) leitor.acionar(*tileDeA, QStringLiteral("ShowMenu"));
    return volume.has_value();
  }, 10000)) << "B's volume menu of A";
  EXPECT_TRUE(leitor.definirValor(*volume, 0));
  EXPECT_TRUE(teste::ate([&] {
    naSaidaDeB = escutar(b.pulse, {440, 660});
    return !naSaidaDeB.parcelas.empty() && (naSaidaDeB.rms < 0.001 || naSaidaDeB.parcelas[0] < 0.05);
  }, 15000)) << "B plays at 0 %: " << texto(naSaidaDeB);
  const auto restaurar = leitor.botao(QStringLiteral("Restaurar 100%"), b.app);
  ASSERT_TRUE(restaurar);
  EXPECT_TRUE(leitor.apertar(*restaurar));
  EXPECT_TRUE(teste::ate([&] {
    naSaidaDeB = escutar(b.pulse, {440, 660});
    return naSaidaDeB.rms > 0.01 && naSaidaDeB.parcelas[0] > 0.5;
  }, 15000)) << "B plays at 100 %: " << texto(naSaidaDeB);

  // A shares the screen from the picker (this display's one screen, preselected); B watches it in
  // the theater, where the desktop moves (the camera's ball is on it), then full screen and back.
  std::optional<RefAcessivel> compartilharTela, confirmar, assistir;
  ASSERT_TRUE(teste::ate([&] { return (compartilharTela = leitor.botao(QStringLiteral("Compartilhar tela"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*compartilharTela));
  ASSERT_TRUE(teste::ate([&] { return (confirmar = leitor.botao(QStringLiteral("Compartilhar"), a.app)).has_value(); }, 20000))
      << "A's picker";
  EXPECT_TRUE(teste::ate([&] { return leitor.apertar(*confirmar) && !leitor.botao(QStringLiteral("Compartilhar"), a.app); }, 10000));
  ASSERT_TRUE(teste::ate([&] { return (assistir = leitor.botao(QStringLiteral("Assistir"), b.app)).has_value(); }, 30000))
      << "B's tile of A's share";
  EXPECT_TRUE(leitor.apertar(*assistir));
  std::optional<RefAcessivel> telaGrande;
  QImage quadro1, quadro2;
  EXPECT_TRUE(teste::ate([&] {
    if (!telaGrande) telaGrande = leitor.achar(QStringLiteral("Tela compartilhada"), mostrado, *b.app);
    const QRect r = telaGrande ? leitor.extensao(*telaGrande).adjusted(20, 20, -20, -20) : QRect();
    if (r.isEmpty()) return false;
    quadro1 = std::exchange(quadro2, QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage());
    return cores(quadro1) >= 16 && quadro1.size() == quadro2.size() && quadro1 != quadro2;
  }, 30000)) << "B's theater: " << cores(quadro2) << " colours, " << (quadro1 == quadro2 ? "still" : "moving");
  const auto teatro = leitor.achar(QStringLiteral("Teatro"), mostrado, *b.app);
  ASSERT_TRUE(teatro);
  const auto telaCheia = leitor.botao(QStringLiteral("Tela cheia"), *teatro);
  ASSERT_TRUE(telaCheia);
  EXPECT_TRUE(leitor.apertar(*telaCheia));
  // The layer covers B's whole window (without a window manager here the window itself keeps its
  // size), and the shared screen is painted in it.
  std::optional<RefAcessivel> sairDaTelaCheia, camada;
  EXPECT_TRUE(teste::ate([&] {
    sairDaTelaCheia = leitor.botao(QStringLiteral("Sair da tela cheia"), b.app);
    camada = leitor.achar(QStringLiteral("Tela cheia"), [&](const RefAcessivel& n) { return leitor.papel(n) != kPapelBotao; }, *b.app);
    if (!sairDaTelaCheia || !camada) return false;
    const QRect r = leitor.extensao(*camada);
    const QImage q = QGuiApplication::primaryScreen()->grabWindow(0, r.x() + 40, r.y() + 60, r.width() - 80, r.height() - 120).toImage();
    return r.size() == janela(leitor, *b.app).size() && cores(q) >= 16;
  }, 15000)) << "B full screen: " << (camada ? leitor.extensao(*camada).width() : -1) << " of " << janela(leitor, *b.app).width();
  if (sairDaTelaCheia) EXPECT_TRUE(leitor.apertar(*sairDaTelaCheia));
  EXPECT_TRUE(teste::ate([&] { return !leitor.botao(QStringLiteral("Sair da tela cheia"), b.app); }, 15000));
  const auto voltar = leitor.botao(QStringLiteral("Voltar para a grade"), b.app);
  ASSERT_TRUE(voltar);
  EXPECT_TRUE(leitor.apertar(*voltar));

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

  // Muted, A presses the community sound in the sounds panel: B's sound server plays its 1000 Hz.
  std::optional<RefAcessivel> botaoSons, sino;
  ASSERT_TRUE(teste::ate([&] { return (botaoSons = leitor.botao(QStringLiteral("Sons da comunidade"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*botaoSons));
  ASSERT_TRUE(teste::ate([&] { return (sino = leitor.botao(QStringLiteral("Sino"), a.app)).has_value(); }, 15000)) << "A's sounds panel";
  Escuta som;
  EXPECT_TRUE(teste::ate([&] {
    // Presses within the sender's 1.5 s gate play nothing more; a panel that closed is reopened.
    if (sino && leitor.mostrado(*sino)) leitor.apertar(*sino);
    else if ((sino = leitor.botao(QStringLiteral("Sino"), a.app)); !sino) leitor.apertar(*botaoSons);
    som = escutar(b.pulse, {1000, 440});
    return som.rms > 0.01 && som.parcelas[0] > 0.5 && som.parcelas[1] < 0.05;
  }, 20000)) << "B plays " << texto(som);

  // A leaves; B's stage is down to one tile, B's own.
  const auto sair = leitor.botao(QStringLiteral("Sair da chamada"), a.app);
  ASSERT_TRUE(sair);
  EXPECT_TRUE(leitor.apertar(*sair));
  EXPECT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    return naB.size() == 1 && naB.value(0).startsWith(QStringLiteral("bruno (você)|"));
  }, 20000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();
}
