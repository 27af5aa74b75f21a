// Delivery times of the realtime service on loopback, next to a bare WebSocket echo measured in
// the same run:
//   - a broadcast on a private room reaching 50 subscribers (one socket each), per subscriber;
//   - a row change from the writing statement (commit included) to the subscriber's listener.
//   realtime_fanout [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "supabase/realtime/realtime.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/qcoro_teste.h"

namespace {

double quantil(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void figura(const char* nome, double valor) { std::printf("figure %s %.3f\n", nome, valor); }

std::unique_ptr<supabase::Realtime> cliente(const teste::UsuarioTeste& u) {
  auto& site = teste::SiteDeTeste::i();
  auto rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
  rt->definirToken(u.accessToken);
  return rt;
}

bool assinar(supabase::CanalRealtime* c) {
  bool ok = false;
  c->assinar([&ok](supabase::StatusCanal s, const QString&) { ok = ok || s == supabase::StatusCanal::subscribed; });
  return teste::ate([&] { return ok; }, 15000);
}

std::vector<double> ecoWebSocket(int rodadas) {
  QWebSocketServer srv(QStringLiteral("eco"), QWebSocketServer::NonSecureMode);
  srv.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&srv, &QWebSocketServer::newConnection, &srv, [&srv] {
    QWebSocket* w = srv.nextPendingConnection();
    w->setParent(&srv);
    QObject::connect(w, &QWebSocket::textMessageReceived, w, [w](const QString& t) { w->sendTextMessage(t); });
  });
  QWebSocket ws;
  ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(srv.serverPort())));
  teste::ate([&] { return ws.state() == QAbstractSocket::ConnectedState; });
  std::vector<double> ms;
  int recebidos = 0;
  QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString&) { ++recebidos; });
  const QString quadro =
      QStringLiteral(R"({"topic":"realtime:sala:x","event":"broadcast","payload":{"type":"broadcast","event":"estado","payload":{"from":"p"}},"ref":null})");
  for (int i = 0; i < rodadas; ++i) {
    QElapsedTimer t;
    t.start();
    ws.sendTextMessage(quadro);
    teste::ate([&] { return recebidos == i + 1; });
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rodadas = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
  constexpr int kAssinantes = 50;
  auto& site = teste::SiteDeTeste::i();
  const auto mundo = teste::MundoRealtime::criar(site);
  const QString sala = QStringLiteral("sala:") + mundo.sala;

  // Broadcast fan-out.
  auto remetente = cliente(mundo.ana);
  supabase::CanalRealtime* envio = remetente->canal(sala, {true, QStringLiteral("peer-ana"), false, false});
  if (!assinar(envio)) return 1;
  std::vector<std::unique_ptr<supabase::Realtime>> assinantes;
  QElapsedTimer relogio;
  relogio.start();
  qint64 enviadoEm = 0;
  int chegadas = 0;
  std::vector<double> broadcast;
  for (int i = 0; i < kAssinantes; ++i) {
    assinantes.push_back(cliente(mundo.bia));
    supabase::CanalRealtime* c =
        assinantes.back()->canal(sala, {true, QStringLiteral("peer-bia-%1").arg(i), false, false});
    c->aoBroadcast(QStringLiteral("estado"), [&](const QJsonObject&) {
      ++chegadas;
      broadcast.push_back(double(relogio.nsecsElapsed() - enviadoEm) / 1e6);
    });
    if (!assinar(c)) return 1;
  }
  const QJsonObject estado{{QStringLiteral("payload"), QJsonObject{{QStringLiteral("from"), QStringLiteral("peer-ana")},
                                                                    {QStringLiteral("micOn"), true}}}};
  for (int i = 0; i < rodadas; ++i) {
    chegadas = 0;
    enviadoEm = relogio.nsecsElapsed();
    teste::esperar(envio->enviarBroadcast(QStringLiteral("estado"), estado));
    if (!teste::ate([&] { return chegadas == kAssinantes; })) return 1;
  }
  assinantes.clear();

  // Row changes, from the writing statement to the listener.
  auto caio = cliente(mundo.caio);
  supabase::CanalRealtime* feed = caio->canal(QStringLiteral("avisos:") + mundo.caio.id);
  int mudancas = 0;
  qint64 escritoEm = 0;
  std::vector<double> linhas;
  feed->aoMudar({QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("mensagens"),
                 QStringLiteral("canal_id=eq.") + mundo.texto2},
                [&](const supabase::MudancaLinha&) {
                  ++mudancas;
                  linhas.push_back(double(relogio.nsecsElapsed() - escritoEm) / 1e6);
                });
  if (!assinar(feed)) return 1;
  const int rodadasLinhas = std::max(10, rodadas / 2);
  for (int i = 0; i < rodadasLinhas; ++i) {
    escritoEm = relogio.nsecsElapsed();
    site.sqlAdmin(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1::uuid, $2::uuid, 'bench')"),
                  {mundo.texto2, mundo.ana.id});
    if (!teste::ate([&] { return mudancas == i + 1; })) return 1;
  }

  const std::vector<double> eco = ecoWebSocket(rodadas);
  figura("realtime_broadcast_ms_p50", quantil(broadcast, 0.5));
  figura("realtime_broadcast_ms_p99", quantil(broadcast, 0.99));
  figura("realtime_changes_ms_p50", quantil(linhas, 0.5));
  figura("realtime_changes_ms_p99", quantil(linhas, 0.99));
  figura("ws_echo_ms_p50", quantil(eco, 0.5));
  figura("ws_echo_ms_p99", quantil(eco, 0.99));
  return 0;
}
