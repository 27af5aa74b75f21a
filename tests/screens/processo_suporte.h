#pragma once
// Two `ondrel` processes under Xvfb on one site: each person's program with its own home,
// settings and PulseAudio, the demo accounts' passwords, and what a sound server plays.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/screens/leitor_de_tela.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"

namespace processo {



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
  // share (side by side, so each can be looked at), the fake camera (there is none here), and
  // the call chat closed, so a room's stage keeps the window's width.
  bool guardarPreferencias() {
    const auto texto = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    const QJsonObject local{
        {QStringLiteral("nativo:janela"),
         texto({{"x", janela.x()}, {"y", janela.y()}, {"w", janela.width()}, {"h", janela.height()}, {"max", false}})},
        {QStringLiteral("disc:prefs"), texto({{"cameraId", "ondrel.camera.bola"}})},
        {QStringLiteral("disc:chat-chamada"), QStringLiteral("0")}};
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

// Half a second of what a sound server plays (its sink's monitor): the RMS (full scale 1) and, for
// each frequency, its share of the signal's power (1 for a pure tone at it).
struct Escuta {
  double rms = 0;
  std::vector<double> parcelas;
};
inline Escuta escutar(const teste::PulsePrivado& pulse, const std::vector<double>& frequencias) {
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
inline std::string texto(const Escuta& e) {
  std::string r = "rms " + std::to_string(e.rms);
  for (double p : e.parcelas) r += ", share " + std::to_string(p);
  return r;
}

// Ana and Bruno of the demo world, each with its own tone and its half of the screen, started.
inline bool iniciarAnaEBruno(Pessoa& a, Pessoa& b, const QString& origem, const QHash<QString, QString>& senhas, double tomA,
                             double tomB) {
  a.email = QStringLiteral("ana@demo.ondrel");
  b.email = QStringLiteral("bruno@demo.ondrel");
  a.tom = tomA;
  b.tom = tomB;
  a.janela = QRect(0, 0, 960, 800);
  b.janela = QRect(960, 0, 960, 800);
  for (Pessoa* p : {&a, &b}) {
    p->senha = senhas.value(p->email);
    if (!p->iniciar(origem)) {
      std::fprintf(stderr, "%s did not start:\n%s\n", qPrintable(p->email), p->saida.constData());
      return false;
    }
  }
  return true;
}

// Finds `p`'s sign-in card by its process, fills it in and presses "Entrar".
inline bool entrarPeloCartao(const leitor::LeitorDeTela& leitor, Pessoa& p) {
  std::optional<RefAcessivel> email;
  if (!teste::ate([&] {
        if (!p.app) p.app = leitor.aplicacao(p.ondrel.processId());
        if (p.app) email = leitor.campo(QStringLiteral("E-mail"), p.app);
        return email.has_value();
      }, 20000))
    return false;
  const auto senha = leitor.campo(QStringLiteral("Senha"), p.app);
  const auto entrar = leitor.botao(QStringLiteral("Entrar"), p.app);
  return senha && entrar && leitor.escrever(*email, p.email) && leitor.escrever(*senha, p.senha) && leitor.apertar(*entrar);
}

}  // namespace processo
