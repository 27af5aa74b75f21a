/*
 * Runs a coturn child process for the site and hands signed-in users short-lived credentials for
 * it. Starting settles the address, loads or creates the shared secret, then makes up to five
 * attempts, each with a new port and configuration file. The same secret goes into that file and
 * into the HMAC behind each password, so coturn can check a credential without being told about
 * the user. A non-zero `_porta` marks the relay as running, and answers depend on it.
 */
#include "site/turn/servico_turn.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUdpSocket>

#include "site/contexto.h"
#include "site/processo_filho.h"

namespace turn {

namespace {

// Reuses the stored secret if at least 32 bytes remain after trimming; a missing, unreadable or
// shorter file gets a new one. A failed write yields an empty array, which iniciar treats as
// failure.
QByteArray segredoDaPasta(const QString& dados, QString* erro) {
  const QString caminho = dados + QStringLiteral("/turn-secret");
  QFile f(caminho);
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray s = f.readAll().trimmed();
    if (s.size() >= 32) return s;
  }
  const QByteArray novo = aleatorio(48);
  return filho::gravarPrivado(caminho, novo, erro) ? novo : QByteArray();
}

// Binding to port 0 lets the system choose. The socket closes on return, so the port is free for
// coturn but not reserved; 0 means the bind failed.
quint16 portaLivre(const QString& endereco) {
  QUdpSocket s;
  if (!s.bind(QHostAddress(endereco), 0)) return 0;
  return s.localPort();
}

}  // namespace

ServicoTurn::~ServicoTurn() { parar(); }

// The secret is the HMAC key and the user name the message; swapping them would give passwords
// coturn rejects.
QByteArray ServicoTurn::senhaDe(const QByteArray& segredo, const QByteArray& usuario) {
  return QMessageAuthenticationCode::hash(usuario, segredo, QCryptographicHash::Sha1).toBase64();
}

bool ServicoTurn::iniciar(const QString& dados, const QHostAddress& endereco, QString* erro) {
  const bool proprio = endereco.protocol() == QAbstractSocket::IPv4Protocol && !endereco.isLoopback() &&
                       endereco != QHostAddress(QHostAddress::AnyIPv4);
  _endereco = proprio ? endereco.toString() : QStringLiteral("127.0.0.1");
  if (QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty()) {
    *erro = QStringLiteral("coturn (turnserver) is not installed");
    return false;
  }
  _segredo = segredoDaPasta(dados, erro);
  if (_segredo.isEmpty()) return false;
  // A free port can be taken between the probe and coturn's bind: a few tries.
  for (int tentativa = 0; tentativa < 5; ++tentativa)
    if (lancar(dados, erro)) return true;
  return false;
}

bool ServicoTurn::lancar(const QString& dados, QString* erro) {
  const quint16 porta = portaLivre(_endereco);
  // The base falls in 40000..59999, so the 201 relay ports end at 60199 at most.
  const int rele = 40000 + int(QRandomGenerator::global()->bounded(20000));
  const QString pasta = dados + QStringLiteral("/turn");
  QDir().mkpath(pasta);
  QFile::setPermissions(pasta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray ip = _endereco.toLatin1();
  // Relaying to loopback is for a site that only this machine reaches; on an address others
  // reach it would open this machine's local services (its database, Janus) to them.
  const QByteArray loopback = _endereco == QLatin1String("127.0.0.1") ? "allow-loopback-peers\n" : "";
  const QByteArray conf = "listening-ip=" + ip + "\nrelay-ip=" + ip + "\nlistening-port=" + QByteArray::number(porta) +
                          "\nmin-port=" + QByteArray::number(rele) + "\nmax-port=" + QByteArray::number(rele + 200) +
                          "\nuse-auth-secret\nstatic-auth-secret=" + _segredo +
                          "\nrealm=ondrel\n" + loopback + "no-multicast-peers\nno-cli\nno-tls\nno-dtls\n"
                          "no-tcp-relay\nno-software-attribute\nfingerprint\n";
  const QString arquivo = pasta + QStringLiteral("/turnserver.conf");
  if (!filho::gravarPrivado(arquivo, conf, erro)) return false;
  _processo = std::make_unique<QProcess>();
  const filho::Partida partida = filho::iniciar(
      *_processo, QStringLiteral("turnserver"),
      {QStringLiteral("-c"), arquivo, QStringLiteral("--pidfile=") + pasta + QStringLiteral("/turn.pid"),
       QStringLiteral("--userdb=") + pasta + QStringLiteral("/turndb"), QStringLiteral("--log-file=stdout"),
       QStringLiteral("--simple-log")},
      "Total General servers", {"Cannot bind"}, 5000);
  // The port is published only once coturn is ready, so ativo() stays false during failed
  // attempts.
  if (partida.pronto) {
    _porta = porta;
    return true;
  }
  const QByteArray saida = partida.saida;
  *erro = QStringLiteral("coturn did not start: %1").arg(QString::fromUtf8(saida.right(400)));
  parar();
  return false;
}

void ServicoTurn::parar() {
  _porta = 0;
  filho::parar(_processo);
}

// The token is checked before the relay, so an anonymous caller gets 401 even when no relay runs.
http::Resposta ServicoTurn::atender(const http::Pedido& p, const QByteArray& segredoJwt, qint64 agoraS) const {
  const LeituraToken t = lerPortador(p, segredoJwt);
  if (t.falha != LeituraToken::Nenhuma || t.id.anonimo() || t.id.sub.isEmpty())
    return http::Resposta::json(401, QByteArray(R"({"message":"Unauthorized"})"));
  if (!ativo()) return http::Resposta::vazia(204);
  // The expiry travels inside the user name: with agoraS = 1000 and sub "abc" it is "4600:abc",
  // and the password covers that whole string, so changing the time invalidates it.
  const qint64 expira = agoraS + validadeS;
  const QByteArray usuario = QByteArray::number(expira) + ':' + t.id.sub.toUtf8();
  const QString base = QStringLiteral("turn:%1:%2").arg(_endereco).arg(_porta);
  const QJsonObject servidor{
      {QStringLiteral("urls"), QJsonArray{base + QStringLiteral("?transport=udp"), base + QStringLiteral("?transport=tcp")}},
      {QStringLiteral("username"), QString::fromUtf8(usuario)},
      {QStringLiteral("credential"), QString::fromLatin1(senhaDe(_segredo, usuario))}};
  return http::Resposta::json(
      200, QJsonDocument(QJsonObject{{QStringLiteral("iceServers"), QJsonArray{servidor}}, {QStringLiteral("expiraEm"), expira}})
               .toJson(QJsonDocument::Compact));
}

}  // namespace turn
