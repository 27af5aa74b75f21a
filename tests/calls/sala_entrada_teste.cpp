// How a join fails, on the engine's fake clock against the real site: a missing room, a
// non-member, a channel the site refuses, a realtime service that never answers, transport drops
// before the first subscription, and a leave while the TURN request is still out.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/support/relogio_falso.h"

using namespace teste;

namespace {

// Sends every request to the site whatever host it names; answers scripted paths itself, and
// holds "/turn.json" while `segurarTurn` until it is released.
class TransporteDoSite : public supabase::Transporte {
 public:
  std::function<std::optional<supabase::RespostaHttp>(const supabase::PedidoHttp&)> roteiro;
  bool segurarTurn = false;
  supabase::Futuro<bool> liberarTurn;
  int pedidosTurn = 0;

  QCoro::Task<supabase::RespostaHttp> enviar(supabase::PedidoHttp p) override {
    const QUrl site(SiteDeTeste::i().origem());
    p.url.setHost(site.host());
    p.url.setPort(site.port());
    if (roteiro)
      if (auto r = roteiro(p)) co_return *r;
    if (p.url.path() == QLatin1String("/turn.json")) {
      ++pedidosTurn;
      if (segurarTurn) {
        const supabase::Futuro<bool> espera = liberarTurn;
        co_await espera;
      }
    }
    co_return co_await _qt.enviar(p);
  }

 private:
  supabase::TransporteQt _qt;
};

class SalaEntrada : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i())); }
  static MundoRealtime* mundo;
  RelogioFalso relogio;

  // The room's channel row as a member reads it: an outsider's client is handed it, so the
  // engine's own checks and the site's rules are what stop him.
  static supabase::RespostaHttp linhaDoCanal() {
    const QJsonArray r = SiteDeTeste::i().sqlAdmin(
        QStringLiteral("select id::text, sala_slug, nome, topico, comunidade_id::text from public.canais where sala_slug = $1"), {mundo->sala});
    return supabase::TransporteGravador::json(200, QJsonDocument(r.first().toObject()).toJson(QJsonDocument::Compact));
  }
  static std::shared_ptr<TransporteDoSite> comCanalVisivel(bool membro) {
    auto rede = std::make_shared<TransporteDoSite>();
    rede->roteiro = [membro](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
      if (p.url.path().endsWith(QLatin1String("/canais"))) return linhaDoCanal();
      if (membro && p.url.path().endsWith(QLatin1String("/membros")))
        return supabase::TransporteGravador::json(200, R"([{"perfil_id":"x","cargo":"membro"}])");
      return std::nullopt;
    };
    return rede;
  }

  void entrarNoRelogio(Sessao& s, const QString& slug) {
    s.ctx.relogio = &relogio;
    s.criar(slug);
    esperar(s.sala->entrar());
  }
};
MundoRealtime* SalaEntrada::mundo = nullptr;

TEST_F(SalaEntrada, FalhasDaChecagemDaSalaSaemDepoisDe4200ms) {
  struct Caso {
    const char* nome;
    const UsuarioTeste* conta;
    QString slug;
    QString codigo;
  };
  const QList<Caso> casos{{"sala que não existe", &mundo->ana, QStringLiteral("nao-existe-") + mundo->sala, QStringLiteral("sala-inexistente")},
                          {"quem não é membro", &mundo->caio, mundo->sala, QStringLiteral("sem-permissao")}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Sessao s(*c.conta, QStringLiteral("x"));
    if (c.conta == &mundo->caio) s.usarCliente(SiteDeTeste::i().origem(), {comCanalVisivel(false)});
    entrarNoRelogio(s, c.slug);
    EXPECT_EQ(s.sala->falha.valor(), c.codigo);
    EXPECT_EQ(s.sala->passos.valor(), (QStringList{QStringLiteral("sessao"), QStringLiteral("perfil")}));
    EXPECT_EQ(s.sala->veredito.valor(), std::nullopt);
    relogio.avancar(4199);
    EXPECT_TRUE(s.saidas.isEmpty());
    relogio.avancar(1);
    ASSERT_EQ(s.saidas.size(), 1);
    EXPECT_EQ(s.saidas.first().second, c.codigo);
    EXPECT_TRUE(s.cliente->realtime().canais().isEmpty());
  }
}

TEST_F(SalaEntrada, LeituraDeMembroQueFalhaDuasVezesNaoDeixaEntrar) {
  auto rede = std::make_shared<TransporteDoSite>();
  int leituras = 0;
  rede->roteiro = [&leituras](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (!p.url.path().endsWith(QLatin1String("/membros"))) return std::nullopt;
    ++leituras;
    return supabase::TransporteGravador::json(503, R"({"message":"indisponível"})");
  };
  Sessao s(mundo->ana, QStringLiteral("ana"));
  s.usarCliente(SiteDeTeste::i().origem(), {rede});
  entrarNoRelogio(s, mundo->sala);
  EXPECT_EQ(leituras, 2);
  EXPECT_EQ(s.sala->falha.valor(), QStringLiteral("sem-permissao"));
  EXPECT_TRUE(s.cliente->realtime().canais().isEmpty());
}

TEST_F(SalaEntrada, CanalRecusadoPeloSiteDaVozRecusadaESemCanal) {
  // Caio is no member, but his client is told he is: the site's rules still refuse the room.
  Sessao s(mundo->caio, QStringLiteral("caio"));
  s.usarCliente(SiteDeTeste::i().origem(), {comCanalVisivel(true)});
  entrarNoRelogio(s, mundo->sala);
  EXPECT_EQ(s.sala->falha.valor(), QStringLiteral("voz-recusada"));
  EXPECT_TRUE(s.registrou(QStringLiteral("Canal da sala falhou")));
  EXPECT_TRUE(s.registrou(QStringLiteral("Falha ao entrar na sala")));
  EXPECT_FALSE(s.sala->micOn());
  EXPECT_TRUE(s.sala->pares().isEmpty());
  // The failed channel is removed, and the engine stays for the user to leave or retry.
  EXPECT_TRUE(ate([&] { return s.cliente->realtime().canais().isEmpty(); }, 5000));
  relogio.avancar(20000);
  EXPECT_TRUE(s.saidas.isEmpty());
}

TEST_F(SalaEntrada, SemRespostaDoRealtimeEm15sEQuedaAntesDeInscreverNaoConta) {
  // A realtime address that takes connections and never answers.
  QTcpServer mudo;
  ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
  QList<QTcpSocket*> presos;
  QObject::connect(&mudo, &QTcpServer::newConnection, [&] { presos << mudo.nextPendingConnection(); });
  Sessao s(mundo->ana, QStringLiteral("ana"));
  s.usarCliente(QStringLiteral("http://127.0.0.1:%1").arg(mudo.serverPort()), {std::make_shared<TransporteDoSite>()});
  s.ctx.relogio = &relogio;
  s.criar(mundo->sala);
  bool terminou = false;
  auto entrada = [](Sala* sala, bool* fim) -> QCoro::Task<> {
    co_await sala->entrar();
    *fim = true;
  }(s.sala.get(), &terminou);
  ASSERT_TRUE(ate([&] { return SalaTeste::canal(*s.sala) != nullptr; }, 10000));
  // A transport drop before the first subscription does not fail the step.
  SalaTeste::status(*s.sala, supabase::StatusCanal::channelError, QStringLiteral("socket closed"));
  SalaTeste::status(*s.sala, supabase::StatusCanal::channelError, QStringLiteral("channel error: transport failure"));
  relogio.avancar(14999);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.sala->falha.valor(), std::nullopt);
  relogio.avancar(1);
  ASSERT_TRUE(ate([&] { return terminou; }, 5000));
  EXPECT_EQ(s.sala->falha.valor(), QStringLiteral("voz-sem-resposta"));
  EXPECT_EQ(SalaTeste::canal(*s.sala), nullptr);
  esperar(s.sala->sair());
}

TEST_F(SalaEntrada, DepoisDeInscreverQuedaSoERegistrada) {
  Sessao s(mundo->ana, QStringLiteral("ana"));
  entrarNoRelogio(s, mundo->sala);
  ASSERT_EQ(s.sala->veredito.valor(), QStringLiteral("sozinho"));
  s.registros.clear();
  SalaTeste::status(*s.sala, supabase::StatusCanal::channelError, QStringLiteral("socket closed"));
  SalaTeste::status(*s.sala, supabase::StatusCanal::timedOut, {});
  EXPECT_EQ(s.sala->falha.valor(), std::nullopt);
  EXPECT_EQ(s.registros.size(), 2);
  EXPECT_FALSE(s.sala->saiu());
}

TEST_F(SalaEntrada, SairComOTurnPendenteNaoDeixaNada) {
  auto rede = std::make_shared<TransporteDoSite>();
  rede->segurarTurn = true;
  Sessao s(mundo->ana, QStringLiteral("ana"));
  s.usarCliente(SiteDeTeste::i().origem(), {rede});
  s.ctx.relogio = &relogio;
  s.criar(mundo->sala);
  bool terminou = false;
  auto entrada = [](Sala* sala, bool* fim) -> QCoro::Task<> {
    co_await sala->entrar();
    *fim = true;
  }(s.sala.get(), &terminou);
  ASSERT_TRUE(ate([&] { return rede->pedidosTurn == 1; }, 10000));
  esperar(s.sala->sair());
  esperar(s.sala->sair());
  EXPECT_EQ(s.saidas.size(), 1);
  rede->liberarTurn.definir(true);
  ASSERT_TRUE(ate([&] { return terminou; }, 5000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.cliente->realtime().canais().isEmpty());
  EXPECT_EQ(SalaTeste::canal(*s.sala), nullptr);
  EXPECT_EQ(relogio.ativos(), 0);
  EXPECT_EQ(s.sala->veredito.valor(), std::nullopt);
  EXPECT_FALSE(s.sala->passos.valor().contains(QStringLiteral("voz")));
}

}  // namespace
