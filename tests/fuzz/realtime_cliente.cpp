// The client's realtime reader as the app runs it: each input is one text frame from the site's
// socket, read by supabase::Realtime and handed to its channel (replies, broadcasts, presence
// state and diffs, row changes, closes and errors). A local WebSocket server plays the site; it
// answers joins and heartbeats, and a ping after each input tells when the client has read it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "supabase/realtime/realtime.h"

namespace {

QCoreApplication* g_app;
QWebSocketServer* g_servidor;
QPointer<QWebSocket> g_lado;  // the site's side of the client's socket
supabase::Realtime* g_rt;
QPointer<supabase::CanalRealtime> g_canal;
int g_pongs = 0;
bool g_assinado = false;

bool ate(const std::function<bool()>& pronto, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pronto()) {
    if (t.elapsed() > ms) return false;
    g_app->processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The site's answers: every join gets "ok" with the ids of its row-change bindings, every
// heartbeat "ok".
void responder(const QString& texto) {
  const QJsonObject q = QJsonDocument::fromJson(texto.toUtf8()).object();
  const QString evento = q.value(QStringLiteral("event")).toString();
  QJsonObject resposta;
  if (evento == QStringLiteral("phx_join")) {
    QJsonArray ligacoes;
    qint64 id = 1;
    for (const QJsonValue& l : q.value(QStringLiteral("payload")).toObject().value(QStringLiteral("config")).toObject()
                                   .value(QStringLiteral("postgres_changes")).toArray()) {
      QJsonObject o = l.toObject();
      o.insert(QStringLiteral("id"), id++);
      ligacoes.append(o);
    }
    resposta.insert(QStringLiteral("postgres_changes"), ligacoes);
  } else if (evento != QStringLiteral("heartbeat")) {
    return;
  }
  const QJsonObject r{{QStringLiteral("topic"), q.value(QStringLiteral("topic"))},
                      {QStringLiteral("event"), QStringLiteral("phx_reply")},
                      {QStringLiteral("payload"), QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                                              {QStringLiteral("response"), resposta}}},
                      {QStringLiteral("ref"), q.value(QStringLiteral("ref"))},
                      {QStringLiteral("join_ref"), q.value(QStringLiteral("join_ref"))}};
  g_lado->sendTextMessage(QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)));
}

// The channel the inputs aim at ("realtime:sala:x"), joined again whenever an input closed it.
bool garantirCanal() {
  if (g_canal && g_canal->estado() == supabase::CanalRealtime::Estado::juntado) return true;
  if (g_canal) {
    auto tarefa = g_rt->removerCanal(g_canal);
    ate([&] { return !g_canal; }, 2000);
  }
  supabase::OpcoesCanal o;
  o.chavePresenca = QStringLiteral("eu");
  g_canal = g_rt->canal(QStringLiteral("sala:x"), o);
  g_canal->aoBroadcast(QStringLiteral("*"), [](const QJsonObject&) {})
      .aoSincronizarPresenca([] { (void)g_canal->estadoPresenca(); })
      .aoEntrarPresenca([](const QString&, const QList<QJsonObject>&, const QList<QJsonObject>&) {})
      .aoSairPresenca([](const QString&, const QList<QJsonObject>&, const QList<QJsonObject>&) {})
      .aoMudar({QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("mensagens"), QStringLiteral("canal_id=eq.1")},
               [](const supabase::MudancaLinha&) {});
  g_assinado = false;
  g_canal->assinar([](supabase::StatusCanal s, const QString&) { g_assinado = g_assinado || s == supabase::StatusCanal::subscribed; });
  return ate([] { return g_assinado; }, 55000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_app = new QCoreApplication(*argc, *argv);
  g_servidor = new QWebSocketServer(QStringLiteral("site"), QWebSocketServer::NonSecureMode);
  if (!g_servidor->listen(QHostAddress::LocalHost, 0)) std::abort();
  QObject::connect(g_servidor, &QWebSocketServer::newConnection, [] {
    g_lado = g_servidor->nextPendingConnection();
    QObject::connect(g_lado, &QWebSocket::textMessageReceived, &responder);
    QObject::connect(g_lado, &QWebSocket::pong, [] { ++g_pongs; });
  });
  g_rt = new supabase::Realtime(QStringLiteral("http://127.0.0.1:%1").arg(g_servidor->serverPort()), "anon");
  g_rt->conectar();
  if (!ate([] { return g_lado && g_rt->estadoSocket() == supabase::Realtime::EstadoSocket::aberto; }) || !garantirCanal())
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  if (!g_lado || !garantirCanal()) std::abort();  // the reader must never drop the socket
  g_lado->sendTextMessage(QString::fromUtf8(reinterpret_cast<const char*>(dados), qsizetype(n)));
  const int antes = g_pongs;
  g_lado->ping();
  // Generous: a starved process on a loaded machine is not a finding; a reader that never
  // comes back still ends here (or at libFuzzer's own time-out).
  if (!ate([&] { return g_pongs > antes; }, 55000)) std::abort();
  return 0;
}
