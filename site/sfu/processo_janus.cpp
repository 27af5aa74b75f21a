/*
 * Prepares a private folder for a child Janus, writes its configuration and launches it, trying
 * again with fresh ports when a start fails. iniciar does the work needed once per start: folders,
 * links to the two modules and new secrets. lancar does what changes on each try: ports,
 * configuration files and the process. The secrets must exist before lancar runs, because it
 * writes them into the configuration. _porta is set only once a start has reported ready, and
 * parar puts it back to 0.
 */
#include "site/sfu/processo_janus.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>

#include "site/contexto.h"
#include "site/processo_filho.h"

namespace sfu {

namespace {

// Both modules must be in the same folder. The first base that has them wins, and an empty string
// means none, which instalado() reports as not installed.
QString pastaDosModulos() {
  for (const QString& base : {QStringLiteral("/usr/lib/x86_64-linux-gnu/janus"), QStringLiteral("/usr/lib/aarch64-linux-gnu/janus"),
                              QStringLiteral("/usr/lib/janus"), QStringLiteral("/usr/local/lib/janus")})
    if (QFile::exists(base + QStringLiteral("/plugins/libjanus_videoroom.so")) &&
        QFile::exists(base + QStringLiteral("/transports/libjanus_http.so")))
      return base;
  return {};
}

quint16 portaLivre() {
  // Port 0 lets the system choose. The probe socket closes when s is destroyed on return, which
  // frees the port for Janus to bind; a result of 0 means that even the probe could not listen.
  QTcpServer s;
  if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
  return s.serverPort();
}

QByteArray texto(const QString& s) { return '"' + s.toUtf8() + '"'; }

}  // namespace

ProcessoJanus::~ProcessoJanus() { parar(); }

bool ProcessoJanus::instalado() {
  return !QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty() && !pastaDosModulos().isEmpty();
}

bool ProcessoJanus::iniciar(const QString& dados, const QString& enderecoIce, QString* erro) {
  if (!instalado()) {
    *erro = QStringLiteral("Janus is not installed");
    return false;
  }
  const QString pasta = dados + QStringLiteral("/janus");
  const QString modulos = pastaDosModulos();
  // The empty entry is the janus folder itself. Permissions are set apart from creation because
  // mkpath leaves the mode of an existing folder as it was.
  for (const char* sub : {"", "/conf", "/lib/plugins", "/lib/transports", "/lib/events", "/lib/loggers"}) {
    QDir().mkpath(pasta + QLatin1String(sub));
    QFile::setPermissions(pasta + QLatin1String(sub), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Only the two modules the site uses are loaded: Janus loads every file of its folders.
  QFile::remove(pasta + QStringLiteral("/lib/plugins/libjanus_videoroom.so"));
  QFile::remove(pasta + QStringLiteral("/lib/transports/libjanus_http.so"));
  // Creating a link fails when its name is taken, so the links of an earlier start are removed
  // first.
  QFile::link(modulos + QStringLiteral("/plugins/libjanus_videoroom.so"), pasta + QStringLiteral("/lib/plugins/libjanus_videoroom.so"));
  QFile::link(modulos + QStringLiteral("/transports/libjanus_http.so"), pasta + QStringLiteral("/lib/transports/libjanus_http.so"));
  _segredoApi = aleatorio(40);
  _chaveAdmin = aleatorio(40);
  // A free port can be taken between the probe and Janus's bind: a few tries.
  for (int tentativa = 0; tentativa < 5; ++tentativa)
    if (lancar(pasta, enderecoIce, erro)) return true;
  return false;
}

bool ProcessoJanus::lancar(const QString& pasta, const QString& enderecoIce, QString* erro) {
  const quint16 porta = portaLivre();
  // Picks one of 200 blocks of 200 ports: a draw of 7 gives 21400-21599, and the highest draw,
  // 199, ends at 59999.
  const int rtp = 20000 + 200 * int(QRandomGenerator::global()->bounded(200));
  const QString conf = pasta + QStringLiteral("/conf");
  const QByteArray nucleo =
      "general: {\n configs_folder = " + texto(conf) + "\n plugins_folder = " + texto(pasta + "/lib/plugins") +
      "\n transports_folder = " + texto(pasta + "/lib/transports") + "\n events_folder = " + texto(pasta + "/lib/events") +
      "\n loggers_folder = " + texto(pasta + "/lib/loggers") +
      "\n debug_level = 4\n debug_colors = false\n session_timeout = 0\n api_secret = \"" + _segredoApi +
      "\"\n}\nmedia: {\n ipv6 = false\n rtp_port_range = \"" + QByteArray::number(rtp) + '-' + QByteArray::number(rtp + 199) +
      "\"\n}\nnat: {\n nice_debug = false\n interface = " + texto(enderecoIce) + "\n ice_enforce_list = " + texto(enderecoIce) +
      "\n ignore_mdns = true\n ice_keepalive_conncheck = true\n}\nevents: {\n broadcast = false\n}\n";
  const QByteArray http = "general: {\n json = \"compact\"\n base_path = \"/janus\"\n http = true\n port = " +
                          QByteArray::number(porta) +
                          "\n ip = \"127.0.0.1\"\n acl = \"127.\"\n https = false\n}\nadmin: {\n admin_http = false\n "
                          "admin_https = false\n}\n";
  // string_ids lets rooms and feeds be named by text, which the session ids and room names sent by
  // ServicoSfu need.
  const QByteArray sala = "general: {\n string_ids = true\n admin_key = \"" + _chaveAdmin + "\"\n}\n";
  if (!filho::gravarPrivado(conf + QStringLiteral("/janus.jcfg"), nucleo, erro) ||
      !filho::gravarPrivado(conf + QStringLiteral("/janus.transport.http.jcfg"), http, erro) ||
      !filho::gravarPrivado(conf + QStringLiteral("/janus.plugin.videoroom.jcfg"), sala, erro))
    return false;
  _processo = std::make_unique<QProcess>();
  const filho::Partida partida =
      filho::iniciar(*_processo, QStringLiteral("janus"),
                     {QStringLiteral("-C"), conf + QStringLiteral("/janus.jcfg"), QStringLiteral("-F"), conf},
                     "HTTP webserver started", {"Error starting"}, 10000);
  if (partida.pronto) {
    _porta = porta;
    return true;
  }
  const QByteArray saida = partida.saida;
  *erro = QStringLiteral("Janus did not start: %1").arg(QString::fromUtf8(saida.right(400)));
  // A failed try must not leave its process running when iniciar goes on to the next one.
  parar();
  return false;
}

void ProcessoJanus::parar() {
  _porta = 0;
  filho::parar(_processo);
}

}  // namespace sfu
