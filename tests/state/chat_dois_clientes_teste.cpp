// Two accounts in one channel through the real site: A's chat state against B, a second backend
// client acting by REST and listening on realtime.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSet>

#include "app/foundation/anexos.h"
#include "app/foundation/mensagens.h"
#include "app/foundation/nao_lidos.h"
#include "app/foundation/relogio.h"
#include "app/state/chat_estado.h"
#include "supabase/cliente.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Mundo;
using teste::Papeis;
using teste::SbNoSite;

// The site broadcasts on "chat:<canal>" only when its configuration says so.
struct SiteComBroadcast : ::testing::Environment {
  void SetUp() override { teste::SiteDeTeste::configurar({QStringLiteral("--config-js"), QStringLiteral("chatBroadcast=true")}); }
};
// Registration happens during static initialisation, so the environment's SetUp runs before the
// first test. The variable exists to make that call happen, and googletest owns the object.
const auto* const g_site = ::testing::AddGlobalTestEnvironment(new SiteComBroadcast);

// Holds the answers of message inserts until released, so the realtime copy comes first.
class TransporteRetido : public supabase::Transporte {
 public:
  // Read again after each 10 ms wait, so clearing it releases the held answers without any other
  // signal.
  bool reter = false;
  QObject contexto;
  QCoro::Task<supabase::RespostaHttp> enviar(supabase::PedidoHttp p) override {
    // Matches the creation of messages alone; reads, edits and deletes pass even while reter is
    // set.
    const bool insercao = p.metodo == "POST" && p.url.path().endsWith(QLatin1String("/rest/v1/mensagens"));
    // The request goes to the site first and only its answer is held. The row is therefore stored
    // and sent out by realtime while the sender still waits.
    supabase::RespostaHttp r = co_await _real.enviar(p);
    while (insercao && reter) co_await esperar(&contexto, 10);
    co_return r;
  }

 private:
  supabase::TransporteQt _real;
};

// The author is a free parameter, so a test can also write a row in someone else's name and check
// that the site refuses it.
QJsonObject rowDe(const QString& texto, const QString& canal, const QString& autor) {
  return {{QStringLiteral("canal_id"), canal}, {QStringLiteral("autor"), autor}, {QStringLiteral("conteudo"), texto}};
}

// Makes a one-colour JPEG of l by a pixels in memory; the buffer writes straight into b, which
// holds the encoded file on return.
QByteArray jpeg(int l, int a) {
  QImage img(l, a, QImage::Format_RGB32);
  img.fill(QColor(40, 120, 200));
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  QImageWriter(&buf, "jpeg").write(img);
  return b;
}

// Client A is the application's own session, reached through sb(), and signs in as a member;
// client B is a separate supabase::Cliente signed in as the moderator. SetUp signs both in and
// creates the community and channel, abrir opens A's chat on it, and deB makes B write. Because
// the two have separate sockets, a test can cut or script A's network while B goes on working.
struct DoisClientes : ::testing::Test {
  std::shared_ptr<TransporteRetido> retido = std::make_shared<TransporteRetido>();
  // The recorder wraps retido, so retido must be declared first. A scripted answer ends here, and
  // with the empty script requests go through to the real site.
  std::shared_ptr<supabase::TransporteGravador> rede = std::make_shared<supabase::TransporteGravador>(supabase::TransporteGravador::Roteiro{}, retido);
  Mundo m;
  const Papeis& p = Papeis::i();
  std::unique_ptr<supabase::Cliente> b;  // the moderator
  QJsonObject canal;
  // Held by pointer so that the references given out by abrir stay valid when the vector grows.
  std::vector<std::unique_ptr<ChatEstado>> chats;

  void SetUp() override {
    teste::SiteDeTeste& s = SbNoSite::site();
    ConfigSite c;
    c.origem = s.origem();
    c.supabaseUrl = s.origem();
    c.supabaseKey = QString::fromLatin1(s.anonKey());
    definirConfig(c);
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    // The seams go in before iniciarSupabase, so that the client it starts uses the recorded
    // network and a session kept in memory.
    sessao_backend::definirSeams({rede, std::make_shared<supabase::ArmazemSessaoMemoria>()});
    teste::esperar(iniciarSupabase());
    ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(p.membro.conta.email, p.membro.conta.senha)).ok());
    // A new channel for each test lets the counts below start from zero.
    m = teste::novoMundo();
    canal = {{QStringLiteral("id"), m.canal}, {QStringLiteral("tipo"), QStringLiteral("texto")}, {QStringLiteral("nome"), QStringLiteral("geral")},
             {QStringLiteral("comunidade_id"), m.comunidade}};
    b = std::make_unique<supabase::Cliente>(s.origem(), s.anonKey());
    ASSERT_TRUE(teste::esperar(b->auth().entrarComSenha(p.moderador.conta.email, p.moderador.conta.senha)).ok());
  }
  void TearDown() override {
    // The chats go first because they work on the session that is closed below; emptying the seams
    // last leaves nothing of this test's network for the next one.
    chats.clear();
    b.reset();
    sessao_backend::encerrar();
    sessao_backend::definirSeams({});
  }

  // A chat that is already open is not switched, so the tests call this before abrir.
  void formaBroadcast(bool sim) {
    ConfigSite c = config();
    c.chatBroadcast = sim;
    definirConfig(c);
  }
  ChatEstado& abrir() {
    chats.push_back(std::make_unique<ChatEstado>(canal, ContextoChat{p.membro.id, QStringLiteral("membro"), {}, {}}));
    ChatEstado& c = *chats.back();
    // Waits for the realtime subscription, since a message written before it could be missed. It
    // is EXPECT because ASSERT returns without a value and cannot be used in a function that
    // returns a reference.
    EXPECT_TRUE(teste::ate([&] { return c.jaAssinado(); }, 10000));
    return c;
  }
  // Writes through REST as B and returns the row as the site stored it, with the id that the tests
  // then wait for on A's side.
  QJsonObject deB(const QString& texto) {
    const supabase::Resposta r =
        teste::esperar(b->from(QStringLiteral("mensagens")).insert(rowDe(texto, m.canal, p.moderador.id)).select(QStringLiteral("*")).single().executar());
    EXPECT_TRUE(r.ok()) << (r.erro ? r.erro->texto().toStdString() : "");
    return r.linha();
  }
  // Counts instead of searching, so that a duplicate left by the optimistic row and its realtime
  // copy shows as 2.
  static int comTexto(const ChatEstado& c, const QString& texto) {
    int n = 0;
    for (const MensagemChat& l : c.mensagens()) n += l.conteudo == texto;
    return n;
  }
  // Returns a copy, which stays usable after realtime events change the list. The result is empty
  // when the row is not there, so callers that dereference it must have waited for the row first.
  static std::optional<MensagemChat> linha(const ChatEstado& c, const QString& id) {
    for (const MensagemChat& l : c.mensagens())
      if (l.id == id) return l;
    return std::nullopt;
  }
};

TEST_F(DoisClientes, EnvioComACopiaDoRealtimeAntesDaResposta) {
  for (bool broadcast : {false, true}) {
    SCOPED_TRACE(broadcast ? "broadcast" : "row changes");
    formaBroadcast(broadcast);
    // The previous round's chat is closed before a new one opens under the new configuration.
    chats.clear();
    ChatEstado& a = abrir();
    // Both rounds write to the same channel, so each needs its own text for the counts to be its
    // own.
    const QString texto = broadcast ? QStringLiteral("oi por broadcast") : QStringLiteral("oi por mudança");
    // Set before enviar, or the answer could arrive ahead of the realtime copy and the doubled
    // state would never be seen.
    retido->reter = true;
    auto envio = a.enviar(texto);
    // The optimistic row and the stored one, received by realtime, side by side for a moment.
    ASSERT_TRUE(teste::ate([&] { return comTexto(a, texto) == 2; }, 10000));
    retido->reter = false;
    EXPECT_TRUE(teste::esperar(std::move(envio)));
    // Once the answer gives the stored row, the optimistic one must merge with it: two rows become
    // one, and none stays pending.
    EXPECT_EQ(comTexto(a, texto), 1);
    for (const MensagemChat& l : a.mensagens()) EXPECT_FALSE(l.pendente);

    // B's message arrives on A's side, in order after A's own.
    const QJsonObject doB = deB(QStringLiteral("resposta de B"));
    ASSERT_TRUE(teste::ate([&] { return linha(a, doB.value(QStringLiteral("id")).toString()).has_value(); }, 10000));
    EXPECT_EQ(a.mensagens().last().id, doB.value(QStringLiteral("id")).toString());
  }
}

TEST_F(DoisClientes, RespostaEdicaoApagarEFixar) {
  ChatEstado& a = abrir();
  const QJsonObject doB = deB(QStringLiteral("pergunta"));
  const QString idB = doB.value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return linha(a, idB).has_value(); }, 10000));

  // Marks the target for the next message alone; the send below consumes it, which is why
  // respondendoA is empty afterwards.
  a.responder(*linha(a, idB));
  // The mention is typed as a nickname, yet the stored row must carry the moderator's id.
  ASSERT_TRUE(teste::esperar(a.enviar(QStringLiteral("resposta @") + p.moderador.apelido)));
  EXPECT_FALSE(a.respondendoA());
  const QJsonObject minha = a.mensagens().last().json();
  const QString idA = minha.value(QStringLiteral("id")).toString();
  EXPECT_EQ(minha.value(QStringLiteral("responde_a")).toString(), idB);
  EXPECT_EQ(minha.value(QStringLiteral("mencoes")).toArray(), QJsonArray{p.moderador.id});

  // Edit: the author's own; the text and time change on both sides.
  teste::esperar(a.salvarEdicao(*linha(a, idA), QStringLiteral("  resposta editada  ")));
  EXPECT_EQ(linha(a, idA)->conteudo, QStringLiteral("resposta editada"));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select conteudo from public.mensagens where id = $1"), {idA}), QStringLiteral("resposta editada"));
  EXPECT_FALSE(SbNoSite::valor(QStringLiteral("select editada_em from public.mensagens where id = $1"), {idA}).isEmpty());
  // Another's message is not A's to edit: refused, nothing changes, the error shows.
  teste::esperar(a.salvarEdicao(*linha(a, idB), QStringLiteral("mudado por A")));
  EXPECT_EQ(a.erro(), QStringLiteral("Não foi possível editar a mensagem."));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select conteudo from public.mensagens where id = $1"), {idB}), QStringLiteral("pergunta"));

  // A member's pin is refused and reverted; the moderator's arrives by realtime.
  teste::esperar(a.fixar(*linha(a, idB)));
  EXPECT_FALSE(linha(a, idB)->fixada);
  EXPECT_EQ(a.erro(), QStringLiteral("Fixar mensagem é privilégio da moderação."));
  // B pins A's message directly by REST, so A can learn of it through realtime alone.
  const supabase::Resposta pin = teste::esperar(
      b->from(QStringLiteral("mensagens")).update(QJsonObject{{QStringLiteral("fixada"), true}}).eq(QStringLiteral("id"), idA).executar());
  ASSERT_TRUE(pin.ok());
  EXPECT_TRUE(teste::ate([&] { return linha(a, idA)->fixada; }, 10000));
  // One pinned row, not two: the member's refused pin on B's message left nothing behind.
  EXPECT_EQ(teste::esperar(dados::listarFixadas(m.canal)).size(), 1);

  // Deletes: A's own goes at once; B's deletion reaches A.
  teste::esperar(a.apagar(*linha(a, idA)));
  EXPECT_FALSE(linha(a, idA));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.mensagens where id = $1"), {idA}), QStringLiteral("0"));
  ASSERT_TRUE(teste::esperar(b->from(QStringLiteral("mensagens")).delete_().eq(QStringLiteral("id"), idB).executar()).ok());
  EXPECT_TRUE(teste::ate([&] { return !linha(a, idB); }, 10000));
}

TEST_F(DoisClientes, ReacoesNosDoisLados) {
  for (bool broadcast : {false, true}) {
    SCOPED_TRACE(broadcast ? "broadcast" : "row changes");
    formaBroadcast(broadcast);
    chats.clear();
    ChatEstado& a = abrir();
    const QString id = deB(QStringLiteral("reaja")).value(QStringLiteral("id")).toString();
    ASSERT_TRUE(teste::ate([&] { return linha(a, id).has_value(); }, 10000));

    // B's side listens to the reaction rows.
    QList<QString> vistos;
    supabase::FiltroMudancas f;
    // Filters by table only, so B hears its own reaction changes as well as A's.
    f.tabela = QStringLiteral("reacoes");
    // The round's flag becomes 0 or 1 in the name, which gives each round its own channel.
    supabase::CanalRealtime* ouvido = b->realtime().canal(QStringLiteral("b-reacoes-%1").arg(broadcast));
    ouvido->aoMudar(f, [&vistos](const supabase::MudancaLinha& mu) { vistos << mu.tipo; });
    bool pronto = false;
    // Latches: once subscribed has been seen, a later status does not set pronto back to false.
    ouvido->assinar([&pronto](supabase::StatusCanal s, const QString&) { pronto = pronto || s == supabase::StatusCanal::subscribed; });
    b->realtime().conectar();
    // The reactions must wait for this, since changes made before the subscription would not be
    // heard.
    ASSERT_TRUE(teste::ate([&] { return pronto; }, 10000));

    const QJsonObject reacao{{QStringLiteral("mensagem_id"), id}, {QStringLiteral("perfil_id"), p.moderador.id}, {QStringLiteral("emoji"), QStringLiteral("👍")}};
    ASSERT_TRUE(teste::esperar(b->from(QStringLiteral("reacoes")).insert(reacao).executar()).ok());
    ASSERT_TRUE(teste::ate([&] { return a.reacoes().value(id).size() == 1; }, 10000));
    ASSERT_TRUE(teste::esperar(b->from(QStringLiteral("reacoes")).delete_().eq(QStringLiteral("mensagem_id"), id).eq(QStringLiteral("perfil_id"), p.moderador.id).executar()).ok());
    // The message's key must disappear from the map altogether when its last reaction goes, not
    // stay with an empty list.
    EXPECT_TRUE(teste::ate([&] { return !a.reacoes().contains(id); }, 10000));

    teste::esperar(a.reagir(id, QStringLiteral("🎉")));
    ASSERT_EQ(a.reacoes().value(id).size(), 1);
    EXPECT_TRUE(teste::ate([&] { return vistos.contains(QStringLiteral("INSERT")); }, 10000));
    // The same call with the same emoji takes the reaction back, so reagir is a toggle.
    teste::esperar(a.reagir(id, QStringLiteral("🎉")));
    // The echo of the add may still be on its way; the removal's own event settles it.
    EXPECT_TRUE(teste::ate([&] { return vistos.contains(QStringLiteral("DELETE")) && !a.reacoes().contains(id); }, 10000));
    EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.reacoes where mensagem_id = $1"), {id}), QStringLiteral("0"));
    // The channel's callback writes to vistos by reference, so the channel is removed before that
    // list goes out of scope at the end of the round.
    teste::esperar(b->realtime().removerCanal(ouvido));
  }
}

TEST_F(DoisClientes, ImagemAnexadaEFalhaDeUmaDasMetades) {
  ChatEstado& a = abrir();
  // 3000 × 1000 is larger than the limits on purpose: the full image becomes 2048 wide and 1000 ×
  // 2048 / 3000 = 682.67, rounded to 683, high; the thumbnail is 400 × 133.
  const ResultadoAnexo carregado = imagem_anexo::anexoDeBytes(QStringLiteral("foto.jpg"), jpeg(3000, 1000));
  ASSERT_TRUE(carregado.anexo) << carregado.erro.value_or(QString()).toStdString();
  // With an image attached, a text of blanks alone is accepted and stored as empty. The same text
  // is then shown as "Imagem".
  ASSERT_TRUE(teste::esperar(a.enviar(QStringLiteral("  "), *carregado.anexo)));
  const QJsonObject l = a.mensagens().last().json();
  EXPECT_EQ(l.value(QStringLiteral("conteudo")).toString(), QString());
  EXPECT_EQ(l.value(QStringLiteral("anexo_largura")).toInt(), 2048);
  EXPECT_EQ(l.value(QStringLiteral("anexo_altura")).toInt(), 683);
  EXPECT_EQ(anexos::textoDaMensagem(l), QStringLiteral("Imagem"));
  EXPECT_TRUE(anexos::completaDisponivel(l));
  // B, a reader of the channel, gets both files.
  const supabase::ResultadoStorage mini = teste::esperar(b->storage().baixar(QStringLiteral("anexos"), l.value(QStringLiteral("anexo_miniatura")).toString()));
  ASSERT_TRUE(mini.ok());
  EXPECT_EQ(QImage::fromData(mini.bytes).size(), QSize(400, 133));
  EXPECT_TRUE(teste::esperar(anexos::baixarMiniatura(l.value(QStringLiteral("anexo_miniatura")).toString())).has_value());

  // The full image's upload fails after the thumbnail's: neither stays, no message.
  const QString objetos = QStringLiteral("select count(*) from storage.objects where bucket_id = 'anexos' and name like $1");
  // Fails only the upload whose path contains "-full."; the thumbnail really reaches the storage,
  // so there is something to clean up.
  rede->definirRoteiro([](const supabase::PedidoHttp& pedido) -> std::optional<supabase::RespostaHttp> {
    if (pedido.metodo == "POST" && pedido.url.path().contains(QLatin1String("-full.")))
      return supabase::TransporteGravador::json(500, R"({"statusCode":"500","error":"internal","message":"falhou"})");
    return std::nullopt;
  });
  const qsizetype antes = a.mensagens().size();
  EXPECT_FALSE(teste::esperar(a.enviar(QStringLiteral("outra"), *carregado.anexo)));
  // Clears the failure so that later requests reach the site again.
  rede->definirRoteiro({});
  EXPECT_EQ(a.erro(), QStringLiteral("Não foi possível enviar a imagem. Tente novamente."));
  EXPECT_EQ(a.mensagens().size(), antes);
  // The two files are the thumbnail and full image of the first message. A third would be the
  // failed send's thumbnail left behind.
  EXPECT_EQ(SbNoSite::valor(objetos, {m.canal + QStringLiteral("/%")}), QStringLiteral("2"));
}

TEST_F(DoisClientes, ReconexaoTrazOsCentoEVinteQueFaltaram) {
  ChatEstado& a = abrir();
  deB(QStringLiteral("antes da queda"));
  ASSERT_TRUE(teste::ate([&] { return a.mensagens().size() == 1; }, 10000));
  // Closes A's socket alone; B writes through its own client and is not affected.
  sb().realtime().desconectar();
  // Waiting for the closed state keeps the first of the messages below from still arriving over
  // the old connection.
  ASSERT_TRUE(teste::ate([&] { return sb().realtime().estadoSocket() == supabase::Realtime::EstadoSocket::fechado; }));
  // 120 is more than the 50 rows a chat loads when it opens, so one page of that size could not
  // fill the gap.
  for (int i = 0; i < 120; ++i) deB(QStringLiteral("perdida %1").arg(i));
  sb().realtime().conectar();
  ASSERT_TRUE(teste::ate([&] { return a.mensagens().size() == 121; }, 20000)) << a.mensagens().size();
  QSet<QString> ids;
  for (int i = 0; i < 120; ++i) {
    // Offset by one because index 0 holds the message from before the drop. Comparing by position
    // also proves that the missed rows are in order.
    EXPECT_EQ(a.mensagens().at(i + 1).conteudo, QStringLiteral("perdida %1").arg(i));
    ids.insert(a.mensagens().at(i + 1).id);
  }
  EXPECT_EQ(ids.size(), 120);
}

TEST_F(DoisClientes, PaginasComHorasEmpatadasTrazemCadaLinhaUmaVez) {
  // 500 rows in 10 instants of 50 rows each: every page boundary falls inside a tie.
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo, criado_em) "
                               "select $1, $2, 'm' || g, timestamptz '2026-01-01 00:00:00+00' + ((g / 50) * interval '1 second') "
                               "from generate_series(0, 499) g"),
                {m.canal, p.moderador.id});
  ChatEstado& a = abrir();
  // Opening loads one page of 50; carregarMais then adds older rows until fim says there are no
  // more.
  EXPECT_EQ(a.mensagens().size(), 50);
  while (!a.fim()) teste::esperar(a.carregarMais());
  QSet<QString> ids;
  for (const MensagemChat& l : a.mensagens()) ids.insert(l.id);
  EXPECT_EQ(a.mensagens().size(), 500);
  // Both counts are needed: 500 rows with one lost and one repeated would pass the first check,
  // but would leave 499 distinct ids.
  EXPECT_EQ(ids.size(), 500);
  for (qsizetype i = 1; i < a.mensagens().size(); ++i) {
    const QJsonObject x = a.mensagens().at(i - 1).json();
    const QJsonObject y = a.mensagens().at(i).json();
    const qint64 tx = *dados::instanteMs(x.value(QStringLiteral("criado_em")).toString());
    const qint64 ty = *dados::instanteMs(y.value(QStringLiteral("criado_em")).toString());
    // The expected order is rising time and, within the same instant, rising id compared as text.
    // That second key makes the order of tied rows definite.
    ASSERT_TRUE(tx < ty || (tx == ty && x.value(QStringLiteral("id")).toString() < y.value(QStringLiteral("id")).toString())) << i;
  }
}

TEST_F(DoisClientes, AutorForjadoEBroadcastForjadoSaoRecusados) {
  formaBroadcast(true);
  ChatEstado& a = abrir();
  // A writes a row as B through REST: refused, nothing stored.
  const supabase::Resposta forjada =
      teste::esperar(sb().from(QStringLiteral("mensagens")).insert(rowDe(QStringLiteral("sou o B"), m.canal, p.moderador.id)).executar());
  EXPECT_FALSE(forjada.ok());
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.mensagens where conteudo = 'sou o B'")), QStringLiteral("0"));

  // B broadcasts a made-up row on the chat topic, privately and publicly; only the database may.
  const QJsonObject falsa{{QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-000000000001")},
                          {QStringLiteral("canal_id"), m.canal}, {QStringLiteral("autor"), p.dono.id},
                          {QStringLiteral("conteudo"), QStringLiteral("forjada")}, {QStringLiteral("criado_em"), Relogio::i().agoraIso()}};
  // Takes the form of an insert notice, with an operation and a record, so its content alone gives
  // no reason to ignore it.
  const QJsonObject carga{{QStringLiteral("operation"), QStringLiteral("INSERT")}, {QStringLiteral("record"), falsa}};
  for (bool privado : {true, false}) {
    supabase::OpcoesCanal o;
    o.privado = privado;
    supabase::CanalRealtime* c = b->realtime().canal(QStringLiteral("chat:") + m.canal, o);
    bool pronto = false;
    c->assinar([&pronto](supabase::StatusCanal s, const QString&) { pronto = pronto || s == supabase::StatusCanal::subscribed; });
    b->realtime().conectar();
    // Both the private and the public subscription must succeed first; otherwise the absence of
    // the row could just mean that nothing was sent.
    ASSERT_TRUE(teste::ate([&] { return pronto; }, 10000));
    teste::esperar(c->enviarBroadcast(QStringLiteral("mensagem"), QJsonObject{{QStringLiteral("payload"), carga}}));
    // Removed before the next round opens the same topic with the other privacy setting, and
    // before pronto, which the callback captures by reference, goes out of scope.
    teste::esperar(b->realtime().removerCanal(c));
  }
  // A real row after the forged ones: once it is there, the forged ones would have been too.
  const QString marca = deB(QStringLiteral("marca")).value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return linha(a, marca).has_value(); }, 10000));
  EXPECT_EQ(comTexto(a, QStringLiteral("forjada")), 0);
}

TEST_F(DoisClientes, LeituraDeCanalQueNaoLeioERecusada) {
  // A direct channel created by the owner's account with no participants added, so the signed-in
  // member cannot read it.
  const QString semAcesso = SbNoSite::valor(
      QStringLiteral("insert into public.canais (tipo, criado_por) values ('dm', $1) returning id::text"), {p.dono.id});
  for (const QString& c : {semAcesso}) {
    const QJsonObject leitura{{QStringLiteral("canal_id"), c}, {QStringLiteral("perfil_id"), p.membro.id}, {QStringLiteral("lido_em"), Relogio::i().agoraIso()}};
    EXPECT_FALSE(teste::esperar(sb().from(QStringLiteral("leituras")).upsert(leitura, QStringLiteral("canal_id,perfil_id")).executar()).ok());
  }
  // The counterpart: marking a channel the member does read succeeds, so the refusal above comes
  // from the channel and not from the call.
  EXPECT_TRUE(teste::esperar(dados::marcarCanaisLidos({m.canal}, p.membro.id)));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.leituras where perfil_id = $1 and canal_id = $2"), {p.membro.id, semAcesso}),
            QStringLiteral("0"));
}

}  // namespace

namespace {

// One nickname belongs to someone in the channel and the other to someone outside it, so the
// stored list shows which of the two the site kept.
TEST_F(DoisClientes, MencoesSoDeQuemLeOCanal) {
  const ResultadoMensagem r = teste::esperar(dados::enviarMensagem(
      m.canal, QStringLiteral("@%1 e @%2").arg(p.moderador.apelido, p.fora.apelido), p.membro.id));
  ASSERT_TRUE(r.mensagem) << r.erro.value_or(QString()).toStdString();
  // The client resolved both nicknames; the site kept the channel's member only.
  EXPECT_EQ(r.mensagem->value(QStringLiteral("mencoes")).toArray(), QJsonArray{p.moderador.id});
  // A forged list in a direct write is cut the same way, on edits too.
  const QString id = r.mensagem->value(QStringLiteral("id")).toString();
  // Writes ids straight into the column, past the client's nickname lookup. Of the two, alvo stays
  // and fora is dropped; the whole update is not refused.
  const QJsonObject campos{{QStringLiteral("mencoes"), QJsonArray{p.fora.id, p.alvo.id}}};
  ASSERT_TRUE(teste::esperar(sb().from(QStringLiteral("mensagens")).update(campos).eq(QStringLiteral("id"), id).executar()).ok());
  // Compared with PostgreSQL's text form of an array: braces around the single id that remains.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select mencoes::text from public.mensagens where id = $1"), {id}), QStringLiteral("{") + p.alvo.id + QStringLiteral("}"));
}

TEST_F(DoisClientes, EnviosDeAnexoTemLimitePorDia) {
  // The account is shared by every test of the program: start the day's count from nothing.
  SbNoSite::sql(QStringLiteral("delete from storage.objects where bucket_id = 'anexos' and owner = $1"), {p.membro.id});
  // Sets the limit to one image a day, inserting the row or replacing the value already there.
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('limite_anexos_dia', '1') "
                               "on conflict (chave) do update set valor = excluded.valor"));
  // The number in the path gives each upload its own object, so a refusal cannot be blamed on a
  // name already taken.
  const auto subir = [&](int i) {
    return teste::esperar(sb().storage().enviar(QStringLiteral("anexos"), m.canal + QStringLiteral("/%1-mini.png").arg(i), QByteArray("x"),
                                                QStringLiteral("image/png")));
  };
  EXPECT_TRUE(subir(1).ok());
  EXPECT_TRUE(subir(2).ok());
  EXPECT_FALSE(subir(3).ok());  // two files a day for one image
  // Removing the row restores the usual limit for the tests that share this site. The same third
  // upload then passes, which shows that the limit alone had stopped it.
  SbNoSite::sql(QStringLiteral("delete from ondrel_site.configuracao where chave = 'limite_anexos_dia'"));
  EXPECT_TRUE(subir(3).ok());
}

}  // namespace

namespace {

TEST_F(DoisClientes, ImagensPublicasNaoSaoFarejadas) {
  const QString caminho = p.membro.id + QStringLiteral("/a.png");
  // The eight bytes are the PNG signature and nothing else; the stored type comes from the
  // declared image/png, so a full image is not needed.
  ASSERT_TRUE(teste::esperar(sb().storage().enviar(QStringLiteral("avatares"), caminho, QByteArray("\x89PNG\r\n\x1A\n", 8), QStringLiteral("image/png"))).ok());
  const teste::RespostaSite r = SbNoSite::site().http("GET", QStringLiteral("/storage/v1/object/public/avatares/") + caminho);
  EXPECT_EQ(r.status, 200);
  // The nosniff value tells browsers to keep to the declared content type instead of guessing one
  // from the bytes, which matters for files uploaded by users.
  EXPECT_EQ(r.cabecalhos.value("x-content-type-options"), QByteArray("nosniff"));
}

}  // namespace
