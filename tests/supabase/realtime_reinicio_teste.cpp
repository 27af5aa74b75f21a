// The realtime client when the server goes away: a site restarted under it, a token that
// expires on a joined channel, a join never answered and a heartbeat never answered. Time moves
// on the fake clock; the site runs in this process so it can be stopped and started again.
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>
#include <memory>

#include "app/foundation/conexao_realtime.h"
#include "app/foundation/realtime_ligado.h"
#include "site/site.h"
#include "supabase/cliente.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

using supabase::CanalRealtime;
using supabase::StatusCanal;

// One site on a fixed data folder and, once started, a fixed port.
class SiteProprio {
 public:
  // Starts the site, or starts it again after parar(), on the same folder and port. A failed start
  // is recorded with the site's own message and returns false, so a test only has to assert the
  // result.
  bool iniciar() {
    Configuracao c;
    c.dados = _dir.path() + QStringLiteral("/dados");
    c.porta = _porta;
    c.rapido = true;
    c.semDemo = true;
    c.cadastroAberto = true;
    c.custoBcrypt = 4;
    c.trabalhadores = 2;
    c.modeloPg = qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/cache/pg-modelos");
    _site = std::make_unique<Site>(c);
    QString erro;
    QStringList demo;
    if (!_site->iniciar(&erro, &demo)) {
      ADD_FAILURE() << "site: " << erro.toStdString();
      return false;
    }
    // Port 0 goes into the first configuration, and the port the site reports replaces it. The
    // next call asks for that same port; clients keep the URL they were built with, so on another
    // port they would never find the restarted site.
    _porta = quint16(QUrl(_site->origem()).port());
    return true;
  }
  // Destroys the site but keeps folder and port. site(), origem() and anon() dereference it, so
  // none may be called until iniciar() has succeeded again.
  void parar() { _site.reset(); }
  Site& site() { return *_site; }
  QString origem() const { return _site->origem(); }
  QString anon() const { return QString::fromLatin1(_site->anonKey()); }

 private:
  // Declared before _site, so it is destroyed after it: the site is gone before its data folder is
  // removed.
  QTemporaryDir _dir;
  quint16 _porta = 0;
  std::unique_ptr<Site> _site;
};

// Owns the client, so references to its realtime() and channels are good only while this lives.
struct Conta {
  std::unique_ptr<supabase::Cliente> cliente;
  QString id;
};

// Signs up a fresh user and puts its realtime timers on the fake clock. Each test creates its
// RelogioFalso before calling this.
Conta cadastrar(SiteProprio& s) {
  Conta c;
  c.cliente = std::make_unique<supabase::Cliente>(s.origem(), s.anon());
  // Twelve hex digits of a random UUID keep the address unique. The checks below are EXPECT
  // because ASSERT cannot be used in a function that returns a value; after a failed sign-up the
  // test goes on.
  const auto r = teste::esperar(c.cliente->auth().cadastrar(
      QStringLiteral("rt-%1@teste.ondrel").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)),
      QStringLiteral("senha-bem-longa-1")));
  EXPECT_TRUE(r.sessao.has_value()) << (r.erro ? r.erro->texto().toStdString() : std::string());
  c.id = r.usuario.value(QStringLiteral("id")).toString();
  // Must come before any channel or connection, so that back-offs and time-outs run when a test
  // calls avancar() and not in real time.
  c.cliente->realtime().configurar({agendaDoRelogio()});
  return c;
}

TEST(RealtimeReinicio, ServidorReiniciadoReconectaReentraEPresencaVolta) {
  RelogioFalso relogio;
  SiteProprio s;
  ASSERT_TRUE(s.iniciar());
  Conta ana = cadastrar(s);
  supabase::Realtime& rt = ana.cliente->realtime();
  QObject dono;
  manterRealtimeLigado(&dono, rt);

  CanalRealtime* c = rt.canal(QStringLiteral("presenca:user:") + ana.id, {true, QStringLiteral("peer-ana"), false, false});
  int inscricoes = 0;
  QStringList erros;
  const QJsonObject entrada{{QStringLiteral("id"), ana.id}, {QStringLiteral("nome"), QStringLiteral("Ana")}};
  c->aoSincronizarPresenca([] {});
  // As the application does: every (re)subscription tracks the entry again.
  c->assinar([&](StatusCanal st, const QString& erro) {
    if (st == StatusCanal::subscribed) {
      ++inscricoes;
      c->rastrear(entrada);
    } else if (st == StatusCanal::channelError) {
      erros << erro;
    }
  });
  // Waits for the presence entry too, since rastrear() is only called once the subscription is
  // confirmed. Stopping the site earlier would not show that an existing presence comes back.
  ASSERT_TRUE(teste::ate([&] { return inscricoes == 1 && c->estadoPresenca().contains(QStringLiteral("peer-ana")); }));

  s.parar();
  ASSERT_TRUE(teste::ate([&] { return !erros.isEmpty(); }));
  EXPECT_EQ(erros.first(), QStringLiteral("socket closed"));
  // The client is now waiting out its back-off on the fake clock, which stands still until
  // avancar(). The site can therefore take as long as it needs to start.
  EXPECT_FALSE(rt.abertoOuConectando());

  ASSERT_TRUE(s.iniciar());
  relogio.avancar(1000);  // the first reconnection back-off
  // The fake clock only releases the attempt; connecting and joining go through real sockets,
  // hence the real wait of up to 15 s.
  ASSERT_TRUE(teste::ate([&] { return inscricoes == 2; }, 15000));
  ASSERT_TRUE(teste::ate([&] {
    return c->estadoPresenca().value(QStringLiteral("peer-ana")).value(0).value(QStringLiteral("nome")).toString() ==
           QStringLiteral("Ana");
  }));
  // The restarted site is a new object, so it is fetched again here. One open channel means the
  // client joined once and left no duplicate.
  EXPECT_EQ(s.site().realtime().canaisAbertos(), 1);
}

// What the user is told: a drop the first reconnection mends is no loss; a reconnection that
// fails too is, and it ends when the socket opens again.
TEST(RealtimeReinicio, ConexaoPerdidaSoQuandoAReconexaoFalha) {
  RelogioFalso relogio;
  SiteProprio s;
  ASSERT_TRUE(s.iniciar());
  Conta ana = cadastrar(s);
  supabase::Realtime& rt = ana.cliente->realtime();
  ConexaoRealtime& conexao = ConexaoRealtime::de(rt, &relogio);
  EXPECT_EQ(&ConexaoRealtime::de(rt), &conexao) << "one watcher per socket";
  QList<bool> mudancas;
  // Records each change, so the final comparison also catches a notice that was raised and
  // withdrawn between two checks.
  conexao.perdida().ouvir(&conexao, [&](bool v) { mudancas << v; });
  int aberturas = 0, quedas = 0;
  QObject::connect(&rt, &supabase::Realtime::abriu, [&] { ++aberturas; });
  QObject::connect(&rt, &supabase::Realtime::caiu, [&] { ++quedas; });
  rt.conectar();
  ASSERT_TRUE(teste::ate([&] { return aberturas == 1; }));

  // A blip: the site is back before the 1 s back-off ends.
  s.parar();
  ASSERT_TRUE(teste::ate([&] { return quedas == 1; }));
  ASSERT_TRUE(s.iniciar());
  relogio.avancar(1000);
  ASSERT_TRUE(teste::ate([&] { return aberturas == 2; }, 15000));
  // Ten more seconds give any notice left pending by the mended drop time to appear; none may.
  relogio.avancar(10000);
  EXPECT_FALSE(conexao.estaPerdida());
  EXPECT_TRUE(mudancas.isEmpty());

  // Gone: the first reconnection is refused.
  s.parar();
  ASSERT_TRUE(teste::ate([&] { return quedas == 2; }));
  EXPECT_FALSE(conexao.estaPerdida()) << "not at the drop itself";
  relogio.avancar(1000);
  ASSERT_TRUE(teste::ate([&] { return conexao.estaPerdida(); }, 15000));
  // A refused attempt also emits caiu: one for the blip, one for the second stop, one for the
  // failed reconnection.
  EXPECT_EQ(quedas, 3);

  ASSERT_TRUE(s.iniciar());
  // The second wait is longer: 1000 ms led to the first attempt, and 2000 ms are advanced for the
  // one after it failed.
  relogio.avancar(2000);
  ASSERT_TRUE(teste::ate([&] { return !conexao.estaPerdida(); }, 15000));
  // One loss and one recovery over the whole test; the blip added nothing.
  EXPECT_EQ(mudancas, (QList<bool>{true, false}));
}

TEST(RealtimeReinicio, TokenQueExpiraFechaOCanalComOMotivo) {
  RelogioFalso relogio;
  SiteProprio s;
  ASSERT_TRUE(s.iniciar());
  Conta ana = cadastrar(s);
  CanalRealtime* c = ana.cliente->realtime().canal(QStringLiteral("presenca:user:") + ana.id, {true, QStringLiteral("p"), false, false});
  QList<QPair<StatusCanal, QString>> vistos;
  c->assinar([&](StatusCanal st, const QString& erro) { vistos.append({st, erro}); });
  ASSERT_TRUE(teste::ate([&] { return !vistos.isEmpty(); }));
  ASSERT_EQ(vistos.first().first, StatusCanal::subscribed) << vistos.first().second.toStdString();

  // The server's clock passes the token's hour.
  s.site().realtime().definirRelogio([] { return QDateTime::currentSecsSinceEpoch() + 3700; });
  // Runs the token check directly, with no wait for the server to do it by itself.
  s.site().realtime().conferirTokens();
  // Three callbacks are expected in order: subscribed from the join, channelError with the reason,
  // then closed.
  ASSERT_TRUE(teste::ate([&] { return vistos.size() >= 3; }));
  EXPECT_EQ(vistos[1].first, StatusCanal::channelError);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Token has expired \\d+ seconds ago$")).match(vistos[1].second).hasMatch())
      << vistos[1].second.toStdString();
  EXPECT_EQ(vistos[2].first, StatusCanal::closed);
  EXPECT_EQ(s.site().realtime().canaisAbertos(), 0);

  // A join with the expired token is refused with the hosted service's code.
  CanalRealtime* outro = ana.cliente->realtime().canal(QStringLiteral("outro"));
  QString erro;
  outro->assinar([&](StatusCanal st, const QString& e) {
    if (st == StatusCanal::channelError) erro = e;
  });
  ASSERT_TRUE(teste::ate([&] { return !erro.isEmpty(); }));
  EXPECT_TRUE(erro.startsWith(QStringLiteral("InvalidJWTToken: Token has expired"))) << erro.toStdString();
}

// A WebSocket server that takes frames and answers none.
struct ServidorMudo {
  QWebSocketServer srv{QStringLiteral("mudo"), QWebSocketServer::NonSecureMode};
  QList<QJsonObject> quadros;
  int conexoes = 0;
  ServidorMudo() {
    // Port 0 lets the system pick a free one, which url() reads back.
    srv.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&srv, &QWebSocketServer::newConnection, &srv, [this] {
      QWebSocket* w = srv.nextPendingConnection();
      w->setParent(&srv);
      ++conexoes;
      // Frames are kept in order of arrival, so first() and last() can be compared; text that is
      // not a JSON object is stored as an empty one.
      QObject::connect(w, &QWebSocket::textMessageReceived, &srv,
                       [this](const QString& t) { quadros << QJsonDocument::fromJson(t.toUtf8()).object(); });
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(srv.serverPort()); }
  int contar(const QString& evento) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const QJsonObject& q : quadros) n += q.value(QStringLiteral("event")).toString() == evento;
    return n;
  }
};

TEST(RealtimeReinicio, EntradaSemRespostaDaTimedOutETentaDeNovo) {
  RelogioFalso relogio;
  ServidorMudo mudo;
  supabase::Realtime rt(mudo.url(), "chave");
  rt.configurar({agendaDoRelogio()});
  CanalRealtime* c = rt.canal(QStringLiteral("sala:x"), {true, QStringLiteral("p"), false, false});
  QList<StatusCanal> vistos;
  c->assinar([&](StatusCanal st, const QString&) { vistos << st; });
  ASSERT_TRUE(teste::ate([&] { return mudo.contar(QStringLiteral("phx_join")) == 1; }));
  // The join limit is 10000 ms: at 9999 nothing is reported, and one more millisecond gives
  // timedOut.
  relogio.avancar(9999);
  EXPECT_TRUE(vistos.isEmpty());
  relogio.avancar(1);
  ASSERT_EQ(vistos, QList<StatusCanal>{StatusCanal::timedOut});
  relogio.avancar(1000);  // re-join back-off
  ASSERT_TRUE(teste::ate([&] { return mudo.contar(QStringLiteral("phx_join")) == 2; }));
  // The second attempt carries its own join_ref, which tells its answers apart from late ones to
  // the first.
  EXPECT_NE(mudo.quadros.last().value(QStringLiteral("join_ref")), mudo.quadros.first().value(QStringLiteral("join_ref")));
}

TEST(RealtimeReinicio, BatimentoSemRespostaFechaEReconecta) {
  RelogioFalso relogio;
  ServidorMudo mudo;
  supabase::Realtime rt(mudo.url(), "chave");
  rt.configurar({agendaDoRelogio()});
  int quedas = 0;
  QObject::connect(&rt, &supabase::Realtime::caiu, [&] { ++quedas; });
  rt.conectar();
  ASSERT_TRUE(teste::ate([&] { return rt.estadoSocket() == supabase::Realtime::EstadoSocket::aberto; }));
  // A beat is due every 25000 ms. The first is sent and stays unanswered, which alone is not a
  // drop.
  relogio.avancar(25000);
  ASSERT_TRUE(teste::ate([&] { return mudo.contar(QStringLiteral("heartbeat")) == 1; }));
  EXPECT_EQ(quedas, 0);
  relogio.avancar(25000);  // still unanswered at the next beat
  // Checked with no wait: the beat that finds the previous one unanswered closes the socket and
  // emits caiu inside avancar().
  EXPECT_EQ(quedas, 1);
  EXPECT_FALSE(rt.abertoOuConectando());
  relogio.avancar(1000);
  // The second connection at the server proves a real reconnection, not just a change of state in
  // the client.
  ASSERT_TRUE(teste::ate([&] { return mudo.conexoes == 2; }));
}

}  // namespace
