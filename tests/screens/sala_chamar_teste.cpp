// The header's call-more panel over a fake room engine: each friend's row by call state, status
// and capacity; a tap calls once and keeps the row off until the answer; a refusal's toast, the
// duplicate-groups hook instead of a toast, and an answer after the panel closed.
#include <gtest/gtest.h>

#include "app/foundation/dados.h"
#include "app/room/cabecalho_da_sala.h"
#include "app/room/painel_chamar.h"
#include "app/room/painel_participantes.h"
#include "app/room/pecas_da_sala.h"
#include "app/state/lobby.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/rotulo.h"
#include "tests/screens/sala_suporte.h"

using namespace room;
using namespace teste_sala;

namespace {

QJsonObject amigo(const QString& id, const QString& nome) { return {{"id", id}, {"apelido", nome}, {"avatar_url", QJsonValue()}}; }

TEST(LinhaChamar, EstadoPorLigacaoStatusECapacidade) {
  const LigacaoPorStatus online{true, true, std::nullopt};
  const LigacaoPorStatus& ocupado = dados::ligacaoPorStatus(QStringLiteral("ocupado"));
  const LigacaoPorStatus& offline = dados::ligacaoPorStatus(QStringLiteral("offline"));
  struct Caso {
    QString estado;
    const LigacaoPorStatus& permissao;
    bool lotada, daqui;
    bool habilitada;
    QString texto, tooltip;
  };
  const QList<Caso> casos{
      {"", online, false, false, true, "", ""},
      {"dentro", online, false, false, false, "na ligação", ""},
      {"chamando", online, false, false, false, "chamando…", ""},
      {"recusado", online, false, false, true, "", ""},  // declined before: may be called again
      {"", offline, false, false, false, "offline", "Bia está offline"},
      {"", ocupado, false, false, true, "não perturbe", "Bia está em Não perturbe"},
      {"", online, true, false, false, "lotada", ""},
      {"", ocupado, true, false, false, "lotada", "Bia está em Não perturbe"},
      {"", offline, true, false, false, "offline", "Bia está offline"},
      {"dentro", online, true, false, false, "na ligação", ""},
      {"", online, false, true, false, "", ""},  // this panel is calling her right now
  };
  for (const Caso& c : casos) {
    const EstadoLinhaChamar e = estadoDaLinhaChamar(c.estado, c.permissao, c.lotada, c.daqui, QStringLiteral("Bia"));
    EXPECT_EQ(e.habilitada, c.habilitada) << c.estado.toStdString() << " " << c.texto.toStdString();
    EXPECT_EQ(e.texto, c.texto) << c.estado.toStdString();
    EXPECT_EQ(e.tooltip, c.tooltip) << c.estado.toStdString();
  }
}

class Chamar : public ::testing::Test {
 protected:
  Chamar() {
    QApplication::setActiveWindow(&raiz);
    raiz.resize(900, 700);
    raiz.show();
    sala.ligacao = QStringLiteral("lig-1");
    sala.amigos = {amigo("u-ana", "Ana"), amigo("u-bia", "<b>Bia</b>"), amigo("u-caio", "Caio"), amigo("u-davi", "Davi"),
                   amigo("u-eva", "Eva")};
    sala.linhas = {QJsonObject{{"perfil_id", "u-ana"}, {"estado", "dentro"}}, QJsonObject{{"perfil_id", "u-bia"}, {"estado", "chamando"}}};
    sala.ocupacao = 3;  // the user, Ana and Bia
    status = {{"u-caio", "offline"}, {"u-davi", "ocupado"}, {"u-eva", "online"}};
  }
  ~Chamar() override {
    MenuContexto::fechar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ServicosTelaSala servicos() {
    ServicosTelaSala s;
    s.toast = [this](QString t, QString d, bool e) { toasts.append({t, d, e}); };
    s.statusDoAmigo = [this](QJsonObject p) { return status.value(p.value("id").toString()); };
    s.gruposDuplicados = [this](QList<QJsonObject> g, QString nomes) { duplicados.append({int(g.size()), nomes}); };
    return s;
  }
  QStringList textos(const PainelChamar& p) {
    QStringList r;
    for (LinhaChamar* l : p.linhas()) r << l->nome() + "|" + l->estado().texto + "|" + (l->estado().habilitada ? "on" : "off");
    return r;
  }

  RelogioFalso relogio;
  SemMovimento semMovimento;
  PrefsNaMemoria prefs;
  RaizDeTeste raiz;
  SalaFalsa sala;
  QHash<QString, QString> status;
  QList<std::tuple<QString, QString, bool>> toasts;
  QList<std::pair<int, QString>> duplicados;
};

TEST_F(Chamar, LinhasPorEstadoECapacidade) {
  instalarPecasDaSala();
  CabecalhoDaSala c(&sala, servicos());
  c.setParent(&raiz);
  c.setGeometry(0, 0, 900, 54);
  c.definir("Ligação", false, 900);
  c.show();
  clicar(c.chamar());
  ASSERT_TRUE(c.painelChamar()->aberto());
  auto* caixa = qobject_cast<CaixaPainel*>(c.painelChamar()->painel());
  ASSERT_NE(caixa, nullptr);
  EXPECT_EQ(caixa->width(), 284);
  auto* painel = qobject_cast<PainelChamar*>(caixa->conteudo());
  ASSERT_NE(painel, nullptr);
  EXPECT_EQ(textos(*painel), (QStringList{"Ana|na ligação|off", "<b>Bia</b>|chamando…|off", "Caio|offline|off",
                                          "Davi|não perturbe|on", "Eva||on"}));
  EXPECT_EQ(painel->linha("u-davi")->tooltip(), QStringLiteral("Davi está em Não perturbe"));
  EXPECT_EQ(painel->linha("u-caio")->tooltip(), QStringLiteral("Caio está offline"));
  compararComGuardada(caixa->grab().toImage(), QStringLiteral("painel_chamar"));

  // Four in or ringing, without the SFU: every other row is full; with the SFU's eight, free again.
  sala.ocupacao = 4;
  sala.notificar();
  EXPECT_EQ(textos(*painel), (QStringList{"Ana|na ligação|off", "<b>Bia</b>|chamando…|off", "Caio|offline|off", "Davi|lotada|off",
                                          "Eva|lotada|off"}));
  sala.capacidade = 8;
  sala.notificar();
  EXPECT_TRUE(painel->linha("u-eva")->estado().habilitada);
  // A friend the engine no longer offers goes; an empty list says so.
  sala.amigos.removeLast();
  sala.notificar();
  EXPECT_EQ(painel->linha("u-eva"), nullptr);
  EXPECT_EQ(painel->linhas().size(), 4);
  sala.amigos.clear();
  sala.notificar();
  EXPECT_TRUE(painel->vazio());
  bool dica = false;
  for (Rotulo* r : painel->findChildren<Rotulo*>()) dica |= r->isVisible() && r->texto() == QStringLiteral("Nenhum amigo para chamar.");
  EXPECT_TRUE(dica);
  clicar(c.chamar());
  EXPECT_FALSE(c.painelChamar()->aberto());
}

TEST_F(Chamar, ToqueChamaUmaVezERespostas) {
  sala.grupoCom.insert("u-eva", {"Ana", "Eva", "você"});
  auto painel = std::make_unique<PainelChamar>(&sala, servicos(), &raiz);
  painel->resize(260, painel->sizeHint().height());
  painel->show();
  // Eva: the row is off while the call is asked, a second tap asks nothing.
  clicar(painel->linha("u-eva"));
  clicar(painel->linha("u-eva"));
  EXPECT_EQ(sala.acoes, QStringList{"chamarAmigo:u-eva"});
  EXPECT_FALSE(painel->linha("u-eva")->estado().habilitada);
  // A group with the same people exists: the hook gets it, no toast.
  sala.convites.value("u-eva").definir(ResultadoConvite{{false, QStringLiteral("grupo repetido")}, {QJsonObject{{"id", "g1"}}}});
  QCoreApplication::processEvents();
  EXPECT_TRUE(painel->linha("u-eva")->estado().habilitada);
  ASSERT_EQ(duplicados.size(), 1);
  EXPECT_EQ(duplicados.first().first, 1);
  EXPECT_EQ(duplicados.first().second, Lobby::juntarNomes({"Ana", "Eva", "você"}));
  EXPECT_TRUE(toasts.isEmpty());

  // Davi (not disturbing, still callable): the site refuses; the toast carries its text.
  clicar(painel->linha("u-davi"));
  sala.convites.value("u-davi").definir(ResultadoConvite{{false, QStringLiteral("A ligação está cheia.")}, {}});
  QCoreApplication::processEvents();
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts.first(), std::make_tuple(QStringLiteral("Não deu para chamar"), QStringLiteral("A ligação está cheia."), true));

  // Eva again, and the panel closes before the answer: the answer still reports, nothing breaks.
  clicar(painel->linha("u-eva"));
  painel.reset();
  sala.convites.value("u-eva").definir(ResultadoConvite{{false, QStringLiteral("Sem rede.")}, {}});
  QCoreApplication::processEvents();
  ASSERT_EQ(toasts.size(), 2);
  EXPECT_EQ(std::get<1>(toasts.last()), QStringLiteral("Sem rede."));
  // Success: nothing to show (the engine's row turns it into "chamando…").
  PainelChamar outro(&sala, servicos(), &raiz);
  clicar(outro.linha("u-eva"));
  sala.convites.value("u-eva").definir(ResultadoConvite{});
  QCoreApplication::processEvents();
  EXPECT_EQ(toasts.size(), 2);
  EXPECT_TRUE(outro.chamandoDaqui().isEmpty());
}

}  // namespace
