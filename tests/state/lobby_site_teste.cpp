// The signed-in state against a real site with its demo world: the start sequence, signing
// out in the middle of it, the realtime dispatch with real change-feed events, debounced
// reloads, many communities, a deleted open channel and the channel order on the site.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <qcoro/qcorotimer.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/prefs.h"
#include "app/state/lobby.h"
#include "app/state/nao_lidos_do_lobby.h"
#include "app/state/nao_lidos_estado.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "supabase/realtime/realtime.h"
#include "tests/foundation/dados_site.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/relogio_falso.h"

namespace {

using teste::SbNoSite;

struct Demo {
  teste::Pessoa ana, bruno, carla, davi;
  QString comunidade;  // "demo"
};

class LobbyNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    teste::SiteDeTeste::configurar({QStringLiteral("--com-demo")});
    fx = new SbNoSite;
    QFile f(teste::SiteDeTeste::i().diretorio() + QStringLiteral("/contas-demo.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the demo world's accounts";
    QHash<QString, QString> senhas;
    for (const QByteArray& l : f.readAll().split('\n')) {
      const QList<QByteArray> p = l.trimmed().split(' ');
      if (p.size() == 2 && p[0].contains('@')) senhas.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
    }
    const auto conta = [&senhas](const QString& apelido) {
      teste::Pessoa p;
      p.apelido = apelido;
      p.conta.email = apelido + QStringLiteral("@demo.ondrel");
      p.conta.senha = senhas.value(p.conta.email);
      p.id = SbNoSite::valor(QStringLiteral("select id::text from people.profiles where apelido = $1"), {apelido});
      p.conta.id = p.id;
      return p;
    };
    demo = {conta(QStringLiteral("ana")), conta(QStringLiteral("bruno")), conta(QStringLiteral("carla")), conta(QStringLiteral("davi")), {}};
    demo.comunidade = SbNoSite::valor(QStringLiteral("select id::text from public.comunidades where slug = 'demo'"));
    ASSERT_FALSE(demo.comunidade.isEmpty());
    ASSERT_FALSE(demo.ana.conta.senha.isEmpty());
  }
  static void TearDownTestSuite() { delete fx; }

  void TearDown() override {
    if (lobby) {
      const QString id = lobby->meuId();
      lobby->dispose();
      EXPECT_TRUE(teste::ate([&] { return topicosDe(id).isEmpty(); }, 10000)) << "disposal leaves no topic on the site";
      lobby.reset();
    }
  }

  // Topics the site's realtime service has joined for that user.
  static QStringList topicosDe(const QString& usuario) {
    const teste::RespostaSite r = teste::SiteDeTeste::i().http(
        "GET", QStringLiteral("/realtime/v1/api/topicos"), {}, {}, {{"apikey", teste::SiteDeTeste::i().serviceKey()}});
    QStringList t;
    for (const QJsonValue& v : r.json().array())
      if (v.toObject().value(QLatin1String("usuario")).toString() == usuario) t << v.toObject().value(QLatin1String("topico")).toString();
    t.sort();
    return t;
  }

  // `comNaoLidos`: the production unread unit instead of the counting stand-ins.
  void criar(const teste::Pessoa& p, bool comNaoLidos = false) {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    fx->entrar(p);
    ServicosLobby s;
    s.presenca = &presenca;
    s.aplicarTema = [this](const std::optional<QJsonObject>& perfil) {
      temas << (perfil ? perfil->value(QLatin1String("apelido")).toString() : QString());
    };
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    if (comNaoLidos) s.criarNaoLidos = [](Lobby* l) -> QObject* { return ligarNaoLidos(l); };
    lobby = std::make_unique<Lobby>(p.id, dados::perfilCache(p.id).value_or(QJsonObject{{"id", p.id}, {"apelido", p.apelido}}), s);
    if (!comNaoLidos) {
      lobby->naoLidos.avisarMensagemNova = [this](QJsonObject l) { mensagensAvisadas << l; };
      lobby->naoLidos.atualizar = [this] { ++atualizacoesNaoLidos; };
    }
    lobby->onConviteDeAtividade = [this](const QJsonObject& c) { convitesDeAtividade << c; };
  }

  // The requests sent, as what they read.
  static QStringList leituras() {
    QStringList r;
    for (const supabase::PedidoHttp& p : fx->rede->pedidos) {
      const QString caminho = p.url.path(), q = p.url.query(QUrl::FullyDecoded);
      QString nome;
      if (caminho.endsWith(QLatin1String("/membros")) && q.contains(QLatin1String("perfil_id=eq."))) nome = QStringLiteral("comunidades");
      else if (caminho.endsWith(QLatin1String("/canais")) && q.contains(QLatin1String("sala_slug=not.is.null"))) nome = QStringLiteral("salas");
      else if (caminho.endsWith(QLatin1String("/canais")) && q.contains(QLatin1String("comunidade_id=eq."))) nome = QStringLiteral("canais");
      else if (caminho.endsWith(QLatin1String("/membros"))) nome = QStringLiteral("membros");
      else if (caminho.contains(QLatin1String("/rpc/"))) nome = caminho.section(QLatin1Char('/'), -1);
      else if (caminho.endsWith(QLatin1String("/amizades")))
        nome = q.contains(QLatin1String("aceito")) ? QStringLiteral("amizades") : QStringLiteral("pedidos");
      else nome = caminho.section(QLatin1Char('/'), -1);
      r << nome;
    }
    return r;
  }

  static SbNoSite* fx;
  static Demo demo;
  PresencaFalsa presenca;
  QStringList temas;
  QList<QJsonObject> mensagensAvisadas, convitesDeAtividade;
  int atualizacoesNaoLidos = 0;
  std::unique_ptr<Lobby> lobby;
};
SbNoSite* LobbyNoSite::fx = nullptr;
Demo LobbyNoSite::demo;

TEST_F(LobbyNoSite, InicioCarregaEmOrdemEAnunciaPorUltimo) {
  criar(demo.ana);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  fx->limpar();
  teste::esperar(lobby->iniciar());

  const QStringList l = leituras();
  const QStringList ordem{QStringLiteral("comunidades"), QStringLiteral("salas"), QStringLiteral("nao_lidos_por_comunidade"),
                          QStringLiteral("conversas"), QStringLiteral("grupos"), QStringLiteral("nao_lidos_das_conversas"),
                          QStringLiteral("amizades"), QStringLiteral("pedidos"), QStringLiteral("canais")};
  qsizetype antes = -1;
  for (const QString& passo : ordem) {
    const qsizetype i = l.indexOf(passo);
    EXPECT_GT(i, antes) << passo.toStdString() << " in " << l.join(QLatin1Char(' ')).toStdString();
    antes = i;
  }
  ASSERT_EQ(lobby->comunidades().size(), 1);
  ASSERT_TRUE(lobby->comunidadeAtiva());
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), demo.comunidade) << "the remembered community reopens";
  EXPECT_EQ(lobby->meuCargo(), QStringLiteral("dono"));
  EXPECT_EQ(lobby->tela(), QStringLiteral("chat"));
  ASSERT_TRUE(lobby->canalAberto());
  EXPECT_EQ(lobby->canalAberto()->value(QLatin1String("tipo")).toString(), QStringLiteral("texto"));
  EXPECT_EQ(lobby->membros().size(), 3);
  EXPECT_EQ(lobby->amizades().size(), 2);
  ASSERT_EQ(lobby->salasAtivas().size(), 1);
  EXPECT_EQ(lobby->salasAtivas().first().nome, QStringLiteral("Sala de voz"));
  QStringList amigos = presenca.amigos;
  amigos.sort();
  QStringList esperados{demo.bruno.id, demo.carla.id};
  esperados.sort();
  EXPECT_EQ(amigos, esperados);
  EXPECT_EQ(presenca.comunidades, QStringList{demo.comunidade});
  EXPECT_EQ(presenca.log.first(), QStringLiteral("iniciar"));
  EXPECT_EQ(presenca.log.last(), QStringLiteral("anunciar")) << "presence is announced last";
  EXPECT_EQ(presenca.anuncios.size(), 1);
  EXPECT_EQ(presenca.anuncios.last().nome, QStringLiteral("ana"));
  EXPECT_EQ(temas, QStringList{QStringLiteral("ana")});
  EXPECT_NE(SbNoSite::valor(QStringLiteral("select visto_em::text from people.profiles where id = $1"), {demo.ana.id}), QString());
  EXPECT_TRUE(teste::ate([&] {
    return topicosDe(demo.ana.id) == QStringList{QStringLiteral("avisos:") + demo.ana.id, QStringLiteral("minhas-comunidades:") + demo.ana.id};
  }, 10000)) << topicosDe(demo.ana.id).join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(teste::ate([&] { return lobby->avisosAssinado(); }));
}

TEST_F(LobbyNoSite, SemComunidadesEComLembrancaVelhaAbreOInicio) {
  criar(demo.davi);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  teste::esperar(lobby->iniciar());
  EXPECT_EQ(lobby->tela(), QStringLiteral("inicio"));
  EXPECT_FALSE(lobby->comunidadeAtiva());
  EXPECT_FALSE(dados::prefsLocais()->texto(QStringLiteral("disc:ultima-comunidade"))) << "a community no longer mine is forgotten";
  EXPECT_TRUE(lobby->comunidades().isEmpty());
  EXPECT_TRUE(lobby->salasAtivas().isEmpty());
  ASSERT_EQ(lobby->pedidos().size(), 1) << "carla's request";
  EXPECT_EQ(lobby->pedidos().first().value(QLatin1String("solicitante")).toString(), demo.carla.id);
  EXPECT_TRUE(teste::ate([&] { return lobby->avisosAssinado(); }, 10000));
  EXPECT_EQ(topicosDe(demo.davi.id), QStringList{QStringLiteral("avisos:") + demo.davi.id}) << "no communities topic without communities";
}

TEST_F(LobbyNoSite, SairNoMeioDoInicioNaoDeixaNadaParaTras) {
  criar(demo.ana);
  fx->limpar();
  bool terminou = false;
  [](Lobby* l, bool* feito) -> QCoro::Task<void> {
    co_await l->iniciar();
    *feito = true;
  }(lobby.get(), &terminou);
  ASSERT_TRUE(teste::ate([] { return leituras().contains(QStringLiteral("grupos")); }));
  QSignalSpy mudou(lobby.get(), &Lobby::mudou);
  lobby->dispose();
  ASSERT_TRUE(teste::ate([&] { return terminou; }));
  teste::ate([] { return false; }, 1000);  // time for a late subscription to show
  EXPECT_EQ(mudou.count(), 0) << "nothing notifies after disposal";
  EXPECT_FALSE(presenca.log.contains(QStringLiteral("anunciar"))) << "the signed-out account is never announced";
  EXPECT_EQ(presenca.log.last(), QStringLiteral("encerrar"));
  EXPECT_TRUE(topicosDe(demo.ana.id).isEmpty()) << topicosDe(demo.ana.id).join(QLatin1Char(' ')).toStdString();
  for (supabase::CanalRealtime* c : sb().realtime().canais())
    EXPECT_FALSE(c->nome().startsWith(QLatin1String("avisos:")) && c->estado() == supabase::CanalRealtime::Estado::juntado);
}

TEST_F(LobbyNoSite, AvisosSeguemAsMudancasReais) {
  const teste::Pessoa x = SbNoSite::pessoa(QStringLiteral("x"));
  const QString outra = SbNoSite::valor(
      QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('outra-' || md5(random()::text), 'Outra', $1) returning id::text"),
      {x.id});
  SbNoSite::sql(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('jogo', 'Jogo', 'https://jogo.exemplo') on conflict do nothing"));
  criar(demo.ana);
  int recargasDeAtividade = 0, conferencias = 0;
  lobby->plugins.recarregarConvitesDeAtividade = [&] { ++recargasDeAtividade; };
  lobby->plugins.conferir = [&] { ++conferencias; };
  teste::esperar(lobby->iniciar());
  ASSERT_TRUE(teste::ate([&] { return lobby->avisosAssinado(); }, 10000));
  EXPECT_EQ(conferencias, 1) << "the plug-in access is checked when the topic is subscribed";
  // A lost connection: the topic joins again and the access is checked once more.
  sb().realtime().desconectar();
  EXPECT_TRUE(teste::ate([&] { return !lobby->avisosAssinado(); }));
  sb().realtime().conectar();
  EXPECT_TRUE(teste::ate([&] { return lobby->avisosAssinado(); }, 10000));
  EXPECT_EQ(conferencias, 2);
  recargasDeAtividade = 0;

  // A friend request, then its acceptance.
  const QString amizade = SbNoSite::valor(
      QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'pendente') returning id::text"),
      {x.id, demo.ana.id});
  EXPECT_TRUE(teste::ate([&] { return lobby->pedidos().size() == 1; })) << "a request reloads the requests";
  SbNoSite::sql(QStringLiteral("update people.amizades set status = 'aceito', respondido_em = now() where id = $1"), {amizade});
  EXPECT_TRUE(teste::ate([&] { return lobby->amizades().size() == 3 && lobby->pedidos().isEmpty(); })) << "acceptance reloads both";
  EXPECT_TRUE(presenca.amigos.contains(x.id)) << "presence follows the new friend";

  // An invitation to a community.
  SbNoSite::sql(QStringLiteral("insert into public.convites (comunidade_id, de, para) values ($1, $2, $3)"), {outra, x.id, demo.ana.id});
  EXPECT_TRUE(teste::ate([&] { return lobby->convitesDeComunidade().size() == 1; }));

  // Activity invitations: a late one (three hours old) raises nothing, a fresh one the notice.
  SbNoSite::sql(QStringLiteral("insert into public.atividade_convites (de, para, plugin_id, url, criado_em) "
                               "values ($1, $2, 'jogo', 'https://jogo.exemplo/a', now() - interval '3 hours')"),
                {x.id, demo.ana.id});
  SbNoSite::sql(QStringLiteral("insert into public.atividade_convites (de, para, plugin_id, url, papel) values ($1, $2, 'jogo', 'https://jogo.exemplo/b', 'x')"),
                {x.id, demo.ana.id});
  EXPECT_TRUE(teste::ate([&] { return !convitesDeAtividade.isEmpty(); }));
  ASSERT_EQ(convitesDeAtividade.size(), 1);
  EXPECT_EQ(convitesDeAtividade.first().value(QLatin1String("url")).toString(), QStringLiteral("https://jogo.exemplo/b"));
  EXPECT_EQ(recargasDeAtividade, 1);
  // One of mine (to someone else) reloads the list without a notice.
  SbNoSite::sql(QStringLiteral("insert into public.atividade_convites (de, para, plugin_id, url) values ($1, $2, 'jogo', 'https://jogo.exemplo/c')"),
                {demo.ana.id, x.id});
  EXPECT_TRUE(teste::ate([&] { return recargasDeAtividade == 2; }));
  EXPECT_EQ(convitesDeAtividade.size(), 1);

  // A new conversation someone opens with me: the conversations reload.
  const teste::RespostaSite conversa = teste::SiteDeTeste::i().http(
      "POST", QStringLiteral("/rest/v1/rpc/abrir_conversa"), QJsonDocument(QJsonObject{{"p_outro", demo.ana.id}}).toJson(), x.conta.accessToken);
  ASSERT_EQ(conversa.status, 200) << conversa.corpo.toStdString();
  EXPECT_TRUE(teste::ate([&] { return lobby->conversaComPessoa().contains(x.id); }));

  // Messages: my own refreshes the counts without a notice, someone else's raises one.
  const QString geral = SbNoSite::valor(QStringLiteral("select id::text from public.canais where comunidade_id = $1 and nome = 'geral'"),
                                        {demo.comunidade});
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'minha')"), {geral, demo.ana.id});
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'do bruno')"), {geral, demo.bruno.id});
  EXPECT_TRUE(teste::ate([&] { return atualizacoesNaoLidos == 2; }));
  ASSERT_EQ(mensagensAvisadas.size(), 1);
  EXPECT_EQ(mensagensAvisadas.first().value(QLatin1String("conteudo")).toString(), QStringLiteral("do bruno"));
  // A stranger's message in a channel I cannot read never arrives.
  const QString alheio = SbNoSite::valor(
      QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', 'segredo', $2) returning id::text"),
      {outra, x.id});
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'segredo')"), {alheio, x.id});
  teste::ate([] { return false; }, 500);
  EXPECT_EQ(atualizacoesNaoLidos, 2);

  // Joining a community, opening it, being removed from it.
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro')"), {outra, demo.ana.id});
  ASSERT_TRUE(teste::ate([&] { return lobby->comunidades().size() == 2; })) << "a membership reloads my communities";
  EXPECT_TRUE(teste::ate([&] { return topicosDe(demo.ana.id).size() == 2 && presenca.comunidades.size() == 2; }));
  teste::esperar(lobby->selecionarComunidade(outra));
  EXPECT_EQ(lobby->canalAberto()->value(QLatin1String("id")).toString(), alheio);
  SbNoSite::sql(QStringLiteral("delete from public.membros where comunidade_id = $1 and perfil_id = $2"), {outra, demo.ana.id});
  EXPECT_TRUE(teste::ate([&] { return lobby->tela() == QLatin1String("inicio"); }));
  EXPECT_EQ(lobby->aviso(), QStringLiteral("Você não faz mais parte da comunidade que estava aberta."));
  EXPECT_FALSE(lobby->comunidadeAtiva());
  EXPECT_EQ(lobby->comunidades().size(), 1);
}

TEST_F(LobbyNoSite, DezMudancasDeCanalFazemUmaRecarga) {
  RelogioFalso relogio(QDateTime::currentDateTimeUtc());
  const QString outra = SbNoSite::valor(
      QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('ten-' || md5(random()::text), 'Dez', $1) returning id::text"),
      {demo.ana.id});
  const QString canalOutra = SbNoSite::valor(
      QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', 'x', $2) returning id::text"),
      {outra, demo.ana.id});
  criar(demo.ana);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  teste::esperar(lobby->iniciar());
  ASSERT_TRUE(teste::ate([&] { return topicosDe(demo.ana.id).size() == 2; }, 10000));
  const QString geral = SbNoSite::valor(QStringLiteral("select id::text from public.canais where comunidade_id = $1 and nome = 'geral'"),
                                        {demo.comunidade});
  fx->limpar();
  for (int i = 0; i < 10; ++i)
    SbNoSite::sql(QStringLiteral("update public.canais set topico = $2 where id = $1"), {geral, QStringLiteral("tópico %1").arg(i)});
  ASSERT_TRUE(teste::ate([&] { return lobby->recargasPendentes() == 2; }));
  teste::ate([] { return false; }, 500);  // the rest of the burst
  EXPECT_TRUE(leituras().isEmpty()) << "nothing before the wait ends";
  relogio.avancar(250);
  EXPECT_TRUE(teste::ate([&] { return leituras().size() == 2; }));
  EXPECT_EQ(leituras().count(QStringLiteral("canais")), 1);
  EXPECT_EQ(leituras().count(QStringLiteral("salas")), 1);
  EXPECT_TRUE(teste::ate([&] { return lobby->canais().size() == 3 && lobby->recargasPendentes() == 0; }));

  fx->limpar();
  SbNoSite::sql(QStringLiteral("update public.canais set topico = 'y' where id = $1"), {canalOutra});
  ASSERT_TRUE(teste::ate([&] { return lobby->recargasPendentes() == 1; }));
  relogio.avancar(250);
  EXPECT_TRUE(teste::ate([&] { return leituras().size() == 1; }));
  EXPECT_EQ(leituras(), QStringList{QStringLiteral("salas")}) << "another community's channel reloads the rooms only";
}

TEST_F(LobbyNoSite, CentoECinquentaComunidadesECanalAbertoApagado) {
  const teste::Pessoa p = SbNoSite::pessoa(QStringLiteral("muitas"));
  SbNoSite::sql(QStringLiteral("insert into public.comunidades (slug, nome, dono) "
                               "select 'm' || g || '-' || md5(random()::text), 'C' || g, $1 from generate_series(1, 150) g"),
                {p.id});
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) select id, $1, 'dono' from public.comunidades "
                               "where dono = $1 on conflict do nothing"),
                {p.id});
  const QString uma = SbNoSite::valor(QStringLiteral("select id::text from public.comunidades where dono = $1 limit 1"), {p.id});
  const QString t1 = SbNoSite::valor(
      QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por, posicao) values ($1, 'texto', 'um', $2, 0) returning id::text"),
      {uma, p.id});
  const QString t2 = SbNoSite::valor(
      QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por, posicao) values ($1, 'texto', 'dois', $2, 1) returning id::text"),
      {uma, p.id});
  criar(p);
  teste::esperar(lobby->iniciar());
  EXPECT_EQ(lobby->comunidades().size(), 150);
  EXPECT_TRUE(teste::ate([&] { return topicosDe(p.id).size() == 3; }, 10000))
      << "avisos and two community topics of at most 100 ids: " << topicosDe(p.id).join(QLatin1Char(' ')).toStdString();

  teste::esperar(lobby->selecionarComunidade(uma));
  lobby->abrirCanal(lobby->canais().at(1));
  QObject* chat = lobby->chat();
  ASSERT_EQ(lobby->canalAberto()->value(QLatin1String("id")).toString(), t2);
  SbNoSite::sql(QStringLiteral("delete from public.canais where id = $1"), {t2});
  EXPECT_TRUE(teste::ate([&] { return lobby->canalAberto() && lobby->canalAberto()->value(QLatin1String("id")).toString() == t1; }))
      << "the open channel deleted elsewhere: the first channel opens";
  EXPECT_NE(lobby->chat(), chat);
  EXPECT_EQ(lobby->canais().size(), 1);
  EXPECT_EQ(lobby->tela(), QStringLiteral("chat"));
}

TEST_F(LobbyNoSite, OrdemDosCanaisFicaInteiraOuNada) {
  const auto ordemNoSite = [] {
    QStringList r;
    for (const QJsonValue& v : SbNoSite::sql(QStringLiteral("select id::text as id from public.canais where comunidade_id = $1 "
                                                            "order by posicao, criado_em"),
                                             {demo.comunidade}))
      r << v.toObject().value(QLatin1String("id")).toString();
    return r;
  };
  const auto ids = [](const QList<QJsonObject>& l) {
    QStringList r;
    for (const QJsonObject& c : l) r << c.value(QLatin1String("id")).toString();
    return r;
  };
  criar(demo.ana);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  teste::esperar(lobby->iniciar());
  QList<QJsonObject> invertida = lobby->canais();
  std::reverse(invertida.begin(), invertida.end());
  teste::esperar(lobby->aplicarOrdemDosCanais(invertida));
  EXPECT_EQ(ordemNoSite(), ids(invertida)) << "the owner's order is stored";
  EXPECT_FALSE(lobby->aviso());

  // Someone's channel of another community in the list undoes the whole order.
  const QString antes = ordemNoSite().join(QLatin1Char(','));
  QJsonArray lista;
  for (const QString& id : ordemNoSite()) lista.prepend(QJsonObject{{"id", id}, {"categoria", QJsonValue::Null}});
  lista.append(QJsonObject{{"id", SbNoSite::valor(QStringLiteral("select id::text from public.canais where comunidade_id <> $1 limit 1"),
                                                  {demo.comunidade})}});
  const supabase::Resposta r = teste::esperar(
      sb().rpc(QStringLiteral("reordenar_canais"), {{"p_comunidade", demo.comunidade}, {"p_canais", lista}}).executar());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(ordemNoSite().join(QLatin1Char(',')), antes);
  lobby->dispose();
  EXPECT_TRUE(teste::ate([&] { return topicosDe(demo.ana.id).isEmpty(); }, 10000));
  lobby.reset();

  // A plain member may not reorder: told, and the site's order comes back.
  criar(demo.bruno);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  teste::esperar(lobby->iniciar());
  QList<QJsonObject> outra = lobby->canais();
  std::reverse(outra.begin(), outra.end());
  teste::esperar(lobby->aplicarOrdemDosCanais(outra));
  EXPECT_EQ(lobby->aviso(), QStringLiteral("Não foi possível salvar a ordem dos canais."));
  EXPECT_EQ(ids(lobby->canais()), ordemNoSite()) << "the channels are reloaded in the site's order";
  EXPECT_EQ(ordemNoSite().join(QLatin1Char(',')), antes);
}

TEST_F(LobbyNoSite, PresencaSoFazRelerPerfis) {
  criar(demo.ana);
  teste::esperar(lobby->iniciar());
  ASSERT_TRUE(dados::perfilCache(demo.bruno.id));
  const int anuncios = int(presenca.anuncios.size());

  // Someone announcing bruno under another name and picture: the cache keeps the database's.
  presenca.pessoas.insert(demo.bruno.id, EntradaPresenca{QStringLiteral("impostor"), {}, QStringLiteral("online"),
                                                         QStringLiteral("https://rastreio.exemplo/p.png")});
  fx->limpar();
  presenca.mudar();
  EXPECT_TRUE(teste::ate([] { return leituras().contains(QStringLiteral("profiles")); })) << "a re-read instead";
  teste::ate([] { return false; }, 300);
  EXPECT_EQ(dados::perfilCache(demo.bruno.id)->value(QLatin1String("apelido")).toString(), QStringLiteral("bruno"));
  EXPECT_TRUE(dados::perfilCache(demo.bruno.id)->value(QLatin1String("avatar_url")).isNull());
  fx->limpar();
  presenca.mudar();
  teste::ate([] { return false; }, 300);
  EXPECT_TRUE(leituras().isEmpty()) << "the same false name costs no second read";

  // My own profile edited on another device: re-read, mine, themed and announced.
  SbNoSite::sql(QStringLiteral("update people.profiles set apelido = 'ana2' where id = $1"), {demo.ana.id});
  presenca.mudados = {demo.ana.id};
  presenca.mudar();
  EXPECT_TRUE(teste::ate([&] { return lobby->meuPerfil().value(QLatin1String("apelido")).toString() == QLatin1String("ana2"); }));
  EXPECT_EQ(temas.last(), QStringLiteral("ana2"));
  EXPECT_EQ(presenca.anuncios.size(), anuncios + 1);
  EXPECT_EQ(presenca.anuncios.last().nome, QStringLiteral("ana2"));
  SbNoSite::sql(QStringLiteral("update people.profiles set apelido = 'ana' where id = $1"), {demo.ana.id});
}

}  // namespace

namespace {

// An RPC answered by the script instead of the site.
supabase::TransporteGravador::Roteiro responderRpc(QString funcao, int status, QByteArray corpo) {
  return [funcao, status, corpo](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (!p.url.path().endsWith(QStringLiteral("/rpc/") + funcao)) return std::nullopt;
    return teste::resposta(status, corpo);
  };
}

TEST_F(LobbyNoSite, LigarParaAmigosGruposEEscolhidos) {
  criar(demo.ana);
  teste::esperar(lobby->iniciar());
  QStringList toasts;
  int telefone = 0;
  QList<QPair<int, QString>> duplicados;
  lobby->toast = [&](const QString& t) { toasts << t; };
  lobby->fecharTelefone = [&] { ++telefone; };
  lobby->gruposDuplicados = [&](const QList<QJsonObject>& g, const QString& nomes) { duplicados.append({int(g.size()), nomes}); };
  const QJsonObject bruno = *dados::perfilCache(demo.bruno.id);
  const QJsonObject carla = *dados::perfilCache(demo.carla.id);

  struct Caso {
    const char* nome;
    std::optional<QString> status;  // presence; none = offline
    supabase::TransporteGravador::Roteiro roteiro;
    QString toast;
    bool chama;
  };
  const QString n = dados::nomeDe(bruno);
  const Caso casos[] = {
      {"offline", std::nullopt, {}, QStringLiteral("Não dá para ligar agora: ") + n + QStringLiteral(" está offline."), false},
      {"ocupado na outra ponta", QStringLiteral("online"), responderRpc(QStringLiteral("iniciar_ligacao"), 400, R"({"code":"P0001","message":"ocupado"})"),
       n + QStringLiteral(" já está em outra chamada."), false},
      {"falha sem texto", QStringLiteral("online"), responderRpc(QStringLiteral("iniciar_ligacao"), 200, "{}"),
       QStringLiteral("Não foi possível iniciar a ligação."), false},
      {"nao perturbe", QStringLiteral("ocupado"), {},
       QStringLiteral("Chamando ") + n + QStringLiteral("… (está em Não perturbe, pode não ouvir o toque)"), true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    toasts.clear();
    presenca.pessoas.clear();
    if (c.status) presenca.pessoas.insert(demo.bruno.id, EntradaPresenca{{}, {}, c.status, {}});
    fx->rotas(c.roteiro);
    teste::esperar(lobby->ligarPara(bruno, QStringLiteral("tela")));
    EXPECT_EQ(toasts, QStringList{c.toast});
    EXPECT_EQ(lobby->chamada().has_value(), c.chama);
  }
  fx->rotas({});
  ASSERT_TRUE(lobby->chamada());
  EXPECT_TRUE(dados::ehSalaDeLigacao(lobby->chamada()->salaSlug));
  EXPECT_EQ(lobby->chamada()->comQuem, demo.bruno.id);
  EXPECT_EQ(lobby->chamada()->nome, QStringLiteral("Ligação com ") + n);
  EXPECT_EQ(lobby->tela(), QStringLiteral("chamada"));
  EXPECT_EQ(telefone, 1);
  const QString ligacao = *lobby->chamada()->ligacaoId;
  SbNoSite::sql(QStringLiteral("update public.ligacoes set encerrada_em = now() where id = $1"), {ligacao});
  SbNoSite::sql(QStringLiteral("update public.ligacao_participantes set estado = 'fora' where ligacao_id = $1"), {ligacao});

  // A group larger than a call holds: no request at all.
  toasts.clear();
  fx->limpar();
  teste::esperar(lobby->ligarParaGrupo(Grupo{QStringLiteral("g"), QStringLiteral("c"), QStringLiteral("Turma"),
                                             {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}},
                                       QStringLiteral("voz")));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("A chamada deste grupo comporta até 4 pessoas neste momento; o grupo tem 5. Use o chat.")});
  EXPECT_TRUE(fx->rede->pedidos.isEmpty());
  fx->rotas(responderRpc(QStringLiteral("iniciar_ligacao_grupo"), 400, R"({"code":"P0001","message":"ocupado"})"));
  toasts.clear();
  teste::esperar(lobby->ligarParaGrupo(Grupo{QStringLiteral("g"), QStringLiteral("c"), QStringLiteral("Turma"), {demo.bruno.id}},
                                       QStringLiteral("voz")));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("Você já está em outra chamada.")});

  // Picked friends: the second invitation refused for duplicate groups, shown once.
  fx->rotas(responderRpc(QStringLiteral("convidar_para_ligacao"), 409,
                         R"({"code":"PT409","message":"grupos","details":"[{\"id\":\"g1\"},{\"id\":\"g2\"}]"})"));
  toasts.clear();
  lobby->montagem() = {demo.bruno.id, QStringLiteral("sem-perfil"), demo.carla.id};
  teste::esperar(lobby->ligarParaMontagem());
  fx->rotas({});
  const QString nomes = Lobby::juntarNomes({n, dados::nomeDe(carla)});
  EXPECT_EQ(toasts, (QStringList{QStringLiteral("Chamando ") + nomes + QStringLiteral("…"),
                                 QStringLiteral("Não deu para chamar ") + dados::nomeDe(carla) + QLatin1Char('.')}));
  ASSERT_EQ(duplicados.size(), 1);
  EXPECT_EQ(duplicados.first().first, 2);
  EXPECT_EQ(duplicados.first().second, Lobby::juntarNomes({n, dados::nomeDe(carla), QStringLiteral("você")}));
  EXPECT_TRUE(lobby->montagem().isEmpty());
  EXPECT_FALSE(lobby->ligandoMontagem());
  ASSERT_TRUE(lobby->chamada());
  EXPECT_EQ(lobby->chamada()->nome, QStringLiteral("Ligação com ") + nomes);
  EXPECT_FALSE(lobby->chamada()->comQuem) << "two picked: nobody in particular";
}

// The rail works once the communities are in: a channel opened while the rest of the start still
// loads must not be closed and opened again (or swapped for the remembered one) when the start ends.
TEST_F(LobbyNoSite, OQueSeAbreDuranteOInicioFicaAberto) {
  const auto idDe = [](const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); };
  criar(demo.ana);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  auto liberar = std::make_shared<bool>(false);
  lobby->naoLidos.atualizarConversas = [liberar]() -> QCoro::Task<void> {
    while (!*liberar) {
      auto espera = QCoro::sleepFor(std::chrono::milliseconds(5));
      co_await std::move(espera);
    }
  };
  auto inicio = lobby->iniciar();
  ASSERT_TRUE(teste::ate([&] { return !lobby->comunidades().isEmpty(); }, 20000));
  teste::esperar(lobby->selecionarComunidade(demo.comunidade));
  std::optional<QJsonObject> outro;
  for (const QJsonObject& c : lobby->canais())
    if (c.value(QLatin1String("tipo")).toString() == QLatin1String("texto") && (!lobby->canalDoChat() || idDe(c) != idDe(*lobby->canalDoChat())))
      outro = c;
  ASSERT_TRUE(outro) << "the demo community has a second text channel";
  lobby->abrirCanal(*outro);
  const QPointer<QObject> chat = lobby->chat();
  ASSERT_TRUE(chat);

  *liberar = true;
  teste::esperar(std::move(inicio));
  EXPECT_EQ(lobby->chat(), chat.data()) << "the chat opened during the start is the one still open";
  EXPECT_TRUE(chat) << "and it was not closed";
  ASSERT_TRUE(lobby->canalDoChat());
  EXPECT_EQ(idDe(*lobby->canalDoChat()), idDe(*outro));
}

TEST_F(LobbyNoSite, AbrirConversaSaiDaComunidadePrimeiro) {
  criar(demo.ana);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  teste::esperar(lobby->iniciar());
  ASSERT_TRUE(lobby->comunidadeAtiva());
  QSignalSpy mudou(lobby.get(), &Lobby::mudou);
  teste::esperar(lobby->abrirConversaCom(demo.ana.id));
  EXPECT_EQ(mudou.count(), 0) << "a conversation with oneself does nothing";
  EXPECT_TRUE(lobby->comunidadeAtiva());

  fx->rotas(responderRpc(QStringLiteral("abrir_conversa"), 500, R"({"code":"XX000","message":"falhou"})"));
  teste::esperar(lobby->abrirConversaCom(demo.bruno.id));
  fx->rotas({});
  EXPECT_EQ(lobby->aviso(), QStringLiteral("Não foi possível abrir a conversa."));
  EXPECT_FALSE(lobby->conversaAberta());
  EXPECT_FALSE(lobby->comunidadeAtiva()) << "the community is left before the conversation is asked for";

  teste::esperar(lobby->abrirConversaCom(demo.bruno.id));
  ASSERT_TRUE(lobby->conversaAberta());
  EXPECT_EQ(lobby->conversas().value(*lobby->conversaAberta()), demo.bruno.id);
  EXPECT_EQ(lobby->conversaComPessoa().value(demo.bruno.id), *lobby->conversaAberta());
  EXPECT_EQ(lobby->tela(), QStringLiteral("chat"));
  ASSERT_TRUE(lobby->canalDoChat());
  EXPECT_EQ(lobby->canalDoChat()->value(QLatin1String("tipo")).toString(), QStringLiteral("dm"));
  EXPECT_EQ(lobby->canalDoChat()->value(QLatin1String("icone")).toString(), QStringLiteral("@"));
  EXPECT_FALSE(lobby->podeColunaMembros());

  teste::esperar(lobby->abrirGrupo(QStringLiteral("00000000-0000-4000-8000-000000000000")));
  EXPECT_EQ(lobby->aviso(), QStringLiteral("Grupo não encontrado."));
  EXPECT_EQ(lobby->conversas().value(*lobby->conversaAberta()), demo.bruno.id) << "state unchanged";
}

}  // namespace

namespace {

TEST_F(LobbyNoSite, NavegacaoEntreComunidadesSalasEConvites) {
  const teste::Pessoa x = SbNoSite::pessoa(QStringLiteral("nav"));
  const QString segunda = SbNoSite::valor(
      QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('nav-' || md5(random()::text), 'Segunda', $1) returning id::text"),
      {x.id});
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro')"), {segunda, demo.ana.id});
  const QString canalSegunda = SbNoSite::valor(
      QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', 'aqui', $2) returning id::text"),
      {segunda, x.id});
  const QString terceira = SbNoSite::valor(
      QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('nav3-' || md5(random()::text), 'Terceira', $1) returning id::text"),
      {x.id});
  SbNoSite::sql(QStringLiteral("insert into public.convites (comunidade_id, de, para) values ($1, $2, $3)"), {terceira, x.id, demo.ana.id});
  criar(demo.ana);
  int salas = 0;
  lobby->criarSala = [&](const ChamadaAtiva&, bool, bool) -> SalaDoLobby* {
    ++salas;
    return nullptr;
  };
  teste::esperar(lobby->iniciar());
  const qsizetype minhas = lobby->comunidades().size();
  std::optional<QJsonObject> convite;
  for (const QJsonObject& c : lobby->convitesDeComunidade())
    if (c.value(QLatin1String("comunidade_id")).toString() == terceira) convite = c;
  ASSERT_TRUE(convite);
  const qsizetype convites = lobby->convitesDeComunidade().size();

  // Two selections in quick succession: the second wins, the first's answers are dropped
  // (had they been applied, its first channel would have opened and been remembered).
  dados::prefsLocais()->remover(QStringLiteral("disc:ultimo-canal:") + demo.comunidade);
  QCoro::Task<void> primeira = lobby->selecionarComunidade(demo.comunidade);
  QCoro::Task<void> depois = lobby->selecionarComunidade(segunda);
  teste::esperar(std::move(primeira));
  teste::esperar(std::move(depois));
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), segunda);
  ASSERT_EQ(lobby->canais().size(), 1);
  EXPECT_EQ(lobby->canais().first().value(QLatin1String("id")).toString(), canalSegunda);
  EXPECT_EQ(lobby->canalAberto()->value(QLatin1String("id")).toString(), canalSegunda);
  EXPECT_EQ(dados::prefsLocais()->texto(QStringLiteral("disc:ultima-comunidade")), segunda);
  EXPECT_FALSE(dados::prefsLocais()->texto(QStringLiteral("disc:ultimo-canal:") + demo.comunidade));

  // A room of the home page: its community opens and the call starts there.
  teste::esperar(lobby->entrarNaSalaDoInicio(QStringLiteral("nenhuma-sala")));
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), segunda) << "an unknown room changes nothing";
  ASSERT_FALSE(lobby->salasAtivas().isEmpty());
  SalaDoBanco salaDemo;
  for (const SalaDoBanco& s : lobby->salasAtivas())
    if (s.comunidadeId == demo.comunidade) salaDemo = s;
  teste::esperar(lobby->entrarNaSalaDoInicio(salaDemo.salaSlug));
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), demo.comunidade);
  ASSERT_TRUE(lobby->chamada());
  EXPECT_EQ(lobby->chamada()->id, salaDemo.id);
  EXPECT_EQ(lobby->chamada()->rotulo, QStringLiteral("Chamada de voz"));
  EXPECT_EQ(lobby->tela(), QStringLiteral("chamada"));
  EXPECT_EQ(salas, 1);

  // Accepting an invitation: it leaves the list, the community joins the rail and opens.
  teste::esperar(lobby->responderConviteDoInicio(*convite, true));
  EXPECT_EQ(lobby->convitesDeComunidade().size(), convites - 1);
  EXPECT_EQ(lobby->comunidades().size(), minhas + 1);
  ASSERT_TRUE(lobby->comunidadeAtiva());
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), terceira);
}

}  // namespace

TEST_F(LobbyNoSite, MensagensDeOutraContaContamAteAbrirOCanal) {
  const teste::Pessoa x = SbNoSite::pessoa(QStringLiteral("xnl"));
  const QString geral = SbNoSite::valor(QStringLiteral("select id::text from public.canais where comunidade_id = $1 and nome = 'geral'"),
                                        {demo.comunidade});
  const QString novidades = SbNoSite::valor(
      QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', 'novidades', $2) returning id::text"),
      {demo.comunidade, demo.ana.id});
  // The other tests count the demo community's channels.
  const std::shared_ptr<void> apagar(nullptr, [novidades](void*) {
    SbNoSite::sql(QStringLiteral("delete from public.canais where id = $1"), {novidades});
  });
  criar(demo.ana, true);
  Prefs::i().recarregar();
  Prefs::i().definir(QStringLiteral("somMensagem"), false);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), demo.comunidade);
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultimo-canal:") + demo.comunidade, geral);
  QList<QStringList> mencoes, dms;
  lobby->onMencao = [&](const QJsonObject& perfil, const QString& titulo, const QString& resumo, const QString& canalId, const QString& comunidadeId) {
    mencoes << QStringList{perfil.value(QLatin1String("id")).toString(), titulo, resumo, canalId, comunidadeId};
  };
  lobby->onDM = [&](const QJsonObject& perfil, const QString& resumo, const QString& canalId, const std::optional<Grupo>& grupo) {
    dms << QStringList{perfil.value(QLatin1String("id")).toString(), resumo, canalId,
                       grupo ? QStringLiteral("%1/%2/%3").arg(grupo->id, grupo->nome.value_or(QString())).arg(grupo->membros.size()) : QString()};
  };
  // Unread before the start: the channel that opens is taken off the counters the start loaded.
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $3, 'antes'), ($2, $3, 'antes')"),
                {geral, novidades, demo.bruno.id});
  teste::esperar(lobby->iniciar());
  ASSERT_TRUE(teste::ate([&] { return lobby->avisosAssinado(); }, 10000));
  ASSERT_EQ(lobby->canalAberto()->value(QLatin1String("id")).toString(), geral);
  const int noSite = teste::esperar(dados::naoLidosPorComunidade()).value(demo.comunidade).qtd;
  const int daGeral = teste::esperar(dados::naoLidosDoCanal(demo.comunidade)).value(geral).qtd;
  ASSERT_GE(daGeral, 1);
  EXPECT_EQ(lobby->naoLidosDasComunidades.value(demo.comunidade).qtd, noSite - daGeral);
  EXPECT_FALSE(lobby->naoLidosDosCanais.contains(geral));
  EXPECT_EQ(lobby->naoLidosDosCanais.value(novidades).qtd, 1);
  const int trilho = lobby->naoLidosDasComunidades.value(demo.comunidade).qtd;

  // Two from bruno, one naming me; one of mine counts for nobody.
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'oi   pessoal')"), {novidades, demo.bruno.id});
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo, mencoes) values ($1, $2, 'olha isso', array[$3::uuid])"),
                {novidades, demo.bruno.id, demo.ana.id});
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'minha')"), {novidades, demo.ana.id});
  ASSERT_TRUE(teste::ate([&] { return lobby->naoLidosDosCanais.value(novidades).qtd == 3; }, 10000));
  EXPECT_TRUE(lobby->naoLidosDosCanais.value(novidades).mencao);
  EXPECT_FALSE(lobby->naoLidosDosCanais.contains(geral)) << "the open channel does not count";
  EXPECT_EQ(lobby->naoLidosDasComunidades.value(demo.comunidade).qtd, trilho + 2);
  ASSERT_TRUE(teste::ate([&] { return mencoes.size() == 1; }));
  EXPECT_EQ(mencoes.first().at(0), demo.bruno.id);
  EXPECT_TRUE(mencoes.first().at(1).endsWith(QStringLiteral(" te marcou em #novidades"))) << mencoes.first().at(1).toStdString();
  EXPECT_EQ(mencoes.first().mid(2), (QStringList{QStringLiteral("olha isso"), novidades, demo.comunidade}));

  // Opening it clears its count and takes its three off the rail.
  const int antesDeAbrir = lobby->naoLidosDasComunidades.value(demo.comunidade).qtd;
  lobby->abrirCanal(*std::find_if(lobby->canais().begin(), lobby->canais().end(),
                                  [&](const QJsonObject& c) { return c.value(QLatin1String("id")).toString() == novidades; }));
  EXPECT_FALSE(lobby->naoLidosDosCanais.contains(novidades));
  EXPECT_EQ(lobby->naoLidosDasComunidades.value(demo.comunidade).qtd, antesDeAbrir - 3);

  // A conversation opened a moment ago: its first message is found by reloading, counted and noticed.
  const teste::RespostaSite conversa = teste::SiteDeTeste::i().http(
      "POST", QStringLiteral("/rest/v1/rpc/abrir_conversa"), QJsonDocument(QJsonObject{{"p_outro", demo.ana.id}}).toJson(), x.conta.accessToken);
  ASSERT_EQ(conversa.status, 200) << conversa.corpo.toStdString();
  const QString canalDaConversa = SbNoSite::valor(
      QStringLiteral("select canal_id::text from public.conversas where (a = $1 and b = $2) or (a = $2 and b = $1)"), {demo.ana.id, x.id});
  ASSERT_FALSE(canalDaConversa.isEmpty());
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'e aí?')"), {canalDaConversa, x.id});
  ASSERT_TRUE(teste::ate([&] { return dms.size() == 1; }, 10000));
  EXPECT_EQ(dms.first(), (QStringList{x.id, QStringLiteral("e aí?"), canalDaConversa, QString()}));
  EXPECT_TRUE(teste::ate([&] { return lobby->naoLidosDasConversas.value(canalDaConversa) == 1; }, 10000));

  // A group made a moment ago: the notice names its author and carries the group.
  const QString canalDoGrupo = SbNoSite::valor(QStringLiteral("insert into public.canais (tipo) values ('grupo') returning id::text"));
  const QString grupo = SbNoSite::valor(QStringLiteral("insert into public.grupos (canal_id, nome) values ($1, 'Trio') returning id::text"),
                                        {canalDoGrupo});
  SbNoSite::sql(QStringLiteral("insert into public.grupo_membros (grupo_id, perfil_id) values ($1, $2), ($1, $3), ($1, $4)"),
                {grupo, demo.ana.id, demo.bruno.id, x.id});
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'no grupo')"), {canalDoGrupo, demo.bruno.id});
  ASSERT_TRUE(teste::ate([&] { return dms.size() == 2; }, 10000));
  EXPECT_EQ(dms.last(), (QStringList{demo.bruno.id, QStringLiteral("no grupo"), canalDoGrupo, grupo + QStringLiteral("/Trio/3")}));
  EXPECT_EQ(mencoes.size(), 1) << "conversations and groups raise no mention notice";
  const int pendentes = int(lobby->convitesDeComunidade().size() + lobby->pedidos().size());
  EXPECT_TRUE(teste::ate([&] { return lobby->totalInicio() == pendentes + 2; }, 10000)) << "the conversation's and the group's";

  // Read marks from the friends panel and the rail: the counters drop at once, the site agrees.
  teste::esperar(lobby->naoLidos.marcarConversaComoLida(canalDaConversa));
  teste::esperar(lobby->naoLidos.marcarComunidadeComoLida(demo.comunidade));
  EXPECT_FALSE(lobby->naoLidosDasConversas.contains(canalDaConversa));
  EXPECT_FALSE(lobby->naoLidosDasComunidades.contains(demo.comunidade));
  EXPECT_FALSE(teste::esperar(dados::naoLidosDasConversas()).contains(canalDaConversa));
  EXPECT_FALSE(teste::esperar(dados::naoLidosPorComunidade()).contains(demo.comunidade));
}
