// One row change, many subscribers, each its own account: the feed decides for all of them at
// once, yet each sees only what its own query would (its rules, its role, its columns), and a
// subscriber whose rules fail on its claims loses the row alone.
#include <QDateTime>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "site/jwt.h"
#include "tests/site/realtime_mundo.h"
#include "tests/site/soquete_realtime.h"

namespace {

using teste::SiteDeTeste;
using teste::SoqueteRealtime;

// One subscriber: its name is both the end of its topic and its key in the table of expected rows.
// The pointer lets the struct move into a vector while the socket, whose handler holds its
// address, stays put.
struct Assinante {
  QString nome, topico;
  std::unique_ptr<SoqueteRealtime> s;
  // `coluna` of the rows of `tabela` it received, in order.
  QStringList vistos(const QString& tabela, const QString& coluna) const {
    // Works from the raw frames on each call, so the result grows as frames arrive. A row that
    // lacks the column still adds an empty string, which keeps the arrival visible in the
    // comparison.
    QStringList r;
    for (const QJsonObject& q : s->quadros) {
      const QJsonObject d = q.value(QStringLiteral("payload")).toObject().value(QStringLiteral("data")).toObject();
      if (q.value(QStringLiteral("event")).toString() == QStringLiteral("postgres_changes") &&
          d.value(QStringLiteral("table")).toString() == tabela)
        r << d.value(QStringLiteral("record")).toObject().value(coluna).toString();
    }
    return r;
  }
};

// Signs arbitrary claims with the site's own secret, so the signature is valid even when the
// claims are ones that sign-in would not hand out. The expiry is set here, an hour ahead,
// replacing one given by the caller. Returns an empty string if the secret cannot be read.
QString token(const QJsonObject& claims) {
  QFile f(SiteDeTeste::i().diretorio() + QStringLiteral("/jwt-secret"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QJsonObject c = claims;
  c.insert(QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + 3600));
  return QString::fromLatin1(jwt::assinar(c, f.readAll().trimmed()));
}

// Joins six subscribers with the same configuration, inserts two messages and one channel, then
// compares what each received with a table. The subscribers differ in nothing but their token, so
// a difference in rows comes from the rules.
TEST(VisibilidadeMudancas, CadaAssinanteDeUmaMudancaVeOQueSuasRegrasDeixam) {
  auto& site = SiteDeTeste::i();
  const auto m = teste::MundoRealtime::criar(site);
  const QString servico = QString::fromLatin1(site.serviceKey());
  // Properly signed, with the authenticated role, but its subject cannot be cast to a uuid. It
  // must receive nothing without costing the others their rows.
  const QString semUuid = token({{QStringLiteral("sub"), QStringLiteral("nao-e-um-uuid")}, {QStringLiteral("role"), QStringLiteral("authenticated")}});
  ASSERT_FALSE(semUuid.isEmpty());
  const QList<QPair<QString, QString>> quem{{QStringLiteral("ana"), m.ana.accessToken},   {QStringLiteral("bia"), m.bia.accessToken},
                                             {QStringLiteral("caio"), m.caio.accessToken},
                                             {QStringLiteral("anon"), QString::fromLatin1(site.anonKey())},
                                             {QStringLiteral("servico"), servico},         {QStringLiteral("sem-uuid"), semUuid}};
  const QJsonObject config{
      {QStringLiteral("postgres_changes"),
       QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("INSERT")}, {QStringLiteral("schema"), QStringLiteral("public")},
                              {QStringLiteral("table"), QStringLiteral("mensagens")}},
                  QJsonObject{{QStringLiteral("event"), QStringLiteral("INSERT")}, {QStringLiteral("schema"), QStringLiteral("public")},
                              {QStringLiteral("table"), QStringLiteral("canais")}}}}};
  std::vector<Assinante> as;
  for (const auto& [nome, tk] : quem) {
    Assinante a{nome, QStringLiteral("avisos:") + nome, std::make_unique<SoqueteRealtime>(site)};
    // Each join is confirmed before the next one and before the inserts; a subscriber still
    // joining could miss a change and look as if its rules had hidden it.
    const QJsonObject r = a.s->esperar(a.s->enviar(a.topico, QStringLiteral("phx_join"),
                                                   {{QStringLiteral("config"), config}, {QStringLiteral("access_token"), tk}}));
    ASSERT_EQ(r.value(QStringLiteral("status")).toString(), QStringLiteral("ok")) << nome.toStdString();
    as.push_back(std::move(a));
  }
  // Messages take the readers-of-the-channel path, channels the per-subscriber one.
  for (const auto& [canal, conteudo] : {std::pair{m.texto1, "em K1"}, std::pair{m.texto2, "em K2"}})
    site.sqlServico(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1::uuid, $2::uuid, $3)"),
                    {canal, m.ana.id, QString::fromUtf8(conteudo)});
  // Inserted after both messages, so its arrival also marks the end of the earlier changes.
  site.sqlServico(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome) values ($1::uuid, 'texto', 'novo')"), {m.k1});

  const QString k1 = QStringLiteral("em K1"), k2 = QStringLiteral("em K2"), novo = QStringLiteral("novo");
  struct Esperado {
    QStringList mensagens, canais;
  };
  // "anon" and "sem-uuid" are left out on purpose: value() gives them empty lists, so they are
  // expected to see nothing. Caio reads the second message but not the new channel, which shows
  // the two tables being decided separately.
  const QHash<QString, Esperado> esperado{{QStringLiteral("ana"), {{k1, k2}, {novo}}},
                                          {QStringLiteral("bia"), {{k1}, {novo}}},
                                          {QStringLiteral("caio"), {{k2}, {}}},
                                          {QStringLiteral("servico"), {{k1, k2}, {novo}}}};
  // The changes go out in order: once the last expected arrival is in, whatever another
  // subscriber was to get is in too.
  EXPECT_TRUE(teste::ate([&] {
    // Compares sizes with "less than", so a subscriber that expects nothing never holds up the
    // wait, and a surplus row is left for the exact comparison below.
    for (const Assinante& a : as)
      if (a.vistos(QStringLiteral("mensagens"), QStringLiteral("conteudo")).size() < esperado.value(a.nome).mensagens.size() ||
          a.vistos(QStringLiteral("canais"), QStringLiteral("nome")).size() < esperado.value(a.nome).canais.size())
        return false;
    return true;
  }, 8000));
  // Leaves time for a row that should not come. The wait above does not look for those, so without
  // this pause a late frame to "anon" could go unnoticed.
  QTest::qWait(200);
  for (const Assinante& a : as) {
    // Whole lists are compared, so a missing, repeated, surplus or out-of-order row fails.
    EXPECT_EQ(a.vistos(QStringLiteral("mensagens"), QStringLiteral("conteudo")), esperado.value(a.nome).mensagens) << a.nome.toStdString();
    EXPECT_EQ(a.vistos(QStringLiteral("canais"), QStringLiteral("nome")), esperado.value(a.nome).canais) << a.nome.toStdString();
  }
}

// Tells the two paths apart by the prefix of the function name the database returns; the rest of
// the name is left free.
TEST(VisibilidadeMudancas, ARegraDasMensagensEDecididaPelosLeitoresDoCanal) {
  // The readers' path is taken only for the rule it was written for; any other form of the
  // messages' rule falls back to one check per subscriber.
  const QJsonArray r = SiteDeTeste::i().sqlAdmin(
      QStringLiteral("select realtime.preparar_visibilidade('public.mensagens', 'authenticated') as f,"
                     " realtime.preparar_visibilidade('public.reacoes', 'authenticated') as g"));
  ASSERT_EQ(r.size(), 1);
  EXPECT_TRUE(r[0].toObject().value(QStringLiteral("f")).toString().startsWith(QStringLiteral("pg_temp.leitores_")));
  EXPECT_TRUE(r[0].toObject().value(QStringLiteral("g")).toString().startsWith(QStringLiteral("pg_temp.visiveis_")));
}

// Asks about the whole list in one call, then about each entry alone, and has the database compare
// the two results for three channels.
TEST(VisibilidadeMudancas, LeitoresDeMuitosAssinantesSaoOsMesmosQueUmAUm) {
  // Past a few subscribers the readers are matched another way; each channel kind, a repeated
  // subscriber, a null one and strangers must come out as one at a time.
  auto& site = SiteDeTeste::i();
  const auto m = teste::MundoRealtime::criar(site);
  // The channel and its conversation are created in one statement. PostgreSQL runs the inserting
  // `v` to completion although the final select never reads it.
  const QJsonArray dm = site.sqlAdmin(
      QStringLiteral("with c as (insert into public.canais (tipo) values ('dm') returning id),"
                     " v as (insert into public.conversas (canal_id, a, b) select id, $1::uuid, $2::uuid from c)"
                     " select id::text as id from c"),
      {m.bia.id, m.caio.id});
  ASSERT_EQ(dm.size(), 1);
  const QString conversa = dm[0].toObject().value(QStringLiteral("id")).toString();
  // The list is Ana, Bia, Caio, null and Ana again, then 40 random ids: 45 entries, enough to
  // leave the small-list path. Ordinality keeps the one-by-one answers in list order, and coalesce
  // turns a null answer into false so that the arrays can be equal.
  const QJsonArray r = site.sqlAdmin(
      QStringLiteral("with p as (select array[$1::uuid, $2::uuid, $3::uuid, null, $1::uuid]"
                     "   || array(select gen_random_uuid() from generate_series(1, 40)) as p)"
                     " select c::text as canal, cardinality(realtime.leem_canal(c, p)) as n,"
                     "  (realtime.leem_canal(c, p))[1:5]::text as primeiros,"
                     "  realtime.leem_canal(c, p) = array(select coalesce((realtime.leem_canal(c, array[x]))[1], false)"
                     "    from unnest(p) with ordinality u(x, i) order by i) as um_a_um"
                     " from p, unnest(array[$4::uuid, $5::uuid, $6::uuid]) c"),
      {m.ana.id, m.bia.id, m.caio.id, m.texto1, m.texto2, conversa});
  // Flags follow the list order. For the first channel {t,t,f,f,t} reads: Ana yes, Bia yes, Caio
  // no, null no, the repeated Ana yes. In the conversation between Bia and Caio both entries for
  // Ana are false.
  const QHash<QString, QString> esperado{{m.texto1, QStringLiteral("{t,t,f,f,t}")},
                                         {m.texto2, QStringLiteral("{t,f,t,f,t}")},
                                         {conversa, QStringLiteral("{f,t,t,f,f}")}};
  ASSERT_EQ(r.size(), 3);
  for (const QJsonValue& v : r) {
    const QJsonObject o = v.toObject();
    const QString canal = o.value(QStringLiteral("canal")).toString();
    // One flag per entry, 5 + 40, shows that neither the null nor the repeated id was dropped;
    // otherwise the flags would no longer line up with the subscribers.
    EXPECT_EQ(o.value(QStringLiteral("n")).toString(), QStringLiteral("45")) << canal.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("primeiros")).toString(), esperado.value(canal)) << canal.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("um_a_um")).toString(), QStringLiteral("t")) << canal.toStdString();
  }
}

}  // namespace
