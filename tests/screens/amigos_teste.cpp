// People around the user without a backend: the friends page's and panels' rules as tables,
// and the real widgets over a Lobby led to a state by hand (the friends panel, the members
// column, the rail's hover card, the home page's live rooms, the duplicate-groups dialog),
// with long lists, hostile names and pictures.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/foundation/perfis.h"
#include "app/screens/shell/bloco_salas.h"
#include "app/screens/shell/cartao_trilho.h"
#include "app/screens/shell/coluna_membros.h"
#include "app/screens/shell/conteudo.h"
#include "app/screens/shell/painel_amigos.h"
#include "app/screens/shell/tela_inicio.h"
#include "app/screens/shell/trilho.h"
#include "app/screens/social/grupos_duplicados.h"
#include "app/screens/social/regras_amigos.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/controles.h"
#include "app/ui/itens_loja.h"
#include "app/ui/nome_loja.h"
#include "app/ui/rotulo.h"
#include "app/ui/camadas.h"
#include "app/ui/campo.h"
#include "app/ui/lista_virtual.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/tokens.h"
#include "tests/screens/shell_suporte.h"

// Checks the friends, members and rooms screens at two levels. The first tests call rule functions
// directly with rows built by the small helpers below, and compare the ids, texts or counts that
// come back. The later ones use the Pessoas fixture: they write state through LobbyEmTeste or the
// fixture's presence objects, signal the change, then read back row keys, accessible names and
// button texts. Friendship rows carry ids alone, so names come from the profile cache, which
// outlives a single test. This printer lets a failed comparison of QStrings show the text between
// quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace shell_teste;

namespace {

// The profile goes into the shared cache, where friendship rows find it by id. Its status is a
// field of the profile and is separate from live presence, which the tests supply through
// entrada().
QJsonObject perfil(const QString& id, const QString& apelido, const QString& status = QStringLiteral("online")) {
  return dados::guardarPerfil(linha({{"id", id}, {"apelido", apelido}, {"status", status}}));
}
// Argument order gives the direction: de asked, para was asked. That is what splits pending rows
// into received and sent. The creation time matters only to the sorting test and is otherwise left
// empty.
QJsonObject amizade(const QString& id, const QString& de, const QString& para, const QString& status, const QString& criado = {}) {
  return linha({{"id", id}, {"solicitante", de}, {"destinatario", para}, {"status", status}, {"criado_em", criado}});
}
// The id doubles as the nickname in the nested profile, so one string identifies the member in the
// data, the row key and the shown name.
QJsonObject membro(const QString& id, const QString& cargo, double xp = 0) {
  return linha({{"perfil_id", id}, {"cargo", cargo}, {"xp", xp}, {"perfil", linha({{"id", id}, {"apelido", id}})}});
}
// An entry with no status still means the person is present. That differs from having no entry:
// the status table expects "Online" for entrada() and "Offline" for a missing entry.
EntradaPresenca entrada(std::optional<QString> status = std::nullopt, std::optional<QString> sala = std::nullopt) {
  EntradaPresenca e;
  e.status = status;
  e.sala = sala;
  return e;
}
// Keeps the order of the list, so comparisons made through it check the sequence as well as the
// membership.
QStringList ids(const QList<QJsonObject>& l) {
  QStringList r;
  for (const QJsonObject& o : l) r << o.value("id").toString();
  return r;
}

// ---- rules

TEST(RegrasAmigos, ListasDerivadasSoDoQueEMeu) {
  // The cache is shared by the whole process. Without clearing it, a p3 left by another test would
  // give a3 a profile and spoil the case of the friend who has none.
  dados::cachePerfis().clear();
  for (const char* p : {"p1", "p2", "p4", "p5", "p6", "x", "y"}) perfil(p, p);
  // Each row covers one case from the side of "eu": a1 to a4 are accepted in either direction, a5
  // came in, a6 went out, a7 joins two other people, and a8 was refused and so belongs to no list.
  const QList<QJsonObject> linhas{amizade("a1", "eu", "p1", "aceito"), amizade("a2", "p2", "eu", "aceito"),
                                  amizade("a3", "eu", "p3", "aceito"),  // no cached profile
                                  amizade("a4", "eu", "p4", "aceito"),  amizade("a5", "p5", "eu", "pendente"),
                                  amizade("a6", "eu", "p6", "pendente"), amizade("a7", "x", "y", "aceito"),
                                  amizade("a8", "x", "eu", "recusado")};
  // Of the accepted friends, p1 is busy and still counts as online, p4 is invisible and does not,
  // and p2 has no entry. The entry for x must not bring in a7 or a8.
  const QHash<QString, EntradaPresenca> presenca{{"p1", entrada("ocupado")}, {"p4", entrada("invisivel")}, {"x", entrada()}};
  const social::ListasAmizade l = social::derivarAmizades(linhas, "eu", presenca);
  EXPECT_EQ(ids(l.aceitos), (QStringList{"a1", "a2", "a3", "a4"})) << "a third party's row is never mine";
  EXPECT_EQ(ids(l.online), QStringList{"a1"}) << "no profile, no presence or invisible: not online";
  EXPECT_EQ(ids(l.pendentes), (QStringList{"a5", "a6"}));
  EXPECT_EQ(ids(l.recebidos), QStringList{"a5"});
  EXPECT_EQ(ids(l.enviados), QStringList{"a6"});
  // Row 1 is a2, which p2 requested, so the other side is the requester here and not the
  // addressee.
  EXPECT_EQ(social::outroLado(linhas.at(1), "eu"), "p2");
  // With no user id yet, no row can be mine, even though the same rows gave four friends above.
  EXPECT_TRUE(social::derivarAmizades(linhas, QString(), presenca).aceitos.isEmpty());

  // The input runs January, March, February. Neither leaving it alone nor reversing it gives the
  // expected newest-first n, m, v, so a real sort on the timestamps is needed.
  QList<QJsonObject> ordem{amizade("v", "eu", "p1", "aceito", "2026-01-01T10:00:00Z"), amizade("n", "eu", "p2", "aceito", "2026-03-01T10:00:00Z"),
                           amizade("m", "eu", "p4", "aceito", "2026-02-01T10:00:00Z")};
  social::ordenarPorCriacao(ordem);
  EXPECT_EQ(ids(ordem), (QStringList{"n", "m", "v"}));
}

TEST(RegrasAmigos, LinhaDeStatus) {
  // The clock is fixed at 12:00 UTC, so a last sighting at 11:50 reads as exactly 10 minutes ago
  // whenever the test runs.
  RelogioFalso relogio{QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC)};
  const QJsonObject semVisto = linha({{"id", "p"}, {"status", "online"}});
  const QJsonObject visto = linha({{"id", "p"}, {"status", "online"}, {"visto_em", "2026-01-05T11:50:00Z"}});
  struct Caso {
    QJsonObject perfil;
    std::optional<EntradaPresenca> e;
    QString texto;
    bool acento;
  };
  // The rows fix the precedence. A missing or invisible presence gives offline even when a room is
  // set; then the room beats the status, with "lig-x" read as a call and "sala-y" shown by its
  // slug; then the status decides, and an unknown one such as "dancando" falls back to Online. The
  // profile's own "online" never makes anyone online.
  const QList<Caso> casos{{semVisto, std::nullopt, "Offline", false},
                          {visto, std::nullopt, "Offline • visto há 10 min", false},
                          {visto, entrada("invisivel", "sala-y"), "Offline • visto há 10 min", false},
                          {semVisto, entrada("online", "lig-x"), "Em ligação", true},
                          {semVisto, entrada("online", "sala-y"), "Em chamada • sala-y", true},
                          {semVisto, entrada("ausente"), "Ausente", false},
                          {semVisto, entrada("ocupado"), "Não perturbe", false},
                          {semVisto, entrada(), "Online", true},
                          {semVisto, entrada("dancando"), "Online", true}};
  for (const Caso& c : casos) {
    const social::LinhaStatus s = social::linhaDeStatus(c.perfil, c.e);
    EXPECT_EQ(s.texto, c.texto);
    EXPECT_EQ(s.acento, c.acento) << c.texto.toStdString();
  }
}

TEST(RegrasAmigos, RecusasDoApelidoAntesDePedir) {
  // An empty optional means the request may go ahead. Blanks alone count as no nickname, and the
  // comparison with my own ignores outer spaces and case, so " EU_Mesmo " is recognised as
  // eu_mesmo.
  const QList<QPair<QString, std::optional<QString>>> casos{
      {"", QStringLiteral("Digite o apelido de quem você quer adicionar.")},
      {"   ", QStringLiteral("Digite o apelido de quem você quer adicionar.")},
      {" EU_Mesmo ", QStringLiteral("Esse é você.")},
      {"outra", std::nullopt}};
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(social::recusaDoApelido(texto, "eu_mesmo"), esperado) << texto.toStdString();
}

TEST(RegrasAmigos, GruposDuplicadosNumeradosEIdEmTexto) {
  // The position is counted from zero and the title from one, so index 0 gives "Grupo 1". A
  // missing name and a JSON null are treated alike, while a real name wins over the number.
  EXPECT_EQ(social::tituloDoGrupoDuplicado(linha({{"grupo_id", "g"}}), 0), "Grupo 1");
  EXPECT_EQ(social::tituloDoGrupoDuplicado(linha({{"nome", QJsonValue()}}), 1), "Grupo 2");
  EXPECT_EQ(social::tituloDoGrupoDuplicado(linha({{"nome", "Amigos"}}), 1), "Amigos");
  // The id may arrive as a number or as text. Both become text, 5 giving "5", so that it can be
  // matched with the Lobby's string ids; a missing id gives an empty string.
  EXPECT_EQ(social::idDoGrupoDuplicado(linha({{"grupo_id", 5}})), "5");
  EXPECT_EQ(social::idDoGrupoDuplicado(linha({{"grupo_id", "abc"}})), "abc");
  EXPECT_EQ(social::idDoGrupoDuplicado(linha({})), "");
}

TEST(RegrasMembros, CargosOferecidosENivel) {
  struct Caso {
    QString eu, alvo;
    QStringList oferecidos;
  };
  // The offer is the roles below mine minus the one the target already has. An owner facing an
  // admin can give moderador or membro; an admin facing a plain member can give only moderador. An
  // empty role is treated as membro, and moderators and members are offered nothing.
  const QList<Caso> casos{{"dono", "admin", {"moderador", "membro"}}, {"dono", "membro", {"admin", "moderador"}},
                          {"admin", "membro", {"moderador"}},        {"admin", "", {"moderador"}},
                          {"moderador", "membro", {}},               {"membro", "membro", {}}};
  for (const Caso& c : casos) EXPECT_EQ(shell::cargosOferecidos(c.eu, c.alvo), c.oferecidos) << (c.eu + "→" + c.alvo).toStdString();
  EXPECT_EQ(dados::nivelPorXp(0.0), 1);
  // Together with the neighbouring cases this fixes the floor: zero, negative and missing XP all
  // give level 1, and 10000 gives level 11.
  EXPECT_EQ(dados::nivelPorXp(10000.0), 11);
  EXPECT_EQ(dados::nivelPorXp(-50.0), 1);
  EXPECT_EQ(dados::nivelPorXp(std::nullopt), 1);
}

TEST(RegrasSalas, CartaoSoComSalasOcupadasDaComunidade) {
  const QList<SalaDoBanco> salas{{"c1", "s1", "Papo", "k1"}, {"c2", "s2", std::nullopt, "k1"}, {"c3", "s3", "Outra", "k2"},
                                 {"c4", "s4", "Vazia", "k1"}};
  // The occupants are entered as s2, s3, s1, unlike the room list, so the expected s1, s2 can only
  // come from the order of the list. s4 has an entry with nobody in it, which must count the same
  // as an empty room.
  MapaOrdenado<QList<OcupanteSala>> porSala;
  porSala["s2"] = {ocupante("a", "ana")};
  porSala["s3"] = {ocupante("b", "bia")};
  porSala["s1"] = {ocupante("c", "caio")};
  porSala["s4"] = {};
  QStringList r;
  for (const shell::SalaOcupada& s : shell::salasDoCartao(salas, "k1", porSala)) r << s.sala.salaSlug;
  EXPECT_EQ(r, (QStringList{"s1", "s2"})) << "the Lobby's order, never another community's or an empty room";
  EXPECT_TRUE(shell::salasDoCartao(salas, "k9", porSala).isEmpty());
}

TEST(RegrasSalas, MesasEAssentosDoInicio) {
  // Nine is one more than the eight seats drawn, so the last occupant must turn up in the overflow
  // count. My own chair is still offered at a full table.
  QList<OcupanteSala> nove;
  for (int i = 0; i < 9; ++i) nove << ocupante(QStringLiteral("o%1").arg(i), QStringLiteral("o%1").arg(i));
  const shell::AssentosDaMesa a = shell::assentosDaMesa(nove, false);
  EXPECT_EQ(a.sentados.size(), 8);
  EXPECT_EQ(a.alem, 1);
  EXPECT_TRUE(a.cadeiraSua);
  EXPECT_FALSE(shell::assentosDaMesa(nove, true).cadeiraSua) << "no seat of mine in my own room";

  // Order and occupancy disagree here: nova has one person and velha nine, and nova's community is
  // the second one. The result follows the room list itself, and meio, with nobody in it, is left
  // out.
  const QList<SalaDoBanco> salas{{"c1", "nova", "Nova", "k2"}, {"c2", "velha", "Velha", "k1"}, {"c3", "meio", "Meio", "k1"}};
  const QList<QJsonObject> comunidades{comunidade("k1", "Um"), comunidade("k2", "Dois")};
  MapaOrdenado<QList<OcupanteSala>> porSala;
  porSala["velha"] = nove;
  porSala["nova"] = {ocupante("a", "ana")};
  // Starts at a value no count can have, which shows that the function really writes its output.
  // The last call of this test leaves the pointer out, so it is optional.
  int acesas = -1;
  QStringList r;
  for (const shell::MesaDoInicio& m : shell::mesasDoInicio(salas, comunidades, porSala, &acesas)) r << m.sala.salaSlug;
  EXPECT_EQ(r, (QStringList{"nova", "velha"})) << "newest channel first, not by occupancy";
  EXPECT_EQ(acesas, 2);
  // With nobody anywhere one unlit table is still returned. It is velha and not nova, because the
  // community order is applied first: k1 is the first community and velha its first room. The lit
  // count stays 0 although the list has one entry.
  const QList<shell::MesaDoInicio> apagadas = shell::mesasDoInicio(salas, comunidades, {}, &acesas);
  ASSERT_EQ(apagadas.size(), 1);
  EXPECT_EQ(apagadas.first().sala.salaSlug, "velha") << "the first community's first room, to light";
  EXPECT_TRUE(apagadas.first().ocupantes.isEmpty());
  EXPECT_EQ(acesas, 0);
  EXPECT_TRUE(shell::mesasDoInicio({}, comunidades, {}).isEmpty());
}

// ---- widgets

class Pessoas : public ::testing::Test {
 protected:
  // The overlay is neither shown nor registered here; tests that open menus or cards do that
  // themselves. They set the registration back to null before the end, since this widget is
  // destroyed with the fixture.
  void SetUp() override {
    overlay = std::make_unique<QWidget>();
    overlay->resize(1200, 800);
  }
  // `n` accepted friends p0.., the even ones online.
  void amigos(int n, const QString& prefixo = QStringLiteral("p")) {
    // The rows built here replace the whole friends list, while presence entries are only added. A
    // panel that already exists is brought up to date by a notifyListeners call in the test.
    QList<QJsonObject> rows;
    for (int i = 0; i < n; ++i) {
      const QString id = prefixo + QString::number(i);
      // Padding to four digits makes the text order equal the number order, so amigo0002 comes
      // before amigo0010 in a list sorted by name.
      perfil(id, QStringLiteral("amigo%1").arg(i, 4, 10, QLatin1Char('0')));
      rows << amizade("a" + id, "eu", id, "aceito");
      if (i % 2 == 0) m.presencaLobby.pessoas.insert(id, entrada("online"));
    }
    LobbyEmTeste::amizades(*m.lobby, rows);
  }
  // Members are destroyed in reverse order: the overlay, then the world with its Lobby, then this
  // one. Widgets local to a test body go before all three, so they never outlive the Lobby they
  // point to.
  SemMovimento sm;
  Mundo m;
  std::unique_ptr<QWidget> overlay;
};

TEST_F(Pessoas, PainelBuscaTextosVaziosEBolinha) {
  shell::PainelAmigos painel(m.lobby.get(), &m.servicos);
  painel.resize(240, 600);
  painel.show();
  // Row keys carry a prefix for their kind: "t:" for a section title, "g:" for a group, "a:" for a
  // friend. The placeholder row is just "vazio".
  const auto chaves = [&] { return painel.lista()->chavesMontadas(); };
  EXPECT_EQ(chaves(), QStringList{"vazio"});
  EXPECT_EQ(shell::filtrarAmigos(*m.lobby, "").vazio,
            "Você ainda não tem amigos por aqui. Clique em Amigos acima para adicionar alguém.");

  amigos(3);
  Grupo g{"g1", "cg1", QStringLiteral("Turma do vôlei"), {"eu", "p0", "p1"}};
  LobbyEmTeste::grupos(*m.lobby, {g});
  // Both requests were made by other people, so they are received ones and the bubble on the
  // Amigos entry must read 2.
  LobbyEmTeste::pedidos(*m.lobby, {linha({{"id", "r1"}, {"solicitante", "z"}}), linha({{"id", "r2"}, {"solicitante", "w"}})});
  m.lobby->notifyListeners();
  EXPECT_EQ(chaves(), (QStringList{"t:Grupos", "g:g1", "t:Online", "a:p0", "a:p2", "t:Offline", "a:p1"}));
  ASSERT_NE(painel.entrada()->bolinha(), nullptr);
  EXPECT_EQ(painel.entrada()->bolinha()->texto(), "2");
  // Preferences are shared by the whole process, so the value is put back below; left off, it
  // would hide the count in later tests too.
  Prefs::i().definir(QStringLiteral("badges"), false);
  m.lobby->notifyListeners();
  EXPECT_EQ(painel.entrada()->bolinha(), nullptr) << "the badges preference hides the count";
  Prefs::i().definir(QStringLiteral("badges"), true);

  struct Caso {
    QString busca;
    QStringList chaves;
  };
  // Matching ignores case for accented letters as well, so "VÔLEI" finds "Turma do vôlei". A
  // section without matches loses its title, and the placeholder appears only when groups and
  // friends are both empty.
  const QList<Caso> casos{{"VÔLEI", {"t:Grupos", "g:g1"}},      // a group alone, no empty text
                          {"amigo0001", {"t:Offline", "a:p1"}},  // by nickname, lower-cased
                          {"zzz", {"vazio"}}};
  for (const Caso& c : casos) {
    painel.busca()->definirTexto(c.busca);
    QCoreApplication::processEvents();
    EXPECT_EQ(chaves(), c.chaves) << c.busca.toStdString();
  }
  EXPECT_EQ(shell::filtrarAmigos(*m.lobby, "zzz").vazio, "Nenhum amigo com esse nome.");

  // A 21st letter is refused.
  painel.busca()->definirTexto(QString());
  painel.busca()->editor()->setFocus();
  // The letters go in as key presses, 25 of them, and 20 must remain. The field was emptied first,
  // since the "zzz" of the last search would take up part of the limit.
  QTest::keyClicks(painel.busca()->editor(), QString(25, QChar('a')));
  EXPECT_EQ(painel.busca()->texto().size(), 20);
}

TEST_F(Pessoas, LinhaDoAmigoConversaEsmaecimento) {
  amigos(2);
  LobbyEmTeste::conversaCom(*m.lobby, "p0", "dm0");
  // Unread counts are keyed by conversation, not by friend. The row for p0 finds its 4 only
  // because p0 was tied to dm0 just above.
  m.lobby->naoLidosDasConversas.insert("dm0", 4);
  shell::PainelAmigos painel(m.lobby.get(), &m.servicos);
  painel.resize(240, 600);
  painel.show();
  QCoreApplication::processEvents();
  auto* online = qobject_cast<Clicavel*>(painel.lista()->widgetDe("a:p0"));
  auto* offline = qobject_cast<Clicavel*>(painel.lista()->widgetDe("a:p1"));
  ASSERT_TRUE(online && offline);
  EXPECT_EQ(online->tooltip(), "Conversar com amigo0000");
  EXPECT_NE(online->findChild<BolinhaContagem*>(), nullptr) << "unread count of the conversation";
  EXPECT_EQ(offline->findChild<BolinhaContagem*>(), nullptr) << "no conversation: no bubble";
  // Right click opens "Marcar como lido" only where a conversation exists.
  camadas::registrarOverlay(overlay.get());
  // The friend without a conversation is clicked first, while no menu is open, so finding none
  // afterwards proves that this click opened nothing.
  QTest::mouseClick(offline, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_EQ(MenuContexto::caixaAberta(), nullptr);
  QTest::mouseClick(online, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_NE(MenuContexto::caixaAberta(), nullptr);
  MenuContexto::fechar();
  camadas::registrarOverlay(nullptr);
  // The offline friend is faded except under the pointer.
  auto* avatar = offline->findChild<AvatarComStatus*>();
  ASSERT_NE(avatar, nullptr);
  ASSERT_NE(qobject_cast<QGraphicsOpacityEffect*>(avatar->graphicsEffect()), nullptr);
  EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(avatar->graphicsEffect())->opacity(), 0.55);
  // The enter event is sent by hand, as no real pointer moves in the test. Hovering must remove
  // the effect entirely, not merely raise its opacity to 1.
  QEnterEvent entra(QPointF(10, 10), QPointF(10, 10), offline->mapToGlobal(QPointF(10, 10)));
  QApplication::sendEvent(offline, &entra);
  EXPECT_EQ(avatar->graphicsEffect(), nullptr);
  EXPECT_EQ(online->findChild<AvatarComStatus*>()->graphicsEffect(), nullptr);
  // "⋯" opens the profile card.
  auto* ver = teste::achar<Clicavel>(offline, "Ver perfil");
  ASSERT_NE(ver, nullptr);
  teste::clicar(ver);
  EXPECT_EQ(m.dialogos, QStringList{"perfil:p1"});
}

TEST_F(Pessoas, ListasLongasMontamSoOQueSeVeENomesHostis) {
  amigos(2000);
  const QString longo = QString(500, QChar(u'W'));
  const QString marcacao = QStringLiteral("<b>negrito</b><img src=x>");
  // The name holds a right-to-left override with its terminator, a right-to-left mark and Arabic
  // text. The accessible name must keep the string unchanged, control characters included.
  const QString rtl = QStringLiteral("\u202Eabc\u202C\u200F مرحبا");
  // These three replace profiles stored by amigos(). Their ids are even, so the friends are online
  // and their rows belong to the first section.
  dados::guardarPerfil(linha({{"id", "p0"}, {"apelido", "p0"}, {"nome_exibido", longo}}));
  dados::guardarPerfil(linha({{"id", "p2"}, {"apelido", "p2"}, {"nome_exibido", marcacao}}));
  dados::guardarPerfil(linha({{"id", "p4"}, {"apelido", "p4"}, {"nome_exibido", rtl}}));
  shell::PainelAmigos painel(m.lobby.get(), &m.servicos);
  painel.resize(240, 600);
  painel.show();
  QCoreApplication::processEvents();
  // 2000 friends plus the two section titles, Online and Offline.
  EXPECT_EQ(painel.lista()->itens().size(), 2002);
  EXPECT_LT(painel.lista()->widgetsFeitos(), 80) << "2 000 friends, a screenful of rows";
  painel.lista()->garantirVisivel("a:p4");
  auto* primeiro = painel.lista()->widgetDe("a:p4");
  ASSERT_NE(primeiro, nullptr);
  EXPECT_EQ(primeiro->width(), painel.lista()->viewport()->width()) << "a long name is cut, not widened";
  EXPECT_EQ(primeiro->accessibleName(), rtl);
  // Scrolling to the end reuses the rows.
  const int feitos = painel.lista()->widgetsFeitos();
  painel.lista()->verticalScrollBar()->setValue(painel.lista()->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_NE(painel.lista()->widgetDe("a:p1999"), nullptr);
  // The count covers widgets made so far, not those now shown. Going from the top to the last
  // friend may add at most four, so rows have to be recycled and not built anew.
  EXPECT_LE(painel.lista()->widgetsFeitos(), feitos + 4);
  // A friend deleted while shown goes at the next rebuild, the row it had is reused.
  LobbyEmTeste::amizades(*m.lobby, {amizade("x", "eu", "p1999", "aceito")});
  m.lobby->notifyListeners();
  EXPECT_EQ(painel.lista()->chavesMontadas(), (QStringList{"t:Offline", "a:p1999"}));
  EXPECT_TRUE(painel.grab().toImage().width() > 0);
}

TEST_F(Pessoas, ColunaDeMembrosAgrupadaComDireitosERanking) {
  QJsonObject com = comunidade("k1", "Comunidade", "admin");
  LobbyEmTeste::comunidades(*m.lobby, {com});
  LobbyEmTeste::comunidadeAtiva(*m.lobby, com);
  // The members are given out of order. Inside each section they must come out by role: owner,
  // admin, moderator, member. m2 has an empty role and sorts with the members, and m1's negative
  // XP must still show as level 1.
  QList<QJsonObject> ms{membro("eu", "admin", 50), membro("dono1", "dono", 900), membro("adm2", "admin", 10), membro("mod", "moderador", 10000),
                        membro("m1", "membro", -3), membro("m2", "", 0)};
  for (const char* id : {"eu", "dono1", "mod", "m1"}) m.presencaLobby.pessoas.insert(id, entrada("online"));
  LobbyEmTeste::membros(*m.lobby, ms);
  shell::ColunaMembros col(m.lobby.get(), &m.servicos);
  col.resize(260, 700);
  col.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(col.lista()->chavesMontadas(),
            (QStringList{"t:Online", "m:dono1", "m:eu", "m:mod", "m:m1", "t:Offline", "m:adm2", "m:m2"}));
  EXPECT_EQ(col.lista()->widgetDe("t:Online")->accessibleName(), "Online — 4");
  EXPECT_EQ(col.lista()->widgetDe("m:mod")->accessibleDescription(), "Nível 11 na comunidade");
  EXPECT_EQ(col.lista()->widgetDe("m:m1")->accessibleDescription(), "Nível 1 na comunidade");
  // Manage buttons only for rows below my level, never mine.
  const auto gerenciavel = [&](const QString& k) {
    // The manage button is looked for while the row is hovered, so hovering is simulated with both
    // the attribute and the event. The row is left in that state, which the opacity check on
    // m:adm2 further down relies on.
    col.lista()->widgetDe(k)->setAttribute(Qt::WA_UnderMouse);
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(col.lista()->widgetDe(k), &e);
    return teste::achar<Clicavel>(col.lista()->widgetDe(k), "Gerenciar membro") != nullptr;
  };
  EXPECT_FALSE(gerenciavel("m:eu"));
  EXPECT_FALSE(gerenciavel("m:dono1"));
  EXPECT_FALSE(gerenciavel("m:adm2")) << "same level";
  EXPECT_TRUE(gerenciavel("m:mod"));
  EXPECT_TRUE(gerenciavel("m:m2"));
  // The menu of a member: "Tornar Moderador", a separator, "Remover da comunidade".
  camadas::registrarOverlay(overlay.get());
  overlay->show();
  col.abrirMenu("m2", col.lista()->widgetDe("m:m2"));
  ASSERT_NE(MenuContexto::caixaAberta(), nullptr);
  // The open menu is tagged with the member it belongs to, so the column can tell whose menu is
  // showing.
  EXPECT_EQ(MenuContexto::aberto().valor(), std::optional<QString>(QStringLiteral("membro:m2")));
  EXPECT_NE(teste::achar(MenuContexto::caixaAberta(), "Tornar Moderador"), nullptr);
  // The menu follows the same rule as cargosOferecidos: an admin acting on a member with an empty
  // role may offer only moderador.
  EXPECT_EQ(teste::achar(MenuContexto::caixaAberta(), "Tornar Administrador"), nullptr);
  EXPECT_NE(teste::achar(MenuContexto::caixaAberta(), "Remover da comunidade"), nullptr);
  MenuContexto::fechar();
  camadas::registrarOverlay(nullptr);
  // An offline row: 45 %, 80 % under the pointer.
  auto* off = col.lista()->widgetDe("m:adm2");
  // Fading is read from a veil widget inside the row. A missing or hidden veil counts as full
  // opacity, which is how an online row gives 1.0.
  const auto opacidade = [](QWidget* linha) {
    QWidget* veu = linha->findChild<QWidget*>("VeuDaLinha");
    return veu && veu->isVisibleTo(linha) ? veu->property("opacidade").toReal() : 1.0;
  };
  EXPECT_DOUBLE_EQ(opacidade(off), 0.8) << "still under the pointer from above";
  QEvent sai(QEvent::Leave);
  QApplication::sendEvent(off, &sai);
  EXPECT_DOUBLE_EQ(opacidade(off), 0.45);
  EXPECT_DOUBLE_EQ(opacidade(col.lista()->widgetDe("m:mod")), 1.0);
  // A member's nameplate and name effect are their own widgets; the others' names are painted.
  dados::guardarPerfil(linha({{"id", "m2"}, {"apelido", "m2"}, {"loja_efeito", loja::efeitos().first()}, {"loja_plaquinha", loja::temas().first()}}));
  m.lobby->notifyListeners();
  EXPECT_NE(col.lista()->widgetDe("m:m2")->findChild<NomeLoja*>(), nullptr);
  EXPECT_EQ(col.lista()->widgetDe("m:mod")->findChild<NomeLoja*>(), nullptr);
  EXPECT_GT(col.lista()->widgetDe("m:m2")->children().size(), col.lista()->widgetDe("m:mod")->children().size());
  // A tap opens the profile card.
  teste::clicar(col.lista()->widgetDe("m:mod"));
  EXPECT_EQ(m.dialogos, QStringList{"perfil:mod"});

  // Ranking: at most 20, highest first; none gives the hint.
  for (int i = 0; i < 30; ++i) ms << membro(QStringLiteral("r%1").arg(i), "membro", i);
  LobbyEmTeste::membros(*m.lobby, ms);
  teste::clicar(col.botaoAba("ranking"));
  EXPECT_EQ(col.aba(), "ranking");
  int linhas = 0;
  for (const ItemVirtual& i : col.lista()->itens()) linhas += i.tipo == QLatin1String("ranking");
  EXPECT_EQ(linhas, 20);
  // Item 0 is the title row, so the leader is at index 1.
  EXPECT_EQ(col.lista()->itens().at(1).chave, "r:mod");
  EXPECT_EQ(col.lista()->widgetDe("r:mod")->accessibleDescription(), "Nível 11 na comunidade • 10000 XP");
  LobbyEmTeste::membros(*m.lobby, {});
  m.lobby->notifyListeners();
  EXPECT_EQ(col.lista()->chavesMontadas(), (QStringList{"titulo", "dica"}));
}

TEST_F(Pessoas, CincoMilMembrosAbremSemCincoMilWidgets) {
  QJsonObject com = comunidade("k1", "Grande", "membro");
  LobbyEmTeste::comunidades(*m.lobby, {com});
  LobbyEmTeste::comunidadeAtiva(*m.lobby, com);
  QList<QJsonObject> ms;
  // Every fiftieth member is a moderator, from u0 to u4950, which makes 100 of them among the
  // 5000. Nobody has a presence entry, so one Offline title brings the total to 5001 items.
  for (int i = 0; i < 5000; ++i) ms << membro(QStringLiteral("u%1").arg(i), i % 50 ? "membro" : "moderador", i);
  LobbyEmTeste::membros(*m.lobby, ms);
  shell::ColunaMembros col(m.lobby.get(), &m.servicos);
  col.resize(260, 800);
  col.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(col.lista()->itens().size(), 5001);
  EXPECT_LT(col.lista()->widgetsFeitos(), 80);
  // Tab walks the rows in list order, scrolling them into view.
  col.lista()->widgetDe(col.lista()->chavesMontadas().at(1))->setFocus(Qt::TabFocusReason);
  // The focused widget is looked up again for each press, because the previous Tab has moved the
  // focus and may have scrolled the list.
  for (int i = 0; i < 40; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QWidget* foco = QApplication::focusWidget();
  ASSERT_NE(foco, nullptr);
  // Finds the mounted row that is, or contains, the focused widget. An empty result would mean
  // that scrolling had recycled the row and left the focus outside the list.
  const QString chave = col.lista()->chavesMontadas().isEmpty() ? QString() : [&] {
    for (const QString& c : col.lista()->chavesMontadas())
      if (col.lista()->widgetDe(c) == foco || col.lista()->widgetDe(c)->isAncestorOf(foco)) return c;
    return QString();
  }();
  EXPECT_FALSE(chave.isEmpty());
  EXPECT_GT(col.lista()->verticalScrollBar()->value(), 0) << "the focused row was brought into view";
  EXPECT_LT(col.lista()->widgetsFeitos(), 90);
}

TEST_F(Pessoas, CartaoDoTrilhoAoPassarOPonteiro) {
  const QJsonObject k1 = comunidade("k1", "Jogos"), k2 = comunidade("k2", "Outra");
  LobbyEmTeste::comunidades(*m.lobby, {k1, k2});
  LobbyEmTeste::salasAtivas(*m.lobby, {{"c1", "s1", "Papo", "k1"}, {"c2", "s2", std::nullopt, "k1"}, {"c3", "s3", "Fora", "k2"}});
  perfil("p1", "bia_do_cache");
  // Presence gives p1 another nickname than the cache does, and p9 has no cached profile. One room
  // thus covers both the cache winning and the fallback to presence.
  m.presenca.salas["s1"] = {ocupante("p1", "mentira"), ocupante("p9", "sem_cache", false, true, true)};
  m.presenca.salas["s3"] = {ocupante("p7", "fora")};
  shell::AppOndrel* app = m.abrir(900, 640);
  camadas::registrarOverlay(overlay.get());
  overlay->show();
  shell::ItemComunidade* item = app->trilho()->item("k1");
  ASSERT_NE(item, nullptr);
  QEnterEvent entra(QPointF(10, 10), QPointF(10, 10), item->mapToGlobal(QPointF(10, 10)));
  QApplication::sendEvent(item, &entra);
  auto* cartao = qobject_cast<shell::CartaoTrilho*>(item->cartao());
  ASSERT_NE(cartao, nullptr);
  EXPECT_EQ(cartao->titulos(), QStringList{"PAPO"});
  EXPECT_EQ(cartao->nomes(), (QStringList{"bia_do_cache", "sem_cache"})) << "the cache's name first, else presence's";
  EXPECT_GE(cartao->width(), 240);
  EXPECT_LE(cartao->width(), 330);
  EXPECT_TRUE(cartao->testAttribute(Qt::WA_TransparentForMouseEvents));
  // It follows presence while shown.
  m.presenca.salas["s2"] = {ocupante("p3", "caio")};
  // The card must react to this signal; the map was only rewritten in place, and no new enter
  // event is sent.
  m.presenca.mudar();
  EXPECT_EQ(cartao->titulos(), (QStringList{"PAPO", "S2"})) << "a nameless room by its slug";
  m.presenca.salas = {};
  m.presenca.mudar();
  EXPECT_TRUE(cartao->vazio());
  QPointer<QWidget> vivo(cartao);
  QEvent sai(QEvent::Leave);
  QApplication::sendEvent(item, &sai);
  EXPECT_EQ(item->cartao(), nullptr);
  // The item drops its pointer to the card at once, but the card itself goes through a deferred
  // deletion. Those events are run here by hand so that the guarded pointer can show it is really
  // gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(vivo.isNull());
  camadas::registrarOverlay(nullptr);
}

TEST_F(Pessoas, SalasAcesasDoInicio) {
  const QJsonObject k1 = comunidade("k1", "Jogos");
  LobbyEmTeste::comunidades(*m.lobby, {k1});
  LobbyEmTeste::canais(*m.lobby, {canal("c1", "Papo", "voz", "", "s1")});
  LobbyEmTeste::salasAtivas(*m.lobby, {{"c1", "s1", "Papo", "k1"}, {"c2", "s2", "Vazia", "k1"}});
  QList<OcupanteSala> nove;
  // Only the first of the nine has the last flag set, and one person sharing is enough for the
  // table to show the screen-sharing mark.
  for (int i = 0; i < 9; ++i) nove << ocupante(QStringLiteral("o%1").arg(i), QStringLiteral("gente%1").arg(i), true, false, i == 0);
  m.presenca.salas["s1"] = nove;
  shell::BlocoSalas bloco(m.lobby.get(), &m.presenca);
  bloco.resize(600, 400);
  bloco.show();
  EXPECT_EQ(bloco.titulo()->texto(), "SALAS ACESAS — 1");
  ASSERT_EQ(bloco.mesas(), QStringList{"s1"});
  // This pointer is used again after atualizar() below, so a refresh has to update the table of a
  // room that stays, not replace it.
  shell::Mesa* mesa = bloco.mesa("s1");
  QStringList esperado;
  for (int i = 0; i < 8; ++i) esperado << QStringLiteral("gente%1").arg(i);
  EXPECT_EQ(mesa->assentos(), esperado + QStringList({"+1", "Você"}));
  EXPECT_EQ(mesa->botao()->opcoes().texto, "Entrar em Papo");
  EXPECT_NE(teste::achar(mesa, "Compartilhando a tela"), nullptr);
  // In my own room: no seat of mine, and the button goes back to it.
  m.lobby->entrarNaChamada(canal("c1", "Papo", "voz", "", "s1"));
  // Joining a call moves the Lobby off the home screen. Going back first means that "chamada" at
  // the end can only come from the button.
  m.lobby->definirTela("inicio");
  bloco.atualizar();
  EXPECT_EQ(mesa->assentos(), esperado + QStringList({"+1"}));
  EXPECT_EQ(mesa->botao()->opcoes().texto, "Voltar para a sala");
  teste::clicar(mesa->botao());
  EXPECT_EQ(m.lobby->tela(), "chamada");
  // Nobody anywhere: one room to light.
  m.presenca.salas = {};
  m.presenca.mudar();
  ASSERT_EQ(bloco.mesas(), QStringList{"s1"});
  EXPECT_EQ(bloco.titulo()->texto(), "SALAS ACESAS — 0");
  // An unlit table shows four chairs, mine and three blank ones. The title still counts 0, since
  // this room is only offered for lighting.
  EXPECT_EQ(bloco.mesa("s1")->assentos(), (QStringList{"Você", " ", " ", " "}));
  EXPECT_FALSE(bloco.dica()->isVisible());
  // No community at all: the hint.
  LobbyEmTeste::comunidades(*m.lobby, {});
  LobbyEmTeste::salasAtivas(*m.lobby, {});
  bloco.atualizar();
  EXPECT_TRUE(bloco.mesas().isEmpty());
  EXPECT_TRUE(bloco.dica()->isVisible());
}

TEST_F(Pessoas, DialogoDeGruposDuplicadosAbreOEscolhido) {
  overlay->show();
  camadas::registrarOverlay(new OverlayRaiz(overlay.get()));
  // The Lobby holds the group under the text id "5", while the dialog's row carries the number 5.
  // Opening it works only if the number is converted on the way.
  LobbyEmTeste::grupos(*m.lobby, {Grupo{"5", "cg5", std::nullopt, {"eu", "p1"}}});
  const QList<QJsonObject> grupos{linha({{"grupo_id", 5}}), linha({{"grupo_id", 6}, {"nome", "<i>Turma</i>"}})};
  // Closing has to come first: it must leave the Lobby on the home screen, and after opening a
  // group the screen would already be the chat. The nameless first row is labelled by its
  // position, hence "Grupo 1". Each turn expects exactly one dialog, so both buttons must also
  // dismiss theirs.
  for (const QString& botao : {QStringLiteral("Fechar"), QStringLiteral("Abrir grupo Grupo 1")}) {
    social::mostrarGruposDuplicados(m.lobby.get(), grupos, QStringLiteral("Bia e você"));
    QCoreApplication::processEvents();
    ASSERT_EQ(modal::abertos().size(), 1);
    QWidget* d = modal::abertos().first();
    EXPECT_NE(teste::achar(d, "Abrir grupo <i>Turma</i>"), nullptr) << "a name is shown as it is";
    teste::clicar(teste::achar(d, botao));
    QCoreApplication::processEvents();
    EXPECT_EQ(m.lobby->tela(), botao == QLatin1String("Fechar") ? "inicio" : "chat") << botao.toStdString();
  }
  EXPECT_EQ(m.lobby->conversaAberta(), QStringLiteral("cg5")) << "the numeric id 5 reached the Lobby as \"5\"";
  camadas::registrarOverlay(nullptr);
}

TEST_F(Pessoas, FotosDaColunaDeMembros) {
  // The images are compared with saved ones, so the default palette is set and applied before any
  // widget is built; colours left by another test would change the result.
  T::paleta().definir(paletaPadrao());
  tokens::aplicarNaAplicacao();
  m.comunidadeDemo("admin");
  QList<QJsonObject> ms{membro("eu", "admin", 50), membro("dono1", "dono", 900), membro("mod", "moderador", 10000), membro("m1", "membro", 120),
                        membro("m2", "membro", 0)};
  // Three members are online, m1 is away through the line below, and m2 has no presence, so the
  // picture includes an offline row too.
  for (const char* id : {"eu", "dono1", "mod"}) m.presencaLobby.pessoas.insert(id, entrada("online"));
  m.presencaLobby.pessoas.insert("m1", entrada("ausente"));
  LobbyEmTeste::membros(*m.lobby, ms);
  // The window gets its members column from this factory, so it is set before the first m.abrir.
  m.servicos.conteudos.colunaMembros = [this](Lobby* l) -> QWidget* { return new shell::ColunaMembros(l, &m.servicos); };
  for (int largura : {600, 900, 1400}) {
    shell::AppOndrel* app = m.abrir(largura, 640);
    ASSERT_NE(app->colunaMembros(), nullptr);
    // Each width has its own saved image, from membros-600 to membros-1400, so a change in the
    // column's look means renewing all three.
    EXPECT_TRUE(igualAGuardada(app->grab().toImage(), QStringLiteral("membros-%1").arg(largura)));
  }
}

}  // namespace
