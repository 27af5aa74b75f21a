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
#include "tests/support/escuta.h"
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
  // share (side by side, so each can be looked at), the fake camera (there is none here), no
  // noise reduction (a steady tone is no voice: the voice isolation may cut it for many seconds,
  // and these tests tell the microphones apart by their tones), and the call chat closed, so a
  // room's stage keeps the window's width.
  bool guardarPreferencias() {
    const auto texto = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    const QJsonObject local{
        {QStringLiteral("nativo:janela"),
         texto({{"x", janela.x()}, {"y", janela.y()}, {"w", janela.width()}, {"h", janela.height()}, {"max", false}})},
        {QStringLiteral("disc:prefs"), texto({{"cameraId", "ondrel.camera.bola"}, {"reducaoRuido", "desligado"}})},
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

using teste::Escuta;
using teste::escutar;
using teste::texto;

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
