#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>

#include "supabase/cliente.h"
#include "tests/support/qcoro_teste.h"

using supabase::EventoAuth;
using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

namespace {

const QString kChave = QStringLiteral("sb-127-auth-token");

QByteArray respostaDeToken(const QString& access, const QString& refresh, qint64 expiraEmS) {
  QJsonObject o{{QStringLiteral("access_token"), access},
                {QStringLiteral("token_type"), QStringLiteral("bearer")},
                {QStringLiteral("expires_in"), 3600},
                {QStringLiteral("expires_at"), double(expiraEmS)},
                {QStringLiteral("refresh_token"), refresh},
                {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")},
                                                     {QStringLiteral("email"), QStringLiteral("ana@example.org")}}}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject corpoJson(const PedidoHttp& p) { return QJsonDocument::fromJson(p.corpo).object(); }

RespostaHttp erroAuth(int status, const char* codigo, const char* mensagem) {
  return TransporteGravador::json(status, QByteArray("{\"code\":\"") + codigo + "\",\"message\":\"" + mensagem + "\"}",
                                  {{"X-Supabase-Api-Version", "2024-01-01"}});
}

struct Auth : ::testing::Test {
  qint64 agoraMs = 1'800'000'000'000;
  std::shared_ptr<TransporteGravador> rede = std::make_shared<TransporteGravador>();
  std::shared_ptr<supabase::ArmazemSessaoMemoria> armazem = std::make_shared<supabase::ArmazemSessaoMemoria>();
  std::unique_ptr<supabase::Cliente> cliente;
  QList<EventoAuth> eventos;
  std::function<std::optional<RespostaHttp>(const PedidoHttp&)> roteiro;

  void SetUp() override { criar(); }
  void criar() {
    supabase::OpcoesCliente o;
    o.transporte = rede;
    o.armazem = armazem;
    o.agoraMs = [this] { return agoraMs; };
    cliente = std::make_unique<supabase::Cliente>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("ANON"), o);
    eventos.clear();
    QObject::connect(&cliente->auth(), &supabase::Auth::mudouEstado, [this](EventoAuth e) { eventos << e; });
    rede->definirRoteiro([this](const PedidoHttp& p) -> std::optional<RespostaHttp> {
      if (roteiro) return roteiro(p);
      return std::nullopt;
    });
  }
  // Signs in with the password grant answering a token that expires in `validadeS`.
  void entrar(qint64 validadeS = 3600) {
    roteiro = [this, validadeS](const PedidoHttp&) {
      return TransporteGravador::json(200, respostaDeToken(QStringLiteral("AT1"), QStringLiteral("RT1"), agoraMs / 1000 + validadeS));
    };
    ASSERT_TRUE(teste::esperar(cliente->auth().entrarComSenha(QStringLiteral("ana@example.org"), QStringLiteral("s3nha"), QStringLiteral("cap"))).ok());
    rede->pedidos.clear();
  }
};

TEST_F(Auth, EntrarComSenhaEnviaCaptchaEGuardaASessao) {
  entrar();
  EXPECT_EQ(eventos, QList<EventoAuth>{EventoAuth::entrou});
  ASSERT_TRUE(armazem->valor(kChave));
  const QJsonObject guardada = QJsonDocument::fromJson(armazem->valor(kChave)->toUtf8()).object();
  EXPECT_EQ(guardada.value(QStringLiteral("access_token")).toString(), QStringLiteral("AT1"));
  EXPECT_EQ(guardada.value(QStringLiteral("refresh_token")).toString(), QStringLiteral("RT1"));
  EXPECT_EQ(guardada.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("u1"));

  roteiro = [](const PedidoHttp&) { return TransporteGravador::json(200, "[]"); };
  teste::esperar(cliente->from(QStringLiteral("t")).executar());
  EXPECT_EQ(rede->pedidos.last().cabecalho("Authorization"), "Bearer AT1");

  // The sign-in request itself, recorded by a fresh client.
  rede->pedidos.clear();
  criar();
  entrar();
}

TEST_F(Auth, PedidoDeEntradaTemOFormatoDoServico) {
  roteiro = [](const PedidoHttp&) { return erroAuth(400, "invalid_credentials", "Invalid login credentials"); };
  auto r = teste::esperar(cliente->auth().entrarComSenha(QStringLiteral("a@x.org"), QStringLiteral("pw"), QStringLiteral("tok")));
  const PedidoHttp& p = rede->pedidos.at(0);
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.url.path(), QStringLiteral("/auth/v1/token"));
  EXPECT_EQ(p.url.query(), QStringLiteral("grant_type=password"));
  EXPECT_EQ(p.cabecalho("apikey"), "ANON");
  EXPECT_EQ(p.cabecalho("X-Supabase-Api-Version"), "2024-01-01");
  EXPECT_EQ(corpoJson(p).value(QStringLiteral("gotrue_meta_security")).toObject().value(QStringLiteral("captcha_token")).toString(),
            QStringLiteral("tok"));
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->codigo, QStringLiteral("invalid_credentials"));
  EXPECT_EQ(r.erro->mensagem, QStringLiteral("Invalid login credentials"));
  EXPECT_TRUE(eventos.isEmpty());

  // Without the version header the legacy "error_code" is the code.
  roteiro = [](const PedidoHttp&) {
    return TransporteGravador::json(400, R"({"code":400,"error_code":"captcha_failed","msg":"captcha protection"})");
  };
  r = teste::esperar(cliente->auth().entrarComSenha(QStringLiteral("a@x.org"), QStringLiteral("pw")));
  EXPECT_EQ(r.erro->codigo, QStringLiteral("captcha_failed"));
  EXPECT_EQ(r.erro->mensagem, QStringLiteral("captcha protection"));
}

TEST_F(Auth, UmaRenovacaoPorVezPertoDaExpiracao) {
  entrar(60);  // less than the 90 s margin left
  rede->assincrono = true;  // both requests start before the refresh answers
  int renovacoes = 0;
  roteiro = [this, &renovacoes](const PedidoHttp& p) {
    if (p.url.path() == QLatin1String("/auth/v1/token")) {
      ++renovacoes;
      return TransporteGravador::json(200, respostaDeToken(QStringLiteral("AT2"), QStringLiteral("RT2"), agoraMs / 1000 + 3600));
    }
    return TransporteGravador::json(200, "[]");
  };
  auto a = cliente->from(QStringLiteral("t")).executar();
  auto b = cliente->from(QStringLiteral("u")).executar();
  teste::esperar(std::move(a));
  teste::esperar(std::move(b));
  EXPECT_EQ(renovacoes, 1);
  const PedidoHttp& pedidoRenovacao = rede->pedidos.at(0);
  EXPECT_EQ(pedidoRenovacao.url.query(), QStringLiteral("grant_type=refresh_token"));
  EXPECT_EQ(corpoJson(pedidoRenovacao).value(QStringLiteral("refresh_token")).toString(), QStringLiteral("RT1"));
  for (const PedidoHttp& p : rede->pedidos) {
    if (p.url.path().startsWith(QLatin1String("/rest/"))) {
      EXPECT_EQ(p.cabecalho("Authorization"), "Bearer AT2");
    }
  }
  EXPECT_EQ(eventos.last(), EventoAuth::tokenRenovado);
  EXPECT_TRUE(armazem->valor(kChave)->contains(QLatin1String("RT2")));

  // Far from expiry nothing is refreshed.
  rede->pedidos.clear();
  teste::esperar(cliente->from(QStringLiteral("t")).executar());
  EXPECT_EQ(rede->pedidos.size(), 1);
}

TEST_F(Auth, RenovacaoRecusadaEncerraASessaoMasFalhaDeRedeNao) {
  entrar(60);
  roteiro = [](const PedidoHttp&) {
    RespostaHttp r;
    r.erroRede = QStringLiteral("Network unreachable");
    return r;
  };
  auto r = teste::esperar(cliente->auth().renovar());
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(cliente->auth().sessao());
  EXPECT_TRUE(armazem->valor(kChave));

  roteiro = [](const PedidoHttp&) { return erroAuth(400, "refresh_token_already_used", "Invalid Refresh Token"); };
  r = teste::esperar(cliente->auth().renovar());
  EXPECT_FALSE(cliente->auth().sessao());
  EXPECT_FALSE(armazem->valor(kChave));
  EXPECT_EQ(eventos.last(), EventoAuth::saiu);
}

TEST_F(Auth, SaidaGlobalQueFalhaAindaRemoveASessaoLocal) {
  entrar();
  roteiro = [](const PedidoHttp&) { return erroAuth(500, "unexpected_failure", "boom"); };
  const auto erro = teste::esperar(cliente->auth().sair(supabase::EscopoSaida::global));
  ASSERT_TRUE(erro);
  const PedidoHttp& p = rede->pedidos.at(0);
  EXPECT_EQ(p.url.path(), QStringLiteral("/auth/v1/logout"));
  EXPECT_EQ(p.url.query(), QStringLiteral("scope=global"));
  EXPECT_EQ(p.cabecalho("Authorization"), "Bearer AT1");
  EXPECT_FALSE(cliente->auth().sessao());
  EXPECT_FALSE(armazem->valor(kChave));
  EXPECT_EQ(eventos.last(), EventoAuth::saiu);
}

TEST_F(Auth, SaidaDasOutrasMantemEstaSessao) {
  entrar();
  roteiro = [](const PedidoHttp&) {
    RespostaHttp r;
    r.status = 204;
    return r;
  };
  EXPECT_FALSE(teste::esperar(cliente->auth().sair(supabase::EscopoSaida::outras)));
  EXPECT_EQ(rede->pedidos.at(0).url.query(), QStringLiteral("scope=others"));
  EXPECT_TRUE(cliente->auth().sessao());
}

TEST_F(Auth, PkceSoTrocaCodigoDeUmFluxoDesteProcessoEDoMesmoTipo) {
  // No flow: nothing is sent.
  auto r = teste::esperar(cliente->auth().trocarCodigo(QStringLiteral("c1"), QStringLiteral("login")));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(rede->pedidos.isEmpty());

  const QUrl url = cliente->auth().urlOAuth(QStringLiteral("google"), QStringLiteral("ondrel://auth/login"), QStringLiteral("login"));
  EXPECT_EQ(url.path(), QStringLiteral("/auth/v1/authorize"));
  const QUrlQuery q(url);
  EXPECT_EQ(q.queryItems().at(0).first, QStringLiteral("provider"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded), QStringLiteral("ondrel://auth/login"));
  EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains(QLatin1String("redirect_to=ondrel%3A%2F%2Fauth%2Flogin")));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
  const QString desafio = q.queryItemValue(QStringLiteral("code_challenge"));
  EXPECT_EQ(desafio.size(), 43);

  // A flow of another kind does not accept the code.
  r = teste::esperar(cliente->auth().trocarCodigo(QStringLiteral("c1"), QStringLiteral("perfil")));
  EXPECT_TRUE(rede->pedidos.isEmpty());
  EXPECT_TRUE(cliente->auth().fluxoPendente(QStringLiteral("login")));

  roteiro = [this](const PedidoHttp&) {
    return TransporteGravador::json(200, respostaDeToken(QStringLiteral("AT9"), QStringLiteral("RT9"), agoraMs / 1000 + 3600));
  };
  r = teste::esperar(cliente->auth().trocarCodigo(QStringLiteral("c1"), QStringLiteral("login")));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(rede->pedidos.size(), 1);
  const PedidoHttp& p = rede->pedidos.at(0);
  EXPECT_EQ(p.url.query(), QStringLiteral("grant_type=pkce"));
  const QString verificador = corpoJson(p).value(QStringLiteral("code_verifier")).toString();
  EXPECT_EQ(verificador.size(), 112);
  EXPECT_EQ(corpoJson(p).value(QStringLiteral("auth_code")).toString(), QStringLiteral("c1"));
  EXPECT_EQ(QCryptographicHash::hash(verificador.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            desafio.toLatin1());
  EXPECT_EQ(cliente->auth().sessao()->accessToken(), QStringLiteral("AT9"));

  // Used up: the same code again sends nothing.
  EXPECT_FALSE(cliente->auth().fluxoPendente(QStringLiteral("login")));
  teste::esperar(cliente->auth().trocarCodigo(QStringLiteral("c1"), QStringLiteral("login")));
  EXPECT_EQ(rede->pedidos.size(), 1);
}

TEST_F(Auth, VincularIdentidadePedeAUrlComOTokenDoUsuario) {
  entrar();
  roteiro = [](const PedidoHttp&) { return TransporteGravador::json(200, R"({"url":"http://127.0.0.1:9/google?x=1"})"); };
  const auto r = teste::esperar(cliente->auth().urlVincularIdentidade(QStringLiteral("google"), QStringLiteral("ondrel://auth/perfil"), QStringLiteral("perfil")));
  ASSERT_FALSE(r.erro);
  EXPECT_EQ(r.url, QUrl(QStringLiteral("http://127.0.0.1:9/google?x=1")));
  const PedidoHttp& p = rede->pedidos.at(0);
  EXPECT_EQ(p.metodo, "GET");
  EXPECT_EQ(p.url.path(), QStringLiteral("/auth/v1/user/identities/authorize"));
  EXPECT_EQ(p.cabecalho("Authorization"), "Bearer AT1");
  const QUrlQuery q(p.url);
  EXPECT_EQ(q.queryItemValue(QStringLiteral("skip_http_redirect")), QStringLiteral("true"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
  EXPECT_TRUE(cliente->auth().fluxoPendente(QStringLiteral("perfil")));
  EXPECT_FALSE(cliente->auth().fluxoPendente(QStringLiteral("login")));
}

TEST_F(Auth, RecuperaSessaoGuardadaRenovandoPertoDaExpiracao) {
  // An unusable stored value is removed.
  teste::esperar(armazem->gravar(kChave, QStringLiteral("{\"access_token\":\"x\"}")));
  teste::esperar(cliente->auth().recuperarSessao());
  EXPECT_FALSE(armazem->valor(kChave));
  EXPECT_EQ(eventos, QList<EventoAuth>{EventoAuth::sessaoInicial});

  // A good one far from expiry: signed in without a request.
  teste::esperar(armazem->gravar(kChave, QString::fromUtf8(respostaDeToken(QStringLiteral("AT1"), QStringLiteral("RT1"), agoraMs / 1000 + 3000))));
  criar();
  teste::esperar(cliente->auth().recuperarSessao());
  EXPECT_TRUE(rede->pedidos.isEmpty());
  EXPECT_EQ(cliente->auth().sessao()->usuarioId(), QStringLiteral("u1"));
  EXPECT_EQ(eventos, (QList<EventoAuth>{EventoAuth::entrou, EventoAuth::sessaoInicial}));

  // Near expiry: refreshed first.
  agoraMs += 2950'000;
  roteiro = [this](const PedidoHttp&) {
    return TransporteGravador::json(200, respostaDeToken(QStringLiteral("AT2"), QStringLiteral("RT2"), agoraMs / 1000 + 3600));
  };
  criar();
  teste::esperar(cliente->auth().recuperarSessao());
  ASSERT_EQ(rede->pedidos.size(), 1);
  EXPECT_EQ(cliente->auth().sessao()->accessToken(), QStringLiteral("AT2"));
  EXPECT_EQ(eventos, (QList<EventoAuth>{EventoAuth::tokenRenovado, EventoAuth::sessaoInicial}));
}

TEST_F(Auth, CadastroSemConfirmacaoAutomaticaNaoTemSessao) {
  roteiro = [](const PedidoHttp&) {
    return TransporteGravador::json(200, R"({"id":"u5","email":"b@x.org","confirmation_sent_at":"2026-01-01T00:00:00Z"})");
  };
  const auto r = teste::esperar(cliente->auth().cadastrar(QStringLiteral("b@x.org"), QStringLiteral("pw123456"),
                                                          QJsonObject{{QStringLiteral("apelido"), QStringLiteral("bia")}}, QStringLiteral("cap")));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.sessao);
  EXPECT_EQ(r.usuario.value(QStringLiteral("id")).toString(), QStringLiteral("u5"));
  const QJsonObject corpo = corpoJson(rede->pedidos.at(0));
  EXPECT_EQ(rede->pedidos.at(0).url.path(), QStringLiteral("/auth/v1/signup"));
  EXPECT_EQ(corpo.value(QStringLiteral("data")).toObject().value(QStringLiteral("apelido")).toString(), QStringLiteral("bia"));
  EXPECT_TRUE(corpo.value(QStringLiteral("code_challenge")).isNull());
  EXPECT_FALSE(cliente->auth().sessao());
  EXPECT_TRUE(eventos.isEmpty());
}

TEST_F(Auth, AtualizarUsuarioTrocaOUsuarioDaSessao) {
  entrar();
  roteiro = [](const PedidoHttp&) {
    return TransporteGravador::json(200, R"({"id":"u1","email":"ana@example.org","user_metadata":{"x":1}})");
  };
  const auto r = teste::esperar(cliente->auth().atualizarUsuario(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("x"), 1}}}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(rede->pedidos.at(0).metodo, "PUT");
  EXPECT_EQ(cliente->auth().sessao()->usuario().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("x")).toInt(), 1);
  EXPECT_EQ(eventos.last(), EventoAuth::usuarioAtualizado);
  EXPECT_TRUE(armazem->valor(kChave)->contains(QLatin1String("user_metadata")));
}

}  // namespace
