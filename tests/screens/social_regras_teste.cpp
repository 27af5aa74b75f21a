// The chat screens' rules, as tables: day and time labels (TZ=America/Sao_Paulo), the text's
// pieces, continuation, actions by role, cuts, picture boxes, the viewer's caption and save
// name, mention completion and the chat header's buttons.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

#include "app/foundation/dados.h"
#include "app/screens/social/reacoes.h"
#include "app/screens/social/regras_chat.h"
#include "app/screens/social/servicos_chat.h"
#include "app/screens/social/tela_chat.h"
#include "tests/support/relogio_falso.h"
#include "tests/ui/suporte.h"

// Holds the chat screens' pure rules to literal tables: a test builds a small JSON message or
// header input, calls one function of chat or social and compares the result with values written
// out by hand. No server takes part, and only the emoji picker test at the end builds widgets. Two
// things outside the functions matter: the time zone together with a fake clock for the time
// labels, and the profile cache that mention lookup reads, which the Formatador fixture fills
// before its tests. This printer makes failed comparisons readable, and it stays in the global
// namespace because gtest finds PrintTo through QString's own namespace.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using chat::Pedaco;
using Tipo = chat::Pedaco::Tipo;

// Builds a message from only the fields a case needs. A field left out is truly absent from the
// object, which the rules may treat differently from an empty one; a repeated key keeps its last
// value.
QJsonObject msg(std::initializer_list<QPair<QString, QJsonValue>> campos) {
  QJsonObject o;
  for (const auto& [k, v] : campos) o.insert(k, v);
  return o;
}

// Encodes a real 4×4 PNG in memory, so that code which recognises a format by its bytes gets a
// genuine signature and not just a file name.
QByteArray png() {
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

TEST(RegrasChat, RotuloDoDiaEmHorarioDeSaoPaulo) {
  // The expected labels below are three hours behind UTC. Under another zone nearly every row
  // would fail with a misleading message, so the test stops here instead.
  ASSERT_EQ(qgetenv("TZ"), QByteArray("America/Sao_Paulo"));
  // 09:00 local on 6 January.
  RelogioFalso relogio(QDateTime(QDate(2026, 1, 6), QTime(12, 0), Qt::UTC));
  struct Caso {
    const char* iso;
    const char* dia;
    const char* hora;
  };
  // Days are compared by local calendar date, not by elapsed hours. 2026-01-05T03:00Z lies 33
  // hours before the clock and is still "Ontem", because it is exactly midnight on the 5th here;
  // one hour earlier is 23:00 on the 4th and gets the full date. Text that is no time gives empty
  // labels.
  const Caso casos[] = {
      {"2026-01-06T11:59:00.123456+00:00", "Hoje", "08:59"},
      {"2026-01-06T03:00:00Z", "Hoje", "00:00"},
      {"2026-01-06T02:59:59Z", "Ontem", "23:59"},  // a UTC day that is still yesterday here
      {"2026-01-05T03:00:00Z", "Ontem", "00:00"},
      {"2026-01-05T02:00:00Z", "04 de janeiro de 2026", "23:00"},
      {"2025-12-05T15:00:00Z", "05 de dezembro de 2025", "12:00"},
      {"2026-01-06T12:00:00", "Hoje", "09:00"},  // no zone: UTC
      {"amanhã", "", ""},
      {"", "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.iso);
    EXPECT_EQ(chat::diaDe(QString::fromUtf8(c.iso)), QString::fromUtf8(c.dia));
    EXPECT_EQ(chat::horaDe(QString::fromUtf8(c.iso)), QString::fromUtf8(c.hora));
  }
  EXPECT_EQ(chat::diaDe(std::nullopt), QString());
  // The list's fast labels agree with diaDe, across the table and two years of times.
  chat::RotulosDeDia rapidos;
  // One RotulosDeDia object serves the whole table and the loop below, so anything it remembers
  // from one time is put to the test by the next, in no sorted order.
  for (const Caso& c : casos) EXPECT_EQ(rapidos.rotulo(QString::fromUtf8(c.iso)), QString::fromUtf8(c.dia)) << c.iso;
  QDateTime t(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
  for (int i = 0; i < 3000; ++i) {
    // The step varies from 20011 to 41653 seconds, about 5.6 to 11.6 hours. That lands at least
    // twice in a day, at shifting times, and runs from a year before the clock's date to well
    // after it.
    t = t.addSecs(20011 + (i % 7) * 3607);
    // The same instant in three spellings: the app's own format, local time with an explicit
    // -03:00, and UTC digits with no zone, which must be read as UTC.
    for (const QString& iso : {Relogio::iso(t), t.toOffsetFromUtc(-3 * 3600).toString(Qt::ISODate), t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))})
      ASSERT_EQ(rapidos.rotulo(iso), chat::diaDe(iso)) << iso.toStdString();
  }
}

// Seeds the profile cache that mention lookup reads. The mixed case of "Eu_Mesmo" and the full
// stop in "bia." are deliberate: the table depends on both.
struct Formatador : ::testing::Test {
  void SetUp() override {
    dados::guardarPerfil(msg({{QStringLiteral("id"), QStringLiteral("u-ana")}, {QStringLiteral("apelido"), QStringLiteral("ana")}}));
    dados::guardarPerfil(msg({{QStringLiteral("id"), QStringLiteral("u-eu")}, {QStringLiteral("apelido"), QStringLiteral("Eu_Mesmo")}}));
    dados::guardarPerfil(msg({{QStringLiteral("id"), QStringLiteral("u-pt")}, {QStringLiteral("apelido"), QStringLiteral("bia.")}}));
  }
};

// These three builders fill a Pedaco in field order: kind, shown text, url, profile id, and
// whether the mention is the viewer's own.
Pedaco t(const char* s) { return {Tipo::texto, QString::fromUtf8(s), {}, {}, false}; }
// The nickname is given as the profile stores it, without the at sign, so typing "@ANA" must still
// yield "ana".
Pedaco m(const char* apelido, const char* id, bool minha = false) { return {Tipo::mencao, QString::fromUtf8(apelido), {}, QString::fromLatin1(id), minha}; }
Pedaco l(const char* s, bool abre = true) {
  return {Tipo::link, QString::fromUtf8(s), abre ? QUrl(QString::fromUtf8(s), QUrl::StrictMode) : QUrl(), {}, false};
}

TEST_F(Formatador, LinksEMencoesNumaPassada) {
  struct Caso {
    const char* texto;
    QList<Pedaco> pedacos;
  };
  const QList<Caso> casos = {
      {"@ana oi", {m("ana", "u-ana"), t(" oi")}},
      {"x@ana", {t("x@ana")}},                 // an e-mail-like at sign
      {"_@ana", {t("_@ana")}},
      {"oi @ana.", {t("oi @ana.")}},           // looked up with the full stop: nobody
      {"oi @bia.", {t("oi "), m("bia.", "u-pt")}},  // unless a nickname ends with one
      {"@a e @desconhecido", {t("@a e @desconhecido")}},
      {"(@ANA)", {t("("), m("ana", "u-ana"), t(")")}},
      {"veja https://a.b/c). e", {t("veja "), l("https://a.b/c)."), t(" e")}},
      {"<https://a.b/c<d", {t("<"), l("https://a.b/c"), t("<d")}},
      {"https://a.b @ana", {l("https://a.b"), t(" "), m("ana", "u-ana")}},
      {"@eu_mesmo!", {m("Eu_Mesmo", "u-eu", true), t("!")}},
      {"javascript:alert(1) file:///etc/passwd", {t("javascript:alert(1) file:///etc/passwd")}},
      {"<b>negrito</b> &amp;", {t("<b>negrito</b> &amp;")}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    // The second argument is the viewer's id. It turns the mention in "@eu_mesmo!" into one of the
    // viewer's own, after a match that ignores case.
    EXPECT_EQ(chat::formatarConteudo(QString::fromUtf8(c.texto), QStringLiteral("u-eu")), c.pedacos);
  }
}

TEST_F(Formatador, LinkComControlesInvisiveisNaoEngana) {
  // U+202E (right-to-left override) and a zero-width space inside the link.
  const QString texto = QStringLiteral("https://exemplo.com/\u202Egpj.exe\u200B/x");
  // The invisible characters must go before the link is cut out; otherwise the text shown and the
  // address opened could differ. Both are compared below with the same cleaned string.
  const QList<Pedaco> p = chat::formatarConteudo(texto, {});
  ASSERT_EQ(p.size(), 1);
  EXPECT_EQ(p[0].tipo, Tipo::link);
  EXPECT_EQ(p[0].texto, QStringLiteral("https://exemplo.com/gpj.exe/x"));
  EXPECT_EQ(p[0].url.toString(), QStringLiteral("https://exemplo.com/gpj.exe/x"));
  // A link that does not parse strictly is drawn but opens nothing.
  EXPECT_FALSE(chat::urlSegura(QStringLiteral("https://a b")).has_value());
  // Parsing alone is not enough: this one has a scheme but no host, and the next has a host but a
  // scheme that is not accepted.
  EXPECT_FALSE(chat::urlSegura(QStringLiteral("https://")).has_value());
  EXPECT_FALSE(chat::urlSegura(QStringLiteral("ftp://a.b/c")).has_value());
}

TEST_F(Formatador, ApelidoNovoNoCacheEntraNoMapa) {
  // This first call matters. It gives the formatter a chance to build its nickname map before
  // "caio" exists, so a map built once and kept would fail the second lookup.
  EXPECT_EQ(chat::formatarConteudo(QStringLiteral("@caio"), {}), QList<Pedaco>{t("@caio")});
  dados::guardarPerfil(msg({{QStringLiteral("id"), QStringLiteral("u-caio")}, {QStringLiteral("apelido"), QStringLiteral("caio")}}));
  EXPECT_EQ(chat::formatarConteudo(QStringLiteral("@caio"), {}), QList<Pedaco>{m("caio", "u-caio")});
}

TEST(RegrasChat, Continuacao) {
  // Leaves responde_a out altogether unless a reply target is given, since its presence is what
  // marks a message as a reply.
  auto em = [](const char* autor, const char* quando, std::optional<const char*> resposta = std::nullopt) {
    QJsonObject o = msg({{QStringLiteral("autor"), QString::fromLatin1(autor)}, {QStringLiteral("criado_em"), QString::fromLatin1(quando)}});
    if (resposta) o.insert(QStringLiteral("responde_a"), QString::fromLatin1(*resposta));
    return o;
  };
  const QJsonObject a0 = em("a", "2026-01-05T12:00:00.000001+00:00");
  struct Caso {
    const char* nome;
    QJsonObject m;
    std::optional<QJsonObject> anterior;
    bool continua;
  };
  // The limit is exclusive: from 12:00:00.000001 to 12:05:00.000001 is exactly 300 seconds and
  // starts a new group, while 299 continues. A message dated before its predecessor still
  // continues, so disagreeing clocks do not split a group. An unreadable time on either side
  // breaks it.
  const Caso casos[] = {
      {"299 s", em("a", "2026-01-05T12:04:59.000001+00:00"), a0, true},
      {"300 s", em("a", "2026-01-05T12:05:00.000001+00:00"), a0, false},
      {"negative gap", em("a", "2026-01-05T11:00:00Z"), a0, true},
      {"other author", em("b", "2026-01-05T12:00:01Z"), a0, false},
      {"a reply", em("a", "2026-01-05T12:00:01Z", "x"), a0, false},
      {"after a separator", em("a", "2026-01-05T12:00:01Z"), std::nullopt, false},
      {"own time unreadable", em("a", "?"), a0, false},
      {"predecessor's unreadable", em("a", "2026-01-05T12:00:01Z"), em("a", "?"), false},
  };
  for (const Caso& c : casos) EXPECT_EQ(chat::continua(c.m, c.anterior), c.continua) << c.nome;
}

TEST(RegrasChat, AcoesPorPapel) {
  const QJsonObject minha = msg({{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("autor"), QStringLiteral("eu")}});
  const QJsonObject outra = msg({{QStringLiteral("id"), QStringLiteral("2")}, {QStringLiteral("autor"), QStringLiteral("ele")}});
  using A = chat::AcoesPermitidas;
  struct Caso {
    const char* nome;
    QJsonObject m;
    const char* cargo;
    A esperado;
  };
  // The flags follow three different rules. The first holds for everybody, even without a role;
  // the second needs moderador or dono; the third needs authorship, whatever the role; the fourth
  // needs either authorship or one of those two roles.
  const Caso casos[] = {
      {"author, membro", minha, "membro", {true, false, true, true}},
      {"author, moderador", minha, "moderador", {true, true, true, true}},
      {"other, membro", outra, "membro", {true, false, false, false}},
      {"other, moderador", outra, "moderador", {true, true, false, true}},
      {"other, dono", outra, "dono", {true, true, false, true}},
      {"other, no role (a conversation)", outra, "", {true, false, false, false}},
  };
  for (const Caso& c : casos) EXPECT_EQ(chat::acoesDe(c.m, QStringLiteral("eu"), QString::fromLatin1(c.cargo), std::nullopt), c.esperado) << c.nome;
  QJsonObject pendente = minha;
  pendente.insert(QStringLiteral("pendente"), true);
  // A pending message offers nothing, even to its author who is also dono.
  EXPECT_EQ(chat::acoesDe(pendente, QStringLiteral("eu"), QStringLiteral("dono"), std::nullopt), A{});
  // The last argument is a message id. When it equals this message's own id, the actions disappear
  // as well.
  EXPECT_EQ(chat::acoesDe(minha, QStringLiteral("eu"), QStringLiteral("dono"), QStringLiteral("1")), A{});
}

TEST(RegrasChat, CortesNaoPartemPares) {
  const QString emoji = QString::fromUtf8("😀");  // two UTF-16 units
  // The text has 89 + 2 + 1 = 92 units. A plain cut at 90 would keep half of the emoji, so the cut
  // moves back to 89.
  EXPECT_EQ(chat::cortar(QString(89, u'a') + emoji + QStringLiteral("b"), 90), QString(89, u'a') + QStringLiteral("…"));
  // Here the emoji occupies units 89 and 90 and fits whole; only the "b" is dropped.
  EXPECT_EQ(chat::cortar(QString(88, u'a') + emoji + QStringLiteral("b"), 90), QString(88, u'a') + emoji + QStringLiteral("…"));
  // Text exactly at the limit is left alone: the ellipsis appears only when something was cut, and
  // it comes on top of the limit.
  EXPECT_EQ(chat::cortar(QString(90, u'a'), 90), QString(90, u'a'));
  // Pinned cards: 120 whole, 121 cut, an image alone says "Imagem".
  EXPECT_EQ(chat::textoFixada(msg({{QStringLiteral("conteudo"), QString(120, u'x')}})), QString(120, u'x'));
  EXPECT_EQ(chat::textoFixada(msg({{QStringLiteral("conteudo"), QString(121, u'x')}})), QString(120, u'x') + QStringLiteral("…"));
  // Content made only of blanks counts as no text, so the attachment decides the label.
  EXPECT_EQ(chat::textoFixada(msg({{QStringLiteral("conteudo"), QStringLiteral("  ")}, {QStringLiteral("anexo_miniatura"), QStringLiteral("c/m.jpg")}})),
            QStringLiteral("Imagem"));
}

TEST(RegrasChat, CaixasDeMiniatura) {
  // Passing Undefined leaves the field out, which keeps "missing" apart from a zero or a value of
  // the wrong type.
  auto caixa = [](QJsonValue w, QJsonValue h) {
    QJsonObject o;
    if (!w.isUndefined()) o.insert(QStringLiteral("anexo_largura"), w);
    if (!h.isUndefined()) o.insert(QStringLiteral("anexo_altura"), h);
    return chat::caixaMiniatura(o);
  };
  // 4000×1000 is scaled by 0.08 to fit the width of 320, giving a height of 80. Pictures are only
  // ever shrunk, as the next case shows.
  EXPECT_EQ(caixa(4000, 1000), QSizeF(320, 80));
  EXPECT_EQ(caixa(100, 100), QSizeF(100, 100));
  // The same scaling would leave a strip 3.2 high, so the height is raised to 48.
  EXPECT_EQ(caixa(2000, 20), QSizeF(320, 48));
  EXPECT_EQ(caixa(QJsonValue::Undefined, QJsonValue::Undefined), QSizeF(320, 280));
  EXPECT_EQ(caixa(0, 0), QSizeF(320, 280));
  // Sizes come from stored messages and may be nonsense. A negative number or a text is treated
  // like a missing size.
  EXPECT_EQ(caixa(-5, QStringLiteral("muito")), QSizeF(320, 280));
  // The product overflows to infinity. The box comes out with the default width and the given
  // height, so one bad side does not discard the other.
  EXPECT_EQ(caixa(1e308 * 10, 100), QSizeF(320, 100));
  EXPECT_GT(chat::alturaVisualizador(1000, 1000, {}), 0);
  // A size of zero must not end up as a divisor; the result is a plain usable height.
  EXPECT_EQ(chat::alturaVisualizador(1000, 1000, msg({{QStringLiteral("anexo_largura"), 0}, {QStringLiteral("anexo_altura"), 0}})), 700);
}

TEST(RegrasChat, NomeParaSalvarVemDoConteudo) {
  RelogioFalso relogio(QDateTime(QDate(2026, 1, 6), QTime(12, 0), Qt::UTC));
  const QJsonObject m = msg({{QStringLiteral("criado_em"), QStringLiteral("2026-01-05T14:03:09.5+00:00")},
                             {QStringLiteral("anexo_completo"), QStringLiteral("x.png/../../a.sh")}});
  // Nothing of the stored path reaches the name. The stem comes from criado_em, where 14:03:09.5
  // UTC becomes 11:03:09 local with the fraction dropped, and the extension comes from the bytes.
  EXPECT_EQ(chat::nomeParaSalvar(m, png(), false), QStringLiteral("ondrel-20260105-110309.png"));
  EXPECT_EQ(chat::nomeParaSalvar(m, png(), true), QStringLiteral("ondrel-20260105-110309-miniatura.png"));
  // Bytes that are no known picture get a neutral extension, never the ".sh" found in the path.
  const QString lixo = chat::nomeParaSalvar(m, QByteArrayLiteral("#!/bin/sh\nrm -rf ~"), false);
  EXPECT_EQ(lixo, QStringLiteral("ondrel-20260105-110309.bin"));
  // An unreadable time: now.
  EXPECT_EQ(chat::nomeParaSalvar(msg({{QStringLiteral("criado_em"), QStringLiteral("?")}}), png(), true),
            QStringLiteral("ondrel-20260106-090000-miniatura.png"));
}

TEST(RegrasChat, CaminhosDeAnexoDeOutroCliente) {
  EXPECT_TRUE(chat::caminhoAnexoValido(QStringLiteral("4b1f/9c2e-mini.jpg")));
  // A path is refused for an empty segment, "." or "..", a query, a fragment or a backslash. "a/"
  // falls under the first, because its last segment is empty.
  for (const char* c : {"", "a/../b", "../x", "a//b", "a/./b", "a?x=1", "a#b", "a\\..\\b", "a/"})
    EXPECT_FALSE(chat::caminhoAnexoValido(QString::fromLatin1(c))) << c;
}

TEST(RegrasChat, LegendaDoVisualizador) {
  using E = chat::EstadoOriginal;
  // The expiry is 02:00 UTC on the 20th, which is 23:00 on the 19th here; the caption below must
  // therefore say 19/01.
  const QJsonObject m = msg({{QStringLiteral("anexo_largura"), 1920}, {QStringLiteral("anexo_altura"), 1080},
                             {QStringLiteral("anexo_expira_em"), QStringLiteral("2026-01-20T02:00:00Z")}});
  EXPECT_EQ(chat::legendaVisualizador(m, E::baixando, 0), QStringLiteral("Carregando a imagem original…"));
  EXPECT_EQ(chat::legendaVisualizador(m, E::falhou, 0), QStringLiteral("Não foi possível baixar o original. Esta é a miniatura."));
  EXPECT_EQ(chat::legendaVisualizador(m, E::indisponivel, 0), QStringLiteral("O original expirou (fica guardado por 15 dias). Esta é a miniatura."));
  // 2 × 1048576 bytes is shown as "2,0 MB", with the decimal comma. Only this state puts the size
  // and the dimensions in the caption.
  EXPECT_EQ(chat::legendaVisualizador(m, E::carregado, 2 * 1048576), QStringLiteral("1920×1080 · 2,0 MB · original disponível até 19/01"));
}

TEST(RegrasChat, CandidatosDeMencao) {
  QJsonArray membros;
  for (const char* a : {"zeca", "Bruno", "ana", "carla", "dora", "edu", "fabi", "gil", "hugo", "ivo"})
    membros.append(msg({{QStringLiteral("id"), QStringLiteral("id-") + QString::fromLatin1(a)}, {QStringLiteral("apelido"), QString::fromLatin1(a)}}));
  membros.append(msg({{QStringLiteral("id"), QStringLiteral("id-x")}, {QStringLiteral("apelido"), QStringLiteral("xmar")},
                      {QStringLiteral("nome_exibido"), QStringLiteral("Mário")}}));
  // Repeats the id of "ana". Were it kept, "duplicada" would sort between "dora" and "edu" in the
  // first list below, so its absence there shows that the first entry of an id wins.
  membros.append(msg({{QStringLiteral("id"), QStringLiteral("id-ana")}, {QStringLiteral("apelido"), QStringLiteral("duplicada")}}));
  membros.append(msg({{QStringLiteral("apelido"), QStringLiteral("semid")}}));
  // Returns no value when the list should stay closed, and otherwise the nicknames in order. It
  // reads membros by reference, so members appended later are seen.
  auto apelidos = [&](const QString& antes) -> std::optional<QStringList> {
    const std::optional<chat::Mencoes> r = chat::mencoesPara(antes, membros);
    if (!r) return std::nullopt;
    QStringList l;
    for (const QJsonObject& c : r->candidatos) l << c.value(QStringLiteral("apelido")).toString();
    return l;
  };
  // "@" alone: the first 8 in UTF-16 order (upper case first).
  EXPECT_EQ(apelidos(QStringLiteral("oi @")),
            QStringList({QStringLiteral("Bruno"), QStringLiteral("ana"), QStringLiteral("carla"), QStringLiteral("dora"), QStringLiteral("edu"),
                         QStringLiteral("fabi"), QStringLiteral("gil"), QStringLiteral("hugo")}));
  // The start is the index of the at sign itself, from which a chosen nickname replaces the typed
  // text.
  EXPECT_EQ(chat::mencoesPara(QStringLiteral("oi @"), membros)->inicio, 3);
  EXPECT_FALSE(apelidos(QStringLiteral("a@b")));
  EXPECT_FALSE(apelidos(QStringLiteral("@") + QString(21, u'a')));
  EXPECT_FALSE(apelidos(QStringLiteral("@ana ")));
  EXPECT_FALSE(apelidos(QStringLiteral("@ana\n")));  // "$" before a final line break is not the caret
  // No match closes the list; callers get no value, not an empty list.
  EXPECT_FALSE(apelidos(QStringLiteral("@qq")));
  // The start of a display name ("Mário" for "ma") ranks before the middle of a nickname.
  membros.append(msg({{QStringLiteral("id"), QStringLiteral("id-y")}, {QStringLiteral("apelido"), QStringLiteral("amara")}}));
  // Both nicknames hold "ma" in the middle, and by name alone "amara" would come first. Only the
  // display name "Mário" lifts "xmar" above it.
  EXPECT_EQ(apelidos(QStringLiteral("@ma")), QStringList({QStringLiteral("xmar"), QStringLiteral("amara")}));
  EXPECT_EQ(apelidos(QStringLiteral("@MÁ")), QStringList({QStringLiteral("xmar"), QStringLiteral("amara")}));
}

TEST(RegrasChat, FiltroDoSeletorComMaiusculas) {
  // Lists both spellings of an extension because some file dialogs match patterns with regard to
  // case.
  const QString f = filtroImagens({QStringLiteral("png"), QStringLiteral("jpg")});
  EXPECT_EQ(f, QStringLiteral("Imagens (*.png *.PNG *.jpg *.JPG)"));
}

TEST(CabecalhoChat, BotoesPorTipoEStatus) {
  const QJsonObject ana = msg({{QStringLiteral("id"), QStringLiteral("ana")}, {QStringLiteral("apelido"), QStringLiteral("Ana")}});
  // Flattens a button to "key|tooltip", with "|off" when disabled, so one string comparison covers
  // order, wording and state.
  auto dicas = [](const QList<social::BotaoCabecalho>& bs) {
    QStringList r;
    for (const auto& b : bs) r << b.chave + QLatin1Char('|') + b.dica + (b.habilitado ? QString() : QStringLiteral("|off"));
    return r;
  };
  // The same input is changed step by step below, so a check depends on the fields set before it.
  social::EntradaCabecalho e;
  e.tipo = QStringLiteral("dm");
  e.pessoa = ana;
  e.status = QStringLiteral("offline");
  EXPECT_EQ(dicas(social::acoesCabecalho(e)),
            QStringList({QStringLiteral("voz|Ana está offline|off"), QStringLiteral("video|Ana está offline|off"),
                         QStringLiteral("tela|Ana está offline|off"), QStringLiteral("fixadas|Mensagens fixadas")}));
  e.status = QStringLiteral("ocupado");
  // Busy is only a warning: there is no "|off" here, so the call can still be made.
  EXPECT_EQ(dicas(social::acoesCabecalho(e)).first(), QStringLiteral("voz|Ligar · Ana está em Não perturbe, pode não ouvir o toque"));
  e.status = QStringLiteral("online");
  EXPECT_EQ(dicas(social::acoesCabecalho(e)).mid(1, 2),
            QStringList({QStringLiteral("video|Chamada de vídeo · Ana"), QStringLiteral("tela|Ligar compartilhando a tela · Ana")}));
  // In a call with her: the pill; with somebody else: the buttons stay.
  e.chamadaCom = QStringLiteral("ana");
  // chamadaCom is compared with the person's id. On a match one return button replaces the three
  // call buttons, and the pins remain.
  EXPECT_EQ(dicas(social::acoesCabecalho(e)),
            QStringList({QStringLiteral("voltar|Voltar para a chamada com Ana"), QStringLiteral("fixadas|Mensagens fixadas")}));
  e.chamadaCom = QStringLiteral("bruno");
  EXPECT_EQ(social::acoesCabecalho(e).size(), 4);
  // A conversation whose person is unknown: only the pins.
  e.pessoa.reset();
  EXPECT_EQ(dicas(social::acoesCabecalho(e)), QStringList({QStringLiteral("fixadas|Mensagens fixadas")}));
  // A group: three enabled buttons whatever the statuses, no members toggle.
  social::EntradaCabecalho g;
  g.tipo = QStringLiteral("grupo");
  g.nomeGrupo = QStringLiteral("Ana, Bia e você");
  EXPECT_EQ(dicas(social::acoesCabecalho(g)),
            QStringList({QStringLiteral("voz|Ligar · Ana, Bia e você"), QStringLiteral("video|Chamada de vídeo · Ana, Bia e você"),
                         QStringLiteral("tela|Ligar compartilhando a tela · Ana, Bia e você"), QStringLiteral("fixadas|Mensagens fixadas")}));
  // A channel: pins and the members toggle, shown active while the column shows.
  social::EntradaCabecalho c;
  c.tipo = QStringLiteral("texto");
  c.membrosVisiveis = true;
  const auto bc = social::acoesCabecalho(c);
  ASSERT_EQ(bc.size(), 2);
  EXPECT_EQ(bc[1].chave, QStringLiteral("membros"));
  EXPECT_TRUE(bc[1].ativo);
}

}  // namespace

// Every quick reaction is drawn in colour: the kit's text fallback has monochrome glyphs for
// some emoji (❤️ 😂 😮), which the picker showed beside colour ones.
TEST(SeletorEmoji, TodosEmCores) {
  RaizDeTeste raiz;
  QWidget ancora(&raiz);
  ancora.setGeometry(300, 300, 40, 20);
  ancora.show();
  // The guarded pointer turns null if the picker is deleted, so the check below cannot pass on a
  // dangling address.
  QPointer<QWidget> seletor = chat::abrirSeletorEmoji(&ancora, [](QString) {});
  ASSERT_TRUE(seletor);
  int celulas = 0;
  for (QWidget* c : seletor->findChildren<QWidget*>()) {
    // Cells are recognised by their accessible name, so changing that wording also breaks this
    // search.
    if (!c->accessibleName().startsWith(QLatin1String("Reagir com "))) continue;
    ++celulas;
    const QImage img = c->grab().toImage();
    int coloridos = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor cor = img.pixelColor(x, y);
        // A pixel counts only if it is clearly saturated and not nearly black, which leaves out
        // grey ink and dark edges.
        coloridos += cor.hsvSaturation() > 120 && cor.value() > 80;
      }
    // A text glyph is drawn in the ink alone: not one saturated pixel (the grey controller has few).
    EXPECT_GE(coloridos, 4) << c->accessibleName().toStdString();
  }
  // Without this count the test would pass when the search found no cell at all.
  EXPECT_EQ(celulas, int(chat::emojisRapidos().size()));
}
