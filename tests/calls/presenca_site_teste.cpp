// Two accounts, each with its own presence service and socket, on the local site: media through
// the fast broadcast and the entry, the track limit, refused tokens, dropped and closed
// channels, and the call handed over to a web session of the same account.
#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "app/calls/presenca.h"
#include "app/calls/presenca_chamada_no_site.h"
#include "app/foundation/registro_eventos.h"
#include "supabase/cliente.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool registrou(const QString& mensagem, const QString& trecho = {}) {
  for (const QString& l : registro::eventosRecentes())
    if (l.contains(mensagem) && l.contains(trecho)) return true;
  return false;
}

// Spins real time for `ms` (answers from the site that must not come).
void girar(int ms) { teste::ate([] { return false; }, ms); }

// A session refresh that answers `token` after a real delay, counting its calls.
struct Renovacao {
  QString token;
  int chamadas = 0;
};
QCoro::Task<std::optional<QString>> renovarDepois(std::shared_ptr<Renovacao> r) {
  ++r->chamadas;
  auto espera = QCoro::sleepFor(std::chrono::milliseconds(200));
  co_await std::move(espera);
  co_return QString(r->token);  // a copy: co_return of a member moves from it
}
std::function<QCoro::Task<std::optional<QString>>()> renovacao(std::shared_ptr<Renovacao> r) {
  return [r] { return renovarDepois(r); };
}

class PresencaSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new teste::MundoRealtime(teste::MundoRealtime::criar(teste::SiteDeTeste::i())); }

  struct Sessao {
    std::unique_ptr<supabase::Realtime> rt;
    std::unique_ptr<Presenca> p;
  };
  Sessao sessao(const teste::UsuarioTeste& u, std::shared_ptr<Renovacao> r = nullptr, const QString& token = {}) {
    auto& site = teste::SiteDeTeste::i();
    Sessao s;
    s.rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
    s.rt->definirToken(token.isEmpty() ? u.accessToken : token);
    s.rt->conectar();
    ContextoPresenca c;
    c.realtime = s.rt.get();
    c.peerId = uuid();
    if (r) c.renovarSessao = renovacao(r);
    s.p = std::make_unique<Presenca>(c);
    return s;
  }
  // Both in community K1; B follows it, A follows it and announces itself outside rooms.
  void naComunidade(Sessao& s, const teste::UsuarioTeste& u) {
    s.p->iniciar(u.id);
    s.p->definirComunidades({mundo->k1});
  }
  static std::optional<PresencaPessoa> visto(const Sessao& por, const teste::UsuarioTeste& u) {
    const auto pessoas = por.p->porPessoa();
    if (!pessoas.contem(u.id)) return std::nullopt;
    return pessoas.valor(u.id);
  }
  static std::optional<OcupanteSala> ocupante(const Sessao& por, const QString& sala, const teste::UsuarioTeste& u) {
    for (const OcupanteSala& o : por.p->midiaPorSala().valor(sala))
      if (o.id == u.id) return o;
    return std::nullopt;
  }

  RelogioFalso relogio;
  static teste::MundoRealtime* mundo;
};
teste::MundoRealtime* PresencaSite::mundo = nullptr;

QJsonObject midia(bool voz, bool camera) { return {{"voz", voz}, {"camera", camera}}; }

TEST_F(PresencaSite, MidiaPeloBroadcastEDepoisPelaEntrada) {
  Sessao a = sessao(mundo->ana), b = sessao(mundo->bia);
  naComunidade(b, mundo->bia);
  naComunidade(a, mundo->ana);
  const qint64 t0 = relogio.agoraMs();
  a.p->perfilMudou();
  a.p->anunciar({QStringLiteral("Ana"), QStringLiteral("sala-x"), {}, {}, midia(true, false), t0});
  ASSERT_TRUE(teste::ate([&] { return ocupante(b, "sala-x", mundo->ana).has_value(); }, 10000));
  EXPECT_TRUE(ocupante(b, "sala-x", mundo->ana)->voz);
  EXPECT_EQ(b.p->ocupantesPorSala().valor("sala-x"), QStringList{mundo->ana.id});
  EXPECT_TRUE(b.p->estaConectado(mundo->ana.id));
  EXPECT_EQ(b.p->perfisMudados(), QStringList{mundo->ana.id});
  EXPECT_TRUE(b.p->perfisMudados().isEmpty());
  EXPECT_TRUE(a.p->perfisMudados().isEmpty());  // Ana's own change is not news to Ana

  // The camera within the 7 s of the last track: only the broadcast can carry it.
  relogio.avancar(1000);
  a.p->anunciarMidia(midia(true, true));
  const double n1 = a.p->meuPayload()->value("midia").toObject().value("n").toDouble();
  relogio.avancar(119);
  girar(300);
  EXPECT_FALSE(ocupante(b, "sala-x", mundo->ana)->camera);
  relogio.avancar(1);
  ASSERT_TRUE(teste::ate([&] { return ocupante(b, "sala-x", mundo->ana)->camera; }));
  EXPECT_EQ(visto(b, mundo->ana)->midia->value("n").toDouble(), n1);

  // The entry catches up at +7 s with the same number and shows the same.
  relogio.avancar(6000);
  ASSERT_TRUE(teste::ate([&] {
    return b.rt->canais().size() == 2 && visto(b, mundo->ana) && visto(b, mundo->ana)->midia->value("camera") == true;
  }));

  // On and off within 120 ms: two numbers, one broadcast with the last state and number.
  a.p->anunciarMidia(midia(true, false));
  relogio.avancar(50);
  a.p->anunciarMidia(midia(true, true));
  const double n3 = a.p->meuPayload()->value("midia").toObject().value("n").toDouble();
  a.p->anunciarMidia(midia(false, true));
  const double n4 = a.p->meuPayload()->value("midia").toObject().value("n").toDouble();
  EXPECT_GT(n4, n3);
  relogio.avancar(70);
  ASSERT_TRUE(teste::ate([&] { return !ocupante(b, "sala-x", mundo->ana)->voz; }));
  EXPECT_TRUE(ocupante(b, "sala-x", mundo->ana)->camera);
  EXPECT_EQ(visto(b, mundo->ana)->midia->value("n").toDouble(), n4);

  // Leaving the room: gone from the room lists once the entry is tracked.
  a.p->anunciarSala();
  relogio.avancar(7000);
  ASSERT_TRUE(teste::ate([&] { return b.p->ocupantesPorSala().vazio(); }));
  EXPECT_EQ(visto(b, mundo->ana)->nome, QStringLiteral("Ana"));
}

// Friends are seen on their own topics; the user's entry never goes there.
TEST_F(PresencaSite, AmigosPelosTopicosDeles) {
  Sessao a = sessao(mundo->ana), c = sessao(mundo->caio);
  c.p->iniciar(mundo->caio.id);
  c.p->anunciar({QStringLiteral("Caio"), {}, QStringLiteral("ocupado"), {}, {}, {}});
  a.p->iniciar(mundo->ana.id);
  a.p->definirAmigos({mundo->caio.id});
  a.p->anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(teste::ate([&] { return a.p->estaConectado(mundo->caio.id); }, 10000));
  EXPECT_EQ(visto(a, mundo->caio)->status, QStringLiteral("ocupado"));
  ASSERT_TRUE(teste::ate([&] { return c.p->estaConectado(mundo->ana.id) == false && a.p->estaConectado(mundo->ana.id); }, 10000));
  relogio.avancar(8000);
  girar(300);
  EXPECT_FALSE(registrou(QStringLiteral("Falha ao anunciar presenca"), QStringLiteral("presenca:user:") + mundo->caio.id));
  EXPECT_FALSE(c.p->estaConectado(mundo->ana.id));  // Caio follows only his own topic
  a.p->definirAmigos({});
  EXPECT_EQ(a.p->topicos(), QStringList{QStringLiteral("presenca:user:") + mundo->ana.id});
  EXPECT_FALSE(a.p->estaConectado(mundo->caio.id));
}

TEST_F(PresencaSite, UmTrackPorTopicoACadaSeteSegundos) {
  Sessao a = sessao(mundo->ana), b = sessao(mundo->bia);
  naComunidade(b, mundo->bia);
  naComunidade(a, mundo->ana);
  a.p->anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(teste::ate([&] { return visto(b, mundo->ana).has_value(); }, 10000));
  QStringList vistos;
  QObject::connect(b.p.get(), &Presenca::aoMudar, [&] {
    if (auto p = visto(b, mundo->ana)) vistos << p->status;
  });

  relogio.avancar(2000);
  a.p->anunciar({QStringLiteral("Ana"), {}, QStringLiteral("ocupado"), {}, {}, {}});
  relogio.avancar(1000);
  a.p->anunciar({QStringLiteral("Ana"), {}, QStringLiteral("ausente"), {}, {}, {}});
  relogio.avancar(3999);
  girar(300);
  EXPECT_EQ(visto(b, mundo->ana)->status, QStringLiteral("online"));
  relogio.avancar(1);
  ASSERT_TRUE(teste::ate([&] { return visto(b, mundo->ana)->status == QStringLiteral("ausente"); }));
  EXPECT_FALSE(vistos.contains(QStringLiteral("ocupado")));

  // The same entry again, long after: nothing is sent.
  relogio.avancar(10000);
  vistos.clear();
  a.p->anunciar({QStringLiteral("Ana"), {}, QStringLiteral("ausente"), {}, {}, {}});
  relogio.avancar(10000);
  girar(300);
  EXPECT_TRUE(vistos.isEmpty());
}

TEST_F(PresencaSite, TokenRecusadoRenovaUmaVezParaTodosOsTopicos) {
  auto r = std::make_shared<Renovacao>(Renovacao{mundo->ana.accessToken});
  Sessao a = sessao(mundo->ana, r, QStringLiteral("e30.e30.nao-assinado")), b = sessao(mundo->bia);
  naComunidade(b, mundo->bia);
  naComunidade(a, mundo->ana);
  a.p->anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(teste::ate([&] { return r->chamadas > 0; }, 10000));
  girar(400);
  EXPECT_EQ(r->chamadas, 1);  // two topics refused, one refresh
  ASSERT_TRUE(teste::ate(
      [&] {
        relogio.avancar(100);
        return visto(b, mundo->ana).has_value();
      },
      10000));
  EXPECT_EQ(a.p->topicos().size(), 2);
  EXPECT_EQ(r->chamadas, 1);
}

// The production context: the backend client's own refresh gives the realtime socket a good token.
TEST_F(PresencaSite, TokenRecusadoRenovadoPeloClienteDoBackend) {
  auto& site = teste::SiteDeTeste::i();
  supabase::Cliente cliente(site.origem(), QString::fromLatin1(site.anonKey()));
  ASSERT_TRUE(teste::esperar(cliente.auth().entrarComSenha(mundo->ana.email, mundo->ana.senha)).ok());
  cliente.realtime().definirToken(QStringLiteral("e30.e30.nao-assinado"));
  Presenca a(contextoDoCliente(cliente, uuid()));
  Sessao b = sessao(mundo->bia);
  naComunidade(b, mundo->bia);
  a.iniciar(mundo->ana.id);
  a.definirComunidades({mundo->k1});
  a.anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(teste::ate(
      [&] {
        relogio.avancar(100);
        return visto(b, mundo->ana).has_value();
      },
      10000));
  EXPECT_NE(cliente.realtime().token(), QStringLiteral("e30.e30.nao-assinado"));
}

TEST_F(PresencaSite, QuartaRecusaSeguidaDesisteDoTopico) {
  const QString ruim = QStringLiteral("e30.e30.nao-assinado");
  auto r = std::make_shared<Renovacao>(Renovacao{ruim});
  Sessao a = sessao(mundo->ana, r, ruim);
  naComunidade(a, mundo->ana);
  ASSERT_TRUE(teste::ate(
      [&] {
        relogio.avancar(100);
        return a.p->topicos().isEmpty();
      },
      20000));
  EXPECT_EQ(r->chamadas, 3);
  EXPECT_TRUE(registrou(QStringLiteral("Canal de presenca recusado"), QStringLiteral("presenca:com:") + mundo->k1));
  EXPECT_TRUE(registrou(QStringLiteral("Canal de presenca recusado"), QStringLiteral("presenca:user:") + mundo->ana.id));
}

TEST_F(PresencaSite, QuedaDoSocketSoEsqueceOQueFoiEnviado) {
  Sessao a = sessao(mundo->ana), b = sessao(mundo->bia);
  naComunidade(b, mundo->bia);
  naComunidade(a, mundo->ana);
  a.p->anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(teste::ate([&] { return visto(b, mundo->ana).has_value(); }, 10000));
  a.rt->desconectar();
  ASSERT_TRUE(teste::ate([&] { return !visto(b, mundo->ana).has_value(); }, 10000));
  relogio.avancar(8000);  // past the track limit: the entry is sent again at the re-join
  a.rt->conectar();
  ASSERT_TRUE(teste::ate([&] { return visto(b, mundo->ana).has_value(); }, 10000));
  EXPECT_EQ(a.p->topicos().size(), 2);
}

TEST_F(PresencaSite, VigiaRecriaCanalFechado) {
  Sessao a = sessao(mundo->ana), b = sessao(mundo->bia);
  naComunidade(b, mundo->bia);
  naComunidade(a, mundo->ana);
  a.p->anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(teste::ate([&] { return visto(b, mundo->ana).has_value(); }, 10000));
  supabase::CanalRealtime* com = nullptr;
  for (supabase::CanalRealtime* c : a.rt->canais())
    if (c->nome() == QStringLiteral("presenca:com:") + mundo->k1) com = c;
  ASSERT_TRUE(com);
  teste::esperar(a.rt->removerCanal(com));  // closed under the service, as the server may
  ASSERT_TRUE(teste::ate([&] { return !visto(b, mundo->ana).has_value(); }));

  relogio.avancar(30000);  // noted
  relogio.avancar(30000);  // 30 s: not yet
  girar(200);
  EXPECT_FALSE(visto(b, mundo->ana).has_value());
  relogio.avancar(30000);  // 60 s: recreated and tracked again
  EXPECT_TRUE(registrou(QStringLiteral("Canal de presenca parado, recriado"), QStringLiteral("estado: closed")));
  ASSERT_TRUE(teste::ate([&] { return visto(b, mundo->ana).has_value(); }, 10000));
}

// A web session of the same account, as the web client joins: its own socket and key on the
// user's topic, "cliente" "web", in the same room.
struct SessaoWeb {
  std::unique_ptr<supabase::Realtime> rt;
  supabase::CanalRealtime* canal = nullptr;
  static SessaoWeb entrar(const teste::UsuarioTeste& u, const QJsonObject& entrada) {
    auto& site = teste::SiteDeTeste::i();
    SessaoWeb w;
    w.rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
    w.rt->definirToken(u.accessToken);
    w.canal = w.rt->canal(QStringLiteral("presenca:user:") + u.id, {true, uuid(), false, false});
    bool assinou = false;
    w.canal->assinar([&assinou](supabase::StatusCanal s, const QString&) { assinou |= s == supabase::StatusCanal::subscribed; });
    EXPECT_TRUE(teste::ate([&] { return assinou; }, 10000));
    EXPECT_EQ(teste::esperar(w.canal->rastrear(entrada)), supabase::ResultadoEnvio::ok);
    return w;
  }
};

TEST_F(PresencaSite, ChamadaCedidaAoSite) {
  Sessao a = sessao(mundo->ana);
  a.p->iniciar(mundo->ana.id);
  const qint64 entrou = relogio.agoraMs();
  a.p->anunciar({QStringLiteral("Ana"), QStringLiteral("s1"), {}, {}, midia(true, false), entrou});
  int cedeu = 0;
  ConferenciaChamadaNoSite conferencia(*a.p, QStringLiteral("s1"), entrou, [&] { ++cedeu; });

  // A web call older than this one does not take it.
  {
    SessaoWeb velha = SessaoWeb::entrar(mundo->ana, {{"id", mundo->ana.id}, {"sala", "s1"}, {"desde", double(entrou - 1)}, {"cliente", "web"}});
    ASSERT_TRUE(teste::ate([&] { return a.p->outraChamadaMinha().has_value(); }, 10000));
    EXPECT_FALSE(conferencia.confirmando());
  }

  // Joined 1 s after, then gone within the 3 s: the call stays.
  relogio.avancar(1000);
  {
    SessaoWeb web = SessaoWeb::entrar(mundo->ana, {{"id", mundo->ana.id}, {"sala", "s1"}, {"desde", double(entrou + 1000)}, {"cliente", "web"}});
    ASSERT_TRUE(teste::ate([&] { return conferencia.confirmando(); }, 10000));
    relogio.avancar(2000);
    teste::esperar(web.canal->desrastrear());
    ASSERT_TRUE(teste::ate([&] { return !conferencia.confirmando(); }, 10000));
  }
  relogio.avancar(5000);
  EXPECT_EQ(cedeu, 0);

  // Joined after and staying: handed over after 3 s, once.
  SessaoWeb web = SessaoWeb::entrar(mundo->ana, {{"id", mundo->ana.id}, {"sala", "s1"}, {"desde", double(relogio.agoraMs())}});
  ASSERT_TRUE(teste::ate([&] { return conferencia.confirmando(); }, 10000));
  relogio.avancar(2999);
  EXPECT_EQ(cedeu, 0);
  relogio.avancar(1);
  EXPECT_EQ(cedeu, 1);
  EXPECT_TRUE(registrou(QStringLiteral("Chamada cedida ao site")));
  relogio.avancar(10000);
  EXPECT_EQ(cedeu, 1);
}

}  // namespace
