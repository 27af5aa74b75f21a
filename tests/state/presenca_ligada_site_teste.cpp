// The Lobby's and the room engine's presence seams over real presence services, two accounts
// and a web session on the local site.
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>
#include <memory>

#include "app/calls/presenca.h"
#include "app/calls/presenca_da_sala_real.h"
#include "app/state/presenca_do_lobby_real.h"
#include "supabase/realtime/realtime.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

std::unique_ptr<supabase::Realtime> socketDe(const teste::UsuarioTeste& u) {
  auto& site = teste::SiteDeTeste::i();
  auto rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
  rt->definirToken(u.accessToken);
  rt->conectar();
  return rt;
}

class PresencaLigada : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new teste::MundoRealtime(teste::MundoRealtime::criar(teste::SiteDeTeste::i())); }

  struct Sessao {
    std::unique_ptr<supabase::Realtime> rt;
    std::unique_ptr<Presenca> p;
    std::unique_ptr<PresencaDoLobbyReal> lobby;
    std::unique_ptr<PresencaDaSalaReal> sala;
  };
  static Sessao sessao(const teste::UsuarioTeste& u) {
    Sessao s;
    s.rt = socketDe(u);
    ContextoPresenca c;
    c.realtime = s.rt.get();
    c.peerId = uuid();
    s.p = std::make_unique<Presenca>(c);
    Presenca* p = s.p.get();
    s.lobby = std::make_unique<PresencaDoLobbyReal>([p] { return p; });
    s.sala = std::make_unique<PresencaDaSalaReal>([p] { return p; });
    return s;
  }

  RelogioFalso relogio;
  static teste::MundoRealtime* mundo;
};
teste::MundoRealtime* PresencaLigada::mundo = nullptr;

// Ana joins a room of K1 through the room engine's seam; Bia's Lobby reads her through its own.
TEST_F(PresencaLigada, SalaAnunciadaPelaSalaVistaPeloLobbyDeOutraConta) {
  Sessao a = sessao(mundo->ana), b = sessao(mundo->bia);
  b.lobby->iniciar(mundo->bia.id);
  b.lobby->definirComunidades({mundo->k1});
  QSignalSpy mudouB(b.lobby.get(), &PresencaDoLobby::mudou);

  // The room follows its community only once the signed-in state started presence, and keeps
  // the communities the state follows.
  a.sala->seguirComunidade(mundo->k2);
  EXPECT_TRUE(a.p->topicos().isEmpty());
  a.lobby->iniciar(mundo->ana.id);
  a.lobby->definirComunidades({mundo->k2});
  a.sala->seguirComunidade(mundo->k1);
  a.sala->seguirComunidade(mundo->k1);
  EXPECT_EQ(a.p->topicos(), (QStringList{"presenca:user:" + mundo->ana.id, "presenca:com:" + mundo->k2, "presenca:com:" + mundo->k1}));

  a.sala->anunciarSala({QStringLiteral("Ana"), QStringLiteral("s1"), QStringLiteral("ocupado"), QStringLiteral("a.png"),
                        QJsonObject{{"voz", true}}, relogio.agoraMs()});
  ASSERT_TRUE(teste::ate([&] { return b.lobby->porPessoa().value(mundo->ana.id).sala == QStringLiteral("s1"); }, 10000));
  const EntradaPresenca e = b.lobby->porPessoa().value(mundo->ana.id);
  EXPECT_EQ(e.nome, QStringLiteral("Ana"));
  EXPECT_EQ(e.status, QStringLiteral("ocupado"));
  EXPECT_EQ(e.avatar, QStringLiteral("a.png"));
  EXPECT_GT(mudouB.count(), 0);
}

// The engine hands its call to the user's web session through the answer of its seam.
TEST_F(PresencaLigada, OutraChamadaMinhaEAWebDaMesmaConta) {
  Sessao a = sessao(mundo->ana);
  a.lobby->iniciar(mundo->ana.id);
  QSignalSpy mudou(a.sala.get(), &PresencaDaSala::mudou);
  EXPECT_FALSE(a.sala->outraChamadaMinha());

  auto rt = socketDe(mundo->ana);
  const QString chave = uuid();
  supabase::CanalRealtime* web = rt->canal(QStringLiteral("presenca:user:") + mundo->ana.id, {true, chave, false, false});
  bool assinou = false;
  web->assinar([&assinou](supabase::StatusCanal s, const QString&) { assinou |= s == supabase::StatusCanal::subscribed; });
  ASSERT_TRUE(teste::ate([&] { return assinou; }, 10000));
  const double desde = double(relogio.agoraMs() + 1000);
  ASSERT_EQ(teste::esperar(web->rastrear({{"id", mundo->ana.id}, {"sala", "s1"}, {"desde", desde}, {"cliente", "web"}})),
            supabase::ResultadoEnvio::ok);
  ASSERT_TRUE(teste::ate([&] { return a.sala->outraChamadaMinha().has_value(); }, 10000));
  EXPECT_EQ(a.sala->outraChamadaMinha()->chave, chave);
  EXPECT_EQ(double(a.sala->outraChamadaMinha()->desde), desde);
  EXPECT_GT(mudou.count(), 0);  // the engine re-checks on each change
}

}  // namespace
