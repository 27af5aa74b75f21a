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
#include "tests/support/barramento_sessao.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;

namespace {

// One person's program: its own home, settings and sound server.
struct Pessoa {
  QString email, senha;
  double tom = 0;  // the microphone's tone, Hz
  QRect janela;
  teste::PulsePrivado pulse;
  QTemporaryDir casa;
  QProcess ondrel;
  QByteArray saida;
  std::optional<RefAcessivel> app;

  // The program's own store, written before it starts: where its window goes on the screen both
  // share (side by side, so each can be looked at), and the fake camera (there is none here).
  bool guardarPreferencias() {
    const auto texto = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    const QJsonObject local{
        {QStringLiteral("nativo:janela"),
         texto({{"x", janela.x()}, {"y", janela.y()}, {"w", janela.width()}, {"h", janela.height()}, {"max", false}})},
        {QStringLiteral("disc:prefs"), texto({{"cameraId", "ondrel.camera.bola"}})}};
    const QString pasta = casa.filePath(QStringLiteral("dados/com.morvik/Ondrel"));
    QFile f(pasta + QStringLiteral("/local.json"));
    return QDir().mkpath(pasta) && f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(local).toJson()) > 0;
  }

  bool iniciar(const QString& origem) {
    if (!pulse.iniciar(QStringLiteral("alto_falante"), tom) || !guardarPreferencias()) return false;
    QProcessEnvironment e = pulse.ambiente();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), casa.path());
    e.insert(QStringLiteral("HOME"), casa.path());
    e.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("dados")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
    e.insert(QStringLiteral("ONDREL_URL"), origem);
    e.insert(QStringLiteral("ONDREL_MEDIR_INICIO"), QStringLiteral("1"));
    e.insert(QStringLiteral("ONDREL_ICE_ENDERECOS"), QStringLiteral("127.0.0.1"));
    e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ondrel.setProcessEnvironment(e);
    ondrel.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    ondrel.start(qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/ondrel"), {});
    return teste::ate([&] {
      saida += ondrel.readAllStandardError();
      return saida.contains("ondrel: entrada pintada") || ondrel.state() == QProcess::NotRunning;
    }, 30000) && ondrel.state() == QProcess::Running;
  }
  ~Pessoa() {
    ondrel.terminate();
    if (!ondrel.waitForFinished(5000)) ondrel.kill();
  }
};

// The demo accounts' passwords, which the site writes into its data folder.
QHash<QString, QString> contasDemo(const QString& dados) {
  QFile f(dados + QStringLiteral("/contas-demo.txt"));
  QHash<QString, QString> senhas;
  if (!f.open(QIODevice::ReadOnly)) return senhas;
  for (const QByteArray& l : f.readAll().split('\n')) {
    const QList<QByteArray> p = l.trimmed().split(' ');
    if (p.size() == 2 && p[0].contains('@')) senhas.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
  }
  return senhas;
}

// Half a second of what a sound server plays (its sink's monitor): the RMS (full scale 1) and, for
// each frequency, its share of the signal's power (1 for a pure tone at it).
struct Escuta {
  double rms = 0;
  std::vector<double> parcelas;
};
Escuta escutar(const teste::PulsePrivado& pulse, const std::vector<double>& frequencias) {
  constexpr int kTaxa = 48000;
  QProcess parec;
  parec.setProcessEnvironment(pulse.ambiente());
  parec.start(QStringLiteral("parec"), {QStringLiteral("--device=alto_falante.monitor"), QStringLiteral("--raw"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
  QByteArray dados;
  // The first 0.1 s is the recording's start, left out.
  const qsizetype inicio = kTaxa / 10 * 2, fim = inicio + kTaxa / 2 * 2;
  teste::ate([&] {
    dados += parec.readAllStandardOutput();
    return dados.size() >= fim || parec.state() == QProcess::NotRunning;
  }, 5000);
  parec.kill();
  parec.waitForFinished();
  Escuta e;
  if (dados.size() < fim) return e;
  std::vector<double> x;
  for (qsizetype i = inicio; i < fim; i += 2) x.push_back(qFromLittleEndian<qint16>(dados.constData() + i) / 32768.0);
  double energia = 0;
  for (double v : x) energia += v * v;
  e.rms = std::sqrt(energia / x.size());
  for (double hz : frequencias) {
    // Goertzel: |X(hz)|²; 2|X|²/N over the energy is 1 for a pure tone of whole cycles.
    const double c = 2 * std::cos(2 * M_PI * hz / kTaxa);
    double s1 = 0, s2 = 0;
    for (double v : x) {
      const double s0 = v + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double potencia = s1 * s1 + s2 * s2 - c * s1 * s2;
    e.parcelas.push_back(energia > 0 ? 2 * potencia / x.size() / energia : 0);
  }
  return e;
}
std::string texto(const Escuta& e) {
  std::string r = "rms " + std::to_string(e.rms);
  for (double p : e.parcelas) r += ", share " + std::to_string(p);
  return r;
}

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
