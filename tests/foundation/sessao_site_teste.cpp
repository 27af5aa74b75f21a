/*
 * Runs the client's session, profile and event code against a real site process that the whole
 * suite shares. Each test starts the client afresh with an empty vault, and requests pass through
 * a recorder so tests can count them and read the answers. A restart within a test is a stop and a
 * start over the same vault, which separates what was persisted from what was just in memory.
 * Where the client itself would get in the way, tests talk to the site by raw HTTP or SQL.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using supabase::EventoAuth;

namespace {

const QString kSenha = QStringLiteral("Senha-Forte-123");

// Twelve hex digits of a random UUID, since accounts stay on the shared site and a fixed address
// would collide.
QString emailNovo() { return QStringLiteral("u%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)); }

// `sb` against the program's site; the vault under the session storage survives restarts, as
// the keychain does (the keychain itself is covered by chaveiro_teste).
struct SessaoSite : ::testing::Test {
  // GoogleTest builds a new fixture object for each test, so the vault starts empty, yet it lasts
  // through reiniciar().
  std::shared_ptr<supabase::ArmazemSessaoMemoria> cofre = std::make_shared<supabase::ArmazemSessaoMemoria>();
  std::shared_ptr<supabase::TransporteGravador> rede;

  static void SetUpTestSuite() {
    // Must be configured before the first call that uses the site, as the option sets how it
    // starts; open sign-up is what lets cadastrar() work.
    teste::SiteDeTeste::configurar({QStringLiteral("--cadastro-aberto")});
    auto& site = teste::SiteDeTeste::i();
    ConfigSite c;
    c.origem = site.origem();
    c.supabaseUrl = site.origem();
    c.supabaseKey = QString::fromLatin1(site.anonKey());
    definirConfig(c);
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  }
  void SetUp() override {
    // With an empty script and a real transport behind it, the recorder lets requests reach the
    // site and still keeps them.
    rede = std::make_shared<supabase::TransporteGravador>(supabase::TransporteGravador::Roteiro{}, std::make_shared<supabase::TransporteQt>());
    // Preferences outlive a test here. Without this, the test that turns the choice off would
    // leave it off for the next one.
    dados::prefsLocais()->remover(QStringLiteral("auth:continuar-conectado"));
    reiniciar();
  }
  void TearDown() override {
    sessao_backend::encerrar();
    sessao_backend::definirSeams({});
  }
  void reiniciar() {
    sessao_backend::encerrar();
    sessao_backend::definirSeams({rede, cofre});
    teste::esperar(iniciarSupabase());
  }
  // Creates a new account on each call and leaves the client signed in as it, replacing the
  // previous user. EXPECT is used because ASSERT needs a function that returns void.
  QString entrarNovo() {
    const teste::UsuarioTeste u = teste::SiteDeTeste::i().criarUsuario();
    const auto r = teste::esperar(sb().auth().entrarComSenha(u.email, u.senha));
    EXPECT_TRUE(r.ok()) << (r.erro ? r.erro->texto().toStdString() : "");
    return u.id;
  }
  // Signing up makes no profile row, so tests that need one insert it here with the service role.
  void criarPerfil(const QString& id, const QString& apelido) {
    teste::SiteDeTeste::i().sqlServico(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2)"), {id, apelido});
  }
};

TEST_F(SessaoSite, CadastroEntradaReinicioRenovacaoESaida) {
  const QString email = emailNovo();
  QList<EventoAuth> eventos;
  QObject::connect(&sb().auth(), &supabase::Auth::mudouEstado, [&eventos](EventoAuth e) { eventos << e; });
  auto cadastro = teste::esperar(sb().auth().cadastrar(email, kSenha, QJsonObject{{QStringLiteral("origem"), QStringLiteral("teste")}}));
  ASSERT_TRUE(cadastro.ok()) << cadastro.erro->texto().toStdString();
  ASSERT_TRUE(cadastro.sessao);
  const QString id = cadastro.sessao->usuarioId();
  EXPECT_FALSE(id.isEmpty());
  EXPECT_EQ(eventos, QList<EventoAuth>{EventoAuth::entrou});

  // sair() gives back an optional error, so nullopt means success.
  ASSERT_TRUE(teste::esperar(sb().auth().sair(supabase::EscopoSaida::local)) == std::nullopt);
  EXPECT_FALSE(tokenAtual());
  auto entrada = teste::esperar(sb().auth().entrarComSenha(email, kSenha));
  ASSERT_TRUE(entrada.ok()) << entrada.erro->texto().toStdString();
  const QString chave = sb().auth().chaveArmazem();
  EXPECT_EQ(chave, supabase::Cliente::chaveDeSessao(config().supabaseUrl));
  ASSERT_TRUE(cofre->valor(chave));

  // A restart restores the session without signing in again.
  reiniciar();
  ASSERT_TRUE(sb().auth().sessao());
  EXPECT_EQ(sb().auth().sessao()->usuarioId(), id);
  const auto usuario = teste::esperar(sb().auth().usuario());
  ASSERT_TRUE(usuario.ok()) << usuario.erro->texto().toStdString();
  EXPECT_EQ(usuario.usuario.value(QStringLiteral("email")).toString(), email);

  // Refresh rotates the tokens; the new access token works and the old refresh token is used up.
  const QString refreshVelho = sb().auth().sessao()->refreshToken();
  const auto renovada = teste::esperar(sb().auth().renovar());
  ASSERT_TRUE(renovada.ok()) << renovada.erro->texto().toStdString();
  EXPECT_NE(sb().auth().sessao()->refreshToken(), refreshVelho);
  EXPECT_TRUE(teste::esperar(sb().from(QStringLiteral("comunidades")).select(QStringLiteral("id")).limit(1).executar()).ok());
  // Sent as raw HTTP because the client has already replaced its refresh token and would not send
  // the old one.
  const auto reuso = teste::SiteDeTeste::i().http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
      QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshVelho}}).toJson(QJsonDocument::Compact));
  EXPECT_EQ(reuso.status, 400);

  // Global sign-out ends every session: the stored one is gone and its refresh token refused.
  const QString refreshAtual = sb().auth().sessao()->refreshToken();
  // The refresh token above has to be copied first, since signing out drops the session that holds
  // it.
  EXPECT_FALSE(teste::esperar(sb().auth().sair(supabase::EscopoSaida::global)));
  EXPECT_FALSE(cofre->valor(chave));
  // Starting again shows that the vault holds nothing to restore, not just that memory was
  // cleared.
  reiniciar();
  EXPECT_FALSE(sb().auth().sessao());
  const auto depois = teste::SiteDeTeste::i().http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
      QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshAtual}}).toJson(QJsonDocument::Compact));
  EXPECT_EQ(depois.status, 400);
}

TEST_F(SessaoSite, SemContinuarConectadoNadaSobreviveAoReinicio) {
  // Set before signing in, because the choice is applied when a session is written.
  definirContinuarConectado(false);
  entrarNovo();
  EXPECT_TRUE(tokenAtual());
  EXPECT_FALSE(cofre->valor(sb().auth().chaveArmazem()));
  EXPECT_TRUE(teste::esperar(sb().auth().renovar()).ok());
  // Renewing saves a session too, so that path must respect the choice as well as the sign-in.
  EXPECT_FALSE(cofre->valor(sb().auth().chaveArmazem()));
  reiniciar();
  EXPECT_FALSE(sb().auth().sessao());
}

TEST_F(SessaoSite, BuscarPerfilSemLinhaComLinhaEComFalha) {
  const QString id = entrarNovo();
  ResultadoPerfil r = teste::esperar(dados::buscarPerfil(id));
  EXPECT_FALSE(r.perfil);
  // A missing row is a normal answer: no profile, no error and nothing cached. The message after
  // << is evaluated just when the check fails, so `erro` is set whenever it is dereferenced.
  EXPECT_FALSE(r.erro) << r.erro->texto().toStdString();
  EXPECT_FALSE(dados::perfilCache(id));

  const QString apelido = QStringLiteral("p") + id.left(8);
  criarPerfil(id, apelido);
  r = teste::esperar(dados::buscarPerfil(id));
  ASSERT_TRUE(r.perfil) << (r.erro ? r.erro->texto().toStdString() : "");
  EXPECT_EQ(r.perfil->value(QStringLiteral("apelido")).toString(), apelido);
  // Pins the number of columns read. Adding or removing a profile column in that read means
  // changing this number.
  EXPECT_EQ(r.perfil->keys().size(), 22);
  EXPECT_TRUE(dados::perfilCache(id));

  // A stored session whose token the site cannot read: the read fails and says so.
  QJsonObject estragada = sb().auth().sessao()->json();
  // Just the access token is spoiled. The expiry stays as it was, so the session still looks
  // current and the bad token is what the read sends.
  estragada.insert(QStringLiteral("access_token"), QStringLiteral("nao-e-um-jwt"));
  // Written straight to the vault and followed by a restart, since the running client still holds
  // the good session in memory.
  teste::esperar(cofre->gravar(sb().auth().chaveArmazem(), QString::fromUtf8(QJsonDocument(estragada).toJson(QJsonDocument::Compact))));
  reiniciar();
  r = teste::esperar(dados::buscarPerfil(id));
  EXPECT_FALSE(r.perfil);
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->status, 401);
}

TEST_F(SessaoSite, GarantirDuzentosECinquentaPerfisEmTresPedidos) {
  entrarNovo();
  auto& site = teste::SiteDeTeste::i();
  // Marks this run's rows, so repeated runs do not clash on email or nickname. A nickname is "l",
  // these 6 characters and 10 of the hash, 17 in all.
  const QString lote = QUuid::createUuid().toString(QUuid::Id128).left(6);
  const QJsonArray ids = site.sqlAdmin(
      QStringLiteral("with u as (insert into auth.users (email) select 'lote' || $1 || '-' || g || '@example.org' "
                     "from generate_series(1, 250) g returning id, email) "
                     "insert into people.profiles (id, apelido) select id, 'l' || $1 || substr(md5(email), 1, 10) from u returning id"),
      {lote});
  ASSERT_EQ(ids.size(), 250);
  QStringList lista;
  for (const QJsonValue& v : ids) lista << v.toObject().value(QStringLiteral("id")).toString();
  // Drops the sign-in's request from the count.
  rede->pedidos.clear();
  teste::esperar(dados::garantirPerfis(lista));
  // Three requests for 250 ids means batches of 84 to 124 ids, for example 100, 100 and 50.
  ASSERT_EQ(rede->pedidos.size(), 3);
  for (const auto& r : rede->respostas) EXPECT_EQ(r.status, 200);
  for (const QString& id : lista) EXPECT_TRUE(dados::perfilCache(id)) << id.toStdString();
  rede->pedidos.clear();
  teste::esperar(dados::garantirPerfis(lista));
  // The first call cached all 250 profiles, so asking again must cost no request.
  EXPECT_TRUE(rede->pedidos.isEmpty());
}

TEST_F(SessaoSite, ApelidoOcupadoDaOCodigo) {
  const QString outro = entrarNovo();
  const QString ocupado = QStringLiteral("o") + outro.left(8);
  criarPerfil(outro, ocupado);
  // The second sign-in makes `eu` the current user, so the updates below are made on that user's
  // own row.
  const QString eu = entrarNovo();
  criarPerfil(eu, QStringLiteral("e") + eu.left(8));
  // PostgreSQL's code for a unique violation, passed through so the caller can tell a taken
  // nickname from other failures.
  EXPECT_EQ(teste::esperar(dados::atualizarPerfil(eu, QJsonObject{{QStringLiteral("apelido"), ocupado}})), QStringLiteral("23505"));
  EXPECT_EQ(teste::esperar(dados::atualizarPerfil(eu, QJsonObject{{QStringLiteral("nome_exibido"), QStringLiteral("Eu")}})), std::nullopt);
  // The code for a failed check constraint: the column refuses "azul" as a colour.
  EXPECT_EQ(teste::esperar(dados::atualizarPerfil(eu, QJsonObject{{QStringLiteral("cor_banner"), QStringLiteral("azul")}})), QStringLiteral("23514"));
  // The search must trim spaces and ignore case to find the nickname from this input.
  const auto achado = teste::esperar(dados::buscarPerfilPorApelido(QStringLiteral("  ") + ocupado.toUpper() + QStringLiteral(" ")));
  ASSERT_TRUE(achado);
  EXPECT_EQ(achado->value(QStringLiteral("id")).toString(), outro);
  // "_" matches only itself.
  EXPECT_FALSE(teste::esperar(dados::buscarPerfilPorApelido(ocupado.left(3) + QStringLiteral("_") + ocupado.mid(4))));
}

TEST_F(SessaoSite, RegistrarEventoInsereORegistro) {
  const QString id = entrarNovo();
  const QString marca = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Clears the sign-in's answers, so the first one to arrive belongs to the event.
  rede->respostas.clear();
  registro::paginaAtual = QStringLiteral("/app/inicio");
  // Returns without waiting for the request, hence the polling below. The page is reset right
  // after, so the event has to take it during this call.
  registrarEvento(QStringLiteral("warn"), QStringLiteral("Teste de registro"), QJsonObject{{QStringLiteral("marca"), marca}});
  registro::paginaAtual.reset();
  QJsonArray linhas;
  ASSERT_TRUE(teste::ate([&] { return !rede->respostas.isEmpty(); }));
  // The table grants insert only: the answer must be a success, not a refusal to read back.
  EXPECT_EQ(rede->respostas.last().status, 201) << rede->respostas.last().corpo.toStdString();
  // Looks for the row by its unique mark, through the service role because the client may not read
  // this table.
  ASSERT_TRUE(teste::ate([&] {
    linhas = teste::SiteDeTeste::i().sqlServico(
        QStringLiteral("select usuario_id, nivel, mensagem, pagina, contexto->>'app' as app from public.eventos_cliente where contexto->>'marca' = $1"),
        {marca});
    return !linhas.isEmpty();
  })) << (rede->respostas.isEmpty() ? "" : rede->respostas.last().corpo.toStdString());
  const QJsonObject l = linhas.at(0).toObject();
  EXPECT_EQ(l.value(QStringLiteral("usuario_id")).toString(), id);
  EXPECT_EQ(l.value(QStringLiteral("nivel")).toString(), QStringLiteral("warn"));
  EXPECT_EQ(l.value(QStringLiteral("pagina")).toString(), QStringLiteral("/app/inicio"));
  // The test passed just `marca`, so registrarEvento() must add "app" to the context itself.
  EXPECT_EQ(l.value(QStringLiteral("app")).toString(), QStringLiteral("nativo"));
}

}  // namespace
