// Through a relay: a coturn on 127.0.0.1 with a per-run secret (the REST-secret scheme the site
// uses for time-limited credentials) and both connections restricted to relay candidates.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "tests/plugins/webrtc_apoio.h"
#include "tests/support/ferramenta.h"

using namespace teste;

namespace {

// Runs a real relay server as a child process and sends a call through it. The constructor draws a
// random secret and starts the process, up to five times, until its log shows it is up; servidor()
// signs a credential with that same secret, so it is of use only once pronto() is true. The test
// gives both sides this server and a relay-only policy, then checks the sound, the gathered
// candidates and the candidate pair in the stats.
class Coturn {
 public:
  Coturn() {
    _segredo = QString::number(QRandomGenerator::global()->generate64(), 36);
    for (int tentativa = 0; tentativa < 5 && !_pronto; ++tentativa) iniciar();
  }
  ~Coturn() {
    _processo.terminate();
    if (!_processo.waitForFinished(3000)) _processo.kill();
  }
  bool pronto() const { return _pronto; }

  // Time-limited credentials: user "<expiry>:<name>", password base64(HMAC-SHA1(secret, user)).
  webrtc::RTCIceServer servidor() const {
    // Valid for one hour: at second 1000 the user is "4600:teste". The server recomputes the hash
    // from the user name it receives, so the signed text must be exactly this string.
    const QString usuario =
        QString::number(QDateTime::currentSecsSinceEpoch() + 3600) + QStringLiteral(":teste");
    const QByteArray senha =
        QMessageAuthenticationCode::hash(usuario.toUtf8(), _segredo.toUtf8(), QCryptographicHash::Sha1).toBase64();
    return {{QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(_porta)}, usuario, QString::fromLatin1(senha)};
  }

 private:
  void iniciar() {
    // Port 0 lets the system pick a free port; the socket closes so the server can bind it. Should
    // another program take it in between, the next attempt picks a new one.
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    _porta = s.localPort();
    s.close();
    // The start lies in 40000 to 59999, so the range ends at 60049 at most, within 16 bits.
    const int rele = 40000 + int(QRandomGenerator::global()->bounded(20000));
    _processo.setProcessChannelMode(QProcess::MergedChannels);
    _processo.start(QStringLiteral("turnserver"),
                    {QStringLiteral("-n"), QStringLiteral("--listening-ip=127.0.0.1"),
                     QStringLiteral("--relay-ip=127.0.0.1"), QStringLiteral("--listening-port=%1").arg(_porta),
                     QStringLiteral("--min-port=%1").arg(rele), QStringLiteral("--max-port=%1").arg(rele + 50),
                     QStringLiteral("--use-auth-secret"), QStringLiteral("--static-auth-secret=") + _segredo,
                     QStringLiteral("--realm=ondrel"), QStringLiteral("--allow-loopback-peers"),
                     QStringLiteral("--no-multicast-peers"), QStringLiteral("--no-cli"), QStringLiteral("--no-tls"),
                     QStringLiteral("--no-dtls"), QStringLiteral("--no-tcp-relay"),
                     QStringLiteral("--pidfile=") + _dir.filePath(QStringLiteral("turn.pid")),
                     QStringLiteral("--userdb=") + _dir.filePath(QStringLiteral("turndb")),
                     QStringLiteral("--log-file=stdout"), QStringLiteral("--simple-log")});
    QByteArray saida;
    // The wait also ends when the process exits, so a failed start doesn't use up the 5 s; the
    // state check afterwards tells the two apart. Output accumulates because the awaited text may
    // arrive split across reads.
    _pronto = ate([&] {
      saida += _processo.readAll();
      return saida.contains("Total General servers") || _processo.state() == QProcess::NotRunning;
    }, 5000) && _processo.state() == QProcess::Running;
    if (!_pronto) {
      // QProcess refuses to start while still running, so the next attempt needs this one ended.
      _processo.kill();
      _processo.waitForFinished(1000);
    }
  }

  // Declared before the process and so destroyed after it: the directory outlives the server that
  // writes there.
  QTemporaryDir _dir;
  QProcess _processo;
  QString _segredo;
  quint16 _porta = 0;
  bool _pronto = false;
};

TEST(WebrtcTurn, SoReleConectaPeloCoturnECandidatoLocalEhRelay) {
  if (QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty()) ONDREL_SEM_FERRAMENTA("coturn missing (scripts/setup installs it)");
  Coturn turn;
  ASSERT_TRUE(turn.pronto());
  webrtc::RTCConfiguration config = configLoopback();
  config.iceServers << turn.servidor();
  config.iceTransportPolicy = QStringLiteral("relay");
  Dupla d(webrtc::MotorMidia::latenciaJitterPadraoMs, config, config);
  auto* mic = microfone(*d.a.motor, QStringLiteral("ondrel.tom.440"));
  d.a.pc->addTrack(mic->getAudioTracks().first(), {mic});
  d.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
  QStringList tipos;
  // Connected before negotiation so no early candidate is missed. From "... typ relay raddr ..."
  // this keeps "relay".
  QObject::connect(d.a.pc, &webrtc::RTCPeerConnection::icecandidate, d.a.pc,
                   [&](const webrtc::RTCIceCandidateInit& c) { tipos << c.candidate.section(QStringLiteral(" typ "), 1).section(QLatin1Char(' '), 0, 0); });
  Dupla::negociar(d.a, d.b);
  ASSERT_TRUE(d.conectados(15000)) << "A's candidates: " << qPrintable(tipos.join(QLatin1Char(' ')));
  ASSERT_TRUE(ate([&] { return d.b.trilhaRecebida() && d.b.trilhaRecebida()->audioLevel() > 0.2; }, 8000));
  EXPECT_FALSE(tipos.isEmpty());
  for (const QString& t : tipos) EXPECT_EQ(t, QStringLiteral("relay"));
  const auto stats = esperar(d.a.pc->getStats());
  QString local;
  // The pair refers to its local candidate by id, the key of that candidate's own entry in the
  // report.
  for (const QVariantMap& m : stats)
    if (m.value(QStringLiteral("type")) == QLatin1String("candidate-pair"))
      local = m.value(QStringLiteral("localCandidateId")).toString();
  ASSERT_TRUE(stats.contains(local));
  EXPECT_EQ(stats[local].value(QStringLiteral("candidateType")), QStringLiteral("relay"));
}

}  // namespace
