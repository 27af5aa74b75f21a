/*
 * Binds the sign-in screen's function slots to the real backend session, data calls, settings and
 * browser plugin. The lambdas capture nothing and look up their target when called, so building
 * the set touches neither the session nor the engine. Backend calls hand their task back for the
 * caller to await.
 */
#include "app/screens/entrada/servicos_entrada.h"

#include "app/foundation/config_site.h"
#include "app/foundation/entrada_app.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "engine/motor.h"
#include "plugins/urllauncher/lancador_url.h"

ServicosEntrada ServicosEntrada::padrao() {
  ServicosEntrada s;
  s.entrar = [](QString email, QString senha, QString captcha) {
    return sb().auth().entrarComSenha(std::move(email), std::move(senha), std::move(captcha));
  };
  s.cadastrar = [](QString email, QString senha, QString captcha) {
    return sb().auth().cadastrar(std::move(email), std::move(senha), {}, std::move(captcha));
  };
  // The address and the later code exchange must name the same flow, kFluxoLogin, since PKCE
  // checks the code against the verifier made at the start.
  s.urlGoogle = [] { return sb().auth().urlOAuth(QStringLiteral("google"), kLinkLogin, kFluxoLogin); };
  s.trocarCodigo = [](QString codigo) { return sb().auth().trocarCodigo(std::move(codigo), kFluxoLogin); };
  s.usuarioId = [] { return dados::meuIdDaSessao(); };
  s.inscreverWaitlist = [](QString email, std::optional<QString> captcha) {
    return dados::inscreverWaitlist(std::move(email), std::move(captcha), std::nullopt);
  };
  s.buscarPerfil = [](QString id) { return dados::buscarPerfil(std::move(id)); };
  s.criarPerfil = [](QString id, QString apelido) {
    const QJsonObject linha{{QStringLiteral("id"), id}, {QStringLiteral("apelido"), apelido}};
    return sb().from(QStringLiteral("profiles")).schema(QStringLiteral("people")).insert(linha).executar();
  };
  s.abrirNoNavegador = [](QUrl url) {
    engine::Motor* m = engine::Motor::atual();
    // Without a current engine or a registered launcher, the request is dropped silently.
    if (auto* l = m ? m->plugins()->servico<plugins::LancadorUrl>(QStringLiteral("urllauncher")) : nullptr) l->abrir(url);
  };
  // The leading :: is needed: inside this struct the bare name would find the member slot, not the
  // free function.
  s.continuarConectado = [] { return ::continuarConectado(); };
  s.definirContinuarConectado = [](bool v) { ::definirContinuarConectado(v); };
  s.origemSite = [] { return temConfig() ? config().origem : origemDoSite(); };
  return s;
}
