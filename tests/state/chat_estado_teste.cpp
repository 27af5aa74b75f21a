// The chat state's own rules over a recording transport and a fake clock: the snapshot cache,
// redraws, read marks, and optimistic changes that fail while realtime rows come in.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUrlQuery>

#include "app/foundation/mensagens.h"
#include "app/state/chat_estado.h"
#include "app/state/chat_retratos.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/support/relogio_falso.h"

// gtest finds this overload by argument lookup, so it must sit in the global namespace where
// QString lives. A failed comparison then prints readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

// Builds one row as the backend would send it. Ids up to 999 sort as text in number order, and
// criado_em moves one second per row: for i = 75 the minutes become 01 and the replace turns
// ":00+" into ":15+", giving 00:01:15. An empty editada becomes a JSON null, not an empty text.
QJsonObject linhaDe(const QString& canal, int i, bool fixada = false, const QString& editada = {}) {
  return {{QStringLiteral("id"), QStringLiteral("%1-%2").arg(canal).arg(i, 3, 10, QLatin1Char('0'))},
          {QStringLiteral("canal_id"), canal},
          {QStringLiteral("autor"), QStringLiteral("u9")},
          {QStringLiteral("conteudo"), QStringLiteral("m%1").arg(i)},
          {QStringLiteral("fixada"), fixada},
          {QStringLiteral("editada_em"), editada.isEmpty() ? QJsonValue() : QJsonValue(editada)},
          {QStringLiteral("criado_em"), QStringLiteral("2026-01-01T00:%1:00+00:00").arg(i / 60, 2, 10, QLatin1Char('0'))
                                            .replace(QStringLiteral(":00+"), QStringLiteral(":%1+").arg(i % 60, 2, 10, QLatin1Char('0')))}};
}

// Plays the site for the tests: they put rows in linhas and open chats with abrir, and responder
// answers from those rows and the failure settings below.
struct Estado : ::testing::Test {
  teste::SbGravado fx;
  RelogioFalso relogio;
  // Rows per channel, newest last; pages are cut from them as the site would.
  QHash<QString, QList<QJsonObject>> linhas;
  bool editadaMudou = false;
  // How many coming DELETEs fail. The countdown also runs on DELETEs that are let through and goes
  // below zero, so a test assigns it anew rather than adding to it.
  int falharApagar = 0;
  QList<bool> respostasFixar;  // per request, in order
  // Held by pointer so the references abrir gives out stay good when the vector grows.
  std::vector<std::unique_ptr<ChatEstado>> chats;

  void SetUp() override {
    fx.entrar(QStringLiteral("u1"));
    chat_retratos::limpar();
    ChatEstado::janelaVisivel() = [] { return true; };
    fx.rotas([this](const PedidoHttp& p) { return responder(p); });
  }
  void TearDown() override {
    chats.clear();
    ChatEstado::janelaVisivel() = [] { return true; };
    // Answers still scheduled on the recording transport are delivered before it goes.
    fx.rotas({});
    // The condition never holds, so the wait lasts its full limit. The routes were emptied first
    // because their lambda holds this fixture.
    teste::ate([] { return false; }, 50);
  }

  // Order matters: reads first, then the requests a test wants refused, then a general success for
  // the other methods on /mensagens.
  std::optional<RespostaHttp> responder(const PedidoHttp& p) {
    const QString caminho = p.url.path();
    const QUrlQuery q(p.url);
    if (caminho.endsWith(QLatin1String("/mensagens")) && p.metodo == "GET") {
      const QString canal = q.queryItemValue(QStringLiteral("canal_id")).mid(3);
      QList<QJsonObject> todas = linhas.value(canal);
      const QString ou = QUrl::fromPercentEncoding(q.query(QUrl::FullyEncoded).toUtf8());
      if (ou.contains(QStringLiteral("or=(criado_em.lt."))) {
        const QString antesDe = ou.section(QStringLiteral("id.lt.\""), 1).section(QLatin1Char('"'), 0, 0);
        // Keeps the rows before the cursor row, found by id alone. With 80 rows and longo-030 the
        // index is 30, so rows 0 to 29 remain; an id that is not in the list keeps them all.
        todas = todas.mid(0, std::find_if(todas.begin(), todas.end(), [&](const QJsonObject& l) { return l.value(QStringLiteral("id")).toString() == antesDe; }) - todas.begin());
      }
      QJsonArray r;
      // Walks back from the newest row and stops at 50, so a page is newest first although linhas
      // is oldest first.
      for (qsizetype i = todas.size() - 1; i >= 0 && r.size() < 50; --i) r.append(todas.at(i));
      return TransporteGravador::json(200, QJsonDocument(r).toJson());
    }
    if (caminho.endsWith(QLatin1String("/mensagens")) && p.metodo == "DELETE" && falharApagar-- > 0)
      return TransporteGravador::json(500, R"({"code":"XX000","message":"x","details":null,"hint":null})");
    if (caminho.endsWith(QLatin1String("/mensagens")) && p.metodo == "PATCH" && !respostasFixar.isEmpty()) {
      // Each PATCH uses up one entry; once the list is empty, a PATCH falls through to the general
      // success below.
      if (respostasFixar.takeFirst()) return TransporteGravador::json(204, {}, {{"Content-Range", "0-0/1"}});
      return TransporteGravador::json(403, R"({"code":"42501","message":"x","details":null,"hint":null})");
    }
    // Every POST of a message is refused, so with these routes a send can only fail.
    if (caminho.endsWith(QLatin1String("/mensagens")) && p.metodo == "POST")
      return TransporteGravador::json(400, R"({"code":"42501","message":"x","details":null,"hint":null})");
    if (caminho.endsWith(QLatin1String("/mensagens"))) return TransporteGravador::json(204, {}, {{"Content-Range", "0-0/1"}});
    return std::nullopt;
  }

  QJsonObject canal(const QString& id) { return {{QStringLiteral("id"), id}, {QStringLiteral("tipo"), QStringLiteral("texto")}}; }
  // With esperarCarga false the chat is handed back without waiting for its first page, which
  // shows what the snapshot alone provides.
  ChatEstado& abrir(const QString& id, bool esperarCarga = true) {
    chats.push_back(std::make_unique<ChatEstado>(canal(id), ContextoChat{QStringLiteral("u1"), QStringLiteral("membro"), {}, {}}));
    ChatEstado& c = *chats.back();
    if (esperarCarga) EXPECT_TRUE(teste::ate([&] { return !c.carregando(); }));
    return c;
  }
  // The caller's reference is invalid afterwards. The loop must stop after erase, which
  // invalidates its iterator.
  void fechar(ChatEstado& c) {
    c.dispose();
    for (auto it = chats.begin(); it != chats.end(); ++it)
      if (it->get() == &c) {
        chats.erase(it);
        break;
      }
  }
  void encher(const QString& canal, int n) {
    for (int i = 0; i < n; ++i) linhas[canal].append(linhaDe(canal, i));
  }
  int leiturasGravadas() const {
    int n = 0;
    for (const PedidoHttp& p : fx.rede->pedidos) n += p.url.path().endsWith(QLatin1String("/leituras"));
    return n;
  }
};

TEST_F(Estado, RetratosDosUltimosDozeChats) {
  // Thirteen chats are closed in turn, one more than the cache holds, so c0, the oldest, is the
  // one pushed out.
  for (int k = 0; k < 13; ++k) {
    const QString id = QStringLiteral("c%1").arg(k);
    encher(id, 3);
    fechar(abrir(id));
  }
  EXPECT_EQ(chat_retratos::ordem().size(), 12);
  EXPECT_FALSE(chat_retratos::ordem().contains(QStringLiteral("c0")));
  // Reopened: rows at once, before any answer.
  fx.rede->assincrono = true;
  ChatEstado& c5 = abrir(QStringLiteral("c5"), false);
  EXPECT_FALSE(c5.carregando());
  EXPECT_EQ(c5.mensagens().size(), 3);
  ChatEstado& c0 = abrir(QStringLiteral("c0"), false);
  EXPECT_TRUE(c0.carregando());
  EXPECT_TRUE(c0.mensagens().isEmpty());
  // Closed while its first page is on the way: nothing stored.
  fechar(c0);
  EXPECT_FALSE(chat_retratos::ordem().contains(QStringLiteral("c0")));
}

TEST_F(Estado, RetratoGuardaAsUltimasCinquentaSemPendentes) {
  encher(QStringLiteral("longo"), 80);
  ChatEstado& c = abrir(QStringLiteral("longo"));
  // The first page fills its 50 rows, so older ones may exist. The second brings the remaining 30,
  // less than a page, which marks the end.
  EXPECT_FALSE(c.fim());
  teste::esperar(c.carregarMais());
  ASSERT_EQ(c.mensagens().size(), 80);
  EXPECT_TRUE(c.fim());
  // Dated 2027, the pending row sorts as the newest, so a snapshot that simply took the last 50
  // would keep it and begin at longo-031.
  c.absorver(QJsonObject{{QStringLiteral("id"), QStringLiteral("envio-1")}, {QStringLiteral("canal_id"), QStringLiteral("longo")},
                         {QStringLiteral("criado_em"), QStringLiteral("2027-01-01T00:00:00+00:00")}, {QStringLiteral("pendente"), true}});
  fechar(c);
  const std::optional<Retrato> r = chat_retratos::ler(QStringLiteral("longo"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mensagens.size(), 50);
  // The chat had reached the end, but its snapshot cuts 80 rows to 50; true here would claim that
  // longo-030 is the first message.
  EXPECT_FALSE(r->fim);
  EXPECT_EQ(r->mensagens.first().id, QStringLiteral("longo-030"));
  EXPECT_EQ(r->mensagens.last().id, QStringLiteral("longo-079"));

  encher(QStringLiteral("curto"), 30);
  fechar(abrir(QStringLiteral("curto")));
  EXPECT_TRUE(chat_retratos::ler(QStringLiteral("curto"))->fim);
}

TEST_F(Estado, MesmaPaginaNaoRedesenha) {
  encher(QStringLiteral("a"), 5);
  fechar(abrir(QStringLiteral("a")));
  fx.rede->assincrono = true;
  ChatEstado& c = abrir(QStringLiteral("a"), false);
  int avisos = 0;
  QObject::connect(&c, &ChatEstado::mudou, [&] { ++avisos; });
  // The read mark serves as the sign that the fresh page was handled; checking avisos before it
  // would prove nothing.
  ASSERT_TRUE(teste::ate([&] { return c.ultimaLeitura().has_value(); }));
  EXPECT_EQ(avisos, 0);
  fechar(c);

  // Only editada_em of a-002 changes. Ids and row count stay the same, so comparing those alone
  // would miss it.
  linhas[QStringLiteral("a")][2] = linhaDe(QStringLiteral("a"), 2, false, QStringLiteral("2026-02-01T00:00:00+00:00"));
  ChatEstado& d = abrir(QStringLiteral("a"), false);
  avisos = 0;
  QObject::connect(&d, &ChatEstado::mudou, [&] { ++avisos; });
  ASSERT_TRUE(teste::ate([&] { return d.ultimaLeitura().has_value(); }));
  EXPECT_EQ(avisos, 1);
}

TEST_F(Estado, OutroUsuarioNaoVeRetratos) {
  encher(QStringLiteral("x"), 2);
  fechar(abrir(QStringLiteral("x")));
  ASSERT_TRUE(chat_retratos::ler(QStringLiteral("x")));
  fx.entrar(QStringLiteral("u2"));
  fx.rotas([this](const PedidoHttp& p) { return responder(p); });
  fx.rede->assincrono = true;
  // abrir still passes u1 in the context, so it is the change of signed-in user that hides the
  // snapshot.
  ChatEstado& c = abrir(QStringLiteral("x"), false);
  EXPECT_TRUE(c.mensagens().isEmpty());
  EXPECT_TRUE(c.carregando());
}

TEST_F(Estado, MarcaDeLeitura) {
  encher(QStringLiteral("l"), 2);
  // Hidden before the chat opens, so loading the page must not count as reading it. The 1000 ms
  // below go well past the 300 ms write delay.
  ChatEstado::janelaVisivel() = [] { return false; };
  ChatEstado& c = abrir(QStringLiteral("l"));
  relogio.avancar(1000);
  EXPECT_EQ(leiturasGravadas(), 0);
  EXPECT_FALSE(c.ultimaLeitura());

  ChatEstado::janelaVisivel() = [] { return true; };
  c.marcarLido();
  c.marcarLido();  // the same newest row: once
  relogio.avancar(299);
  EXPECT_EQ(leiturasGravadas(), 0);
  relogio.avancar(1);
  ASSERT_TRUE(teste::ate([&] { return leiturasGravadas() == 1; }));
  EXPECT_EQ(c.ultimaLeitura(), QStringLiteral("l:l-001"));
  // The newest row is already marked, so an unforced call writes nothing, however long the wait.
  c.marcarLido();
  relogio.avancar(1000);
  EXPECT_EQ(leiturasGravadas(), 1);
  // A burst of forced marks within 300 ms writes once.
  for (int i = 0; i < 5; ++i) {
    // The calls land at 0, 100, 200, 300 and 400 ms, so the burst lasts longer than one delay. The
    // last advance reaches 800 ms, past the 700 at which a delay counted from the last call ends.
    c.marcarLido(true);
    relogio.avancar(100);
  }
  relogio.avancar(300);
  EXPECT_TRUE(teste::ate([&] { return leiturasGravadas() == 2; }));
}

TEST_F(Estado, FalhasOtimistasComLinhasDoRealtimeNoMeio) {
  encher(QStringLiteral("o"), 3);
  ChatEstado& c = abrir(QStringLiteral("o"));
  // Switched on after the load. Answers now come later, which leaves a gap between an optimistic
  // change and its failure for realtime rows to slip into.
  fx.rede->assincrono = true;

  // A failed delete brings back only its row; a row that arrived meanwhile stays.
  falharApagar = 1;
  // The row goes before the answer comes: 3 rows become 2, absorbing o-010 makes 3, and the
  // failure puts o-001 back for 4.
  auto apagar = c.apagar(c.mensagens().at(1));
  EXPECT_EQ(c.mensagens().size(), 2);
  c.absorver(linhaDe(QStringLiteral("o"), 10));
  teste::esperar(std::move(apagar));
  EXPECT_EQ(c.mensagens().size(), 4);
  EXPECT_EQ(c.erro(), QStringLiteral("Não foi possível apagar a mensagem."));
  // …and when realtime re-added the row before the failure, it is not added twice.
  falharApagar = 1;
  // A copy, because apagar takes the row out of the list that a reference would point into.
  const MensagemChat alvo = c.mensagens().at(0);
  auto denovo = c.apagar(alvo);
  // The row returns while the DELETE is still open, so the undo has to notice it by id: 4 rows,
  // not 5.
  c.absorver(alvo.json());
  teste::esperar(std::move(denovo));
  EXPECT_EQ(c.mensagens().size(), 4);

  // Two pins in a row, the first refused: the state stays as the second left it.
  respostasFixar = {false, true};
  // Both calls get this one copy with fixada still false, so the second cannot learn from it that
  // the first has already changed the row.
  const MensagemChat l = c.mensagens().at(2);
  auto primeiro = c.fixar(l);
  auto segundo = c.fixar(l);
  teste::esperar(std::move(primeiro));
  teste::esperar(std::move(segundo));
  EXPECT_FALSE(c.mensagens().at(2).fixada);
  respostasFixar = {false};
  teste::esperar(c.fixar(c.mensagens().at(2)));
  EXPECT_FALSE(c.mensagens().at(2).fixada);
  EXPECT_EQ(c.erro(), QStringLiteral("Fixar mensagem é privilégio da moderação."));

  // A failed send: the optimistic row goes, the reply target is not restored, the error clears after 4 s.
  c.responder(c.mensagens().at(0));
  EXPECT_FALSE(teste::esperar(c.enviar(QStringLiteral("não vai"))));
  EXPECT_FALSE(c.respondendoA());
  EXPECT_EQ(c.mensagens().size(), 4);
  EXPECT_EQ(c.erro(), QStringLiteral("Não foi possível enviar a mensagem."));
  // One millisecond short of the limit and then exactly on it: 3999 + 1 = 4000.
  relogio.avancar(3999);
  EXPECT_TRUE(c.erro());
  relogio.avancar(1);
  EXPECT_FALSE(c.erro());
  EXPECT_FALSE(teste::esperar(c.enviar(QStringLiteral("   "))));
}

TEST_F(Estado, MesclaDeEventos) {
  encher(QStringLiteral("e"), 2);
  ChatEstado& c = abrir(QStringLiteral("e"));
  const QString id = c.mensagens().at(0).id;
  // Another channel's row (the unfiltered reaction feed) and a reaction of an unloaded row change nothing.
  EXPECT_FALSE(c.absorver(linhaDe(QStringLiteral("outro"), 1)));
  c.receberReacao(QStringLiteral("INSERT"), {{QStringLiteral("mensagem_id"), QStringLiteral("nao-carregada")}, {QStringLiteral("emoji"), QStringLiteral("a")}});
  EXPECT_TRUE(c.reacoes().isEmpty());
  // The same reaction twice shows once; its removal carries only the key.
  const QJsonObject r{{QStringLiteral("mensagem_id"), id}, {QStringLiteral("perfil_id"), QStringLiteral("u7")}, {QStringLiteral("emoji"), QStringLiteral("👍")}};
  c.receberReacao(QStringLiteral("INSERT"), r);
  c.receberReacao(QStringLiteral("INSERT"), r);
  EXPECT_EQ(c.reacoes().value(id).size(), 1);
  c.receberReacao(QStringLiteral("DELETE"), r);
  // Looks for the key, not for an empty list: once its last reaction goes, the message must leave
  // no entry behind.
  EXPECT_FALSE(c.reacoes().contains(id));
  // An update replaces the row in place; a delete removes it by id.
  QJsonObject editada = c.mensagens().at(0).json();
  editada.insert(QStringLiteral("conteudo"), QStringLiteral("editada"));
  teste::esperar(c.receberMensagem(QStringLiteral("UPSERT"), editada, {}));
  EXPECT_EQ(c.mensagens().at(0).conteudo, QStringLiteral("editada"));
  teste::esperar(c.receberMensagem(QStringLiteral("DELETE"), {}, {{QStringLiteral("id"), id}}));
  EXPECT_EQ(c.mensagens().size(), 1);
}

}  // namespace

namespace {

// Rows are kept compact and handed to the screens as objects again: every column reads back as
// the backend sent it, a null apart from an empty text, and the repeated texts are one copy.
TEST(LinhaCompacta, DevolveCadaColunaComoVeio) {
  // The other rows derive from this one. Its times have one and six fraction digits, to check that
  // they come back as written and not in one common form.
  const QJsonObject completa{{QStringLiteral("id"), QStringLiteral("m1")},
                             {QStringLiteral("canal_id"), QStringLiteral("c1")},
                             {QStringLiteral("autor"), QStringLiteral("u1")},
                             {QStringLiteral("conteudo"), QStringLiteral("olá @bia")},
                             {QStringLiteral("responde_a"), QStringLiteral("m0")},
                             {QStringLiteral("mencoes"), QJsonArray{QStringLiteral("u2"), QStringLiteral("u3")}},
                             {QStringLiteral("fixada"), true},
                             {QStringLiteral("editada_em"), QStringLiteral("2026-01-01T00:05:00.5+00:00")},
                             {QStringLiteral("criado_em"), QStringLiteral("2026-01-01T00:00:00.123456+00:00")},
                             {QStringLiteral("anexo_miniatura"), QStringLiteral("c1/a.webp")},
                             {QStringLiteral("anexo_completo"), QStringLiteral("c1/a.png")},
                             {QStringLiteral("anexo_largura"), 800},
                             {QStringLiteral("anexo_altura"), 500},
                             {QStringLiteral("anexo_bytes"), 123456},
                             {QStringLiteral("anexo_expira_em"), QStringLiteral("2026-02-01T00:00:00+00:00")}};
  QJsonObject vazios = completa;
  vazios.insert(QStringLiteral("conteudo"), QStringLiteral(""));
  vazios.insert(QStringLiteral("anexo_miniatura"), QStringLiteral(""));
  vazios.insert(QStringLiteral("mencoes"), QJsonArray());
  vazios.insert(QStringLiteral("fixada"), false);
  QJsonObject nulos = completa;
  for (const char* k : {"responde_a", "editada_em", "anexo_miniatura", "anexo_completo", "anexo_largura", "anexo_altura", "anexo_bytes",
                        "anexo_expira_em"})
    nulos.insert(QLatin1String(k), QJsonValue());
  QJsonObject pendente = nulos;
  pendente.insert(QStringLiteral("pendente"), true);
  // A database without the attachment columns sends the short row: they read back as null.
  QJsonObject curta = nulos;
  for (const char* k : {"anexo_miniatura", "anexo_completo", "anexo_largura", "anexo_altura", "anexo_bytes", "anexo_expira_em"})
    curta.remove(QLatin1String(k));

  TextosCompartilhados compartilhar;
  for (const QJsonObject& linha : {completa, vazios, nulos, pendente, curta}) {
    const MensagemChat m = MensagemChat::de(linha, compartilhar);
    const QJsonObject volta = m.json();
    for (auto it = linha.begin(); it != linha.end(); ++it) {
      EXPECT_EQ(volta.value(it.key()), it.value()) << it.key().toStdString() << " of " << QJsonDocument(linha).toJson().toStdString();
      EXPECT_EQ(volta.value(it.key()).isString(), it.value().isString()) << it.key().toStdString();
    }
    // The opposite direction: a key that json() adds without having been sent, such as an
    // attachment column for curta, has to be null.
    for (auto it = volta.begin(); it != volta.end(); ++it)
      if (!linha.contains(it.key())) EXPECT_TRUE(it.value().isNull()) << it.key().toStdString();
    EXPECT_EQ(MensagemChat::de(volta, compartilhar), m);
  }
  // Microseconds since 1970 in UTC: 1767225600 seconds for the date, times 1000000, plus 123456.
  EXPECT_EQ(MensagemChat::de(completa, compartilhar).instante, 1767225600123456);

  const MensagemChat a = MensagemChat::de(completa, compartilhar), b = MensagemChat::de(nulos, compartilhar);
  // Pointers are compared because equal text would also pass with two separate copies. Both rows
  // went through the same compartilhar.
  EXPECT_EQ(a.autor.constData(), b.autor.constData());
  EXPECT_EQ(a.canalId.constData(), b.canalId.constData());
  EXPECT_EQ(a.mencoes().at(1).constData(), b.mencoes().at(1).constData());
}

// One instant written with different fraction lengths is one instant: the id decides.
TEST(LinhaCompacta, OrdemPeloInstanteDepoisPeloId) {
  TextosCompartilhados compartilhar;
  auto linha = [&](const char* id, const char* criadoEm) {
    return MensagemChat::de({{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("criado_em"), QLatin1String(criadoEm)}}, compartilhar);
  };
  const MensagemChat curta = linha("b", "2026-01-01T00:00:01.5+00:00");
  const MensagemChat longa = linha("a", "2026-01-01T00:00:01.500000+00:00");
  // One microsecond after curta, though its id a sorts before b: the instant outranks the id.
  const MensagemChat depois = linha("a", "2026-01-01T00:00:01.500001Z");
  // 01:00:01 at +01:00 is 00:00:01 UTC, half a second before curta, although both its text and its
  // id sort later.
  const MensagemChat outraZona = linha("z", "2026-01-01T01:00:01+01:00");
  EXPECT_TRUE(antesNaOrdem(longa, curta));
  EXPECT_FALSE(antesNaOrdem(curta, longa));
  EXPECT_TRUE(antesNaOrdem(curta, depois));
  EXPECT_TRUE(antesNaOrdem(outraZona, curta));
}

}  // namespace
