// The app shell without a backend: its rules as tables, and the real widgets over a Lobby led
// to a state by hand (layout by width, routing, drawer, rail, channel list and rows, the mini
// call bar, the voice and home screens, keyboard, hostile names, pictures).
#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/ui/sombra_lateral.h"

#include "app/foundation/registro_eventos.h"
#include "app/screens/shell/ao_lado.h"
#include "app/screens/shell/barra_da_chamada.h"
#include "app/screens/shell/coluna_canais.h"
#include "app/screens/shell/conteudo.h"
#include "app/screens/shell/linha_canal.h"
#include "app/screens/shell/lista_canais.h"
#include "app/screens/shell/ocupantes.h"
#include "app/screens/shell/painel_usuario.h"
#include "app/screens/shell/selos_de_midia.h"
#include "app/screens/shell/tela_inicio.h"
#include "app/screens/shell/tela_voz.h"
#include "app/screens/shell/trilho.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/controles.h"
#include "app/ui/ponto_status.h"
#include "app/ui/rotulo.h"
#include "app/ui/divisoria.h"
#include "app/ui/lista_arrastavel.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/tokens.h"
#include "tests/screens/shell_suporte.h"
#include "tests/support/qcoro_teste.h"

// Must stay in the global namespace, where QString lives, because GoogleTest finds PrintTo by
// argument-dependent lookup. Without it a failed comparison prints the string as a container of
// characters instead of quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace shell_teste;
using shell::ClasseJanela;

namespace {

// Flattens a menu into one list, so a single comparison covers its entries, their order and the
// separators. A separator becomes a dash, and a title, when present, wins over the label. Marks,
// danger and actions are lost here, so tests that care about them read the items directly.
QStringList rotulos(const QVector<ItemMenu>& itens) {
  QStringList r;
  for (const ItemMenu& i : itens) r << (i.separador ? QStringLiteral("—") : i.titulo ? *i.titulo : i.rotulo);
  return r;
}

// ---- pure rules

TEST(RegrasShell, ClassesDaJanelaPelaLargura) {
  // Both sides of each limit are listed. The upper bounds are inclusive: 640 is still narrow and
  // 1100 still medium, and one pixel more moves to the next class.
  const QList<QPair<int, ClasseJanela>> casos{{600, ClasseJanela::estreita}, {640, ClasseJanela::estreita}, {641, ClasseJanela::media},
                                              {1100, ClasseJanela::media}, {1101, ClasseJanela::larga}};
  for (const auto& [w, c] : casos) EXPECT_EQ(shell::classeDaLargura(w), c) << w;
}

TEST(RegrasShell, RotasPelaTela) {
  EXPECT_EQ(shell::rotaDe(QStringLiteral("chat")), shell::Rota::chat);
  EXPECT_EQ(shell::rotaDe(QStringLiteral("chamada")), shell::Rota::chamada);
  EXPECT_EQ(shell::rotaDe(QStringLiteral("plugins-pessoais")), shell::Rota::pluginsPessoais);
  EXPECT_EQ(shell::rotaDe(QStringLiteral("Chat")), shell::Rota::inicio) << "exact comparison";
  EXPECT_EQ(shell::rotaDe(QStringLiteral("qualquer")), shell::Rota::inicio);
}

TEST(RegrasShell, SelosDeMidiaNosDoisModos) {
  using shell::MidiaDaPessoa;
  // Keeps the icons in the order they are drawn, so the expectations below fix the order as well
  // as the choice.
  auto icones = [](const MidiaDaPessoa& m, bool modo) {
    QStringList r;
    for (const shell::Selo& s : shell::selosDeMidia(m, modo)) r << s.icone;
    return r;
  };
  // Somebody with no media still gets one badge. With the mode off it is the headphone for a
  // listener, with the mode on it is the muted microphone.
  EXPECT_EQ(icones({}, false), QStringList{"fone"});
  EXPECT_EQ(shell::selosDeMidia({}, false).first().dica, QStringLiteral("Só ouvindo"));
  EXPECT_EQ(icones({}, true), QStringList{"microfoneDesligado"});
  EXPECT_EQ(icones({false, false, false, true}, false), QStringList{"foneDesligado"}) << "deafened, mic off, mode off: only deafened";
  // The first two input flags are microphone and camera, the third is the screen and the last is
  // deafened. The badges come out in another order, with the screen first and the microphone last.
  EXPECT_EQ(icones({true, true, true, false}, false), (QStringList{"tela", "camera", "microfone"}));
  EXPECT_EQ(icones({true, true, false, false}, true), QStringList{"camera"}) << "mode on never shows a live microphone";
}

TEST(RegrasShell, AoLadoPrendeNaJanela) {
  const QSizeF janela(800, 600);
  // The box goes to the right of the anchor with a 12 px gap: 60 + 48 + 12 = 120. Its top lines up
  // with the anchor's top at 100, as it fits there.
  EXPECT_EQ(shell::aoLado(QRectF(60, 100, 48, 48), QSizeF(240, 200), janela), QPointF(120, 100));
  // Starting at 550, a box 200 high would end at 750 in a window of 600, so its top is pulled up
  // to 600 - 200 - 8 = 392.
  EXPECT_EQ(shell::aoLado(QRectF(60, 550, 48, 48), QSizeF(240, 200), janela), QPointF(120, 392)) << "bottom stays 8 px inside";
  EXPECT_EQ(shell::aoLado(QRectF(60, 2, 48, 48), QSizeF(240, 200), janela).y(), 8);
  // Here the bottom limit gives 600 - 900 - 8 = -308, which conflicts with the top margin. The top
  // margin wins, so the start of the box stays reachable.
  EXPECT_EQ(shell::aoLado(QRectF(60, 300, 48, 48), QSizeF(240, 900), janela).y(), 8) << "taller than the window";
}

TEST(RegrasShell, ReordenarCanaisPelosCabecalhos) {
  const QList<QJsonObject> canais{canal("a", "a"), canal("b", "b", "texto", "X"), canal("c", "c", "texto", "X")};
  // Writes each channel as id/category, which shows the new position and the new category
  // together. The input list mixes channel ids with "cat:" entries that stand for the headers as
  // they lie on screen.
  auto resultado = [&](const QStringList& ids) {
    QStringList r;
    for (const QJsonObject& c : shell::reordenarCanais(ids, canais))
      r << c.value(QLatin1String("id")).toString() + QLatin1Char('/') + c.value(QLatin1String("categoria")).toString();
    return r;
  };
  // Traced: b and a come before a header is met, so b loses its category X and a still has none.
  // Then "cat:X" sets the current category and c gets it.
  EXPECT_EQ(resultado({"b", "a", "cat:X", "c"}), (QStringList{"b/", "a/", "c/X"})) << "above the first header: no category";
  EXPECT_EQ(resultado({"cat:X", "a", "b", "c"}), (QStringList{"a/X", "b/X", "c/X"})) << "below a header: that category";
  EXPECT_EQ(resultado({"a", "sumiu", "cat:X", "b", "c"}).size(), 3) << "an unknown id is skipped";
  // c was left out of the ids and is not added back, so the result has two entries against three
  // channels. The size difference is what shows that the order is incomplete.
  EXPECT_EQ(resultado({"a", "cat:X", "b"}).size(), 2) << "fewer than the channels: the Lobby will not apply it";
}

TEST(RegrasShell, ComMinhaChamadaCompletaASalaDoUsuario) {
  MapaOrdenado<QList<OcupanteSala>> base;
  base[QStringLiteral("s1")] = {ocupante("a", "ana")};
  base[QStringLiteral("s2")] = {ocupante("z", "zed")};
  ChamadaAtiva c;
  c.salaSlug = QStringLiteral("s1");
  SalaDoShellFalsa sala;
  auto ids = [](const MapaOrdenado<QList<OcupanteSala>>& m, const QString& slug) {
    QStringList r;
    for (const OcupanteSala& o : m.valor(slug)) r << o.id;
    return r;
  };
  // Three cases in which the presence map passes through unchanged: without a call there is no
  // room to complete, and without an engine or peers there is nobody to add.
  EXPECT_EQ(ids(shell::comMinhaChamada(std::nullopt, &sala, base), "s1"), QStringList{"a"}) << "no call";
  EXPECT_EQ(ids(shell::comMinhaChamada(c, nullptr, base), "s1"), QStringList{"a"}) << "no engine";
  EXPECT_EQ(ids(shell::comMinhaChamada(c, &sala, base), "s1"), QStringList{"a"}) << "no peers";
  // One peer for each rule. b is new and is added, the peer without an account is dropped, a is
  // already in presence and must not appear twice, and c is new and has no stored profile. Room s1
  // therefore goes from a to a, b, c.
  sala.lista = {ParDaSala{"p1", QStringLiteral("b"), QStringLiteral("bia"), true, true, false, false},
                ParDaSala{"p2", std::nullopt, QStringLiteral("sem conta"), true},
                ParDaSala{"p3", QStringLiteral("a"), QStringLiteral("ana de novo"), false},
                ParDaSala{"p4", QStringLiteral("c"), QStringLiteral("caio"), false}};
  // Only b gets a profile, because the avatar address comes from the engine's profile and not from
  // the peer entry.
  sala.perfis.insert(QStringLiteral("b"), linha({{"id", "b"}, {"avatar_url", "https://x/b.png"}}));
  const auto r = shell::comMinhaChamada(c, &sala, base);
  EXPECT_EQ(ids(r, "s1"), (QStringList{"a", "b", "c"})) << "presence first, then new accounts in peer order";
  EXPECT_EQ(r.valor("s1").at(1).avatarUrl, QStringLiteral("https://x/b.png"));
  EXPECT_TRUE(r.valor("s1").at(1).camera);
  EXPECT_EQ(ids(r, "s2"), QStringList{"z"}) << "other rooms untouched";
  // Presence has no entry for s9, so there is nobody to match against. Now p3 counts as new, and a
  // takes its place in peer order, between b and c.
  c.salaSlug = QStringLiteral("s9");
  EXPECT_EQ(ids(shell::comMinhaChamada(c, &sala, base), "s9"), (QStringList{"b", "a", "c"})) << "a room presence does not list yet";
}

TEST(RegrasShell, MenuDaComunidadePorCargo) {
  const QString sair = QStringLiteral("Sair da comunidade"), excluir = QStringLiteral("Excluir comunidade");
  // Null Lobby and services are enough here because the test reads the labels and taps no entry.
  // The same holds for the other calls in this test.
  EXPECT_EQ(rotulos(shell::itensMenuComunidade(nullptr, nullptr, QStringLiteral("membro"), false)),
            (QStringList{"Convidar pessoas", "—", sair}));
  EXPECT_EQ(rotulos(shell::itensMenuComunidade(nullptr, nullptr, std::nullopt, false)), (QStringList{"Convidar pessoas", "—", sair}))
      << "no member row counts as membro";
  EXPECT_EQ(rotulos(shell::itensMenuComunidade(nullptr, nullptr, QStringLiteral("moderador"), false)),
            (QStringList{"Convidar pessoas", "Sons da comunidade", "—", sair}));
  // Rights build up by role: a moderator gains the sounds entry, and an admin also gains channel
  // creation and editing. The separator stays just before the last entry, which leaves or deletes
  // the community.
  EXPECT_EQ(rotulos(shell::itensMenuComunidade(nullptr, nullptr, QStringLiteral("admin"), false)),
            (QStringList{"Convidar pessoas", "Criar canal", "Editar comunidade", "Sons da comunidade", "—", sair}));
  const QVector<ItemMenu> dono = shell::itensMenuComunidade(nullptr, nullptr, QStringLiteral("dono"), true);
  EXPECT_EQ(rotulos(dono), (QStringList{"Convidar pessoas", "Criar canal", "Editar comunidade", "Sons da comunidade", "—", excluir}));
  // Deleting must be marked as dangerous, which the list of labels above cannot show.
  EXPECT_TRUE(dono.last().perigo);
}

TEST(RegrasShell, MenuDoTrilhoPelaPosicao) {
  // The numbers are the position and the count. Position 0 of 3 can only move down, 2 of 3 can
  // only move up, and a single community gets neither entry. The last argument says whether it is
  // muted and picks the label for the opposite action.
  EXPECT_EQ(rotulos(shell::itensMenuDoTrilho(nullptr, "a", 0, 3, false)),
            (QStringList{"Marcar como lido", "Silenciar comunidade", "↓  Mover para baixo"}));
  EXPECT_EQ(rotulos(shell::itensMenuDoTrilho(nullptr, "a", 2, 3, true)),
            (QStringList{"Marcar como lido", "Ativar notificações", "↑  Mover para cima"}));
  EXPECT_EQ(rotulos(shell::itensMenuDoTrilho(nullptr, "a", 0, 1, false)), (QStringList{"Marcar como lido", "Silenciar comunidade"}));
  EXPECT_EQ(shell::rodapeMenuDoTrilho(false), QStringLiteral("Sem som nem bolinha. Menção direta continua avisando."));
  EXPECT_EQ(shell::rodapeMenuDoTrilho(true), QStringLiteral("O som e a bolinha de não lidas voltam a valer aqui."));
}

TEST(RegrasShell, RelogioDaChamada) {
  ChamadaAtiva sala;
  SalaDoShellFalsa motor;
  EXPECT_EQ(shell::inicioDoRelogio(sala, &motor), 0) << "not joined: no clock";
  motor.entrou = 1000;
  // A room's clock starts 2000 ms after the engine joined, so joining at 1000 gives 3000. Zero is
  // kept for "no clock yet".
  EXPECT_EQ(shell::inicioDoRelogio(sala, &motor), 3000);
  ChamadaAtiva direta;
  direta.ligacaoId = QStringLiteral("l1");
  // The engine still holds the join time of 1000 set above. A direct call ignores it and stays at
  // zero until desde is set, then uses that value without the two-second delay.
  EXPECT_EQ(shell::inicioDoRelogio(direta, &motor), 0) << "a direct call counts from its connection";
  direta.desde = 5000;
  EXPECT_EQ(shell::inicioDoRelogio(direta, &motor), 5000);
}

TEST(RegrasShell, TextoDeOcupacao) {
  EXPECT_EQ(shell::textoOcupacao(0), QStringLiteral("Ninguém na chamada agora."));
  EXPECT_EQ(shell::textoOcupacao(1), QStringLiteral("1 pessoa na chamada agora"));
  EXPECT_EQ(shell::textoOcupacao(2), QStringLiteral("2 pessoas na chamada agora"));
}

// ---- the frame

TEST(AppOndrel, LarguraDecideOLayoutEAColunaDeMembros) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  shell::AppOndrel* app = m.abrir(1400);
  ASSERT_NE(app->colunaMembros(), nullptr) << "a community's chat shows the members column";
  // The column width is read from the shared measure rather than written as a number.
  // QRect::right() is x + width - 1, so the checks add 1 to get the real edge.
  const int lm = int(medidas::larguraMembros().valor());
  EXPECT_EQ(app->conteudo()->geometry().right() + 1, 1400 - lm) << "wide: the column narrows the content";
  app->resize(1100, 640);
  QCoreApplication::processEvents();
  EXPECT_EQ(app->classe(), ClasseJanela::media);
  EXPECT_EQ(app->conteudo()->geometry().right() + 1, 1100 - lm) << "medium: the column ends the row too, never over the content";
  EXPECT_EQ(app->colunaMembros()->geometry().right() + 1, 1100);
  app->resize(600, 640);
  QCoreApplication::processEvents();
  // The sum at 600: the rail takes 60, the content keeps 300 and the column gets the remaining
  // 240. The channel column takes no part because it is a drawer at this width.
  EXPECT_EQ(app->conteudo()->width(), 300) << "narrow: the column takes what leaves the content 300 px";
  EXPECT_EQ(app->colunaMembros()->width(), 240);
  app->resize(520, 640);
  QCoreApplication::processEvents();
  // At 520 the same sum would leave 520 - 60 - 300 = 160, below the column's minimum. It stops at
  // 200, and the content gives up the difference and ends at 320.
  EXPECT_EQ(app->colunaMembros()->width(), 200) << "down to its smallest";
  EXPECT_EQ(app->conteudo()->geometry().right() + 1, 320);
  // Toggling swaps the column for a tab 34 px wide, so the content now ends at 486. The second
  // toggle below brings the column back before the next resize.
  m.lobby->alternarMembros();
  ASSERT_NE(app->abaMembros(), nullptr);
  EXPECT_EQ(app->conteudo()->geometry().right() + 1, 520 - 34) << "the tab ends the row as well";
  m.lobby->alternarMembros();
  app->resize(640, 640);
  QCoreApplication::processEvents();
  EXPECT_EQ(app->trilho()->width(), 60);
  EXPECT_EQ(app->colunaCanais()->width(), 220);
  EXPECT_LT(app->colunaCanais()->x(), 0) << "the drawer starts closed";

  // Not possible: no members column nor tab anywhere.
  m.lobby->definirTela(QStringLiteral("inicio"));
  m.lobby->notifyListeners();
  EXPECT_EQ(app->colunaMembros(), nullptr);
  EXPECT_EQ(app->abaMembros(), nullptr);
  // The page name is a global record, so this also shows that the shell reports the route after a
  // screen change.
  EXPECT_EQ(registro::paginaAtual, QStringLiteral("/app/inicio"));
}

TEST(AppOndrel, ConteudoSegueATela) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  shell::AppOndrel* app = m.abrir(1000);
  // "chat" with an open chat: the registered chat screen; the same chat id keeps it.
  m.lobby->abrirCanal(canal("t2", "avisos"));
  ASSERT_NE(app->conteudo()->tela(), nullptr);
  EXPECT_EQ(app->conteudo()->tela()->objectName(), QStringLiteral("TelaChat"));
  // The baseline is taken here because opening the window and switching to t2 have already built
  // screens. The checks below count only what happens after it.
  const int feitos = m.chatsFeitos;
  m.lobby->notifyListeners();
  EXPECT_EQ(m.chatsFeitos, feitos) << "a rebuild keeps the chat screen";
  m.lobby->abrirCanal(canal("t3", "ideias", "texto", "Projetos"));
  EXPECT_EQ(m.chatsFeitos, feitos + 1) << "another chat builds a new screen";

  // "chamada" without an engine, "chat" without a chat: empty.
  m.lobby->definirTela(QStringLiteral("chamada"));
  m.lobby->notifyListeners();
  // A call screen with no engine stays empty instead of falling back to home. The home fallback is
  // for screen names the shell does not know, as tested further down.
  EXPECT_EQ(app->conteudo()->tela(), nullptr);
  m.lobby->deixarCanal();
  m.lobby->definirTela(QStringLiteral("chat"));
  m.lobby->notifyListeners();
  EXPECT_EQ(app->conteudo()->tela(), nullptr);
  // "chamada" with an engine: the registered room screen, one per engine.
  int salasFeitas = 0;
  // The hook is set after the window was opened and is still used, since the shell reads the
  // services through the pointer it was given.
  m.servicos.conteudos.sala = [&salasFeitas](Lobby*, SalaDoLobby*) {
    ++salasFeitas;
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("TelaSala"));
    return w;
  };
  m.lobby->entrarNaChamada(canal("v1", "Sala de voz", "voz", "", "sala-1"));
  ASSERT_NE(app->conteudo()->tela(), nullptr);
  EXPECT_EQ(app->conteudo()->tela()->objectName(), QStringLiteral("TelaSala"));
  m.salas.back()->mudar();
  EXPECT_EQ(salasFeitas, 1) << "an engine's change keeps its screen";
  // Joining a second room makes the Lobby ask for a new engine, and the room screen is tied to its
  // engine. Keeping the old widget would show the wrong room.
  m.lobby->entrarNaChamada(canal("v2", "Reunião", "voz", "Projetos", "sala-2"));
  EXPECT_EQ(salasFeitas, 2) << "another engine, another screen";
    m.lobby->definirTela(QStringLiteral("algo-novo"));
  m.lobby->notifyListeners();
  EXPECT_NE(qobject_cast<shell::TelaInicio*>(app->conteudo()->tela()), nullptr) << "an unknown screen is home";
  m.lobby->abrirCanal(canal("v1", "Sala de voz", "voz", "", "sala-1"));
  auto* voz = qobject_cast<shell::TelaVoz*>(app->conteudo()->tela());
  ASSERT_NE(voz, nullptr);
  EXPECT_EQ(voz->nome()->texto(), QStringLiteral("SALA DE VOZ"));
  // The user is in the call of sala-2 at this point, yet opening v1 shows its own voice screen.
  // The two people come from the demo presence of sala-1, not from the running call.
  EXPECT_EQ(voz->ocupacao()->texto(), QStringLiteral("2 pessoas na chamada agora"));
}

TEST(AppOndrel, GavetaFechaAoMudarDeLugar) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  shell::AppOndrel* app = m.abrir(600);
  // The open flag is global rather than a member of the window, so a test that leaves it set would
  // start the next window with the drawer open.
  inicio::gavetaAberta().definir(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(app->colunaCanais()->x(), 60);
  EXPECT_TRUE(app->veu()->isVisible());
  // The drawer casts its shadow on the scrim to its right, under the drawer and over the scrim.
  SombraLateral* sombra = app->sombraDaGaveta();
  EXPECT_TRUE(sombra->isVisible());
  // The open drawer starts after the 60 px rail and is 220 wide, so its shadow begins at 280 and
  // runs the full height.
  EXPECT_EQ(sombra->geometry(), QRect(60 + 220, 0, SombraLateral::kLargura, app->height()));
  EXPECT_EQ(app->childAt(sombra->geometry().center()), app->veu()) << "the shadow takes no clicks";
  // Compares the first and last pixel of the middle row. A lower qGray value is darker, so the
  // left end, at the drawer's edge, must be the lower one.
  const QImage antes = app->grab(sombra->geometry()).toImage();
  EXPECT_LT(qGray(antes.pixel(0, antes.height() / 2)), qGray(antes.pixel(antes.width() - 1, antes.height() / 2)))
      << "darker at the drawer's edge";
  // The channel that is already open, or a rebuild, leaves it open.
  clicar(app->colunaCanais()->lista()->linha("t1")->principal());
  m.lobby->notifyListeners();
  QCoreApplication::processEvents();
  EXPECT_TRUE(inicio::gavetaAberta().valor());
  // Another channel closes it once the frame is drawn.
  clicar(app->colunaCanais()->lista()->linha("t2")->principal());
  EXPECT_EQ(m.lobby->canalAberto()->value("id").toString(), QStringLiteral("t2"));
  // The channel has changed already, but the drawer closes only when the event loop runs, so the
  // flag may be checked only after this call.
  QCoreApplication::processEvents();
  EXPECT_FALSE(inicio::gavetaAberta().valor());
  EXPECT_LT(app->colunaCanais()->x(), 0);
  // The drawer hides by moving left out of the window. A shadow left behind would darken the edge
  // of the content.
  EXPECT_LE(sombra->geometry().right(), 0) << "it goes with the drawer";
  // A tap on the scrim closes it too.
  inicio::gavetaAberta().definir(true);
  QCoreApplication::processEvents();
  clicar(app->veu());
  EXPECT_FALSE(inicio::gavetaAberta().valor());
}

TEST(AppOndrel, ColunaOcultaSoNoPluginEAtividadeSoEmChamada) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  shell::AppOndrel* app = m.abrir(1000);
  // Set while the chat is on screen, where the flag must have no effect. It is global, so it is
  // cleared below before the test goes on.
  divisoria::ocultarCanais().definir(true);
  EXPECT_TRUE(app->colunaCanais()->isVisible()) << "the flag counts only on the plug-in screen";
  m.lobby->definirTela(QStringLiteral("plugin"));
  m.lobby->notifyListeners();
  EXPECT_FALSE(app->colunaCanais()->isVisible());
  m.lobby->definirTela(QStringLiteral("inicio"));
  m.lobby->notifyListeners();
  EXPECT_TRUE(app->colunaCanais()->isVisible());
  divisoria::ocultarCanais().definir(false);

  // There is no call yet and so no engine to tell about activity. These presses check that the
  // shell copes with that.
  QTest::mouseMove(app->conteudo(), QPoint(50, 50));
  QTest::mouseClick(app->conteudo(), Qt::LeftButton);
  m.lobby->entrarNaChamada(canal("v1", "Sala de voz", "voz", "", "sala-1"));
  ASSERT_EQ(m.salas.size(), 1u);
  QTest::mouseClick(app->conteudo(), Qt::LeftButton, {}, QPoint(40, 40));
  // At least one, not exactly one: the rule is that the press reaches the engine, not how many
  // events it is counted from.
  EXPECT_GE(m.salas[0]->atividades, 1) << "a press anywhere in the shell counts in a call";
}

// ---- rail

TEST(Trilho, BadgesSilencioEIndicador) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  // k3 gets five unread messages without a mention, against five with a mention in k2. Both are
  // then muted, so the mention is the one difference between them that decides the badge.
  m.lobby->naoLidosDasComunidades.insert(QStringLiteral("k3"), NaoLido{5, false});
  Prefs::i().silenciarComunidade(QStringLiteral("k3"), true);
  Prefs::i().silenciarComunidade(QStringLiteral("k2"), true);
  shell::AppOndrel* app = m.abrir(1000);
  shell::Trilho* t = app->trilho();
  EXPECT_FALSE(t->inicio()->selecionado()) << "a community is active";
  EXPECT_TRUE(t->item("k1")->ativa());
  EXPECT_EQ(t->item("k3")->bolinha(), nullptr) << "muted, no mention: no badge";
  EXPECT_TRUE(t->item("k3")->esmaecida());
  ASSERT_NE(t->item("k2")->bolinha(), nullptr) << "muted with a mention: the badge shows";
  EXPECT_EQ(t->item("k2")->bolinha()->texto(), QStringLiteral("5"));
  // The change reaches the rail through the notification that follows. Turning badges off outranks
  // even the mention in k2.
  Prefs::i().definir(QStringLiteral("badges"), false);
  m.lobby->notifyListeners();
  EXPECT_EQ(t->item("k2")->bolinha(), nullptr) << "badges off hides them";
  Prefs::i().definir(QStringLiteral("badges"), true);

  LobbyEmTeste::comunidadeAtiva(*m.lobby, std::nullopt);
  m.lobby->notifyListeners();
  EXPECT_TRUE(t->inicio()->selecionado()) << "no community: home is selected";
  EXPECT_FALSE(t->item("k1")->ativa());
  EXPECT_EQ(app->colunaCanais()->cabecalho()->titulo(), QStringLiteral("Início"));
  EXPECT_FALSE(app->colunaCanais()->cabecalho()->ativo()) << "the home header does nothing";
  EXPECT_NE(app->colunaCanais()->painelAmigos(), nullptr);
  // Mutes live in the global preferences, so they are taken back instead of being left for the
  // next test.
  Prefs::i().silenciarComunidade(QStringLiteral("k3"), false);
  Prefs::i().silenciarComunidade(QStringLiteral("k2"), false);
}

TEST(Trilho, SoltarNoMesmoLugarNaoChamaNada) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  shell::AppOndrel* app = m.abrir(1000);
  // Created after abrir, which notifies the Lobby itself and would otherwise add to the count.
  QSignalSpy mudou(m.lobby.get(), &Lobby::mudou);
  shell::ItemComunidade* k1 = app->trilho()->item("k1");
  // A drag down and back to its place.
  const QPointF c = centroGlobal(k1);
  // The entry really moves on the way, but the last point is where it began. The order is compared
  // on release, so an unchanged one must not reach the Lobby.
  arrastar(k1, {c + QPointF(0, 20), c + QPointF(0, 40), c + QPointF(0, 20), c});
  EXPECT_EQ(mudou.count(), 0);
  // Below the second one: the new order goes to the Lobby once.
  arrastar(k1, {c + QPointF(0, 20), c + QPointF(0, 45), centroGlobal(app->trilho()->item("k2")) + QPointF(0, 20)});
  // The last point lies 20 px under the centre of k2, worked out before the drag began. That
  // places k1 after k2, at index 1, with one notification for the whole gesture and none for the
  // moves in between.
  EXPECT_EQ(mudou.count(), 1);
  EXPECT_EQ(m.lobby->comunidades().at(1).value("id").toString(), QStringLiteral("k1"));
  // The site entry opens only a web address.
  m.servicos.origemDoSite = [] { return QStringLiteral("javascript:alert(1)"); };
  clicar(app->trilho()->site());
  // An address that is not a web one is dropped without opening anything. The hook is asked again
  // at each click, so replacing it below is enough to change the result.
  EXPECT_TRUE(m.urls.isEmpty());
  m.servicos.origemDoSite = [] { return QStringLiteral("https://ondrel.example"); };
  clicar(app->trilho()->site());
  EXPECT_EQ(m.urls, QList<QUrl>{QUrl("https://ondrel.example")});
}

TEST(PainelUsuario, StatusAtualEInvisivel) {
  SemMovimento sm;
  Mundo m;
  m.lobby->atualizarMeuPerfil(linha({{"id", "eu"}, {"apelido", "eu_mesmo"}, {"status", "invisivel"}}));
  shell::AppOndrel* app = m.abrir(1000);
  shell::PainelUsuario* p = app->trilho()->painel();
  // Others see an invisible user as offline and the dot shows the same. The menu must still mark
  // the real status, which is what the next check reads.
  EXPECT_EQ(p->avatarComStatus()->ponto()->status(), QStringLiteral("offline"));
  const QVector<ItemMenu> itens = p->itensMenu();
  // Collects every marked label, so the comparison also fails if a second status is marked.
  QStringList marcados;
  for (const ItemMenu& i : itens)
    if (i.marcado) marcados << i.rotulo;
  EXPECT_EQ(marcados, QStringList{"Invisível"});
  EXPECT_FALSE(rotulos(itens).contains("Reportar problema (beta)"));
  m.servicos.relatoDisponivel = [] { return true; };
  // The menu is rebuilt at each call, so the entry appears as soon as the hook says reporting is
  // available. The list taken earlier does not change.
  EXPECT_TRUE(rotulos(p->itensMenu()).contains("Reportar problema (beta)"));
  // The current status sends nothing (no backend here: a request would fail with a toast).
  teste::esperar(p->escolherStatus(QStringLiteral("invisivel")));
  EXPECT_EQ(m.lobby->meuPerfil().value("status").toString(), QStringLiteral("invisivel"));
  // "Sair da conta" calls the root's hook once.
  for (const ItemMenu& i : itens)
    if (i.rotulo == QLatin1String("Sair da conta")) i.onTap();
  EXPECT_EQ(m.saidas, 1);
}

TEST(PainelUsuario, PreviewDepoisDe350msSaiComOMenu) {
  SemMovimento sm;
  Mundo m;
  // The panel is tested alone on its own root, so hover comes only from the events sent by hand
  // below and the timing depends only on the fake clock.
  RaizDeTeste raiz;
  int feitos = 0;
  m.servicos.conteudos.previewMeuPerfil = [&feitos](QJsonObject, QString status) {
    ++feitos;
    auto* w = new QWidget;
    w->setObjectName(status);
    w->resize(300, 120);
    return w;
  };
  shell::PainelUsuario p(m.lobby.get(), &m.servicos, {}, &raiz);
  p.move(0, 600);
  p.show();
  auto entrar = [&p] {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&p, &e);
  };
  auto sair = [&p] {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&p, &e);
  };
  entrar();
  m.relogio.avancar(300);
  sair();
  m.relogio.avancar(200);
  // The clock has moved 500 ms since the pointer entered, but it left after 300. Leaving must
  // cancel the wait, or the preview would have appeared by now.
  EXPECT_EQ(feitos, 0) << "left before 350 ms";
  entrar();
  m.relogio.avancar(300);
  entrar();  // re-entering starts the 350 ms again
  m.relogio.avancar(300);
  // 600 ms have passed since the first entry but only 300 since the second, so nothing shows yet.
  // The next 60 ms bring it to 360 and past the limit.
  EXPECT_EQ(feitos, 0);
  m.relogio.avancar(60);
  ASSERT_EQ(feitos, 1);
  ASSERT_NE(p.preview(), nullptr);
  // The fake preview takes the status as its object name, so this checks that the panel passed on
  // the status of the Lobby's profile.
  EXPECT_EQ(p.preview()->objectName(), QStringLiteral("online"));
  EXPECT_EQ(p.preview()->x(), 72 + 12) << "beside the panel";
  // The panel sits at 600 and the preview is 120 high, so lined up with the panel's top it would
  // reach 720. It is held at least 8 px inside the root.
  EXPECT_LE(p.preview()->geometry().bottom(), raiz.height() - 8);
  p.abrirMenu();
  EXPECT_EQ(p.preview(), nullptr) << "the menu removes the preview";
  // The open menu is global state and would otherwise be carried into the next test.
  MenuContexto::fechar();
}

// ---- channel column

TEST(ColunaCanais, ListaPorCategoriaLinhasEDireitos) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo(QStringLiteral("admin"));
  // Joins v2 first and then opens t1. This leaves a running call with a text channel in front, so
  // the mini bar, the user's own room and the active row can all be checked in one window.
  m.lobby->entrarNaChamada(canal("v2", "Reunião", "voz", "Projetos", "sala-2"));
  m.lobby->abrirCanal(canal("t1", "geral"));
  shell::AppOndrel* app = m.abrir(1000);
  shell::ListaCanais* l = app->colunaCanais()->lista();
  // Channels without a category come first and have no header. Headers take part in the order
  // under their "cat:" key, the same form reordenarCanais reads.
  EXPECT_EQ(l->lista()->ordemExibida(), (QStringList{"t1", "t2", "v1", "cat:Projetos", "t3", "v2"}));
  EXPECT_EQ(l->categoria("Projetos")->textoExibido(), QStringLiteral("PROJETOS"));
  EXPECT_TRUE(l->linha("t2")->marcada());
  ASSERT_NE(l->linha("t2")->principal()->bolinha(), nullptr);
  EXPECT_EQ(l->linha("v1")->pessoas().size(), 2);
  EXPECT_EQ(l->linha("v1")->principal()->textoContagem(), QStringLiteral("2"));
  EXPECT_TRUE(l->linha("t1")->pessoas().isEmpty());
  // The second person is caio from the demo: muted, camera on and deafened, which makes three
  // badges.
  const auto selos = l->linha("v1")->pessoas().at(1)->selos()->selos();
  ASSERT_EQ(selos.size(), 3) << "camera, muted microphone, deafened";
  EXPECT_EQ(selos.at(0).dica, QStringLiteral("Câmera ligada"));
  EXPECT_NE(l->linha("v1")->balao(), nullptr);
  EXPECT_EQ(l->linha("t1")->balao(), nullptr);
  EXPECT_NE(l->linha("t1")->editar(), nullptr);
  {
    // Each edit button is named by its channel; a reader gets its tooltip as plain text.
    QSet<QString> nomes;
    // A set drops duplicates, so two buttons with the same name would give fewer than five.
    // Without distinct names a screen reader user could not tell the buttons apart.
    for (const char* id : {"t1", "t2", "t3", "v1", "v2"}) nomes << l->linha(id)->editar()->accessibleName();
    EXPECT_EQ(nomes.size(), 5) << nomes.values().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(l->linha("t1")->editar()->accessibleName(), QStringLiteral("Editar canal geral"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l->linha("t1")->editar());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Editar canal"));
    // A tooltip that only repeats the name is not read twice.
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(l->linha("v1")->balao());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("Ver chat sem entrar na chamada"));
    EXPECT_TRUE(b->text(QAccessible::Description).isEmpty()) << b->text(QAccessible::Description).toStdString();
  }
  EXPECT_NE(l->criar(), nullptr);
  EXPECT_TRUE(l->criar()->isVisible());
  EXPECT_NE(l->categoria("Projetos")->opcoes(), nullptr);
  ASSERT_NE(app->colunaCanais()->barra(), nullptr) << "in a call: the mini bar";

  // The active row is never marked, even with unread messages; badges off keeps the mark only.
  m.lobby->naoLidosDosCanais.insert(QStringLiteral("t1"), NaoLido{2, false});
  Prefs::i().definir(QStringLiteral("badges"), false);
  m.lobby->notifyListeners();
  EXPECT_FALSE(l->linha("t1")->marcada());
  EXPECT_TRUE(l->linha("t2")->marcada());
  EXPECT_EQ(l->linha("t2")->principal()->bolinha(), nullptr);
  Prefs::i().definir(QStringLiteral("badges"), true);

  // A room that appears with people: the same row widget, now with its people.
  shell::LinhaCanal* v2 = l->linha("v2");
  // sala-2 had no entry in presence until now. The row was fetched before this change, so the
  // pointer comparison below shows that it was updated in place and not rebuilt.
  m.presenca.salas[QStringLiteral("sala-2")] = {ocupante("p9", "duda")};
  m.presenca.mudar();
  EXPECT_EQ(l->linha("v2"), v2) << "rows are kept by key";
  ASSERT_EQ(v2->pessoas().size(), 1);
  EXPECT_TRUE(v2->pessoas().first()->comAnel()) << "in the user's own room the avatar has the speaking ring";
  EXPECT_FALSE(v2->pessoas().first()->falando());
  // Only the engine's own signal is sent here. Speaking changes often, so the ring must follow it
  // without a rebuild of the list.
  m.salas[0]->falar(QStringLiteral("p9"), true);
  EXPECT_TRUE(v2->pessoas().first()->falando()) << "the ring follows the engine's speaking without a Lobby change";
  EXPECT_FALSE(l->linha("v1")->pessoas().first()->comAnel());
  // With the ring or without, the picture lies whole in its 20 px slot left of the name.
  for (shell::PessoaNoCanal* p : {v2->pessoas().first(), l->linha("v1")->pessoas().first()}) {
    const Avatar* foto = p->findChild<Avatar*>();
    ASSERT_NE(foto, nullptr);
    // The position is mapped to the row, since the avatar may sit inside a wrapper that draws the
    // ring. Both people must give the same rectangle, or names would shift when the user joins a
    // room.
    EXPECT_EQ(QRect(foto->mapTo(p, QPoint(0, 0)), foto->size()), QRect(6, 3, 20, 20)) << "ring " << p->comAnel();
  }

  // A plain member: no drag, no options, no create, no edit.
  QJsonObject k1 = *m.lobby->comunidadeAtiva();
  // Only the role changes, on a copy of the active community, so the list has to drop rights while
  // the window is open. The create button is merely hidden, whereas the options and edit buttons
  // are gone and return null.
  k1.insert(QStringLiteral("cargo"), QStringLiteral("membro"));
  LobbyEmTeste::comunidadeAtiva(*m.lobby, k1);
  m.lobby->notifyListeners();
  EXPECT_FALSE(l->podeEditar());
  EXPECT_FALSE(l->criar()->isVisible());
  EXPECT_EQ(l->categoria("Projetos")->opcoes(), nullptr);
  EXPECT_EQ(l->linha("t1")->editar(), nullptr);
}

TEST(ColunaCanais, CliqueEntraNaVozEPessoas) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  shell::AppOndrel* app = m.abrir(1000);
  shell::ListaCanais* l = app->colunaCanais()->lista();
  clicar(l->linha("v1")->principal());
  EXPECT_EQ(m.lobby->tela(), QStringLiteral("chamada"));
  ASSERT_EQ(m.salas.size(), 1u);
  // Counted on the engine, because the screen name alone would not show that the click joined
  // instead of just opening the channel.
  EXPECT_EQ(m.salas[0]->entradas, 1) << "one click joins";
  // Own occupant: no menu; another: the plain two entries (no volume menu registered).
  m.presenca.salas[QStringLiteral("sala-1")] << ocupante("eu", "eu_mesmo");
  m.presenca.mudar();
  // The user was added at the end of the room, and the row keeps presence order, so last() is the
  // user's own entry.
  shell::PessoaNoCanal* eu = l->linha("v1")->pessoas().last();
  eu->abrirMenu(QPointF(10, 10));
  EXPECT_FALSE(MenuContexto::aberto().valor().has_value());
  // A plain click on another person opens the profile card. The hook records it as "perfil:" plus
  // the account id, and the full comparison shows that no other dialog was asked for.
  clicar(l->linha("v1")->pessoas().first());
  EXPECT_EQ(m.dialogos, QStringList{"perfil:p1"});
  // An empty community says so; the plug-ins head row is there.
  LobbyEmTeste::canais(*m.lobby, {});
  m.lobby->notifyListeners();
  EXPECT_TRUE(l->vazio()->isVisible());
  EXPECT_TRUE(l->plugins()->isVisible());
}

// In its own call, a voice channel offers its chat only once the room has one, and then opens it.
TEST(LinhaCanal, ChatDaSalaSoQuandoAChamadaTemChat) {
  // Each pass builds its own Mundo and window, so the second does not inherit the call of the
  // first. The trace names the case in a failure message.
  for (const bool comChat : {false, true}) {
    SCOPED_TRACE(comChat ? "com chat" : "sem chat");
    SemMovimento sm;
    Mundo m;
    m.comunidadeDemo();
    shell::AppOndrel* app = m.abrir(1000);
    shell::ListaCanais* lista = app->colunaCanais()->lista();
    EXPECT_TRUE(lista->linha("v1")->balao()->isVisibleTo(app)) << "outside the call";
    m.lobby->entrarNaChamada(canal("v1", "Sala de voz", "voz", "", "sala-1"));
    SalaDoShellFalsa* s = m.salas[0].get();
    // Set after joining, as a room may get its chat later. The notification is what makes the row
    // look at the engine again.
    s->chat = comChat;
    m.lobby->notifyListeners();
    QCoreApplication::processEvents();
    IconeBtn* balao = lista->linha("v1")->balao();
    EXPECT_EQ(balao->isVisibleTo(app), comChat);
    EXPECT_TRUE(lista->linha("v2")->balao()->isVisibleTo(app)) << "another voice channel";
    m.lobby->abrirChatDoCanalDeVoz(canal("v1", "Sala de voz", "voz", "", "sala-1"));
    // The Lobby is called directly, past the hidden button. It must hold to the same rule on its
    // own: without a chat the engine is not asked to show one.
    EXPECT_EQ(s->chatsMostrados, comChat ? 1 : 0);
    if (comChat) EXPECT_EQ(m.lobby->canalAberto()->value("id").toString(), QStringLiteral("v1"));
  }
}

TEST(BarraDaChamada, RotuloRelogioEBotoes) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  m.lobby->entrarNaChamada(canal("v1", "Sala de voz", "voz", "", "sala-1"));
  shell::AppOndrel* app = m.abrir(1000);
  shell::BarraDaChamada* b = app->colunaCanais()->barra();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->rotulo(), QStringLiteral("Chamada de voz")) << "not joined yet";
  EXPECT_FALSE(b->relogio()->isVisible());
  SalaDoShellFalsa* s = m.salas[0].get();
  // Uses the fake clock's present time as the join time. Until then the engine is not joined, so
  // the bar shows the neutral label and no clock.
  s->entrou = m.relogio.agoraMs();
  s->mudar();
  EXPECT_EQ(b->rotulo(), QStringLiteral("Voz conectada"));
  EXPECT_TRUE(b->relogio()->isVisible());
  m.relogio.avancar(1500);
  EXPECT_EQ(b->relogio()->texto(), QStringLiteral("0:00")) << "a room call's first two seconds";
  // Traced: 1500 + 2000 + 3540000 ms have passed since joining. Less the 2000 ms delay that is
  // 3541500 ms, or 3541 whole seconds, which reads 59:01.
  m.relogio.avancar(2000 + 59 * 60 * 1000);
  EXPECT_EQ(b->relogio()->texto(), QStringLiteral("59:01"));
  EXPECT_TRUE(b->mic()->perigo()) << "mic off is danger";
  EXPECT_FALSE(b->camera()->perigo());
  // The fields are written by hand because the fake's toggles only log. One mudar() then lets the
  // bar read the three changes together.
  s->mic = true;
  s->surdez = true;
  s->camera = true;
  s->mudar();
  EXPECT_FALSE(b->mic()->perigo());
  EXPECT_TRUE(b->surdo()->perigo());
  // An open camera is shown as active, while an open microphone simply loses its danger colour and
  // a deafened user gets it.
  EXPECT_TRUE(b->camera()->ativoVisual());
  EXPECT_FALSE(b->camera()->perigo()) << "camera is never danger";
  EXPECT_EQ(b->mic()->tooltip(), QStringLiteral("Desligar microfone"));
  // The casts bring different button types to their common base, so one loop can click them. The
  // order here is the order expected in pedidos.
  for (Clicavel* c : {static_cast<Clicavel*>(b->mic()), static_cast<Clicavel*>(b->surdo()), static_cast<Clicavel*>(b->camera()),
                      static_cast<Clicavel*>(b->tela()), b->desligar()})
    clicar(c);
  EXPECT_EQ(s->pedidos, (QStringList{"mic", "surdo", "camera", "tela", "sair"}));
  EXPECT_EQ(b->corDaChamada(), T::acento());
  // The summary returns to the call.
  m.lobby->abrirCanal(canal("t1", "geral"));
  clicar(b->resumo());
  EXPECT_EQ(m.lobby->tela(), QStringLiteral("chamada"));
  // The call ends: the bar goes.
  s->reportarSaida(std::nullopt, std::nullopt);
  // The bar is bound to the call and is removed with it, so b must not be used past this point.
  EXPECT_EQ(app->colunaCanais()->barra(), nullptr);
}

TEST(TelaVozEInicio, GavetaCabecalhoEColunas) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo();
  m.lobby->abrirCanal(canal("v1", "Sala de voz", "voz", "", "sala-1"));
  // Leaves the Lobby without an open channel, the state in which the voice screen has to stay
  // empty.
  m.lobby->deixarCanal();
  shell::TelaVoz voz(m.lobby.get(), &m.presenca);
  voz.resize(640, 400);
  voz.show();
  // The screen stands alone here, so the test passes the window width itself. The button that
  // opens the drawer is needed up to 640, where the channel column is hidden, and goes at 641.
  voz.definirLarguraDaJanela(640);
  EXPECT_TRUE(voz.gaveta()->isVisibleTo(&voz));
  voz.definirLarguraDaJanela(641);
  EXPECT_FALSE(voz.gaveta()->isVisibleTo(&voz));
  voz.atualizar();
  EXPECT_FALSE(voz.entrar()->isVisibleTo(&voz)) << "no open channel: empty";
  LobbyEmTeste::canalAberto(*m.lobby, canal("v1", "Sala de voz", "voz", "", "sala-1"));
  // Without the frame around it the screen is refreshed by hand. The join button appears only now
  // that there is a channel to join.
  voz.atualizar();
  clicar(voz.entrar());
  ASSERT_EQ(m.salas.size(), 1u);

  shell::TelaInicio inicio(m.lobby.get());
  inicio.show();
  inicio.definirLarguraDaJanela(640);
  EXPECT_TRUE(inicio.cabecalho()->isVisibleTo(&inicio));
  EXPECT_EQ(inicio.cabecalho()->titulo(), QStringLiteral("INÍCIO"));
  EXPECT_TRUE(inicio.cabecalho()->gaveta()->isVisibleTo(&inicio));
  inicio.definirLarguraDaJanela(641);
  EXPECT_FALSE(inicio.cabecalho()->isVisibleTo(&inicio));
  // The columns stand side by side once 760 px remain after 52 are taken off the width. At 811
  // that leaves 759, so they stack; at 812 it leaves 760 and they do not.
  inicio.resize(759 + 52, 600);
  EXPECT_TRUE(inicio.empilhada());
  inicio.resize(760 + 52, 600);
  EXPECT_FALSE(inicio.empilhada());
  // The banner follows the Lobby's notice in both directions: a text shows it, and clearing the
  // text has to hide it again.
  m.lobby->mostrarAviso(QStringLiteral("Algo falhou"));
  inicio.atualizar();
  EXPECT_TRUE(inicio.banner()->isVisibleTo(&inicio));
  m.lobby->mostrarAviso(std::nullopt);
  inicio.atualizar();
  EXPECT_FALSE(inicio.banner()->isVisibleTo(&inicio));
}

// ---- keyboard and hostile input

TEST(AppOndrel, TabPercorreTrilhoColunaEPainelEEnterAbre) {
  SemMovimento sm;
  Mundo m;
  m.comunidadeDemo(QStringLiteral("membro"));
  shell::AppOndrel* app = m.abrir(1000, 800);
  // Qt gives keyboard focus only inside the active window. Without this focusWidget() could be
  // null and the path would fill with question marks.
  QApplication::setActiveWindow(app);
  QCoreApplication::processEvents();
  shell::Trilho* t = app->trilho();
  t->inicio()->setFocus(Qt::TabFocusReason);
  QStringList caminho;
  // The name is noted before Tab is pressed, so the first entry is the starting point. The 24
  // steps go beyond the expected list to reach the user panel.
  for (int i = 0; i < 24; ++i) {
    QWidget* f = QApplication::focusWidget();
    caminho << (f ? f->accessibleName() : QStringLiteral("?"));
    QTest::keyClick(f ? f : app, Qt::Key_Tab);
  }
  // "Comunidade 1" appears twice: first as a rail entry, then as the header of the channel column.
  // The user is a plain member, so no edit or options buttons come between the channels.
  const QStringList esperado{"Início", "Comunidade 1", "Comunidade 2", "Comunidade 3", "Comunidade 4", "Criar comunidade",
                             "Ver o site do Ondrel", "Mercadinho", "Comunidade 1", "Plugins", "geral", "avisos", "Sala de voz",
                             "Ver chat sem entrar na chamada"};
  // Only the start of the path is compared exactly. What follows depends on how many stops the
  // remaining rows have, so the checks below look just for the panel and its place.
  EXPECT_EQ(caminho.mid(0, esperado.size()), esperado);
  EXPECT_TRUE(caminho.contains("Menu do usuário")) << caminho.join(", ").toStdString();
  EXPECT_LT(caminho.indexOf("Sala de voz"), caminho.indexOf("Menu do usuário")) << "the panel after the column";

  shell::LinhaCanal* avisos = app->colunaCanais()->lista()->linha("t2");
  avisos->principal()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(avisos->principal(), Qt::Key_Return);
  EXPECT_EQ(m.lobby->canalAberto()->value("id").toString(), QStringLiteral("t2"));
}

TEST(AppOndrel, NomesHostisFicamTextoSimplesEContidos) {
  SemMovimento sm;
  Mundo m;
  // A long run without a space cannot be wrapped between words, which is the hardest case for a
  // column of fixed width.
  const QString longo = QString(500, QChar(u'W'));
  const QString marcacao = QStringLiteral("<b>negrito</b><img src=x onerror=alert(1)>");
  // Holds a right-to-left override and its closing mark, then a right-to-left mark and Arabic
  // text, so it tests both forced and natural direction changes.
  const QString rtl = QStringLiteral("\u202Eabc\u202C\u200F مرحبا");
  QList<QJsonObject> cs;
  cs << comunidade("k1", longo, "admin") << comunidade("k2", marcacao) << comunidade("k3", rtl);
  // Fills the rail up to 200 entries, far more than fit in the window, to check that the list
  // keeps them all.
  for (int i = 4; i <= 200; ++i) cs << comunidade(QStringLiteral("k%1").arg(i), QStringLiteral("C%1").arg(i));
  LobbyEmTeste::comunidades(*m.lobby, cs);
  LobbyEmTeste::comunidadeAtiva(*m.lobby, cs.first());
  LobbyEmTeste::canais(*m.lobby, {canal("t1", longo), canal("t2", marcacao, "texto", marcacao), canal("v1", rtl, "voz", longo, "s1")});
  LobbyEmTeste::ordemCategorias(*m.lobby, {QString(), QStringLiteral("Vazia")});
  m.presenca.salas[QStringLiteral("s1")] = {ocupante("p1", longo), ocupante("p2", marcacao)};
  shell::AppOndrel* app = m.abrir(900, 700);
  EXPECT_EQ(app->trilho()->width(), 72);
  EXPECT_EQ(app->trilho()->lista()->ordemExibida().size(), 200);
  shell::ColunaCanais* col = app->colunaCanais();
  EXPECT_EQ(col->width(), int(medidas::larguraCanais().valor())) << "no layout explosion";
  // The accessor returns the full name. Shortening belongs to the painting, so tests and screen
  // readers still get the whole text.
  EXPECT_EQ(col->cabecalho()->titulo(), longo);
  shell::ListaCanais* l = col->lista();
  // The row must keep the height of a single line. Letting 500 characters wrap would push the rest
  // of the list out of view.
  EXPECT_LE(l->linha("t1")->height(), 34);
  EXPECT_LE(l->linha("t1")->width(), col->width());
  EXPECT_NE(l->categoria("Vazia"), nullptr) << "an empty remembered category still has its header";
  EXPECT_EQ(l->categoria(marcacao)->textoExibido(), marcacao.toUpper());
  EXPECT_EQ(l->linha("v1")->pessoas().first()->nomeExibido(), longo);
  EXPECT_LE(l->linha("v1")->pessoas().first()->width(), col->width());
  // Painted as plain text: the markup is drawn, not interpreted (a menu opens with it too).
  EXPECT_EQ(l->linha("t2")->principal()->accessibleName(), marcacao);
  app->trilho()->item("k2")->abrirMenu(QPointF(100, 100));
  MenuContexto::fechar();
  // Grabbing paints the whole window, so the hostile names go through the drawing code and not
  // just through layout.
  QImage foto = app->grab().toImage();
  EXPECT_EQ(foto.width(), 900);
}

// ---- pictures

TEST(AppOndrel, Fotos) {
  SemMovimento sm;
  // The palette is global and may have been changed by an earlier test. Resetting it before a
  // window exists keeps the colours in the pictures repeatable.
  T::paleta().definir(paletaPadrao());
  tokens::aplicarNaAplicacao();
  // One width for each window class: 600 narrow, 900 medium and 1400 wide.
  for (int largura : {600, 900, 1400}) {
    Mundo m;
    m.comunidadeDemo();
    // The call is in one room and the open screen belongs to another, so a single picture holds
    // the mini bar, a populated voice channel and the voice screen.
    m.lobby->entrarNaChamada(canal("v2", "Reunião", "voz", "Projetos", "sala-2"));
    m.lobby->abrirCanal(canal("v1", "Sala de voz", "voz", "", "sala-1"));
    m.lobby->definirTela(QStringLiteral("voz"));
    shell::AppOndrel* app = m.abrir(largura, 640);
    // At this width the channel column is a closed drawer and would be missing from the picture,
    // so it is opened first.
    if (largura == 600) {
      inicio::gavetaAberta().definir(true);
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(igualAGuardada(app->grab().toImage(), QStringLiteral("shell-%1").arg(largura)));
    // Cleared at the end of each pass, since the flag outlives the window and would affect the
    // next width and later tests.
    inicio::gavetaAberta().definir(false);
  }
}

}  // namespace
