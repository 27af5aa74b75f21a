// The home page's call setup over a Lobby led by hand: slots by the call limit, picking and
// removing friends, the picker's hint, the button's states, and picks that stop being callable.
#include <gtest/gtest.h>

#include "app/foundation/config_site.h"
#include "app/screens/shell/montar_call.h"
#include "app/screens/shell/tela_inicio.h"
#include "app/ui/botao.h"
#include "app/ui/rotulo.h"
#include "tests/screens/shell_suporte.h"

using namespace shell_teste;

namespace {

// Each test drives the block from two sides: clicks on its slots and picker, and lobby state
// changed underneath it. What it shows is read back as keys: "eu" for the user, a friend's id for
// a pick, "+n" for an empty slot. SetUp sets the config, five accepted friends and their presence
// before the block is built, then ties the lobby's change signal to the block's refresh. Later
// changes reach the block through that signal, or through a direct refresh when only the config
// changed.
class MontarCallTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigSite c;
    definirConfig(c);
    QList<QJsonObject> amizades;
    for (const char* nome : {"bia", "caio", "duda", "edu", "fabi"}) {
      const QString id = QStringLiteral("p-") + QLatin1String(nome);
      dados::guardarPerfil(linha({{"id", id}, {"apelido", nome}, {"status", "online"}}));
      amizades << linha({{"solicitante", Mundo::kEu}, {"destinatario", id}, {"status", "aceito"}});
      // A default entry is enough: being a key of this map is what makes a friend callable, and
      // removing the key takes that away.
      m.presencaLobby.pessoas.insert(id, EntradaPresenca{});
    }
    LobbyEmTeste::amizades(*m.lobby, amizades);
    bloco = std::make_unique<shell::MontarCall>(m.lobby.get());
    QObject::connect(m.lobby.get(), &Lobby::mudou, bloco.get(), &shell::MontarCall::atualizar);
    bloco->resize(360, bloco->heightForWidth(360));
    bloco->show();
    bloco->atualizar();
  }
  // With the flag on the block has eight places, with it off four. The lobby does not change here,
  // so the block is refreshed directly.
  void limite(bool sfu) {
    ConfigSite c;
    c.sfuAtivo = sfu;
    definirConfig(c);
    bloco->atualizar();
  }
  // The user counts as a person here: "eu", "p-caio", "+0", "+1" gives two.
  QStringList pessoas() const {
    QStringList r;
    for (const QString& k : bloco->chaves())
      if (!k.startsWith(QLatin1Char('+'))) r << k;
    return r;
  }
  int vagas() const { return int(bloco->chaves().size() - pessoas().size()); }
  void escolher(const QString& id) {
    // Clicked only while the picker is closed, since a click on an add slot would close an open
    // one. It needs a free slot, so it cannot be used on a full call.
    if (!bloco->seletor()->isVisible()) teste::clicar(bloco->lugar(QStringLiteral("+0")));
    ASSERT_TRUE(bloco->seletor()->isVisible());
    // A fatal assertion leaves only this helper, so the test goes on, but no null option reaches
    // the click.
    ASSERT_NE(bloco->opcao(id), nullptr) << id.toStdString();
    teste::clicar(bloco->opcao(id));
  }

  SemMovimento semMovimento;
  Mundo m;
  // Declared after the world, so it is destroyed first, while the lobby it points to still exists.
  std::unique_ptr<shell::MontarCall> bloco;
};

TEST_F(MontarCallTeste, LimiteDeQuatroFechaOSeletorAoEncher) {
  EXPECT_EQ(bloco->chaves(), (QStringList{"eu", "+0", "+1", "+2"}));
  EXPECT_EQ(bloco->legenda()->texto(), QStringLiteral("Até 4 pessoas, direto entre vocês"));
  EXPECT_EQ(bloco->ligar()->opcoes().texto, QStringLiteral("Ligar"));
  EXPECT_FALSE(bloco->ligar()->habilitado());
  EXPECT_EQ(bloco->lugar(QStringLiteral("+0"))->tooltip(), QStringLiteral("Adicionar alguém à call"));

  // A second click on an add slot closes the picker.
  teste::clicar(bloco->lugar(QStringLiteral("+1")));
  EXPECT_TRUE(bloco->seletor()->isVisible());
  // The click was on "+1", yet "+2" is highlighted too: the highlight does not mark just the slot
  // pressed.
  EXPECT_TRUE(bloco->lugar(QStringLiteral("+2"))->destacado());
  teste::clicar(bloco->lugar(QStringLiteral("+1")));
  EXPECT_FALSE(bloco->seletor()->isVisible());

  escolher(QStringLiteral("p-caio"));
  EXPECT_FALSE(bloco->seletor()->isVisible());  // a pick closes it
  escolher(QStringLiteral("p-bia"));
  // The label counts the friends picked, not the user: two picks make a call of three.
  EXPECT_EQ(bloco->ligar()->opcoes().texto, QStringLiteral("Ligar para 2"));
  EXPECT_TRUE(bloco->ligar()->habilitado());
  // The picker offers only who is not picked yet.
  teste::clicar(bloco->lugar(QStringLiteral("+0")));
  EXPECT_EQ(bloco->opcao(QStringLiteral("p-caio")), nullptr);
  EXPECT_NE(bloco->opcao(QStringLiteral("p-duda")), nullptr);
  teste::clicar(bloco->opcao(QStringLiteral("p-duda")));
  // Full: the user and three friends, no add slot, the picker closed by itself.
  EXPECT_EQ(bloco->chaves(), (QStringList{"eu", "p-caio", "p-bia", "p-duda"}));
  EXPECT_FALSE(m.lobby->escolhendoMontagem);
  // The lobby keeps the friends alone, in the order they were picked, without "eu".
  EXPECT_EQ(m.lobby->montagem(), (QStringList{"p-caio", "p-bia", "p-duda"}));

  // A click on a picked friend removes them.
  EXPECT_EQ(bloco->lugar(QStringLiteral("p-bia"))->tooltip(), QStringLiteral("Tirar bia da call"));
  teste::clicar(bloco->lugar(QStringLiteral("p-bia")));
  // The later pick moves up and the freed place comes back at the end, numbered from "+0" again.
  EXPECT_EQ(bloco->chaves(), (QStringList{"eu", "p-caio", "p-duda", "+0"}));
  EXPECT_EQ(bloco->ligar()->opcoes().texto, QStringLiteral("Ligar para 2"));
}

TEST_F(MontarCallTeste, LimiteDeOitoEmDuasLinhas) {
  limite(true);
  ASSERT_EQ(bloco->chaves().size(), 8);
  // The height from SetUp was worked out for four places, so it is asked for again now that there
  // are eight.
  bloco->resize(360, bloco->heightForWidth(360));
  QCoreApplication::processEvents();
  const QRect primeiro = bloco->lugar(QStringLiteral("eu"))->geometry();
  // "eu" takes the first place, so "+3" is the fifth and opens the second row, while "+2" is the
  // fourth and ends the first.
  const QRect quinto = bloco->lugar(QStringLiteral("+3"))->geometry();
  const QRect quarto = bloco->lugar(QStringLiteral("+2"))->geometry();
  EXPECT_EQ(primeiro.width(), primeiro.height());
  EXPECT_EQ(quinto.x(), primeiro.x());
  // QRect::bottom() is the last row of pixels inside, hence the 1; the 8 is the gap. A square at y
  // 0 and 80 high has bottom 79, so the next row starts at 88.
  EXPECT_EQ(quinto.y(), primeiro.bottom() + 1 + 8);
  EXPECT_EQ(quarto.y(), primeiro.y());
  EXPECT_EQ(bloco->legenda()->texto(), QStringLiteral("Até 8 pessoas, direto entre vocês"));
  EXPECT_TRUE(igualAGuardada(bloco->grab().toImage(), QStringLiteral("montar-call-8")));
}

TEST_F(MontarCallTeste, QuemDeixaDePoderSerChamadoSai) {
  escolher(QStringLiteral("p-edu"));
  escolher(QStringLiteral("p-fabi"));
  // Edu goes offline and the friendship with Fabi ends: both leave the slots and the picks.
  m.presencaLobby.pessoas.remove(QStringLiteral("p-edu"));
  QList<QJsonObject> amizades;
  // Edu stays a friend here and Fabi stays present, so each of them drops out for one reason only.
  for (const char* id : {"p-bia", "p-caio", "p-duda", "p-edu"})
    amizades << linha({{"solicitante", Mundo::kEu}, {"destinatario", id}, {"status", "aceito"}});
  LobbyEmTeste::amizades(*m.lobby, amizades);
  m.lobby->notifyListeners();
  EXPECT_EQ(bloco->chaves(), (QStringList{"eu", "+0", "+1", "+2"}));
  EXPECT_TRUE(m.lobby->montagem().isEmpty());
  EXPECT_FALSE(bloco->ligar()->habilitado());

  // Nobody callable: the picker says so.
  m.presencaLobby.pessoas.clear();
  m.lobby->notifyListeners();
  // The friendships are still accepted at this point, so it is the empty presence alone that
  // brings up the hint.
  teste::clicar(bloco->lugar(QStringLiteral("+0")));
  EXPECT_TRUE(bloco->dica()->isVisible());
  EXPECT_EQ(bloco->dica()->texto(), QStringLiteral("Nenhum amigo online para chamar agora."));
}

}  // namespace
