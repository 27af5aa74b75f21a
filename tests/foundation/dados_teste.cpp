/*
 * Checks the data layer's text helpers, its status and level tables, and the profile cache. The
 * first two groups are pure functions compared with fixed values, apart from the elapsed-time
 * text, which needs a fixed clock. The cache tests run against a recorded transport with scripted
 * answers: ids go in, those not yet cached are requested in batches, the rows land in a cache
 * shared by the process, and one signal tells that profiles changed. That cache outlives a test,
 * so the fixture empties it before each one.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QUrlQuery>

#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "tests/foundation/sb_gravado.h"

using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

namespace {

// A null text leaves its key out, while an empty or blank one is stored. The tests use this to
// tell a missing name from a name made of spaces.
QJsonObject perfil(const QString& id, const QString& apelido = {}, const QString& nome = {}) {
  QJsonObject p{{QStringLiteral("id"), id}};
  if (!apelido.isNull()) p.insert(QStringLiteral("apelido"), apelido);
  if (!nome.isNull()) p.insert(QStringLiteral("nome_exibido"), nome);
  return p;
}

// A slug is lower case without accents, other characters become single hyphens, and none stays at
// either end.
TEST(TextosDeDados, SlugAcentoNomesEIniciais) {
  EXPECT_EQ(dados::slugify(QStringLiteral("  Olá, Mundo!! ")), QStringLiteral("ola-mundo"));
  EXPECT_EQ(dados::slugify(QStringLiteral("---")), QString());
  EXPECT_EQ(dados::slugify(QString(50, QLatin1Char('a'))), QString(40, QLatin1Char('a')));
  // Cut at 4 the text would be "abc-"; the hyphen left at the end goes too.
  EXPECT_EQ(dados::slugify(QStringLiteral("abc def"), 4), QStringLiteral("abc"));
  EXPECT_EQ(dados::semAcento(QStringLiteral("Ação")), QStringLiteral("Acao"));
  // A combining mark goes; the map has no upper-case y with diaeresis.
  EXPECT_EQ(dados::semAcento(QStringLiteral("e\u0301xito ÿ Ÿ")), QStringLiteral("exito y Ÿ"));
  EXPECT_EQ(dados::semAcento(QStringLiteral("😀á")), QStringLiteral("😀a"));

  // A display name of spaces counts as none, so the nickname is used.
  EXPECT_EQ(dados::nomeDe(perfil(QStringLiteral("1"), QStringLiteral("ana"), QStringLiteral("   "))), QStringLiteral("ana"));
  EXPECT_EQ(dados::nomeDe(QJsonObject{}), QStringLiteral("Alguém"));
  EXPECT_EQ(dados::nomeDe(std::nullopt), QStringLiteral("Alguém"));
  EXPECT_EQ(dados::nomeDe(perfil(QStringLiteral("1"), QStringLiteral("ana"), QStringLiteral(" Ana Lu "))), QStringLiteral("Ana Lu"));
  EXPECT_EQ(dados::inicialDe(perfil(QStringLiteral("1"), {}, QStringLiteral("érica"))), QStringLiteral("É"));
  // The "A" comes from "Alguém", the name given when there is none. A nickname made of spaces has
  // no first letter and gives "?" instead.
  EXPECT_EQ(dados::inicialDe(QJsonObject{}), QStringLiteral("A"));
  EXPECT_EQ(dados::inicialDe(perfil(QStringLiteral("1"), QStringLiteral("  "))), QStringLiteral("?"));
  // The emoji takes two UTF-16 units, so taking just the first unit would break it.
  EXPECT_EQ(dados::inicialDe(perfil(QStringLiteral("1"), {}, QStringLiteral("😀 x"))), QStringLiteral("😀"));

  // The value is random, so only its form can be checked: four characters that slugify() leaves as
  // they are.
  const QString a = dados::_aleatorio4();
  EXPECT_EQ(a.size(), 4);
  EXPECT_EQ(dados::slugify(a), a);
}

TEST(TextosDeDados, TempoDesdeComRelogioFixo) {
  teste::RelogioFixo relogio;
  Relogio::definir(&relogio);
  auto antes = [&](qint64 s) { return Relogio::iso(relogio.agora.addSecs(-s)); };
  // Units are rounded down: 23 h 59 min is still 23 h. Days are counted up to 29, and from 30 on
  // the text gives no number.
  EXPECT_EQ(dados::tempoDesde(antes(90)), QStringLiteral("agora mesmo"));
  EXPECT_EQ(dados::tempoDesde(antes(59 * 60)), QStringLiteral("há 59 min"));
  EXPECT_EQ(dados::tempoDesde(antes(23 * 3600 + 59 * 60)), QStringLiteral("há 23 h"));
  EXPECT_EQ(dados::tempoDesde(antes(29 * 86400)), QStringLiteral("há 29 d"));
  EXPECT_EQ(dados::tempoDesde(antes(30 * 86400)), QStringLiteral("há bastante tempo"));
  // A time one hour ahead, as from a clock that runs differently, reads as now and not as a
  // negative age.
  EXPECT_EQ(dados::tempoDesde(antes(-3600)), QStringLiteral("agora mesmo"));
  EXPECT_EQ(dados::tempoDesde(QStringLiteral("2026-12-18T10:00:00Z")).has_value(), true);
  EXPECT_EQ(dados::tempoDesde(QStringLiteral("ontem")), std::nullopt);
  EXPECT_EQ(dados::tempoDesde(std::nullopt), std::nullopt);
  // `relogio` is a local object, so the global pointer must be reset before it goes out of scope.
  Relogio::definir(nullptr);
}

TEST(StatusENiveis, Tabelas) {
  const QJsonObject ocupado{{QStringLiteral("status"), QStringLiteral("ocupado")}};
  const QJsonObject invisivel{{QStringLiteral("status"), QStringLiteral("invisivel")}};
  // The second argument wins when false: the person is offline whatever status they chose. When
  // true the chosen status holds, except that invisible shows as offline and a null status as
  // online.
  EXPECT_EQ(dados::statusEfetivo(ocupado, true), QStringLiteral("ocupado"));
  EXPECT_EQ(dados::statusEfetivo(invisivel, true), QStringLiteral("offline"));
  EXPECT_EQ(dados::statusEfetivo(QJsonObject{{QStringLiteral("status"), QJsonValue::Null}}, true), QStringLiteral("online"));
  EXPECT_EQ(dados::statusEfetivo(ocupado, false), QStringLiteral("offline"));
  EXPECT_EQ(dados::rotuloStatus(QStringLiteral("ocupado")), QStringLiteral("Não perturbe"));
  EXPECT_EQ(dados::rotuloStatus(QStringLiteral("offline")), QStringLiteral("Offline"));
  EXPECT_EQ(dados::rotuloStatus(QStringLiteral("??")), QStringLiteral("Offline"));
  EXPECT_EQ(dados::tabelaStatus().value(QStringLiteral("invisivel")).cor, 0xFF5C6159u);

  // Level n starts at 100 × (n − 1)² points: 100, 400 and 900 open levels 2, 3 and 4. Missing or
  // negative points stay at level 1.
  const QList<QPair<std::optional<double>, int>> niveis{{99, 1}, {100, 2}, {399, 2}, {400, 3}, {std::nullopt, 1}, {-5, 1}, {900, 4}};
  for (const auto& [xp, nivel] : niveis) EXPECT_EQ(dados::nivelPorXp(xp), nivel) << xp.value_or(-1);
  EXPECT_EQ(dados::xpDoNivel(0), 0);
  // Level 2 runs from 100 to 400. At 250 points, 150 are missing to the next level and 150 of the
  // 300 are done, hence 50 percent.
  EXPECT_EQ(dados::progressoNivel(250), (Progresso{2, 250, 150, 50}));
  EXPECT_EQ(dados::progressoNivel(0), (Progresso{1, 0, 100, 0}));
  EXPECT_EQ(dados::progressoNivel(std::nullopt), (Progresso{1, 0, 100, 0}));

  QJsonArray membros;
  // Members 0, 5, 10, 15 and 20 get no points and are left out, which leaves 20 of the 25. The
  // best is member 24 with 240.
  for (int i = 0; i < 25; ++i) {
    QJsonObject m{{QStringLiteral("id"), QString::number(i)}};
    if (i % 5) m.insert(QStringLiteral("xp"), i * 10);
    membros.append(m);
  }
  const QJsonArray top = dados::ranking(membros);
  ASSERT_EQ(top.size(), 20);
  EXPECT_EQ(top.first().toObject().value(QStringLiteral("xp")).toInt(), 240);
  for (const QJsonValue& v : top) EXPECT_TRUE(v.toObject().contains(QStringLiteral("xp")));
  // The ranking is a new list; the caller's own keeps all its members.
  EXPECT_EQ(membros.size(), 25);
}

struct CachePerfis : ::testing::Test {
  teste::SbGravado fx;
  void SetUp() override { dados::cachePerfis().clear(); }
  // Reads the ids back from a request's filter. The value looks like in.("p0","p1"), 14
  // characters: dropping the 4 of "in.(" and the closing bracket leaves 9, which are split at the
  // commas and freed of quotes. It fits ids that contain no comma or quote themselves.
  static QStringList idsDe(const PedidoHttp& p) {
    QString lista = QUrlQuery(p.url).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    lista = lista.mid(4, lista.size() - 5);  // in.( … )
    QStringList ids;
    for (QString s : lista.split(QLatin1Char(','))) ids << s.remove(QLatin1Char('"'));
    return ids;
  }
};

TEST_F(CachePerfis, NadaAPedirNaoFazPedidoNemAviso) {
  dados::guardarPerfil(perfil(QStringLiteral("c1"), QStringLiteral("c")));
  // Created after the profile is stored, so that it counts only what the calls below emit.
  QSignalSpy aviso(&dados::perfisMudaram(), &AvisoPerfis::mudou);
  teste::esperar(dados::garantirPerfis(QStringList{}));
  teste::esperar(dados::garantirPerfis(QList<std::optional<QString>>{std::nullopt, std::nullopt}));
  // An id already in the cache is not asked again, even when given twice.
  teste::esperar(dados::garantirPerfis(QStringList{QStringLiteral("c1"), QStringLiteral("c1")}));
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());
  EXPECT_EQ(aviso.count(), 0);
}

TEST_F(CachePerfis, DuzentosECinquentaEmTresLotesUmAvisoMesmoComFalha) {
  QStringList ids;
  for (int i = 0; i < 250; ++i) ids << QStringLiteral("p%1").arg(i);
  int lote = 0;
  // The second batch fails and the others answer with exactly the ids they were asked for, so the
  // cache afterwards shows which batches arrived.
  fx.rotas([&lote](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (++lote == 2) return TransporteGravador::json(500, R"({"code":"XX000","message":"falhou"})");
    QJsonArray linhas;
    for (const QString& id : idsDe(p)) linhas.append(perfil(id, id));
    return TransporteGravador::json(200, QJsonDocument(linhas).toJson());
  });
  QSignalSpy aviso(&dados::perfisMudaram(), &AvisoPerfis::mudou);
  // "p0" is given twice, 251 entries in all, yet 250 ids are requested: 100, 100 and 50, in the
  // order given.
  teste::esperar(dados::garantirPerfis(ids + QStringList{QStringLiteral("p0")}));
  ASSERT_EQ(fx.rede->pedidos.size(), 3);
  EXPECT_EQ(idsDe(fx.rede->pedidos.at(0)), ids.mid(0, 100));
  EXPECT_EQ(idsDe(fx.rede->pedidos.at(1)), ids.mid(100, 100));
  EXPECT_EQ(idsDe(fx.rede->pedidos.at(2)), ids.mid(200, 50));
  EXPECT_EQ(aviso.count(), 1);
  EXPECT_TRUE(dados::perfilCache(QStringLiteral("p0")));
  // p150 belongs to the failed batch, ids 100 to 199. The failure neither stops the third batch
  // nor adds a notice.
  EXPECT_FALSE(dados::perfilCache(QStringLiteral("p150")));
  EXPECT_TRUE(dados::perfilCache(QStringLiteral("p249")));
  const PedidoHttp& p = fx.rede->pedidos.at(0);
  EXPECT_EQ(p.url.path(), QStringLiteral("/rest/v1/profiles"));
  EXPECT_EQ(p.cabecalho("Accept-Profile"), "people");
  EXPECT_TRUE(p.url.query(QUrl::FullyEncoded).startsWith(QStringLiteral("select=") + kColunasPerfil + QStringLiteral("&id=in.(%22p0%22,")));
}

TEST_F(CachePerfis, RelerPerfisQueNaoExistemDaFalsoSemAviso) {
  QSignalSpy aviso(&dados::perfisMudaram(), &AvisoPerfis::mudou);
  EXPECT_FALSE(teste::esperar(dados::relerPerfis({QStringLiteral("x"), QStringLiteral("y")})));
  EXPECT_EQ(fx.rede->pedidos.size(), 1);
  EXPECT_EQ(aviso.count(), 0);
  EXPECT_FALSE(teste::esperar(dados::relerPerfis({})));

  dados::guardarPerfil(perfil(QStringLiteral("x"), QStringLiteral("velho")));
  // "x" is cached already, and still it is requested: relerPerfis() replaces what the cache holds,
  // where garantirPerfis() would have skipped it.
  fx.rotas([](const PedidoHttp&) { return TransporteGravador::json(200, R"([{"id":"x","apelido":"novo"}])"); });
  EXPECT_TRUE(teste::esperar(dados::relerPerfis({QStringLiteral("x")})));
  EXPECT_EQ(aviso.count(), 1);
  EXPECT_EQ(dados::perfilCache(QStringLiteral("x"))->value(QStringLiteral("apelido")).toString(), QStringLiteral("novo"));
}

}  // namespace
