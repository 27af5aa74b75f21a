// Messages, attachments and buckets over a recording transport: the requests they make and what
// they make of scripted answers (no server).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QUrlQuery>

#include "app/foundation/anexos.h"
#include "app/foundation/baldes.h"
#include "app/foundation/dados.h"
#include "app/foundation/mensagens.h"
#include "tests/foundation/sb_gravado.h"

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's own global
// namespace, outside the unnamed one below. It makes failures show readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

// Must have the form of a UUID: enviarMensagem uses the channel id as the attachment folder and
// refuses other forms before any upload.
const QString kCanal = QStringLiteral("11111111-2222-4333-8444-555555555555");

// A body that is not a JSON object gives an empty object, so a bad request shows up as missing
// fields.
QJsonObject corpoDe(const PedidoHttp& p) { return QJsonDocument::fromJson(p.corpo).object(); }

// Decodes the percent escapes, so the tests can compare filters in their readable form.
QString consulta(const PedidoHttp& p) { return QUrl::fromPercentEncoding(p.url.query(QUrl::FullyEncoded).toUtf8()); }

// The bytes are filler, not real JPEG data: sending takes a prepared attachment as it stands. The
// sizes reappear in the inserted row, where the width of 640 is checked.
AnexoPreparado preparado() {
  AnexoPreparado a;
  a.completo = {QByteArray(100, 'c'), QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
  a.miniatura = {QByteArray(10, 'm'), QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
  a.largura = 640;
  a.altura = 480;
  return a;
}

struct Chat : ::testing::Test {
  teste::SbGravado fx;
  // The missing-columns flag and the profile cache belong to the process, not to the fixture.
  // ColunasDeAnexoAusentes leaves the flag set, so without this reset the results would depend on
  // test order.
  void SetUp() override {
    fx.entrar();
    dados::definirSemColunasDeAnexo(false);
    dados::cachePerfis().clear();
  }
  // Counts recorded requests whose path contains trecho; an empty metodo matches any method.
  int pedidos(const QString& trecho, const QByteArray& metodo = {}) const {
    int n = 0;
    for (const PedidoHttp& p : fx.rede->pedidos) n += p.url.path().contains(trecho) && (metodo.isEmpty() || p.metodo == metodo);
    return n;
  }
};

TEST(Mencoes, PadroesEApelidos) {
  struct Caso {
    QString texto;
    QStringList apelidos;
  };
  // A mention needs at least two characters and must not follow a letter, which rules out the
  // e-mail address. A run of 25 is cut to 20. Duplicates are dropped by exact spelling, so Ana and
  // ana both stay, in order of first appearance.
  const QList<Caso> casos{
      {QStringLiteral("@ana oi"), {QStringLiteral("ana")}},
      {QStringLiteral("oi @ana"), {QStringLiteral("ana")}},
      {QStringLiteral("(@ana), ok"), {QStringLiteral("ana")}},
      {QStringLiteral("escreva para bia@ana.com"), {}},
      {QStringLiteral("@a sozinho"), {}},
      {QStringLiteral("@") + QString(25, QLatin1Char('x')), {QString(20, QLatin1Char('x'))}},
      {QStringLiteral("@Ana e @ana e @Ana"), {QStringLiteral("Ana"), QStringLiteral("ana")}},
      {QStringLiteral("@joão_1.2-3"), {QStringLiteral("joão_1.2-3")}},
  };
  for (const Caso& c : casos) EXPECT_EQ(dados::apelidosMencionados(c.texto), c.apelidos) << c.texto.toStdString();
  // Keeps "no match" apart from "matched with nothing typed yet": "oi @" gives an empty string,
  // "bia@an" gives nullopt. Here one letter is enough, unlike in a finished mention, and a
  // trailing space ends the typing.
  const auto digitando = [](const QString& t) {
    const QRegularExpressionMatch m = dados::padraoMencaoDigitando().match(t);
    return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
  };
  EXPECT_EQ(digitando(QStringLiteral("oi @a")), QStringLiteral("a"));
  EXPECT_EQ(digitando(QStringLiteral("oi @")), QString());
  EXPECT_EQ(digitando(QStringLiteral("bia@an")), std::nullopt);
  EXPECT_EQ(digitando(QStringLiteral("@ana ")), std::nullopt);
}

TEST(Mensagens, CorteNoLimiteSemPartirUmPar) {
  EXPECT_EQ(dados::textoDeMensagem(QString(2001, QLatin1Char('a'))).size(), 2000);
  // The emoji takes two UTF-16 units, 2001 in all. A plain cut at 2000 would keep half of the
  // surrogate pair, so the whole pair goes and 1999 units remain.
  const QString emojiNoCorte = QString(1999, QLatin1Char('a')) + QStringLiteral("😀");
  EXPECT_EQ(dados::textoDeMensagem(emojiNoCorte), QString(1999, QLatin1Char('a')));
  EXPECT_EQ(dados::textoDeMensagem(QStringLiteral("  oi  ")), QStringLiteral("oi"));
}

TEST_F(Chat, ResolverMencoesComparaOApelidoInteiro) {
  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (!p.url.path().endsWith(QLatin1String("/profiles"))) return std::nullopt;
    // In an ilike pattern _ stands for any one character, so a server asked for a_b may return axb
    // too. The client has to compare whole nicknames itself, ignoring case, which drops p2 and
    // keeps ANA.
    return TransporteGravador::json(200, R"([{"id":"p1","apelido":"a_b"},{"id":"p2","apelido":"axb"},{"id":"p3","apelido":"ANA"}])");
  });
  // @Ana and @ana name the same profile, so p3 appears once.
  EXPECT_EQ(teste::esperar(dados::resolverMencoes(QStringLiteral("@a_b @Ana @ana"))), (QStringList{QStringLiteral("p1"), QStringLiteral("p3")}));
  ASSERT_EQ(fx.rede->pedidos.size(), 1);
  // The three spellings each get a filter, but they travel in a single request.
  EXPECT_EQ(consulta(fx.rede->pedidos.at(0)).count(QStringLiteral("ilike")), 3);
  fx.rede->pedidos.clear();
  // Text without a mention is answered without touching the network.
  EXPECT_TRUE(teste::esperar(dados::resolverMencoes(QStringLiteral("ninguém aqui"))).isEmpty());
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());
}

TEST_F(Chat, EnviarMensagem) {
  struct Caso {
    const char* nome;
    QString texto;
    bool comAnexo;
    int statusUpload;  // 0: no upload expected
    QByteArray erroInsercao;  // empty: the insert succeeds
    // nullopt: the message is expected to be sent.
    std::optional<QString> erro;
    // Expected DELETE requests on the bucket, counted as requests and not as files: one even where
    // two files went up.
    int remocoes;
  };
  // The hint, not the code or the message, selects the text shown to the user; a refusal without a
  // known hint falls back to a general one, which differs with and without an image.
  const QByteArray hint = R"({"code":"PT429","message":"x","details":null,"hint":"limite_anexos"})";
  const QList<Caso> casos{
      {"só brancos sem anexo", QStringLiteral("   "), false, 0, {}, QStringLiteral("Mensagem vazia."), 0},
      {"brancos com anexo", QStringLiteral("   "), true, 200, {}, std::nullopt, 0},
      {"upload falha", QStringLiteral("oi"), true, 500, {}, QStringLiteral("Não foi possível enviar a imagem. Tente novamente."), 1},
      {"limite de imagens", QStringLiteral("oi"), true, 200, hint, QStringLiteral("Você chegou ao limite de imagens por hoje. Tente amanhã."), 1},
      {"imagem ausente", QStringLiteral("oi"), true, 200, R"({"code":"PT400","message":"x","details":null,"hint":"anexo_ausente"})",
       QStringLiteral("A imagem não terminou de subir. Tente novamente."), 1},
      {"outra recusa com anexo", QStringLiteral("oi"), true, 200, R"({"code":"42501","message":"x","details":null,"hint":null})",
       QStringLiteral("Não foi possível enviar a imagem."), 1},
      {"recusa sem anexo", QStringLiteral("oi"), false, 0, R"({"code":"42501","message":"x","details":null,"hint":null})",
       QStringLiteral("Não foi possível enviar a mensagem."), 0},
  };
  for (const Caso& c : casos) {
    fx.rede->pedidos.clear();
    int falhasDeUpload = 0;
    // Returning nullopt means this route does not handle the request. The lambda holds references
    // to the loop's locals, so it has to be set again in each round.
    fx.rotas([&](const PedidoHttp& p) -> std::optional<RespostaHttp> {
      const QString caminho = p.url.path();
      if (caminho.contains(QLatin1String("/storage/v1/object/anexos")) && p.metodo == "POST") {
        // The full image fails, the thumbnail goes up.
        if (c.statusUpload != 200 && caminho.contains(QLatin1String("-full."))) {
          ++falhasDeUpload;
          return TransporteGravador::json(c.statusUpload, R"({"statusCode":"500","error":"x","message":"x"})");
        }
        return TransporteGravador::json(200, R"({"Key":"k"})");
      }
      if (caminho.endsWith(QLatin1String("/rest/v1/mensagens")) && p.metodo == "POST") {
        if (!c.erroInsercao.isEmpty()) return TransporteGravador::json(400, c.erroInsercao);
        // Answers with the row the client sent plus an id, so the checks on r.mensagem really test
        // what was put in the insert.
        QJsonObject linha = corpoDe(p);
        linha.insert(QStringLiteral("id"), QStringLiteral("m1"));
        return TransporteGravador::json(201, QJsonDocument(linha).toJson());
      }
      return std::nullopt;
    });
    const ResultadoMensagem r =
        teste::esperar(dados::enviarMensagem(kCanal, c.texto, QStringLiteral("u1"), std::nullopt, c.comAnexo ? std::optional(preparado()) : std::nullopt));
    EXPECT_EQ(r.erro, c.erro) << c.nome;
    EXPECT_EQ(r.mensagem.has_value(), !c.erro.has_value()) << c.nome;
    // The conditional applies to the whole || expression. The insert comes after the upload, so
    // neither an empty message nor a failed upload may reach it.
    EXPECT_EQ(pedidos(QStringLiteral("/rest/v1/mensagens"), "POST"), c.erro == QStringLiteral("Mensagem vazia.") || c.statusUpload == 500 ? 0 : 1) << c.nome;
    // Whatever went up before a failure must be removed again: the thumbnail when the full image
    // fails, and the uploaded pair when the insert is refused.
    EXPECT_EQ(pedidos(QStringLiteral("/storage/v1/object/anexos"), "DELETE"), c.remocoes) << c.nome;
    if (r.mensagem && c.comAnexo) {
      // Three blanks are trimmed to an empty text, which is accepted only because an image goes
      // with it.
      EXPECT_EQ(r.mensagem->value(QStringLiteral("conteudo")).toString(), QString()) << c.nome;
      EXPECT_TRUE(r.mensagem->value(QStringLiteral("anexo_completo")).toString().startsWith(kCanal + QStringLiteral("/"))) << c.nome;
      EXPECT_EQ(r.mensagem->value(QStringLiteral("anexo_largura")).toInt(), 640) << c.nome;
    }
  }
  // A channel id that is not a UUID never becomes a folder.
  fx.rede->pedidos.clear();
  const ResultadoMensagem torto = teste::esperar(dados::enviarMensagem(QStringLiteral("../outro"), QStringLiteral("x"), QStringLiteral("u1"), std::nullopt, preparado()));
  EXPECT_EQ(torto.erro, QStringLiteral("Não foi possível enviar a imagem. Tente novamente."));
  // The path-like id was turned down before any storage request, even for the thumbnail.
  EXPECT_EQ(pedidos(QStringLiteral("/storage/")), 0);
}

TEST_F(Chat, ColunasDeAnexoAusentes) {
  int leituras = 0;
  fx.rotas([&](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (!p.url.path().endsWith(QLatin1String("/mensagens"))) return std::nullopt;
    ++leituras;
    // Read 1 names the attachment columns and fails with 42703, undefined column. Read 2 is the
    // retry without them and succeeds. From read 3 on the answer is an error whatever is asked.
    if (consulta(p).contains(QStringLiteral("anexo_miniatura")) || leituras > 2)
      return TransporteGravador::json(400, R"({"code":"42703","message":"column does not exist","details":null,"hint":null})");
    return TransporteGravador::json(200, R"([{"id":"a","canal_id":"c","autor":"u","criado_em":"2026-01-01T00:00:00+00:00"}])");
  });
  const PaginaMensagens p = teste::esperar(dados::carregarMensagens(kCanal));
  EXPECT_EQ(p.mensagens.size(), 1);
  // One row is less than a full page, so there is nothing older to load.
  EXPECT_TRUE(p.fim);
  EXPECT_TRUE(dados::semColunasDeAnexo());
  EXPECT_EQ(leituras, 2);
  // From now on the short list at once; a second 42703 is the read's own failure.
  const PaginaMensagens q = teste::esperar(dados::carregarMensagens(kCanal));
  // Exactly one more read: the flag skips the long column list, and the failure of the short one
  // is not retried.
  EXPECT_EQ(leituras, 3);
  EXPECT_TRUE(q.mensagens.isEmpty());
  EXPECT_FALSE(consulta(fx.rede->pedidos.last()).contains(QStringLiteral("anexo")));
}

TEST_F(Chat, PaginaAntesDeUmaPosicaoUsaHoraEId) {
  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/mensagens"))) return TransporteGravador::json(200, "[]");
    return std::nullopt;
  });
  // The position is a pair, because several messages can share one timestamp; the id decides
  // between them.
  const PaginaMensagens p = teste::esperar(dados::carregarMensagens(kCanal, CursorMensagem{QStringLiteral("2026-01-01T00:00:00.5+00:00"), QStringLiteral("m9")}));
  EXPECT_TRUE(p.fim);
  const QString q = consulta(fx.rede->pedidos.last());
  // Older means an earlier time, or the same time with a smaller id. The quotes keep the dots and
  // colons of the timestamp from being read as filter syntax.
  EXPECT_TRUE(q.contains(QStringLiteral(R"(or=(criado_em.lt."2026-01-01T00:00:00.5+00:00",and(criado_em.eq."2026-01-01T00:00:00.5+00:00",id.lt."m9")))")))
      << q.toStdString();
  // The sort must use the same two columns in the same order as the filter, or paging would skip
  // or repeat rows.
  EXPECT_TRUE(q.contains(QStringLiteral("order=criado_em.desc.nullslast,id.desc.nullslast"))) << q.toStdString();
}

TEST_F(Chat, ReacoesEmFatiasEAlternar) {
  QStringList ids;
  // Too many ids for one request; the test expects three.
  for (int i = 0; i < 250; ++i) ids << QStringLiteral("m%1").arg(i);
  int fatia = 0;
  fx.rotas([&](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (!p.url.path().endsWith(QLatin1String("/reacoes"))) return std::nullopt;
    // 23505 is a unique violation: the reaction is already there, so adding it still counts as
    // success. The 500 on DELETE is a real failure.
    if (p.metodo == "POST") return TransporteGravador::json(409, R"({"code":"23505","message":"dup","details":null,"hint":null})");
    if (p.metodo == "DELETE") return TransporteGravador::json(500, R"({"code":"XX000","message":"x","details":null,"hint":null})");
    // The second slice fails on purpose; the reactions from the first and third must survive it.
    if (++fatia == 2) return TransporteGravador::json(500, R"({"code":"XX000","message":"x","details":null,"hint":null})");
    const QString primeira = fatia == 1 ? QStringLiteral("m0") : QStringLiteral("m200");
    // Two rows for the same message, to show that rows are grouped by message id.
    return TransporteGravador::json(200, QStringLiteral(R"([{"mensagem_id":"%1","perfil_id":"u","emoji":"a"},{"mensagem_id":"%1","perfil_id":"v","emoji":"b"}])").arg(primeira).toUtf8());
  });
  const QHash<QString, QJsonArray> r = teste::esperar(dados::carregarReacoes(ids));
  EXPECT_EQ(fatia, 3);
  EXPECT_EQ(r.keys().size(), 2);
  EXPECT_EQ(r.value(QStringLiteral("m0")).size(), 2);
  EXPECT_EQ(r.value(QStringLiteral("m200")).size(), 2);
  fx.rede->pedidos.clear();
  EXPECT_TRUE(teste::esperar(dados::carregarReacoes({})).isEmpty());
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());
  // The last argument says whether the user has already reacted: false adds with a POST, true
  // removes with a DELETE.
  EXPECT_TRUE(teste::esperar(dados::alternarReacao(QStringLiteral("m0"), QStringLiteral("a"), QStringLiteral("u"), false)));
  EXPECT_FALSE(teste::esperar(dados::alternarReacao(QStringLiteral("m0"), QStringLiteral("a"), QStringLiteral("u"), true)));
}

TEST_F(Chat, MiniaturasNoCache) {
  int baixadas = 0;
  bool falhar = false;
  // With answers delivered later, the first download is still open when the second call is made,
  // which the shared-download check below depends on.
  fx.rede->assincrono = true;
  fx.rotas([&](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (!p.url.path().contains(QLatin1String("/object/anexos/"))) return std::nullopt;
    ++baixadas;
    if (falhar) return TransporteGravador::json(404, R"({"statusCode":"404","error":"not_found","message":"x"})");
    // One picture of 25 MiB exceeds the whole cache limit of 24 MiB; the others take exactly 1 MiB
    // each, so the sums below come out even.
    const int mib = p.url.path().contains(QLatin1String("grande")) ? 25 : 1;
    RespostaHttp r;
    r.status = 200;
    r.corpo = QByteArray(mib * 1048576, 'x');
    return r;
  });
  const auto caminho = [](int i) { return kCanal + QStringLiteral("/%1-mini.jpg").arg(i); };

  // Two views at once: one download, both get the bytes.
  auto a = anexos::baixarMiniatura(caminho(0));
  auto b = anexos::baixarMiniatura(caminho(0));
  EXPECT_EQ(teste::esperar(std::move(a))->size(), 1048576);
  EXPECT_EQ(teste::esperar(std::move(b))->size(), 1048576);
  EXPECT_EQ(baixadas, 1);

  // 24 of 1 MiB fit exactly; the 25th evicts the least recently used, and a read counts as use.
  for (int i = 1; i < 24; ++i) teste::esperar(anexos::baixarMiniatura(caminho(i)));
  EXPECT_EQ(anexos::bytesEmCache(), anexos::kLimiteCache);
  // This check is itself the read that counts as use. Without it picture 0 would be the oldest
  // entry and would be evicted below instead of picture 1.
  EXPECT_TRUE(anexos::miniaturaEmCache(caminho(0)));
  teste::esperar(anexos::baixarMiniatura(caminho(24)));
  EXPECT_TRUE(anexos::miniaturaEmCache(caminho(0)));
  EXPECT_FALSE(anexos::miniaturaEmCache(caminho(1)));
  // One in and one out: 24 MiB plus 1 minus 1 is back at the limit.
  EXPECT_EQ(anexos::bytesEmCache(), anexos::kLimiteCache);

  // One picture above the limit is handed over but not kept.
  EXPECT_TRUE(teste::esperar(anexos::baixarMiniatura(kCanal + QStringLiteral("/grande-mini.jpg"))));
  EXPECT_FALSE(anexos::miniaturaEmCache(kCanal + QStringLiteral("/grande-mini.jpg")));

  // A failure is not cached: the next request tries again.
  falhar = true;
  baixadas = 0;
  EXPECT_FALSE(teste::esperar(anexos::baixarMiniatura(caminho(99))));
  EXPECT_FALSE(teste::esperar(anexos::baixarMiniatura(caminho(99))));
  EXPECT_EQ(baixadas, 2);

  // Another user: the cache starts empty.
  falhar = false;
  teste::esperar(anexos::baixarMiniatura(caminho(5)));
  // Confirms that the entry exists under the first user; otherwise its absence after the change of
  // user would prove nothing.
  ASSERT_TRUE(anexos::miniaturaEmCache(caminho(5)));
  fx.entrar(QStringLiteral("u2"));
  fx.rede->assincrono = true;
  EXPECT_FALSE(anexos::miniaturaEmCache(caminho(5)));
  EXPECT_EQ(anexos::bytesEmCache(), 0);
}

TEST(Anexos, DisponivelETextoDaMensagem) {
  teste::SbGravado fx(false);  // its clock: 2027-01-15
  const QJsonObject semCompleto{{QStringLiteral("anexo_miniatura"), QStringLiteral("c/a-mini.jpg")}};
  const QJsonObject semValidade{{QStringLiteral("anexo_completo"), QStringLiteral("c/a-full.jpg")}};
  QJsonObject vencido = semValidade;
  // Expired against the fixture's clock. The six-digit fraction also checks that microsecond
  // timestamps are parsed, because an unreadable date counts as available.
  vencido.insert(QStringLiteral("anexo_expira_em"), QStringLiteral("2020-01-01T00:00:00.123456+00:00"));
  QJsonObject valido = semValidade;
  valido.insert(QStringLiteral("anexo_expira_em"), QStringLiteral("2099-01-01T00:00:00+00:00"));
  QJsonObject ilegivel = semValidade;
  ilegivel.insert(QStringLiteral("anexo_expira_em"), QStringLiteral("amanhã"));
  // A thumbnail path alone does not make the full image available.
  EXPECT_FALSE(anexos::completaDisponivel(semCompleto));
  EXPECT_TRUE(anexos::completaDisponivel(semValidade));
  EXPECT_FALSE(anexos::completaDisponivel(vencido));
  EXPECT_TRUE(anexos::completaDisponivel(valido));
  // A date that cannot be read must not hide an image that may still exist.
  EXPECT_TRUE(anexos::completaDisponivel(ilegivel));

  // Blank text counts as no text, so the image label takes its place; with neither text nor image
  // the result is empty.
  QJsonObject brancosComImagem = semCompleto;
  brancosComImagem.insert(QStringLiteral("conteudo"), QStringLiteral("  \n "));
  EXPECT_EQ(anexos::textoDaMensagem(brancosComImagem), QStringLiteral("Imagem"));
  EXPECT_EQ(anexos::textoDaMensagem(QJsonObject{{QStringLiteral("conteudo"), QStringLiteral(" oi ")}}), QStringLiteral("oi"));
  EXPECT_EQ(anexos::textoDaMensagem(QJsonObject{}), QString());
}

// Encodes a test picture in memory. With ruido each pixel gets a scattered colour, which PNG
// compresses badly while JPEG at quality 20 stays small; a plain green picture would shrink well
// in both.
QByteArray imagem(int l, int a, const char* formato, bool ruido = false) {
  QImage img(l, a, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  if (ruido)
    for (int y = 0; y < a; ++y)
      for (int x = 0; x < l; ++x) img.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * 31 + y * 17) % 253, (x ^ y) & 0xFF));
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, formato);
  if (ruido) w.setQuality(20);
  w.write(img);
  return b;
}

TEST(Baldes, RegrasPuras) {
  // The longer side sets the scale: 512 / 4000 = 0.128, and 3000 * 0.128 = 384.
  EXPECT_EQ(baldes::dimensoesAlvo(4000, 3000, 512), QSize(512, 384));
  // The short side would scale to 0.128 of a pixel, so it is held at 1 to keep the size valid.
  EXPECT_EQ(baldes::dimensoesAlvo(10000, 1, 1280), QSize(1280, 1));
  // nullopt means no resizing: 1000 already fits in 1280, and the zero width below has no usable
  // scale.
  EXPECT_EQ(baldes::dimensoesAlvo(1000, 10, 1280), std::nullopt);
  EXPECT_EQ(baldes::dimensoesAlvo(0, 10, 512), std::nullopt);
  EXPECT_EQ(baldes::extensaoDoArquivo(QStringLiteral("/x/foto"), true), QStringLiteral("png"));
  // The flag turns on the stricter form, cut to five characters and with png as the fallback for a
  // name without extension. Without it the extension is only put in lower case.
  EXPECT_EQ(baldes::extensaoDoArquivo(QStringLiteral("x.Picture"), true), QStringLiteral("pictu"));
  EXPECT_EQ(baldes::extensaoDoArquivo(QStringLiteral("x.Picture"), false), QStringLiteral("picture"));
  EXPECT_EQ(baldes::tipoDoConteudo(QStringLiteral("pictu")), QStringLiteral("application/octet-stream"));
  EXPECT_EQ(baldes::tipoDoConteudo(QStringLiteral("jpeg")), QStringLiteral("image/jpeg"));
  EXPECT_EQ(baldes::tipoDoConteudo(QStringLiteral("gif")), QStringLiteral("image/gif"));

  const std::optional<QByteArray> reduzida = baldes::reduzirImagem(imagem(4000, 3000, "jpeg"), QStringLiteral("jpg"), 512);
  ASSERT_TRUE(reduzida);
  // The result is PNG even though the source was a JPEG, so callers must change extension and
  // content type along with the bytes.
  EXPECT_EQ(QImage::fromData(*reduzida, "png").size(), QSize(512, 384));
  // An empty result tells the caller to send the original file; 300 x 200 already fits in 512.
  EXPECT_FALSE(baldes::reduzirImagem(imagem(300, 200, "png"), QStringLiteral("png"), 512));
  // The bytes here are a PNG larger than the limit, so it is the gif extension alone that prevents
  // the reduction.
  EXPECT_FALSE(baldes::reduzirImagem(imagem(1000, 1000, "png"), QStringLiteral("gif"), 512));
  // A busy photo in a small JPEG: its PNG would be larger, so the file goes as it is.
  EXPECT_FALSE(baldes::reduzirImagem(imagem(1200, 900, "jpeg", true), QStringLiteral("jpg"), 1180));

  const QString base = QStringLiteral("http://127.0.0.1:1/storage/v1/object/public/");
  // The path comes back decoded, %20 as a space. Without a second argument the bucket is avatares,
  // so the URL in sons on the next line gives nullopt.
  EXPECT_EQ(baldes::caminhoNoBucket(base + QStringLiteral("avatares/u1/foto%20nova.png")), QStringLiteral("u1/foto nova.png"));
  EXPECT_EQ(baldes::caminhoNoBucket(base + QStringLiteral("sons/c/a.wav")), std::nullopt);
  EXPECT_EQ(baldes::caminhoNoBucket(base + QStringLiteral("sons/c/a.wav"), QStringLiteral("sons")), QStringLiteral("c/a.wav"));
  EXPECT_EQ(baldes::caminhoNoBucket(std::nullopt), std::nullopt);
}

TEST_F(Chat, BaldesSoRecebemImagens) {
  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().contains(QLatin1String("/storage/"))) return TransporteGravador::json(200, R"({"Key":"k"})");
    return std::nullopt;
  });
  // An empty list must not become a request.
  teste::esperar(baldes::removerDoBucket({}));
  EXPECT_EQ(pedidos(QStringLiteral("/storage/")), 0);
  // The content decides, not the name: HTML called a.png is refused before anything is sent.
  EXPECT_FALSE(teste::esperar(baldes::subirBytesComunidade(QStringLiteral("u1"), QStringLiteral("a.png"), "<html><script>x</script>")));
  EXPECT_FALSE(teste::esperar(baldes::subirBytesPerfil(QStringLiteral("u1"), QStringLiteral("a.svg"), "<svg onload=x>", false)));
  EXPECT_EQ(pedidos(QStringLiteral("/storage/")), 0);

  // A PNG named .html goes up as what it is.
  const std::optional<QString> url = teste::esperar(baldes::subirBytesComunidade(QStringLiteral("u1"), QStringLiteral("a.html"), imagem(10, 10, "png")));
  ASSERT_TRUE(url);
  // A reference into the recorded list, which the next upload makes longer; use it only until
  // then.
  const PedidoHttp& envio = fx.rede->pedidos.last();
  EXPECT_TRUE(envio.url.path().contains(QRegularExpression(QStringLiteral("/avatares/u1/comunidade-\\d+\\.png$")))) << envio.url.path().toStdString();
  EXPECT_EQ(envio.cabecalho("content-type"), QByteArray("image/png"));
  // The number in the file name makes each upload a new object, so no overwrite is asked for; the
  // avatar below asks for it.
  EXPECT_EQ(envio.cabecalho("x-upsert"), QByteArray("false"));

  // A big avatar is reduced to a PNG; a small one keeps its own file, overwrite allowed.
  ASSERT_TRUE(teste::esperar(baldes::subirBytesPerfil(QStringLiteral("u1"), QStringLiteral("eu.JPG"), imagem(4000, 3000, "jpeg"), false)));
  EXPECT_TRUE(fx.rede->pedidos.last().url.path().endsWith(QLatin1String(".png")));
  EXPECT_EQ(fx.rede->pedidos.last().cabecalho("content-type"), QByteArray("image/png"));
  // The source was named .JPG, yet name, type and bytes all changed to PNG together.
  EXPECT_EQ(fx.rede->pedidos.last().cabecalho("x-upsert"), QByteArray("true"));
  ASSERT_TRUE(teste::esperar(baldes::subirBytesPerfil(QStringLiteral("u1"), QStringLiteral("eu.JPG"), imagem(300, 200, "jpeg"), true)));
  // The last argument true selects the banner name. The file is small enough to stay a JPEG, and
  // the extension is written in lower case.
  EXPECT_TRUE(fx.rede->pedidos.last().url.path().contains(QRegularExpression(QStringLiteral("/u1/banner-\\d+\\.jpg$"))));
  EXPECT_EQ(fx.rede->pedidos.last().cabecalho("content-type"), QByteArray("image/jpeg"));
  // Content types by extension name only the four web formats; a bitmap goes up as bytes.
  ASSERT_TRUE(teste::esperar(baldes::subirBytesPerfil(QStringLiteral("u1"), QStringLiteral("eu.gif"), imagem(30, 20, "bmp"), false)));
  // The bytes are a BMP named .gif; the stored extension follows the bytes.
  EXPECT_TRUE(fx.rede->pedidos.last().url.path().endsWith(QLatin1String(".bmp")));
  EXPECT_EQ(fx.rede->pedidos.last().cabecalho("content-type"), QByteArray("application/octet-stream"));
}

}  // namespace
