// The colour picker over a real root overlay, driven with mouse and keys; the rules of the
// community dialogs as tables, and the members tab over a Lobby led to a state by hand.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/screens/community/aba_membros.h"
#include "app/screens/community/admin_denuncias.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/screens/community/dialogo_convite.h"
#include "app/screens/community/escolher_cor.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/fontes_perfil.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/nome_loja.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "tests/state/falsos_lobby.h"
#include "app/ui/cores.h"
#include "tests/screens/por_nome.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/qcoro_teste.h"
#include "tests/ui/suporte.h"

namespace {

using perfil::CorHsv;

// The outcome of one picker call. An empty cor means either "no answer yet" or "answered with
// nothing", and feito tells the two apart.
struct Pedido {
  bool feito = false;
  std::optional<QString> cor;
};

// Takes its arguments by value because the coroutine is still suspended after abrir returns. The
// shared_ptr keeps the Pedido alive for as long as the coroutine may write to it.
QCoro::Task<> pedirCor(QPointer<QWidget> ancora, QString inicial, std::shared_ptr<Pedido> p) {
  auto escolha = perfil::escolherCor(ancora, inicial);
  p->cor = co_await std::move(escolha);
  // Set last, so a test that has waited for feito can read cor at once.
  p->feito = true;
}

// Fixture with a root, a button as anchor and one pending picker call. Members are destroyed in
// reverse order, so the task goes first and the root, which owns the anchor as its child, goes
// after it.
class SeletorDeCor : public ::testing::Test {
 protected:
  SeletorDeCor() {
    ancora = new QPushButton(QStringLiteral("Cor"), &raiz);
    // The bottom edge lies at y = 60, which the position check in the first test builds on.
    ancora->setGeometry(40, 30, 80, 30);
    ancora->show();
  }
  // Opens the picker under the anchor; the task runs until the test ends.
  perfil::SeletorCor* abrir(const QString& inicial) {
    pedido = std::make_shared<Pedido>();
    tarefa = std::make_unique<QCoro::Task<>>(pedirCor(ancora, inicial, pedido));
    // Lets the events queued by the opening run, so that the picker has its place and size before
    // a test measures it.
    QCoreApplication::processEvents();
    return perfil::seletorAberto();
  }
  // Presses at local, drags to ate if one is given, and releases at the last point used. Points
  // are in w's coordinates and may lie outside it, which is how the tests drag past an edge.
  void pressionar(QWidget* w, QPoint local, std::optional<QPoint> ate = std::nullopt) {
    QTest::mousePress(w, Qt::LeftButton, {}, local);
    if (ate) {
      // A move event has no button of its own: the first button argument is NoButton and the held
      // left button goes in the second, so the widget sees a drag and not a hover.
      QMouseEvent mover(QEvent::MouseMove, QPointF(*ate), w->mapToGlobal(QPointF(*ate)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &mover);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, ate.value_or(local));
  }

  SemMovimento semMovimento;
  RaizDeTeste raiz;
  QPushButton* ancora;
  std::shared_ptr<Pedido> pedido;
  std::unique_ptr<QCoro::Task<>> tarefa;
};

TEST(RegrasSeletorCor, PressoesNoQuadradoENaBarraFicamNosLimites) {
  // The expected values follow from a square of 220 × 140: saturation is x / 220 and value is 1 −
  // y / 140, each held to 0..1. For (55, 35) that gives 0.25 and 0.75; for (110, 400) y stops at
  // the bottom and the value is 0.
  struct Caso {
    const char* nome;
    QPointF ponto;  // in the square
    qreal saturacao, valor;
  };
  for (const Caso& c : {Caso{"canto de cima à direita", {220, 0}, 1, 1}, Caso{"abaixo do quadrado", {110, 400}, 0.5, 0},
                        Caso{"acima e à esquerda", {-30, -30}, 0, 1}, Caso{"meio", {55, 35}, 0.25, 0.75}}) {
    // The starting saturation and value of 0.3 must both be replaced, while the hue of 120 must
    // come back untouched.
    const CorHsv r = perfil::noQuadrado(CorHsv{120, 0.3, 0.3}, c.ponto);
    EXPECT_DOUBLE_EQ(r.saturacao, c.saturacao) << c.nome;
    EXPECT_DOUBLE_EQ(r.valor, c.valor) << c.nome;
    EXPECT_DOUBLE_EQ(r.matiz, 120) << c.nome;
  }
  // The right end gives 359.9 and not 360, since 360 would be the same hue as 0 and throw the ring
  // back to the left. The cap does not change the scale: 110 of 220 is still exactly 180.
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, 220).matiz, 359.9);
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, 500).matiz, 359.9);
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, -5).matiz, 0);
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, 110).matiz, 180);
  // The top of the hue range is still a red, not the wrapped-around start.
  EXPECT_EQ(cores::hexDeCor(CorHsv{359.9, 1, 1}.cor()), QStringLiteral("#FF0000"));
  // Text that is no colour opens on the kit's fallback instead of failing.
  EXPECT_EQ(cores::hexDeCor(CorHsv::de(cores::corDeHex(QStringLiteral("red; drop table"))).cor()),
            cores::hexDeCor(cores::corDeHex(QStringLiteral("nada"))));
}

TEST_F(SeletorDeCor, AbreSobAAncoraComOAnelNaCorInicialEOkResponde) {
  perfil::SeletorCor* s = abrir(QStringLiteral("#ff0000"));
  ASSERT_NE(s, nullptr);
  // Positions are compared in the root's coordinates, the same ones the anchor's geometry was
  // given in.
  const QPoint topo = s->mapTo(&raiz, QPoint(0, 0));
  // Left edge of the anchor, then its top (30), its height (30) and a gap of 6, so y = 66.
  EXPECT_EQ(topo, QPoint(40, 30 + 30 + 6));
  // Pure red has saturation 1 and value 1, which is the top right corner of the square.
  EXPECT_EQ(perfil::centroDoAnel(s->atual()), QPointF(220, 0));
  EXPECT_EQ(s->hex(), QStringLiteral("#FF0000"));
  EXPECT_EQ(s->quadrado()->size(), QSize(220, 140));
  EXPECT_EQ(s->barra()->size(), QSize(220, 16));
  EXPECT_EQ(s->barra()->y() - (s->quadrado()->y() + 140), 10);
  EXPECT_TRUE(fotos::igualAGuardadaEm(s->grab().toImage(), QStringLiteral("tests/screens/comunidade_imagens"),
                                      QStringLiteral("seletor-vermelho")));
  teste::clicar(s->botaoOk());
  ASSERT_TRUE(teste::ate([&] { return pedido->feito; }));
  EXPECT_EQ(pedido->cor, QStringLiteral("#FF0000"));
  // processEvents does not deliver deferred deletions, so they are flushed by hand before asking
  // whether a picker is still open.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(perfil::seletorAberto(), nullptr);
}

TEST_F(SeletorDeCor, ArrastarEscolheEAsTeclasMovem) {
  perfil::SeletorCor* s = abrir(QStringLiteral("#336699"));
  ASSERT_NE(s, nullptr);
  // The bar is 220 wide, so x = 259 lies beyond its right end. The drag must go on outside the
  // widget and stop at the highest hue.
  pressionar(s->barra(), QPoint(10, 8), QPoint(219 + 40, 8));
  EXPECT_DOUBLE_EQ(s->atual().matiz, 359.9);
  // Straight down from the middle to y = 300, below the 140 of the square: the value falls to 0
  // and the saturation stays at 110 / 220.
  pressionar(s->quadrado(), QPoint(110, 70), QPoint(110, 300));
  EXPECT_DOUBLE_EQ(s->atual().valor, 0);
  EXPECT_DOUBLE_EQ(s->atual().saturacao, 0.5);
  // With value 0 any hue and saturation give black. The picker still holds them apart from the
  // hex, and the hue check further down relies on that.
  EXPECT_EQ(s->hex(), QStringLiteral("#000000"));
  // From the keyboard: brighter, then a hue to the left.
  s->quadrado()->setFocus();
  // Fifty presses are more than enough to go from 0 to the top, so this also checks that the value
  // stops at 1.
  for (int i = 0; i < 50; ++i) QTest::keyClick(s->quadrado(), Qt::Key_Up);
  // Compared with a tolerance because repeated small steps add up rounding errors.
  EXPECT_NEAR(s->atual().valor, 1, 1e-9);
  s->barra()->setFocus();
  QTest::keyClick(s->barra(), Qt::Key_Left);
  // One press moves the hue by 5, from 359.9 to 354.9. That start value also shows that the hue
  // survived the passage through black.
  EXPECT_NEAR(s->atual().matiz, 354.9, 1e-9);
  // Read before the button is pressed, because the picker may be gone once it has answered.
  const QString escolhida = s->hex();
  QTest::keyClick(s->botaoOk(), Qt::Key_Return);
  ASSERT_TRUE(teste::ate([&] { return pedido->feito; }));
  EXPECT_EQ(pedido->cor, escolhida);
  EXPECT_TRUE(pedido->cor->startsWith(QLatin1Char('#')) && *pedido->cor == pedido->cor->toUpper());
}

TEST_F(SeletorDeCor, PressaoForaFechaERespondeNadaLogo) {
  perfil::SeletorCor* s = abrir(QStringLiteral("#00ff00"));
  ASSERT_NE(s, nullptr);
  // Changes the choice first, so the empty answer below shows that closing from outside drops a
  // colour already picked.
  pressionar(s->quadrado(), QPoint(5, 5));
  // The picker sits under the anchor at (40, 66), so this point of the root is well outside it.
  QTest::mouseClick(&raiz, Qt::LeftButton, {}, QPoint(800, 600));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(teste::ate([&] { return pedido->feito; }, 2000));
  EXPECT_EQ(pedido->cor, std::nullopt);
  EXPECT_EQ(perfil::seletorAberto(), nullptr);
}

// The anchor is a plain window of its own with no overlay above it. The call must finish with an
// empty answer and not leave its caller waiting.
TEST(SeletorSemRaiz, RespondeNadaSemOverlay) {
  QWidget ancora;
  ancora.resize(20, 20);
  EXPECT_EQ(teste::esperar(perfil::escolherCor(&ancora, QStringLiteral("#123456"))), std::nullopt);
}

// ---- rules of the dialogs

QJsonObject membro(const QString& id, const QString& nome, std::optional<QString> cargo, const QString& apelido = {}) {
  QJsonObject m{{"perfil_id", id}, {"comunidade_id", "k1"}, {"perfil", QJsonObject{{"id", id}, {"nome_exibido", nome}, {"apelido", apelido}}}};
  // Without a role the key is left out altogether, which is different from a null or an empty
  // string.
  if (cargo) m.insert("cargo", *cargo);
  return m;
}

TEST(RegrasComunidade, CargosOferecidosEAbaixoDeMimPelaHierarquia) {
  EXPECT_EQ(modais_comunidade::cargosOferecidos("dono"), QStringList({"admin", "moderador", "membro"}));
  EXPECT_EQ(modais_comunidade::cargosOferecidos("admin"), QStringList({"moderador", "membro"}));
  EXPECT_EQ(modais_comunidade::cargosOferecidos("moderador"), QStringList({"membro"}));
  EXPECT_TRUE(modais_comunidade::cargosOferecidos("membro").isEmpty());
  EXPECT_TRUE(modais_comunidade::cargosOferecidos("intruso").isEmpty());
  // Only a strictly lower role counts as below: an admin is not over another admin. A missing role
  // ranks under "membro", so even a plain member is over it, while member over member is false.
  struct Caso {
    const char* meu;
    std::optional<QString> alvo;
    bool abaixo;
  };
  for (const Caso& c : {Caso{"dono", "admin", true}, Caso{"admin", "admin", false}, Caso{"admin", "moderador", true},
                        Caso{"moderador", "membro", true}, Caso{"membro", "membro", false}, Caso{"membro", std::nullopt, true},
                        Caso{"admin", "dono", false}})
    EXPECT_EQ(modais_comunidade::abaixoDeMim(membro("x", "X", c.alvo), "eu", c.meu), c.abaixo) << c.meu << " over " << c.alvo.value_or("-").toStdString();
  // Never on one's own row, whatever the role says.
  EXPECT_FALSE(modais_comunidade::abaixoDeMim(membro("eu", "Eu", "membro"), "eu", "dono"));
}

TEST(RegrasComunidade, BuscaEOrdemDosMembros) {
  // Names and nicknames are chosen to tell the rules apart: "Ana" and "ana" differ only in case
  // and role, "Álvaro" starts with an accent, and "zz" appears only as a nickname.
  const QList<QJsonObject> ms{membro("1", "bia", "membro", "b1"), membro("2", "Ana", "admin", "zz"), membro("3", "Álvaro", "membro", "al"),
                              membro("4", "Caio", "dono", "caio"), membro("5", "ana", "membro", "a5")};
  auto nomes = [](const QList<QJsonObject>& l) {
    QStringList r;
    for (const QJsonObject& m : l) r << m.value("perfil").toObject().value("nome_exibido").toString();
    return r;
  };
  // Role first; then plain character order (upper before lower, accents after).
  EXPECT_EQ(nomes(modais_comunidade::membrosFiltrados(ms, "")), QStringList({"Caio", "Ana", "ana", "bia", "Álvaro"}));
  // The search text is trimmed and its case ignored. Both matches stay in role order, the admin
  // before the member.
  EXPECT_EQ(nomes(modais_comunidade::membrosFiltrados(ms, "  ANA ")), QStringList({"Ana", "ana"}));
  // Found through the nickname, as no display name contains "zz".
  EXPECT_EQ(nomes(modais_comunidade::membrosFiltrados(ms, "zz")), QStringList({"Ana"}));
  EXPECT_TRUE(modais_comunidade::membrosFiltrados(ms, "ninguem").isEmpty());
  // The argument is the number of members still hidden. The label offers at most ten of them: 10
  // of 15, then 5 of 5.
  EXPECT_EQ(modais_comunidade::rotuloVerMais(15), QStringLiteral("Ver mais 10 de 15  ▼"));
  EXPECT_EQ(modais_comunidade::rotuloVerMais(5), QStringLiteral("Ver mais 5 de 5  ▼"));
}

TEST(RegrasComunidade, FrasesDaCategoriaELegendasDosLinks) {
  // With no channels the question stands alone; one channel and several channels each have their
  // own sentence.
  EXPECT_EQ(modais_comunidade::textoExcluirCategoria("Jogos", 0), QStringLiteral("Excluir a categoria Jogos?"));
  EXPECT_EQ(modais_comunidade::textoExcluirCategoria("Jogos", 1),
            QStringLiteral("Excluir a categoria Jogos? O canal dela fica fora das categorias, sem perder mensagens."));
  EXPECT_EQ(modais_comunidade::textoExcluirCategoria("Jogos", 3),
            QStringLiteral("Excluir a categoria Jogos? Os 3 canais dela ficam fora das categorias, sem perder mensagens."));
  // A null limit or an expiry that cannot be read counts as absent, so the caption says "sem
  // validade" or gives just the uses. Fractions of a second in the date are accepted.
  struct Caso {
    QJsonObject link;
    const char* legenda;
  };
  // Read in São Paulo's zone (the test's TZ): 02:00 UTC on 8 March is still the 7th there.
  for (const Caso& c : {Caso{{{"usos", 2}, {"usos_max", 5}}, "sem validade · 2 de 5 usos"},
                        Caso{{{"usos", 0}, {"expira_em", "2027-03-08T02:00:00+00:00"}}, "expira 07 de mar. · 0 usos"},
                        Caso{{{"usos", 3}, {"expira_em", "não é data"}, {"usos_max", QJsonValue()}}, "sem validade · 3 usos"},
                        Caso{{{"usos", 1}, {"expira_em", "2026-12-25T15:00:00.123456+00:00"}, {"usos_max", 1}}, "expira 25 de dez. · 1 de 1 usos"}})
    EXPECT_EQ(modais_comunidade::limitesDe(c.link), QString::fromUtf8(c.legenda));
}

// ---- the members tab over a Lobby led to a state by hand

class AbaDeMembros : public ::testing::Test {
 protected:
  // The local preferences are replaced before montar builds the Lobby, so each test starts from a
  // new ArmazemMemoria.
  AbaDeMembros() { dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>()); }
  ~AbaDeMembros() override {
    // The tab holds a raw pointer to the Lobby and must go first. Left to its parent it would
    // outlive it, because raiz is declared before lobby and is therefore destroyed later. Deleting
    // it here also takes it off the parent's list, so it is not deleted twice.
    delete aba;
    if (lobby) lobby->dispose();
  }
  // Builds the Lobby, puts the community, the active community and the members into it, and only
  // then creates the tab. A test that calls this twice must delete the old tab first, since it
  // points to the Lobby being replaced.
  void montar(const QString& meuCargo, QList<QJsonObject> membros, const QString& dono = "outro") {
    ServicosLobby s;
    s.presenca = &presenca;
    lobby = std::make_unique<Lobby>("eu", QJsonObject{{"id", "eu"}, {"apelido", "eu"}}, s);
    const QJsonObject c{{"id", "k1"}, {"nome", "Clube"}, {"cargo", meuCargo}, {"dono", dono}};
    LobbyEmTeste::comunidades(*lobby, {c});
    LobbyEmTeste::comunidadeAtiva(*lobby, c);
    LobbyEmTeste::membros(*lobby, std::move(membros));
    // The callback is a coroutine that ends at once, so whatever awaits it goes straight on.
    aba = new modais_comunidade::AbaMembros(lobby.get(), c, []() -> QCoro::Task<void> { co_return; }, &raiz);
    aba->resize(420, 600);
    aba->show();
    QCoreApplication::processEvents();
  }
  // What the row of `nome` offers: the selector's options, "Remover", "Tornar dono".
  QString controles(const QString& nome) {
    // Joins what is found with commas, for example "cargo:1,remover,dono"; an empty string means
    // that no control is offered. The number is the selected index of the role selector.
    QStringList r;
    if (auto* s = teste::achar<SeletorBase>(aba, "Cargo de " + nome)) r << "cargo:" + QString::number(s->selecionado());
    if (teste::achar(aba, "Remover " + nome)) r << "remover";
    if (teste::achar(aba, "Tornar dono " + nome)) r << "dono";
    return r.join(',');
  }

  SemMovimento semMovimento;
  RaizDeTeste raiz;
  PresencaFalsa presenca;
  std::unique_ptr<Lobby> lobby;
  modais_comunidade::AbaMembros* aba = nullptr;
};

TEST_F(AbaDeMembros, ControlesPorCargoDeQuemVe) {
  // One row for each role and one without any, with the viewer in first place.
  const QList<QJsonObject> ms{membro("eu", "Eu", "dono"), membro("a", "Adm", "admin"), membro("m", "Mod", "moderador"),
                              membro("b", "Bia", "membro"), membro("s", "Sem", std::nullopt)};
  struct Caso {
    const char* meu;
    bool souDono;
    // Member name to the expected result of controles. An admin may give {moderador, membro}, so
    // "Mod" is at index 0 and "Bia" at 1. A moderator could give only one role, so there is no
    // selector and just "remover" is left.
    std::map<QString, QString> esperado;
  };
  // The selector's index names the member's role among the offered ones (a missing role: the last).
  for (const Caso& c : {Caso{"dono", true, {{"Eu", ""}, {"Adm", "cargo:0,remover,dono"}, {"Mod", "cargo:1,remover,dono"},
                                            {"Bia", "cargo:2,remover,dono"}, {"Sem", "cargo:2,remover,dono"}}},
                        Caso{"admin", false, {{"Eu", ""}, {"Adm", ""}, {"Mod", "cargo:0,remover"}, {"Bia", "cargo:1,remover"}, {"Sem", "cargo:1,remover"}}},
                        Caso{"moderador", false, {{"Eu", ""}, {"Adm", ""}, {"Mod", ""}, {"Bia", "remover"}, {"Sem", "remover"}}},
                        Caso{"membro", false, {{"Eu", ""}, {"Adm", ""}, {"Mod", ""}, {"Bia", ""}, {"Sem", ""}}}}) {
    // The previous tab goes before montar replaces the Lobby it points to. The pointer is cleared
    // so that the destructor cannot delete it again.
    delete aba;
    aba = nullptr;
    QList<QJsonObject> lista = ms;
    // The viewer's own row carries the same role as the community object, so the two sources agree
    // in each case.
    lista[0] = membro("eu", "Eu", QString::fromLatin1(c.meu));
    montar(c.meu, lista, c.souDono ? "eu" : "outro");
    for (const auto& [nome, esperado] : c.esperado) EXPECT_EQ(controles(nome), esperado) << c.meu << " sees " << nome.toStdString();
  }
}

TEST_F(AbaDeMembros, PaginasDeDezEBuscaRecomeca) {
  QList<QJsonObject> ms;
  // Two digits with a leading zero, so that character order is also number order: "Pessoa 00" to
  // "Pessoa 24".
  for (int i = 0; i < 25; ++i) ms << membro(QString::number(i), QStringLiteral("Pessoa %1").arg(i, 2, 10, QLatin1Char('0')), "membro");
  montar("membro", ms);
  // Counts the rows through their accessible names, and only those that would be visible when the
  // tab is.
  auto linhas = [&] {
    int n = 0;
    for (QWidget* w : aba->findChildren<QWidget*>())
      if (w->accessibleName().startsWith("Membro ") && w->isVisibleTo(aba)) ++n;
    return n;
  };
  // Looked up again on each call, because a click may replace the button and the last page removes
  // it.
  auto botao = [&] { return teste::achar<Botao>(aba, "Ver mais"); };
  EXPECT_EQ(linhas(), 10);
  ASSERT_NE(botao(), nullptr);
  EXPECT_EQ(botao()->opcoes().texto, QStringLiteral("Ver mais 10 de 15  ▼"));
  teste::clicar(botao());
  // Widgets waiting for deletion are still children of the tab and could be counted or found, so
  // they are removed before the next look.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(linhas(), 20);
  // 25 members less the 20 shown leaves 5.
  EXPECT_EQ(botao()->opcoes().texto, QStringLiteral("Ver mais 5 de 5  ▼"));
  teste::clicar(botao());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(linhas(), 25);
  EXPECT_EQ(botao(), nullptr);
  auto* busca = teste::achar<Campo>(aba, "Buscar membros");
  ASSERT_NE(busca, nullptr);
  // The text matches all 25 members, so falling back to ten rows can only come from the paging
  // starting over and not from the filter.
  QTest::keyClicks(busca->editor(), "pessoa");
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(linhas(), 10);
  EXPECT_EQ(aba->mostrados(), 10);
}

TEST_F(AbaDeMembros, TransferirSoComONomeExato) {
  montar("dono", {membro("eu", "Eu", "dono"), membro("b", "Bia", "membro")}, "eu");
  teste::clicar(teste::achar(aba, "Tornar dono Bia"));
  auto* caixa = teste::achar(aba, "Transferir comunidade");
  ASSERT_NE(caixa, nullptr);
  auto* campo = teste::achar<Campo>(aba, "Digite Clube para confirmar");
  ASSERT_NE(campo, nullptr);
  auto* transferir = teste::achar<Botao>(aba, "Transferir");
  ASSERT_NE(transferir, nullptr);
  // Near misses: other case, a letter short, an accent, an extra character. None may enable the
  // button.
  for (const char* t : {"clube", "Club", "Clubé", "Clube!"}) {
    campo->definirTexto(QString::fromUtf8(t));
    QCoreApplication::processEvents();
    EXPECT_FALSE(transferir->ativo()) << t;
  }
  // Spaces around the name are ignored, and nothing else is.
  campo->definirTexto("  Clube ");
  QCoreApplication::processEvents();
  EXPECT_TRUE(transferir->ativo());
  teste::clicar(teste::achar(aba, "Cancelar"));
  // No deferred deletion has been flushed since the click, so caixa can still be read here.
  EXPECT_FALSE(caixa->isVisibleTo(aba));
}

// ---- the profile card's rules and body

TEST(RegrasCartao, LinksCoresEDatasDeOutraPessoa) {
  // Only http and https pass, and the address must also be free of quotes, brackets, semicolons,
  // asterisks and angle brackets, even on an https host.
  struct Caso {
    const char* url;
    bool segura;
  };
  for (const Caso& c : {Caso{"https://exemplo.com/a.png", true}, Caso{"http://127.0.0.1:5/x", true}, Caso{"javascript:alert(1)", false},
                        Caso{"file:///etc/passwd", false}, Caso{"ftp://h/x", false}, Caso{"https://h/a'b", false},
                        Caso{"https://h/a(b)", false}, Caso{"https://h/a;b", false}, Caso{"https://h/*x*/", false},
                        Caso{"https://h/<img>", false}, Caso{"nada", false}})
    EXPECT_EQ(perfil::urlSegura(QString::fromUtf8(c.url)).has_value(), c.segura) << c.url;
  EXPECT_EQ(perfil::urlSegura(std::nullopt), std::nullopt);
  // Pictures come only from the site's own storage.
  const QString origem = "http://127.0.0.1:4000";
  EXPECT_TRUE(perfil::imagemDoSite(origem + "/storage/v1/object/public/avatares/u/1.png", origem));
  // The same path on another host is refused: the origin has to match too.
  EXPECT_FALSE(perfil::imagemDoSite(QString("http://192.168.0.1/storage/v1/object/public/avatares/u/1.png"), origem));
  // The origin is a plain text prefix of this address, so comparing only the first characters
  // would let it through.
  EXPECT_FALSE(perfil::imagemDoSite(QString("http://127.0.0.1:4000.evil/x.png"), origem));

  // Reading a colour and using it are separate steps. "#000000" is read as valid but not used as
  // accent, while the short "#FFF" and a number are not read at all. The hex keeps the case it
  // came in.
  struct Cor {
    QJsonValue valor;
    std::optional<QString> hex;
    bool usada;
  };
  for (const Cor& c : {Cor{"#9B80EC", "#9B80EC", true}, Cor{"#000000", "#000000", false}, Cor{"red; drop table", std::nullopt, false},
                       Cor{"#FFF", std::nullopt, false}, Cor{42, std::nullopt, false}, Cor{"#ffffff", "#ffffff", true}}) {
    const QJsonObject p{{"cor_destaque", c.valor}};
    EXPECT_EQ(perfil::corDestaqueHex(p), c.hex) << c.valor.toString().toStdString();
    EXPECT_EQ(perfil::corDestaqueDe(p).has_value(), c.usada) << c.valor.toString().toStdString();
  }
  EXPECT_EQ(perfil::membroDesde({{"criado_em", "2026-03-05T15:00:00+00:00"}}), QStringLiteral("05 de março de 2026"));
  EXPECT_EQ(perfil::membroDesde({}), QStringLiteral("—"));
  EXPECT_EQ(perfil::membroDesde({{"criado_em", "ontem"}}), QStringLiteral("—"));
}

TEST(RegrasCartao, AcoesPelaRelacao) {
  // While a request is pending, who sent it decides the actions: the sender may cancel, the
  // receiver may accept or refuse. Once it is accepted the direction no longer matters.
  const QJsonObject pedidoMeu{{"id", "r"}, {"solicitante", "eu"}, {"destinatario", "ela"}, {"status", "pendente"}};
  const QJsonObject pedidoDela{{"id", "r"}, {"solicitante", "ela"}, {"destinatario", "eu"}, {"status", "pendente"}};
  const QJsonObject amigos{{"id", "r"}, {"solicitante", "ela"}, {"destinatario", "eu"}, {"status", "aceito"}};
  EXPECT_EQ(perfil::acoesDaRelacao(perfil::relacaoDe(std::nullopt, "eu"), true), QStringList({"Adicionar amigo"}));
  EXPECT_EQ(perfil::acoesDaRelacao(perfil::relacaoDe(pedidoMeu, "eu"), true), QStringList({"Pedido enviado", "Cancelar pedido"}));
  EXPECT_EQ(perfil::acoesDaRelacao(perfil::relacaoDe(pedidoDela, "eu"), true), QStringList({"Aceitar pedido", "Recusar"}));
  EXPECT_EQ(perfil::acoesDaRelacao(perfil::relacaoDe(amigos, "eu"), true), QStringList({"Mensagem", "Vocês são amigos", "Desfazer amizade"}));
  // With the second argument false just "Mensagem" goes; the friendship actions stay.
  EXPECT_EQ(perfil::acoesDaRelacao(perfil::relacaoDe(amigos, "eu"), false), QStringList({"Vocês são amigos", "Desfazer amizade"}));
  EXPECT_EQ(perfil::categoriasDenuncia().size(), 7);
  // A report offers the states it is not in, and there is no button that leads back to "aberta".
  EXPECT_EQ(configuracoes::botoesDaDenuncia("aberta"), QStringList({"Em análise", "Resolver", "Descartar"}));
  EXPECT_EQ(configuracoes::botoesDaDenuncia("em_analise"), QStringList({"Resolver", "Descartar"}));
  EXPECT_EQ(configuracoes::botoesDaDenuncia("resolvida"), QStringList({"Em análise", "Descartar"}));
  EXPECT_EQ(configuracoes::botoesDaDenuncia("descartada"), QStringList({"Em análise", "Resolver"}));
  EXPECT_EQ(perfil::categoriasDenuncia().first().first, QStringLiteral("assedio"));
}

TEST(CorpoDoCartao, TextoDeForaFicaLiteralENumerosSemDados) {
  RaizDeTeste raiz;
  const QString marcacao = "<b>x</b><img src=http://10.0.0.1/a.png>";
  QJsonArray comunidades;
  // Names of at most three characters, C0 to C19, let the loops below tell the chips from the
  // longer "Comunidades" heading.
  for (int i = 0; i < 20; ++i) comunidades.append(QJsonObject{{"id", QString::number(i)}, {"nome", QStringLiteral("C%1").arg(i)}, {"cargo", "membro"}});
  perfil::CorpoCardPerfil corpo(QJsonObject{{"id", "x"}, {"apelido", "x"}, {"nome_exibido", marcacao}, {"sobre", QString(500, 'a')},
                                            {"banner_url", "javascript:alert(1)"}, {"cor_destaque", "red; drop table"}},
                                "offline", QJsonArray{}, comunidades, nullptr, true, true, &raiz);
  corpo.resize(340, 900);
  corpo.show();
  QCoreApplication::processEvents();
  auto* nome = corpo.findChild<NomeLoja*>("nome");
  ASSERT_NE(nome, nullptr);
  // No name font and no effect: the display style in upper case, still the literal text.
  EXPECT_EQ(nome->nome(), marcacao.toUpper());
  EXPECT_FALSE(nome->chave().has_value());
  // A profile without "xp" counts as 0 XP at level 1, with 100 needed for the next.
  EXPECT_NE(teste::achar(&corpo, "0 XP • faltam 100 para o nível 2"), nullptr);
  EXPECT_NE(teste::achar(&corpo, "comunidades: 20"), nullptr);
  EXPECT_NE(teste::achar(&corpo, "entrou em: —"), nullptr);
  int fichas = 0;
  for (QWidget* w : corpo.findChildren<QWidget*>())
    if (w->accessibleName().startsWith('C') && w->accessibleName().size() <= 3 && !w->toolTip().isEmpty()) ++fichas;
  // The counter shows all 20 communities, but no more than 12 get a chip.
  EXPECT_EQ(fichas, 12);
  // Twelve chips do not fit one line of the card: they wrap, none wider than the body.
  QSet<int> linhas;
  for (QWidget* w : corpo.findChildren<QWidget*>())
    if (w->accessibleName().startsWith('C') && w->accessibleName().size() <= 3 && !w->toolTip().isEmpty()) {
      // Chips on one line share the same y, so the size of the set is the number of lines.
      linhas.insert(w->mapTo(&corpo, QPoint(0, 0)).y());
      EXPECT_LE(w->mapTo(&corpo, QPoint(w->width(), 0)).x(), corpo.width());
    }
  EXPECT_GT(linhas.size(), 1);
  // The banner address is not http or https, so no picture widget may be created for it.
  EXPECT_EQ(corpo.findChild<ImagemRede*>(), nullptr);
  // Before the lists are read: the count is a dash and the sections are absent.
  perfil::CorpoCardPerfil cedo(QJsonObject{{"id", "x"}}, "online", std::nullopt, std::nullopt, nullptr, true, true, &raiz);
  EXPECT_NE(teste::achar(&cedo, "comunidades: —"), nullptr);
  EXPECT_EQ(teste::achar(&cedo, "Comunidades"), nullptr);
}

// The card builds its body before the lists arrive and fills them in later: the count and the
// two sections appear in place, above the actions, once.
TEST(CorpoDoCartao, ListasLidasDepoisEntramAcimaDasAcoes) {
  RaizDeTeste raiz;
  // Created without a parent and handed to the body. The mapTo call further down needs it to be a
  // descendant of the body by then.
  auto* acoes = new QWidget;
  acoes->setAccessibleName("ações");
  acoes->setFixedHeight(40);
  perfil::CorpoCardPerfil corpo(QJsonObject{{"id", "x"}, {"apelido", "x"}}, "online", std::nullopt, std::nullopt, acoes, true, true, &raiz);
  corpo.resize(340, 900);
  corpo.show();
  QCoreApplication::processEvents();
  EXPECT_NE(teste::achar(&corpo, "comunidades: —"), nullptr);
  QJsonArray comunidades;
  for (int i = 0; i < 20; ++i) comunidades.append(QJsonObject{{"id", QString::number(i)}, {"nome", QStringLiteral("C%1").arg(i)}, {"cargo", "dono"}});
  const QJsonArray badges{QJsonObject{{"codigo", "b"}, {"nome", "Pioneira"}, {"icone", "🚀"}, {"descricao", "Chegou cedo"}}};
  corpo.definirListas(badges, comunidades);
  corpo.definirListas(badges, comunidades);  // a second answer adds nothing
  QCoreApplication::processEvents();
  EXPECT_NE(teste::achar(&corpo, "comunidades: 20"), nullptr);
  // The dash must be replaced, not joined by a second counter.
  EXPECT_EQ(teste::achar(&corpo, "comunidades: —"), nullptr);
  // Two headings and 12 chips are expected; if the second definirListas built the sections again,
  // both counts would double.
  int titulos = 0, fichas = 0;
  for (QWidget* w : corpo.findChildren<QWidget*>()) {
    if (w->accessibleName() == "Conquistas" || w->accessibleName() == "Comunidades") {
      ++titulos;
      EXPECT_TRUE(w->isVisibleTo(&corpo));
      // The bottom edge of each heading must lie above the top of the actions.
      EXPECT_LT(w->mapTo(&corpo, QPoint(0, w->height())).y(), acoes->mapTo(&corpo, QPoint()).y()) << w->accessibleName().toStdString();
    }
    if (w->toolTip() == "Dono") ++fichas;
  }
  EXPECT_EQ(titulos, 2);
  EXPECT_EQ(fichas, 12);
  EXPECT_NE(teste::achar(&corpo, "Pioneira"), nullptr);
}

TEST(CorpoDoCartao, EstiloDoNomeBarraQueCresceEDecoracao) {
  RaizDeTeste raiz;
  // The name is put in upper case only when the profile has neither a font nor an effect; either
  // one keeps it as written. Only the effect gives the name a key.
  struct Caso {
    QJsonObject extra;
    QString mostrado;
    bool comEfeito;
  };
  // Taken from the list of fonts, so the case does not depend on one particular code.
  const QString fonte = fontes::lista().last().codigo;
  const QList<Caso> casos{
      {{}, "ANA", false},
      {{{"loja_efeito", "rgb"}}, "Ana", true},
      {{{"fonte_nome", fonte}}, "Ana", false},
  };
  for (const Caso& c : casos) {
    QJsonObject p{{"id", "a"}, {"apelido", "ana"}, {"nome_exibido", "Ana"}};
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) p.insert(it.key(), it.value());
    perfil::CorpoCardPerfil corpo(p, "online", std::nullopt, std::nullopt, nullptr, true, true, &raiz);
    auto* nome = corpo.findChild<NomeLoja*>("nome");
    ASSERT_NE(nome, nullptr);
    EXPECT_EQ(nome->nome(), c.mostrado) << qPrintable(c.extra.keys().join(','));
    EXPECT_EQ(nome->chave().has_value(), c.comEfeito);
  }

  // Half way to level 2: the bar starts empty and grows to half the width.
  perfil::CorpoCardPerfil corpo(QJsonObject{{"id", "a"}, {"xp", 50}}, "online", std::nullopt, std::nullopt, nullptr, true, true, &raiz);
  corpo.resize(340, 600);
  corpo.show();
  QWidget* barra = corpo.findChild<QWidget*>("barraNivel");
  ASSERT_NE(barra, nullptr);
  // The filled share of the bar: pixels in the accent colour along row 3, divided by the width. A
  // bar filled half way gives about 0.5.
  auto preenchido = [&] {
    const QImage img = barra->grab().toImage();
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, 3) == T::acento()) ++n;
    return double(n) / img.width();
  };
  // Read straight after show, while the bar is still short. This test creates no SemMovimento, so
  // the growth really runs.
  EXPECT_LT(preenchido(), 0.4);
  // 50 of 100 XP should end at 0.5. The wait stops as soon as the bar passes 0.45, and the next
  // check makes sure that it does not overshoot.
  EXPECT_TRUE(QTest::qWaitFor([&] { return preenchido() > 0.45; }, 3000));
  EXPECT_LT(preenchido(), 0.55);

  // A light accent draws the card's own box and glow; one too dark falls back to the kit's box.
  const DecoracaoComBrilho clara = perfil::decoracaoCardPerfil(QJsonObject{{"cor_destaque", "#38BDF8"}});
  EXPECT_EQ(clara.caixa.corBorda, QColor("#38BDF8"));
  EXPECT_EQ(clara.caixa.corSombra, QColor("#38BDF8"));
  EXPECT_EQ(clara.brilho.desfoque, 28);
  EXPECT_NEAR(clara.brilho.cor.alphaF(), 0.35, 0.01);
  // Black is a valid hex but is refused as accent, so the border comes from the kit's floating box
  // and the glow has no blur.
  const DecoracaoComBrilho escura = perfil::decoracaoCardPerfil(QJsonObject{{"cor_destaque", "#000000"}});
  EXPECT_EQ(escura.caixa.corBorda, decoracao::flutuante().corBorda);
  EXPECT_EQ(escura.brilho.desfoque, 0);
}

}  // namespace
