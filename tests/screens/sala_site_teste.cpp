// The room screen over two real room engines in one voice room of the site: each screen leaves
// its joining overlay on the verdict, both stages show two tiles, a mute from A's control bar
// shows on B's tile of A, and A leaving brings B's stage back to one tile.
#include <gtest/gtest.h>

#include "app/room/palco.h"
#include "app/room/pecas_tile.h"
#include "app/room/carregamento_da_sala.h"
#include "app/room/sala_vista_real.h"
#include "app/room/tela_sala.h"
#include "tests/calls/sala_apoio.h"
#include "tests/screens/sala_suporte.h"

using namespace teste;

namespace {

TEST(SalaSite, DuasTelasSobreDuasSalasReais) {
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  teste_sala::PrefsNaMemoria prefs;
  RaizDeTeste raiz;
  raiz.resize(1400, 800);
  Sessao a(mundo.ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo.bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  a.criar(mundo.sala);
  b.criar(mundo.sala);
  room::SalaVistaReal* va = room::SalaVistaReal::de(a.sala.get());
  room::SalaVistaReal* vb = room::SalaVistaReal::de(b.sala.get());
  EXPECT_EQ(room::SalaVistaReal::de(a.sala.get()), va);  // one per engine
  room::ServicosTelaSala servicos;
  auto* ta = new room::TelaSala(va, {QStringLiteral("Sala A"), {}}, servicos, &raiz);
  auto* tb = new room::TelaSala(vb, {QStringLiteral("Sala B"), {}}, servicos, &raiz);
  ta->setGeometry(0, 0, 700, 800);
  tb->setGeometry(700, 0, 700, 800);
  ta->show();
  tb->show();
  ASSERT_NE(tb->carregamento(), nullptr);
  EXPECT_NE(tb->carregamento()->esqueleto(), nullptr);

  esperar(a.sala->entrar());
  esperar(b.sala->entrar());
  ASSERT_TRUE(ate([&] { return va->jaCarregou() && vb->jaCarregou(); }, 5000));
  EXPECT_FALSE(tb->carregamento()->isVisible());
  ASSERT_TRUE(ate([&] { return ta->palco()->grade()->tiles().size() == 2 && tb->palco()->grade()->tiles().size() == 2; }, 10000));
  room::TileParticipante* deA = tb->palco()->grade()->tile(a.ctx.peerId);
  ASSERT_NE(deA, nullptr);
  EXPECT_EQ(deA->etiqueta()->nome(), "ana");
  EXPECT_EQ(deA->etiqueta()->icone(), std::nullopt);
  ASSERT_TRUE(ate([&] { return b.conectadoA(a.ctx.peerId); }, 15000));

  // A mutes from its own bar; B's tile of A shows the muted microphone.
  teste_sala::clicar(teste_sala::achar<Clicavel>(ta, QStringLiteral("Desligar microfone")));
  ASSERT_TRUE(ate([&] { return deA->etiqueta()->icone() == std::optional<QString>("microfoneDesligado"); }, 10000));
  EXPECT_NE(teste_sala::achar<Clicavel>(ta, QStringLiteral("Microfone desligado — clique para ligar")), nullptr);

  // A leaves from its bar; B's stage is back to one tile.
  teste_sala::clicar(teste_sala::achar<Clicavel>(ta, QStringLiteral("Sair da chamada")));
  ASSERT_TRUE(ate([&] { return a.sala->saiu(); }, 5000));
  ASSERT_TRUE(ate([&] { return tb->palco()->grade()->tiles().size() == 1; }, 10000));
  delete ta;
  delete tb;
}

}  // namespace
