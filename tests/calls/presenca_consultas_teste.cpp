// Presence answers over synthetic states: merging sessions, fast media against entries, the
// user's web session, forged and malformed entries.
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "app/calls/presenca_consultas.h"

namespace {

using presenca::Vista;

// Text that doesn't parse, or whose top level is not an object, gives an empty object, so a typo
// in a literal below shows up as an entry without an id, not as a parse error.
QJsonObject j(const char* texto) { return QJsonDocument::fromJson(texto).object(); }

// The id here, the one ending kTopicoEu and the one written in the JSON literals must stay the
// same text: entries on a user topic count only when their id is the topic owner's.
const QString kEu = QStringLiteral("u-eu");
const QString kTopicoEu = QStringLiteral("presenca:user:u-eu");
const QString kCom = QStringLiteral("presenca:com:k1");

// One channel: presence key → its entries.
using Canal = QPair<QString, supabase::EstadoPresenca>;
// Each pair appends to the list kept under its key, so a key given twice holds two entries, in the
// order given.
Canal canal(const QString& topico, std::initializer_list<std::pair<const char*, const char*>> entradas) {
  supabase::EstadoPresenca e;
  for (const auto& [chave, json] : entradas) e[QString::fromLatin1(chave)] << j(json);
  return {topico, e};
}

// The own session is the key "p-eu" of account kEu. meuPayload stays unset here; a test that needs
// media announced locally assigns it afterwards.
Vista vista(QList<Canal> canais) {
  Vista v;
  v.canais = std::move(canais);
  v.meuId = kEu;
  v.meuPeer = QStringLiteral("p-eu");
  return v;
}

// Voice is fixed to true, so the camera is what tells a case whether the fast media or the entry
// was used. `n` is the number compared with the entry's own `n`.
MidiaRapida rapida(const char* id, const char* sala, int n, bool camera) {
  return {QString::fromLatin1(id), QJsonObject{{"voz", true}, {"camera", camera}, {"n", n}}, QString::fromLatin1(sala)};
}

// Each case lists its channels in a chosen order, merges them and checks u1. The same pair of
// sessions appears in both orders because the result must not depend on which one is met last.
TEST(ConsultasPresenca, MesclaAsSessoesDeCadaPessoa) {
  // The base that the cases build on: room s1, camera off, media number 4 and profile version 20.
  // Changing any of these changes what the fast media and the web entries below are measured
  // against.
  const char* app = R"({"id":"u1","nome":"Ana","sala":"s1","status":"ocupado","avatar":"a.png","cliente":"app",
                        "midia":{"voz":true,"camera":false,"n":4},"pv":20})";
  struct Caso {
    const char* nome;
    QList<Canal> canais;
    QHash<QString, MidiaRapida> rapidas;
    // Also receives the fast media as the merge left it, since porPessoa removes from that hash
    // what an entry has caught up with.
    std::function<void(const PresencaPessoa&, const QHash<QString, MidiaRapida>&)> conferir;
  };
  const QList<Caso> casos{
      {"web fora de sala depois do app: a sala fica",
       {canal(kCom, {{"p-app", app}}), canal(QStringLiteral("presenca:user:u1"), {{"p-web", R"({"id":"u1","pv":10})"}})},
       {},
       [](const PresencaPessoa& p, const auto&) {
         EXPECT_EQ(p.sala, QStringLiteral("s1"));
         // The web entry carries no status. Its absence must not count as "online" and replace the
         // app's value.
         EXPECT_EQ(p.status, QStringLiteral("ocupado"));
         EXPECT_EQ(p.avatar, QStringLiteral("a.png"));
         // The greater version stays: 20 from the app against 10 from the web entry listed after
         // it.
         EXPECT_EQ(p.pv, 20);
       }},
      {"web com sala nula antes do app: a sala fica",
       {canal(QStringLiteral("presenca:user:u1"), {{"p-web", R"({"id":"u1","sala":null,"pv":30})"}}), canal(kCom, {{"p-app", app}})},
       {},
       [](const PresencaPessoa& p, const auto&) {
         EXPECT_EQ(p.sala, QStringLiteral("s1"));
         // Here the web entry is listed first and still gives the version, 30 against 20, so it is
         // the maximum that counts and not the position.
         EXPECT_EQ(p.pv, 30);
       }},
      {"web sala nula depois do app", {canal(kCom, {{"p-app", app}, }), canal(QStringLiteral("presenca:user:u1"), {{"p-web", R"({"id":"u1","sala":null})"}})},
       {},
       [](const PresencaPessoa& p, const auto&) { EXPECT_EQ(p.sala, QStringLiteral("s1")); }},
      {"avatar vazio apaga; sem a chave mantém",
       {canal(kCom, {{"p-app", app}}), canal(QStringLiteral("presenca:user:u1"), {{"p-web", R"({"id":"u1","avatar":""})"}})},
       {},
       [](const PresencaPessoa& p, const auto&) { EXPECT_FALSE(p.avatar); }},
      {"rapida n 5 sobre entrada n 4", {canal(kCom, {{"p-app", app}})}, {{"p-app", rapida("u1", "s1", 5, true)}},
       [](const PresencaPessoa& p, const auto& r) {
         ASSERT_TRUE(p.midia);
         // The entry says false, so true can only have come from the fast media, whose 5 is above
         // the entry's 4.
         EXPECT_EQ(p.midia->value("camera"), true);
         // Still needed while the entry is behind, so it stays in the hash.
         EXPECT_EQ(r.size(), 1);
       }},
      {"entrada n 5 descarta a rapida n 5",
       {canal(kCom, {{"p-app", R"({"id":"u1","sala":"s1","midia":{"voz":true,"camera":false,"n":5}})"}})},
       {{"p-app", rapida("u1", "s1", 5, true)}},
       [](const PresencaPessoa& p, const auto& r) {
         // With equal numbers (5 and 5) the entry wins, although the fast media says the camera is
         // on.
         EXPECT_EQ(p.midia->value("camera"), false);
         EXPECT_TRUE(r.isEmpty());
       }},
      {"rapida de outra sala, de outra conta ou sem sala na entrada: ignorada",
       {canal(kCom, {{"p-app", app}, {"p-b", R"({"id":"u2","midia":{"camera":false,"n":1}})"}})},
       {{"p-app", rapida("u1", "s2", 9, true)}, {"p-b", rapida("u2", "s1", 9, true)}},
       [](const PresencaPessoa& p, const auto& r) {
         // The fast media has the higher number, 9 against 4, but names room s2 while the entry
         // says s1. The room has to match before the numbers matter.
         EXPECT_EQ(p.midia->value("camera"), false);
         // Ignored is not the same as dropped: both stay in the hash, unlike the case above where
         // the entry had caught up.
         EXPECT_EQ(r.size(), 2);
       }},
      {"sem status: online", {canal(kCom, {{"p-x", R"({"id":"u1"})"}})}, {},
       [](const PresencaPessoa& p, const auto&) {
         EXPECT_EQ(p.status, QStringLiteral("online"));
         EXPECT_FALSE(p.sala);
         EXPECT_FALSE(p.midia);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // A copy, because porPessoa changes the hash it is given and the cases are const.
    QHash<QString, MidiaRapida> rapidas = c.rapidas;
    const auto pessoas = presenca::porPessoa(vista(c.canais), rapidas);
    // Fatal on purpose: without u1 the checks that follow would look at a default person.
    ASSERT_TRUE(pessoas.contem(QStringLiteral("u1")));
    c.conferir(pessoas.valor(QStringLiteral("u1")), rapidas);
  }
}

TEST(ConsultasPresenca, SalasMidiaEAtividades) {
  Vista v = vista({canal(kCom, {{"p-eu", R"({"id":"u-eu","nome":"Eu","sala":"s1","midia":{"voz":false,"n":1}})"},
                                {"p-a", R"({"id":"u1","nome":"Ana","sala":"s1","midia":{"voz":true,"tela":true,"n":3},
                                           "atividade":{"chave":"xadrez|https://x/j","plugin_id":"xadrez","papel":"azul"}})"},
                                {"p-b", R"({"id":"u2","sala":"s2","atividade":{"chave":"xadrez|https://x/j"}})"},
                                {"p-c", R"({"id":"u3"})"}})});
  // The own media as announced here, not as the entry still says.
  v.meuPayload = j(R"({"id":"u-eu","sala":"s1","midia":{"voz":true,"surdo":true,"n":2}})");
  QHash<QString, MidiaRapida> rapidas;
  const auto pessoas = presenca::porPessoa(v, rapidas);

  const auto ocupantes = presenca::ocupantesPorSala(pessoas);
  // Only s1 and s2: u3 is present but in no room, and makes no room of its own.
  EXPECT_EQ(ocupantes.tamanho(), 2);
  QStringList s1 = ocupantes.valor(QStringLiteral("s1"));
  // The order of people within a room is not part of the contract. Sorted, "u-eu" comes before
  // "u1" because the hyphen precedes the digits.
  s1.sort();
  EXPECT_EQ(s1, (QStringList{"u-eu", "u1"}));
  EXPECT_EQ(ocupantes.valor(QStringLiteral("s2")), QStringList{"u2"});

  const auto midia = presenca::midiaPorSala(v, pessoas);
  for (const OcupanteSala& o : midia.valor(QStringLiteral("s1"))) {
    if (o.id == kEu) {
      // The entry still says voice off with n 1; both flags come from meuPayload, which names the
      // same room.
      EXPECT_TRUE(o.voz && o.surdo);
      // The payload set above has no name, so the nickname is taken from the merged entry.
      EXPECT_EQ(o.apelido, QStringLiteral("Eu"));
    } else {
      // Flags left out of the media object, here camera and surdo, read as false.
      EXPECT_TRUE(o.voz && o.tela && !o.camera && !o.surdo);
    }
  }
  v.meuPayload = j(R"({"id":"u-eu","sala":"s9","midia":{"voz":true,"n":2}})");  // another room: the entry's
  // `pessoas` is reused from before the payload changed, so the different answer comes from
  // midiaPorSala reading the view again. The payload now names s9, so the voice in s1 is the
  // entry's false.
  for (const OcupanteSala& o : presenca::midiaPorSala(v, pessoas).valor(QStringLiteral("s1"))) {
    if (o.id == kEu) {
      EXPECT_FALSE(o.voz);
    }
  }

  const auto atividades = presenca::atividadesAtivas(pessoas);
  // Two people with the same activity key make one activity, with one item for each of them.
  ASSERT_EQ(atividades.chaves(), QStringList{"xadrez|https://x/j"});
  const auto lista = atividades.valor(QStringLiteral("xadrez|https://x/j"));
  ASSERT_EQ(lista.size(), 2);
  for (const AtividadeAtiva& a : lista) {
    if (a.id == QStringLiteral("u1")) {
      EXPECT_EQ(a.papel, QStringLiteral("azul"));
      EXPECT_EQ(a.pluginId, QStringLiteral("xadrez"));
    } else {
      // u2 gave only the key. The missing role and plug-in id become empty text and are not
      // borrowed from u1.
      EXPECT_EQ(a.papel, QString());
      EXPECT_EQ(a.pluginId, QString());
    }
  }
}

TEST(ConsultasPresenca, OutraChamadaMinha) {
  struct Caso {
    const char* nome;
    QList<Canal> canais;
    // Empty when no other call should be found; `desde` is then not compared.
    std::optional<QString> chave;
    qint64 desde;
  };
  // In the first case each entry fails for a single reason: own key, app client, no room, no time,
  // time as text. Loosening any one of those filters therefore breaks it. In the third, the later
  // time (500) sits on a community topic and does not count, so the 100 on the own topic is the
  // answer.
  const QList<Caso> casos{
      {"outras sessões do app, a própria e entradas sem sala ou sem desde: nada",
       {canal(kTopicoEu, {{"p-eu", R"({"id":"u-eu","sala":"s1","desde":9})"},
                          {"p-app2", R"({"id":"u-eu","cliente":"app","sala":"s1","desde":9})"},
                          {"p-web1", R"({"id":"u-eu","cliente":"web","desde":9})"},
                          {"p-web2", R"({"id":"u-eu","sala":"s1"})"},
                          {"p-web3", R"({"id":"u-eu","sala":"s1","desde":"9"})"}})},
       std::nullopt, 0},
      {"sem cliente conta como site; a de maior desde",
       {canal(kTopicoEu, {{"p-web1", R"({"id":"u-eu","cliente":"web","sala":"s1","desde":100})"},
                          {"p-web2", R"({"id":"u-eu","sala":"s2","desde":200})"}})},
       QStringLiteral("p-web2"), 200},
      {"empate: a primeira vista fica",
       {canal(kTopicoEu, {{"p-web1", R"({"id":"u-eu","cliente":"web","sala":"s1","desde":100})"}}),
        canal(kCom, {{"p-web2", R"({"id":"u-eu","sala":"s2","desde":500})"}})},
       QStringLiteral("p-web1"), 100},
      {"só no próprio tópico", {canal(kCom, {{"p-web", R"({"id":"u-eu","sala":"s1","desde":100})"}})}, std::nullopt, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto r = presenca::outraChamadaMinha(vista(c.canais));
    // Compares presence first, so that after the skip below both optionals are known to hold a
    // value.
    ASSERT_EQ(bool(r), bool(c.chave));
    if (!r) continue;
    EXPECT_EQ(r->chave, *c.chave);
    EXPECT_EQ(r->desde, c.desde);
  }
  // Two entries under one key, equal "desde": the first met stays.
  supabase::EstadoPresenca e;
  e[QStringLiteral("p-web")] << j(R"({"id":"u-eu","sala":"s1","desde":100})") << j(R"({"id":"u-eu","sala":"s2","desde":100})");
  EXPECT_EQ(presenca::outraChamadaMinha(vista({{kTopicoEu, e}}))->sala, QStringLiteral("s1"));
}

TEST(ConsultasPresenca, PerfisMudadosUmaVezPorVersao) {
  QHash<QString, MidiaRapida> r;
  // The own version is already recorded as 50, equal to the entry's, so u-eu is not reported.
  QHash<QString, qint64> vistos{{kEu, 50}};
  Vista v = vista({canal(kCom, {{"p-eu", R"({"id":"u-eu","pv":50})"}, {"p-a", R"({"id":"u1","pv":10})"}, {"p-b", R"({"id":"u2"})"}})});
  // u1 is new at version 10. u2 has no version and is never reported.
  EXPECT_EQ(presenca::perfisMudados(presenca::porPessoa(v, r), vistos), QStringList{"u1"});
  // The same view gives nothing the second time because the first call wrote 10 for u1 into
  // `vistos`. The calls depend on this order.
  EXPECT_TRUE(presenca::perfisMudados(presenca::porPessoa(v, r), vistos).isEmpty());
  v = vista({canal(kCom, {{"p-a", R"({"id":"u1","pv":11})"}})});
  // 11 is above the recorded 10, so u1 is reported again.
  EXPECT_EQ(presenca::perfisMudados(presenca::porPessoa(v, r), vistos), QStringList{"u1"});
}

// Entries on a user topic are the topic owner's only (only that account may write there);
// entries without a text id are nobody's.
TEST(ConsultasPresenca, EntradasForjadasOuMalFormadasNaoContam) {
  // p-forjada and p-x have well-formed ids but sit on somebody else's topic. p-1 to p-3 have a
  // numeric, a missing and an empty id. p-4 has a good id while each other field is of the wrong
  // type.
  const Vista v = vista({canal(QStringLiteral("presenca:user:u1"),
                               {{"p-a", R"({"id":"u1","sala":"s1"})"}, {"p-forjada", R"({"id":"u2","sala":"s1","desde":1})"}}),
                         canal(kTopicoEu, {{"p-x", R"({"id":"u9","sala":"s3","desde":5})"}}),
                         canal(kCom, {{"p-1", R"({"id":42,"sala":"s1"})"},
                                      {"p-2", R"({"sala":"s1"})"},
                                      {"p-3", R"({"id":"","sala":"s1"})"},
                                      {"p-4", R"({"id":"u4","sala":7,"midia":[1],"status":false,"avatar":3,"pv":"x","atividade":"y"})"}})});
  QHash<QString, MidiaRapida> r;
  const auto pessoas = presenca::porPessoa(v, r);
  // u1 and u4 remain: a bad field does not cost a person their entry, a bad id does.
  EXPECT_EQ(pessoas.tamanho(), 2);
  EXPECT_TRUE(pessoas.contem(QStringLiteral("u1")));
  const PresencaPessoa p4 = pessoas.valor(QStringLiteral("u4"));
  // Each field of the wrong type reads as absent and is not converted: the room 7 does not become
  // "7".
  EXPECT_FALSE(p4.sala || p4.midia || p4.avatar || p4.pv || p4.atividade);
  EXPECT_EQ(p4.status, QStringLiteral("online"));
  // estaConectado works from the view and not from the merged people, so the topic owner rule has
  // to hold there too.
  EXPECT_FALSE(presenca::estaConectado(v, QStringLiteral("u2")));
  EXPECT_FALSE(presenca::estaConectado(v, QStringLiteral("u9")));
  EXPECT_TRUE(presenca::estaConectado(v, QStringLiteral("u1")));
  // The only entry on the own topic has a room and a time but belongs to u9, so it is not another
  // call of this user.
  EXPECT_FALSE(presenca::outraChamadaMinha(v));
  EXPECT_EQ(presenca::ocupantesPorSala(pessoas).valor(QStringLiteral("s1")), QStringList{"u1"});
}

TEST(ConsultasPresenca, DezMilEntradasNumTopico) {
  supabase::EstadoPresenca e;
  for (int i = 0; i < 10000; ++i) {
    const QString u = QStringLiteral("u%1").arg(i);
    // Odd numbers get a room, s1, s3, s5, s7 or s9, with 1000 people in each; even ones carry an
    // explicit null.
    QJsonObject o{{"id", u}, {"sala", i % 2 ? QJsonValue(QStringLiteral("s%1").arg(i % 10)) : QJsonValue()}};
    if (i % 7 == 0) o.insert("midia", QJsonObject{{"voz", true}, {"n", i}});
    e[QStringLiteral("p%1").arg(i)] << o;
    // Every third key also holds an entry without an id, which must neither add a person nor
    // disturb the good entry beside it.
    if (i % 3 == 0) e[QStringLiteral("p%1").arg(i)] << QJsonObject{{"lixo", true}};
  }
  QHash<QString, MidiaRapida> r;
  const Vista v = vista({{kCom, e}});
  const auto pessoas = presenca::porPessoa(v, r);
  EXPECT_EQ(pessoas.tamanho(), 10000);
  const auto ocupantes = presenca::ocupantesPorSala(pessoas);
  EXPECT_EQ(ocupantes.tamanho(), 5);
  EXPECT_EQ(ocupantes.valor(QStringLiteral("s1")).size(), 1000);
  // Media is set on 1429 people (0, 7, up to 9996), but the 715 even ones are in no room and so
  // appear in no list.
  int comVoz = 0;
  const auto midia = presenca::midiaPorSala(v, pessoas);
  for (const auto& sala : midia.chaves())
    for (const OcupanteSala& o : midia.valor(sala)) comVoz += o.voz;
  EXPECT_EQ(comVoz, 714);  // odd multiples of 7 below 10 000
}

TEST(ConsultasPresenca, MidiaRapidaRecebida) {
  const supabase::EstadoPresenca estado = canal(kCom, {{"p-a", R"({"id":"u1"})"}}).second;
  // p-f is really present under its key with the account its payload claims, so only the topic
  // owner rule can refuse it.
  const supabase::EstadoPresenca doDono = canal(QStringLiteral("presenca:user:u1"), {{"p-a", R"({"id":"u1"})"},
                                                                                     {"p-f", R"({"id":"u2"})"}}).second;
  struct Caso {
    const char* nome;
    QString topico;
    supabase::EstadoPresenca estado;
    const char* payload;
    bool aceita;
  };
  // The order matters: 10 is accepted, then 10 again and 9 are refused, then 11 is accepted. The
  // refused cases after that carry 99, which would pass on its number alone, so each is refused
  // for the reason in its name.
  const QList<Caso> casos{
      {"presente com a conta dita", kCom, estado, R"({"id":"u1","peer":"p-a","sala":"s1","midia":{"voz":true,"n":10}})", true},
      {"n repetido", kCom, estado, R"({"id":"u1","peer":"p-a","sala":"s1","midia":{"voz":false,"n":10}})", false},
      {"n mais velho", kCom, estado, R"({"id":"u1","peer":"p-a","sala":"s1","midia":{"n":9}})", false},
      {"n mais novo", kCom, estado, R"({"id":"u1","peer":"p-a","sala":"s1","midia":{"voz":false,"n":11}})", true},
      {"outra sessão, não presente", kCom, estado, R"({"id":"u1","peer":"p-z","sala":"s1","midia":{"n":99}})", false},
      {"presente, mas com outra conta", kCom, estado, R"({"id":"u2","peer":"p-a","sala":"s1","midia":{"n":99}})", false},
      {"entrada forjada no tópico de outro", QStringLiteral("presenca:user:u1"), doDono,
       R"({"id":"u2","peer":"p-f","sala":"s1","midia":{"n":99}})", false},
      {"n em texto", kCom, estado, R"({"id":"u1","peer":"p-a","sala":"s1","midia":{"n":"99"}})", false},
      {"midia em lista", kCom, estado, R"({"id":"u1","peer":"p-a","sala":"s1","midia":[99]})", false},
      {"sem sala", kCom, estado, R"({"id":"u1","peer":"p-a","midia":{"n":99}})", false},
      {"id em número", kCom, estado, R"({"id":1,"peer":"p-a","sala":"s1","midia":{"n":99}})", false},
  };
  // One store for the whole table. A fresh one per case would make the repeated and the older
  // number look new.
  QHash<QString, MidiaRapida> r;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(presenca::receberMidiaRapida(c.topico, c.estado, j(c.payload), r), c.aceita);
  }
  // One key, p-a, still with what the fourth case brought: the refused messages neither added an
  // entry nor changed this one.
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(r.value(QStringLiteral("p-a")).midia.value("n"), 11);
  EXPECT_EQ(r.value(QStringLiteral("p-a")).midia.value("voz"), false);
}

TEST(ConsultasPresenca, TextosDeErroDoCanal) {
  // The flags are, in order, a dropped connection and an authorisation error. No text is both, and
  // the last two are neither: "Forbidden: You may not read" is kept apart from the similar
  // "Unauthorized: You do not have permissions".
  const QList<std::tuple<const char*, bool, bool>> casos{
      {"socket closed", true, false},
      {"channel error: transport failure", true, false},
      {"channel error: channel_crash", true, false},
      {"InvalidJWTToken: Token has expired 3 seconds ago", false, true},
      {"Unauthorized: You do not have permissions to read from this Channel topic", false, true},
      {"JWT expired", false, true},
      {"Forbidden: You may not read from this Channel topic: presenca:com:k", false, false},
      {"channelError", false, false},
  };
  for (const auto& [texto, queda, auth] : casos) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(presenca::quedaDoRealtime(QString::fromUtf8(texto)), queda);
    EXPECT_EQ(presenca::erroDeAuthRealtime(QString::fromUtf8(texto)), auth);
  }
}

}  // namespace
