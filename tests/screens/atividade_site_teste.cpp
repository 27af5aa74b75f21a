// Activity invitations on the real widgets against the site: the marker and link rules, the
// dialog's choice order and pickers, sending (rows, messages, joining as host), the notice and
// the chat card with the answers the site stored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "app/foundation/conversas.h"
#include "app/foundation/perfis.h"
#include "app/screens/social/atividade.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/linha_mensagem.h"
#include "app/screens/social/lista_mensagens.h"
#include "app/screens/social/telas_plugins.h"
#include "app/screens/social/texto_mensagem.h"
#include "app/state/chat_estado.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/avisos.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "supabase/cliente.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/por_nome.h"
#include "tests/ui/suporte.h"

namespace {

using atividade::CartaoConviteAtividade;
using atividade::ChamarAmigos;
using teste::Pessoa;
using teste::SbNoSite;

// Pure checks of the text and link functions, with no site, person or widget. Each table lists an
// input with the answer expected, so a new rule is covered by adding a row.
TEST(AtividadeRegras, MarcadorTextoELinks) {
  const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(atividade::textoDoConvite(QStringLiteral("Quadro Demo"), QStringLiteral("Time Azul"), id),
            QStringLiteral("Convite para a atividade Quadro Demo (Time Azul)\n[[atividade:0f8fad5b-d9cb-469f-a165-70867728950e]]"));
  // An id inside a marker is exactly 36 characters followed by two closing brackets. It comes back
  // as it was typed, so the upper-case row expects upper case. 35 or 37 characters, or a single
  // closing bracket, give nullopt.
  const struct {
    const char* nome;
    QString texto;
    std::optional<QString> id;
  } marcadores[] = {
      {"o da mensagem", atividade::textoDoConvite(QStringLiteral("X"), QStringLiteral("Espectador"), id), id},
      {"dois: o primeiro", QStringLiteral("a [[atividade:") + id + QStringLiteral("]] b [[atividade:11111111-2222-3333-4444-555555555555]]"), id},
      {"maiúsculas", QStringLiteral("[[atividade:0F8FAD5B-D9CB-469F-A165-70867728950E]]"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
      {"35 caracteres", QStringLiteral("[[atividade:") + id.left(35) + QStringLiteral("]]"), std::nullopt},
      {"37 caracteres", QStringLiteral("[[atividade:") + id + QStringLiteral("a]]"), std::nullopt},
      {"sem fecho", QStringLiteral("[[atividade:") + id + QStringLiteral("]"), std::nullopt},
      {"36 hífens (não é uuid, mas é o formato)", QStringLiteral("[[atividade:") + QString(36, QLatin1Char('-')) + QStringLiteral("]]"), QString(36, QLatin1Char('-'))},
  };
  for (const auto& m : marcadores) EXPECT_EQ(atividade::conviteDaMensagem(m.texto), m.id) << m.nome;
  EXPECT_EQ(atividade::rotuloDoPapel(QStringLiteral("vermelho")), QStringLiteral("Time Vermelho"));
  // A role without a known label is passed through unchanged, so whoever shows it must treat it as
  // plain text.
  EXPECT_EQ(atividade::rotuloDoPapel(QStringLiteral("<b>")), QStringLiteral("<b>"));

  const QString longo = QStringLiteral("https://a.b/") + QString(600 - 12 + 1, QLatin1Char('x'));
  ASSERT_EQ(longo.size(), 601);
  // Two answers for each link, because the rule depends on where the site itself runs: plain http
  // to a loopback host passes only while the site's own origin is a loopback address. The https
  // row passes in both cases, and http to another host in neither.
  const struct {
    const char* link;
    bool dev, producao;
  } links[] = {
      {"https://a.b/x", true, true},
      {"http://example.com/x", false, false},
      {"http://localhost:3000/x", true, false},
      {"http://127.0.0.1:3000/ativ/a?papel=azul", true, false},
      {"https://a.b/x y", false, false},
      {" https://a.b/x", false, false},
      {"ftp://a.b/x", false, false},
      {"https://", false, false},
      {"", false, false},
  };
  for (const bool dev : {true, false}) {
    ConfigSite c;
    c.origem = dev ? QStringLiteral("http://127.0.0.1:9") : QStringLiteral("https://ondrel.example");
    definirConfig(c);
    for (const auto& l : links) EXPECT_EQ(atividade::urlValida(QString::fromUtf8(l.link)), dev ? l.dev : l.producao) << l.link << " dev=" << dev;
    EXPECT_FALSE(atividade::urlValida(longo));
    EXPECT_TRUE(atividade::urlValida(longo.chopped(1)));
  }
}

// Ana (the process's client) hosts; Bia and Caio are her friends, Davi is not.
struct AtividadeNoSite : ::testing::Test {
  // Members are destroyed in reverse order of declaration, so the site connection outlives the
  // widgets and the signed-in state declared after it.
  std::unique_ptr<SbNoSite> sbs = std::make_unique<SbNoSite>();
  Pessoa ana = SbNoSite::pessoa(QStringLiteral("ana")), bia = SbNoSite::pessoa(QStringLiteral("bia")),
         caio = SbNoSite::pessoa(QStringLiteral("caio")), davi = SbNoSite::pessoa(QStringLiteral("davi"));
  // Address of the demo plug-in, filled in by SetUp; the links built by link() start with it.
  QString base;
  std::unique_ptr<RaizDeTeste> raiz = std::make_unique<RaizDeTeste>();
  // Empty until entrar() is called. Tests may therefore write invitations as Ana first and only
  // then sign in as the person who receives them.
  std::unique_ptr<Lobby> lobby;
  // One recorded call of entrarNaAtividade, the step with which the host joins after sending.
  struct Entrada {
    QString plugin, url, papel;
  };
  QList<Entrada> entradas;
  // Recorded calls of abrirAtividade: the invitation row and the name passed along with it.
  QList<QPair<QJsonObject, std::optional<QString>>> aberturas;
  // Copied while the fixture is being constructed, before SetUp replaces two of the services, so
  // TearDown can put the real ones back.
  atividade::ServicosAtividade antes = atividade::ServicosAtividade::padrao();

  void SetUp() override {
    // SetUp runs again for each test against the same database, so the plug-in and its activity
    // address may already exist; "on conflict do nothing" makes repeating this harmless.
    SbNoSite::sql(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('demo', 'Quadro Demo', 'plugin-demo.html') on conflict do nothing"));
    SbNoSite::sql(QStringLiteral("insert into ondrel_site.plugin_atividades (plugin_id, url) values ('demo', '/plugins/demo/') on conflict do nothing"));
    // Ana asked Bia, but Caio asked Ana. Both are accepted, so the tests cover friends on either
    // side of the friendship row.
    SbNoSite::sql(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito'), ($3, $1, 'aceito')"),
                  {ana.id, bia.id, caio.id});
    QUrl u(SbNoSite::site().origem());
    u.setHost(u.host() == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
    base = u.toString(QUrl::RemovePath) + QStringLiteral("/plugins/demo/");
    atividade::ServicosAtividade& s = atividade::ServicosAtividade::padrao();
    // The two services that would really enter an activity are replaced by recorders. They capture
    // this fixture, so they must not stay installed after the test ends.
    s.entrarNaAtividade = [this](Lobby*, QString p, QString url, QString papel) { entradas.append({p, url, papel}); };
    s.abrirAtividade = [this](Lobby*, QJsonObject c, std::optional<QString> a) -> QCoro::Task<void> {
      aberturas.append({c, a});
      co_return;
    };
    raiz->resize(900, 700);
    raiz->show();
    // The notices live in one process-wide list. It is emptied before and after each test so that
    // the counts below start from zero.
    Avisos::i().limpar();
  }
  // The global lobby pointer is cleared before the lobby is destroyed, so nothing can reach a dead
  // object through it.
  void TearDown() override {
    atividade::ServicosAtividade::padrao() = antes;
    Lobby::i() = nullptr;
    lobby.reset();
    Avisos::i().limpar();
  }
  // Signs `p` in and makes their signed-in state with the site's catalogue.
  void entrar(const Pessoa& p) {
    // Sign-in comes first because the reads after it go out as this person. The profiles must be
    // in the cache before the Lobby is made, since its constructor argument dereferences the
    // cached one. A second call replaces the earlier lobby, which is how a test changes person.
    sbs->entrar(p);
    teste::esperar(dados::garantirPerfis(QStringList{ana.id, bia.id, caio.id, davi.id}));
    lobby = std::make_unique<Lobby>(p.id, *dados::perfilCache(p.id), ServicosLobby{});
    Lobby::i() = lobby.get();
    auto* u = new PluginsDoLobby(lobby.get());
    teste::esperar(u->carregarCatalogo());
  }
  // The role appears only in the query, so the links for "azul" and "vermelho" lead to the same
  // room, "sala1".
  QString link(const char* papel) const { return base + QStringLiteral("ativ/sala1?papel=") + QLatin1String(papel); }
  // A row Ana sent, through her own token.
  QString convite(const Pessoa& para, const QString& papel = QStringLiteral("Time Azul")) {
    // Written through the REST interface with Ana's token, so the site's own rules apply to the
    // insert; the body does not name a sender. "return=representation" with select=id makes the
    // answer carry the new row's id. The link is the "azul" one whatever label is passed in papel.
    const teste::RespostaSite r = SbNoSite::site().http(
        "POST", QStringLiteral("/rest/v1/atividade_convites?select=id"),
        QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("para"), para.id}, {QStringLiteral("plugin_id"), QStringLiteral("demo")},
                                             {QStringLiteral("papel"), papel}, {QStringLiteral("url"), link("azul")}}})
            .toJson(),
        ana.conta.accessToken, {{"Prefer", "return=representation"}});
    EXPECT_EQ(r.status, 201) << r.corpo.toStdString();
    return r.json().array().first().toObject().value(QStringLiteral("id")).toString();
  }
  // Reads the stored row directly in the database, independent of what the signed-in person's
  // client has cached. The casts make ids arrive as strings; an id without a row gives an empty
  // object.
  QJsonObject linhaDe(const QString& id) {
    const QJsonArray r = SbNoSite::sql(QStringLiteral("select id::text, de::text, para::text, plugin_id, papel, url, estado from public.atividade_convites where id = $1::uuid"), {id});
    return r.isEmpty() ? QJsonObject() : r.first().toObject();
  }
  // Taken from the profile cache, so entrar() must have run before a test asks for a name.
  QString nome(const Pessoa& p) const { return dados::nomeDe(dados::perfilCache(p.id)); }
};

TEST_F(AtividadeNoSite, DialogoOrdemDaEscolhaAmigosExcluidosEEnvio) {
  entrar(ana);
  // Davi is left out of the list given to the dialog; he is used at the end, in a send that goes
  // round the dialog.
  QList<QJsonObject> amigos{*dados::perfilCache(bia.id), *dados::perfilCache(caio.id)};
  bool fechou = false;
  // Links are supplied for two roles only. The dialog still has a field for "espectador", which
  // starts empty.
  auto* d = new ChamarAmigos(lobby.get(), QStringLiteral("demo"),
                             {{QStringLiteral("azul"), link("azul")}, {QStringLiteral("vermelho"), link("vermelho")}}, amigos,
                             [&] { fechou = true; }, raiz.get());
  d->resize(500, 600);
  d->show();
  EXPECT_EQ(d->campo(QStringLiteral("azul"))->texto(), link("azul"));
  EXPECT_EQ(d->campo(QStringLiteral("espectador"))->texto(), QString());
  // Prefilled links alone are not enough to send: the button needs at least one friend chosen.
  EXPECT_FALSE(d->enviar()->isEnabled());

  // Types into one role's search, lets the pending events run and returns the labels then listed.
  // The "Ninguém encontrado." line counts as one of those labels.
  const auto buscar = [&](const char* papel, const QString& texto) {
    d->busca(QLatin1String(papel))->busca()->definirTexto(texto);
    QCoreApplication::processEvents();
    return d->busca(QLatin1String(papel))->resultados();
  };
  // Searches by the first three letters of the name and clicks the matching result. A failed
  // ASSERT leaves only this lambda, not the whole test.
  const auto escolher = [&](const char* papel, const Pessoa& p) {
    ASSERT_TRUE(buscar(papel, nome(p).left(3)).contains(nome(p))) << papel;
    teste::clicar(teste::achar(d->busca(QLatin1String(papel)), nome(p)));
  };
  // Flattens the choices to "papel=id", so one list comparison checks the role, the person and the
  // order together.
  const auto ordem = [&] {
    QStringList o;
    for (const atividade::Escolha& e : d->escolhas()) o << e.papel + QLatin1Char('=') + e.amigo;
    return o;
  };
  // "vermelho" is chosen before "azul" although its link was given second; the order checked below
  // can then only come from the clicks.
  escolher("vermelho", bia);
  // Bia is taken: the other pickers no longer offer her.
  EXPECT_EQ(buscar("azul", nome(bia)), QStringList{QStringLiteral("Ninguém encontrado.")});
  escolher("azul", caio);
  EXPECT_EQ(ordem(), (QStringList{QStringLiteral("vermelho=") + bia.id, QStringLiteral("azul=") + caio.id}));
  // Taking Bia off "Time Vermelho" and choosing her again puts that role last.
  teste::clicar(teste::achar(d, QStringLiteral("Tirar de Time Vermelho")));
  // Once removed from a role, Bia is offered again by the pickers of other roles too.
  EXPECT_EQ(buscar("espectador", nome(bia)), QStringList{nome(bia)});
  // Empties this search without choosing anyone, so "espectador" does not enter the order.
  buscar("espectador", {});
  escolher("vermelho", bia);
  EXPECT_EQ(ordem(), (QStringList{QStringLiteral("azul=") + caio.id, QStringLiteral("vermelho=") + bia.id}));
  EXPECT_TRUE(d->enviar()->isEnabled());

  // A link that is no activity link stops the send before anything is written.
  d->campo(QStringLiteral("vermelho"))->definirTexto(QStringLiteral("http://example.com/ativ/x"));
  teste::esperar(d->enviarAgora());
  EXPECT_EQ(d->erro(), QStringLiteral("Cole o link completo de Time Vermelho."));
  // Caio's link was valid, yet he has no row either: one bad link holds back the whole send, not
  // just its own role.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*)::text from public.atividade_convites where de = $1"), {ana.id}), QStringLiteral("0"));

  // urlValida refuses a link with a leading space, so the dialog has to trim what was pasted. The
  // stored url is compared with the bare link further down.
  d->campo(QStringLiteral("vermelho"))->definirTexto(QStringLiteral("  ") + link("vermelho") + QStringLiteral(" "));
  teste::esperar(d->enviarAgora());
  EXPECT_EQ(d->erro(), QString());
  EXPECT_TRUE(d->enviado());
  // Rows in choice order, one message each, and the host's key from the first chosen link.
  const QJsonArray linhas = SbNoSite::sql(QStringLiteral("select para::text, papel, url, estado, id::text from public.atividade_convites where de = $1 order by criado_em, papel"), {ana.id});
  ASSERT_EQ(linhas.size(), 2);
  // Looked up by recipient instead of by position, since two rows written together could carry the
  // same creation time.
  QHash<QString, QJsonObject> porPara;
  for (const QJsonValue& v : linhas) porPara.insert(v.toObject().value(QStringLiteral("para")).toString(), v.toObject());
  EXPECT_EQ(porPara.value(caio.id).value(QStringLiteral("papel")).toString(), QStringLiteral("Time Azul"));
  EXPECT_EQ(porPara.value(bia.id).value(QStringLiteral("url")).toString(), link("vermelho"));
  // The message is found through the row id in its marker and then compared as a whole, which ties
  // each message to its own row, with that row's role label.
  for (const Pessoa* p : {&bia, &caio}) {
    const QJsonObject l = porPara.value(p->id);
    EXPECT_EQ(SbNoSite::valor(QStringLiteral("select conteudo from public.mensagens m join public.canais c on c.id = m.canal_id "
                                             "where m.autor = $1 and c.tipo = 'dm' and m.conteudo like '%' || $2 || '%'"),
                              {ana.id, l.value(QStringLiteral("id")).toString()}),
              atividade::textoDoConvite(QStringLiteral("Quadro Demo"), l.value(QStringLiteral("papel")).toString(),
                                        l.value(QStringLiteral("id")).toString()));
  }
  // Two invitations but a single join. "azul" became the first choice after Bia was chosen again,
  // so its link is the one used, with the host's own label in place of the role.
  ASSERT_EQ(entradas.size(), 1);
  EXPECT_EQ(entradas[0].plugin, QStringLiteral("demo"));
  EXPECT_EQ(entradas[0].url, link("azul"));
  EXPECT_EQ(entradas[0].papel, QStringLiteral("Anfitrião"));
  teste::clicar(teste::achar(d, QStringLiteral("Fechar")));
  EXPECT_TRUE(fechou);

  // Someone who is not a friend: refused by the site, nothing sent.
  const auto r = teste::esperar(atividade::enviarConvitesDeAtividade({{QStringLiteral("azul"), davi.id}}, lobby.get(),
                                                                     {{QStringLiteral("azul"), link("azul")}}, QStringLiteral("Quadro Demo"),
                                                                     QStringLiteral("demo")));
  // On failure the returned value is the sentence to show; nullopt stands for success, as the next
  // test checks.
  EXPECT_EQ(r, QStringLiteral("Não foi possível enviar os convites. Só amigos podem ser chamados."));
  // An empty choice gets its own answer instead of counting as a send that succeeded with nothing
  // to do.
  EXPECT_EQ(teste::esperar(atividade::enviarConvitesDeAtividade({}, lobby.get(), {}, QStringLiteral("x"), QStringLiteral("demo"))),
            QStringLiteral("Escolha ao menos um amigo."));
  // Still the one join from the dialog: neither refused send lets the host in.
  EXPECT_EQ(entradas.size(), 1);
}

// Once the rows are stored the send is a success, even when the messages fail afterwards.
TEST_F(AtividadeNoSite, FalhaDepoisDasLinhasNaoEhFalhaDoEnvio) {
  entrar(ana);
  // The handler sees each request first. Returning a response answers in the site's place;
  // returning nullopt lets the request go through.
  sbs->rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    // Both steps of writing a message are made to fail, opening the conversation and storing the
    // text, while the insert of the invitation rows passes untouched.
    if (p.url.path().endsWith(QLatin1String("/mensagens")) || p.url.path().contains(QLatin1String("rpc/abrir_conversa")))
      return teste::resposta(500, R"({"message":"fora do ar"})");
    return std::nullopt;
  });
  const auto r = teste::esperar(atividade::enviarConvitesDeAtividade({{QStringLiteral("espectador"), bia.id}}, lobby.get(),
                                                                     {{QStringLiteral("espectador"), link("espectador")}},
                                                                     QStringLiteral("Quadro Demo"), QStringLiteral("demo")));
  EXPECT_EQ(r, std::nullopt);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*)::text from public.atividade_convites where de = $1"), {ana.id}), QStringLiteral("1"));
  // The host still joins, because the stored invitation can be answered without its chat message.
  EXPECT_EQ(entradas.size(), 1);
}

TEST_F(AtividadeNoSite, AvisoUmPorConviteTextoSimplesEAceitar) {
  const QString id = convite(bia);
  entrar(bia);
  const QJsonObject linha = linhaDe(id);
  teste::esperar(atividade::mostrarConviteDeAtividade(lobby.get(), linha));
  // The same row arriving twice must not stack up. The notice's key is built from the invitation
  // id, so the list keeps one entry.
  teste::esperar(atividade::mostrarConviteDeAtividade(lobby.get(), linha));
  ASSERT_EQ(Avisos::i().lista().size(), 1u);
  const Aviso& a = Avisos::i().lista().front()->aviso;
  EXPECT_EQ(a.chave, QStringLiteral("atividade:") + id);
  EXPECT_EQ(a.titulo, nome(ana) + QStringLiteral(" chamou você"));
  // The host of the link is part of the text, so the person sees where accepting would take them.
  EXPECT_EQ(a.texto, QStringLiteral("Quadro Demo · Time Azul · ") + QUrl(base).host());
  // Three minutes, in milliseconds.
  EXPECT_EQ(a.duracaoMs, 180000);
  ASSERT_EQ(a.acoes.size(), 2);
  EXPECT_EQ(a.acoes[0].rotulo, QStringLiteral("Aceitar"));
  EXPECT_TRUE(a.acoes[0].primario);

  // Rows the site never stores still never reach the screen as markup or at length.
  QJsonObject hostil = linha;
  // A new id gives a new key; with the old one this row would be taken for the notice already
  // shown and its text would go unchecked.
  hostil.insert(QStringLiteral("id"), QStringLiteral("00000000-0000-0000-0000-000000000001"));
  // The piece is 8 characters, so 63 of them make 504, cut to 500. The notice has to bring its
  // text down to 120 at most.
  hostil.insert(QStringLiteral("papel"), QStringLiteral("<b>x</b>").repeated(63).left(500));
  teste::esperar(atividade::mostrarConviteDeAtividade(lobby.get(), hostil));
  ASSERT_EQ(Avisos::i().lista().size(), 2u);
  EXPECT_LE(Avisos::i().lista().back()->aviso.texto.size(), 120);
  QJsonObject fora = linha;
  fora.insert(QStringLiteral("id"), QStringLiteral("00000000-0000-0000-0000-000000000002"));
  fora.insert(QStringLiteral("url"), QStringLiteral("http://example.com/ativ/x"));
  teste::esperar(atividade::mostrarConviteDeAtividade(lobby.get(), fora));
  // The count stays at two: a row whose link fails the link rule produces no notice at all.
  EXPECT_EQ(Avisos::i().lista().size(), 2u);

  // "Aceitar" closes the notice, opens the activity with the sender's name, then stores the answer.
  Avisos::i().lista().front()->aviso.acoes[0].aoClicar();
  // The answer is written asynchronously, so the test polls the database for up to ten seconds
  // instead of reading it once.
  ASSERT_TRUE(teste::ate([&] { return linhaDe(id).value(QStringLiteral("estado")).toString() == QLatin1String("aceito"); }, 10000));
  ASSERT_EQ(aberturas.size(), 1);
  EXPECT_EQ(aberturas[0].first.value(QStringLiteral("url")).toString(), link("azul"));
  EXPECT_EQ(aberturas[0].second, nome(ana));
}

TEST_F(AtividadeNoSite, CartaoSoMostraOQueOSiteGuardou) {
  // Bia receives the first invitation and is no party to the second, which lets one sign-in cover
  // both cases.
  const QString id = convite(bia), outro = convite(caio, QStringLiteral("Espectador"));
  entrar(bia);
  // The card gets just an id and the viewer, and reads the row from the site itself, so its texts
  // mean nothing until carregado() is true.
  const auto cartao = [&](const QString& i, const QString& meu) {
    auto* c = new CartaoConviteAtividade(i, meu, raiz.get());
    c->setGeometry(0, 0, 600, c->heightForWidth(600));
    c->show();
    EXPECT_TRUE(teste::ate([&] { return c->carregado(); }, 10000));
    return c;
  };
  CartaoConviteAtividade* c = cartao(id, bia.id);
  EXPECT_EQ(c->textos().mid(0, 3), (QStringList{nome(ana) + QStringLiteral(" chamou você"), QStringLiteral("Quadro Demo · Time Azul"), QUrl(base).host()}));
  // aceitar() and recusar() return the button, or null when the card does not offer it.
  ASSERT_TRUE(c->aceitar());
  EXPECT_TRUE(c->recusar());

  // The write fails: the card keeps "pendente" and says so.
  sbs->rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    // Only the PATCH fails. Reads still reach the site, so the card's error can come only from
    // storing the answer.
    if (p.metodo == "PATCH" && p.url.path().endsWith(QLatin1String("/atividade_convites"))) return teste::resposta(503, R"({"message":"x"})");
    return std::nullopt;
  });
  teste::clicar(c->aceitar());
  ASSERT_TRUE(teste::ate([&] { return c->textos().contains(QStringLiteral("Não foi possível responder. Tente de novo.")); }, 10000));
  EXPECT_FALSE(c->textos().contains(QStringLiteral("Você aceitou")));
  // The button must be usable again after the failure, since the next step presses it a second
  // time.
  EXPECT_TRUE(c->aceitar() && c->aceitar()->isEnabled());
  EXPECT_EQ(linhaDe(id).value(QStringLiteral("estado")).toString(), QStringLiteral("pendente"));
  // Starts the count afresh, so the single opening expected below belongs to the attempt that
  // succeeds.
  aberturas.clear();

  // It goes through: stored, then opened.
  sbs->rotas({});
  teste::clicar(c->aceitar());
  ASSERT_TRUE(teste::ate([&] { return c->textos().contains(QStringLiteral("Você aceitou")); }, 10000));
  EXPECT_EQ(linhaDe(id).value(QStringLiteral("estado")).toString(), QStringLiteral("aceito"));
  ASSERT_EQ(aberturas.size(), 1);
  EXPECT_EQ(aberturas[0].second, nome(ana));
  ASSERT_TRUE(c->entrarDeNovo());
  // Entering again needs no new answer, so the opening is recorded within the click and no wait
  // follows.
  teste::clicar(c->entrarDeNovo());
  EXPECT_EQ(aberturas.size(), 2);

  // Not a party, or an id that is no invitation: no longer available.
  for (const QString& i : {outro, QString(36, QLatin1Char('-'))}) {
    // Caio's row exists but is not Bia's, and 36 hyphens fit the marker format without being a
    // uuid. Both end in the same single line, so the card does not tell a foreign invitation from
    // a missing one.
    CartaoConviteAtividade* n = cartao(i, bia.id);
    EXPECT_EQ(n->textos(), QStringList{QStringLiteral("Este convite não está mais disponível.")}) << i.toStdString();
  }

  // The sender's own card.
  entrar(ana);
  CartaoConviteAtividade* s = cartao(outro, ana.id);
  EXPECT_EQ(s->textos().first(), QStringLiteral("Você chamou ") + nome(caio));
  EXPECT_EQ(s->textos().last(), QStringLiteral("Aguardando resposta"));
  // The sender only waits; accepting is not offered on their own card.
  EXPECT_FALSE(s->aceitar());
}

// The community's plug-ins screen keeps its cards across rebuilds (the plug-in bar's way in to
// the invitations); a rebuild once deleted them with their old row and the next one used them.
TEST_F(AtividadeNoSite, TelaDePluginsGuardaOsCartoes) {
  entrar(ana);
  social::TelaPlugins tela(lobby.get(), false, raiz.get());
  tela.atualizar();
  // A QPointer turns null when its widget is deleted, so a lost card fails the assertion instead
  // of being read after it was freed.
  QPointer<social::BlocoPlugin> c = tela.cartao(QStringLiteral("demo"));
  ASSERT_TRUE(c);
  // Several rounds, because a card lost in one rebuild would only be used by the next.
  for (int i = 0; i < 3; ++i) {
    tela.atualizar();
    ASSERT_TRUE(c) << "rebuild " << i;
    EXPECT_EQ(tela.cartao(QStringLiteral("demo")), c.data());
  }
  EXPECT_EQ(c->accessibleName(), QStringLiteral("Quadro Demo"));
}

// In the conversation the message row shows the card in place of the text; a marker one
// character short stays text.
TEST_F(AtividadeNoSite, LinhaDaConversaMostraOCartao) {
  const QString id = convite(bia);
  entrar(bia);
  const std::optional<QString> canal = teste::esperar(dados::abrirConversa(ana.id));
  ASSERT_TRUE(canal);
  // Cutting one character from the id breaks the marker, so this message must be shown as ordinary
  // text.
  const QString curto = QStringLiteral("veja [[atividade:") + id.left(35) + QStringLiteral("]]");
  // Inserted directly in Ana's name, since the signed-in client is Bia's by now.
  for (const QString& t : {atividade::textoDoConvite(QStringLiteral("Quadro Demo"), QStringLiteral("Time Azul"), id), curto})
    SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, $3)"), {*canal, ana.id, t});
  const QJsonArray membros{*dados::perfilCache(ana.id), *dados::perfilCache(bia.id)};
  // The smallest state that can load a conversation: the channel's id and type, the viewer and the
  // members. The member list is captured by value, so the callback does not depend on the local
  // variable.
  ChatEstado estado({{QStringLiteral("id"), *canal}, {QStringLiteral("tipo"), QStringLiteral("dm")}},
                    ContextoChat{bia.id, {}, [membros] { return membros; }, {}});
  auto* view = new ChatView(&estado, [](QString) {}, false, nullptr, raiz.get());
  view->setGeometry(0, 0, 720, 640);
  view->show();
  ASSERT_TRUE(teste::ate([&] { return estado.mensagens().size() == 2 && !estado.carregando(); }, 10000));
  QString comCartao, comTexto;
  // Told apart by content rather than position, so the test does not rely on the order of two rows
  // inserted one after the other.
  for (const MensagemChat& m : estado.mensagens())
    (m.conteudo == curto ? comTexto : comCartao) = m.id;
  // The messages reaching the state and their row widgets existing are separate moments, so each
  // has its own wait.
  ASSERT_TRUE(teste::ate([&] { return view->lista()->linha(comCartao) && view->lista()->linha(comTexto); }, 10000));
  auto* card = qobject_cast<CartaoConviteAtividade*>(view->lista()->linha(comCartao)->cartao());
  ASSERT_TRUE(card);
  EXPECT_EQ(view->lista()->linha(comCartao)->texto(), nullptr);
  ASSERT_TRUE(teste::ate([&] { return card->carregado(); }, 10000));
  // The card is kept across rebuilds (it reads its row once) and the row grows to hold it.
  view->lista()->reconstruir();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->lista()->linha(comCartao)->cartao(), card);
  EXPECT_GE(view->lista()->linha(comCartao)->height(), card->heightForWidth(card->width()));
  EXPECT_EQ(view->lista()->linha(comTexto)->cartao(), nullptr);
  EXPECT_NE(view->lista()->linha(comTexto)->texto(), nullptr);
  // The view holds a pointer to the local estado, while its parent outlives this function.
  // Deleting it here keeps it from outliving the state it shows.
  delete view;
}

}  // namespace
