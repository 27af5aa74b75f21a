// The captcha page in the real embedded browser, against a stand-in of the CAPTCHA service's
// script served by the local site (no network in CI).
#include <gtest/gtest.h>

#include "app/foundation/captcha.h"
#include "app/foundation/config_site.h"
#include "engine/motor.h"
#include "plugins/browser/navegador_sob_demanda.h"
#include "tests/support/servidor_http.h"
#include "tests/support/qcoro_teste.h"

namespace {

// Renders at once with a token, then expires, renews and fails on a timer; reset() renews.
constexpr char kApiFalsa[] = R"JS(
(function () {
  var o = null;
  window.turnstile = {
    render: function (alvo, opcoes) {
      o = opcoes;
      if (opcoes.sitekey !== "chave'\"</script>") { opcoes['error-callback'](); return; }
      o.callback('abc');
      setTimeout(function () { o['expired-callback'](); }, 400);
      setTimeout(function () { o.callback('def'); }, 800);
      setTimeout(function () { o['error-callback'](); }, 1200);
    },
    reset: function () { o.callback('depois-do-reset'); }
  };
  var m = /onload=([A-Za-z_]+)/.exec(document.currentScript.src);
  if (m) window[m[1]]();
})();
)JS";

TEST(CaptchaWeb, TokenExpiracaoErroEReset) {
  teste::ServidorHttp site;
  site.rota("/turnstile/v0/api.js", {200, kApiFalsa, "text/javascript"});
  ConfigSite c;
  c.origem = site.origem();
  definirConfig(c);
  captcha::origemDoScript() = site.origem();

  engine::Motor motor({}, nullptr);
  // The service as the host registers it: the engine loads when the page asks for a view.
  auto* navegador = new plugins::NavegadorSobDemanda;
  motor.plugins()->registrar(QStringLiteral("browser"), navegador);
  EXPECT_FALSE(navegador->carregado());
  engine::Motor::definirAtual(&motor);

  ControleCaptcha controle;
  auto* vista = new Captcha(&controle, QStringLiteral("chave'\"</script>"));
  vista->show();
  ASSERT_TRUE(teste::ate([&] { return controle.token == QStringLiteral("abc"); }, 60000))
      << (vista->erro() ? vista->erro()->toStdString() : "sem erro");
  EXPECT_TRUE(teste::ate([&] { return vista->paginaPronta(); }));
  EXPECT_TRUE(navegador->carregado());
  EXPECT_EQ(site.pedidosPara("/turnstile/v0/api.js"), 1);
  EXPECT_TRUE(teste::ate([&] { return !controle.token; }, 5000));  // "expirou"
  EXPECT_TRUE(teste::ate([&] { return controle.token == QStringLiteral("def"); }, 5000));
  EXPECT_TRUE(teste::ate([&] { return !controle.token; }, 5000));  // "erro"
  controle.resetar();
  EXPECT_TRUE(teste::ate([&] { return controle.token == QStringLiteral("depois-do-reset"); }, 5000));
  delete vista;
  engine::Motor::definirAtual(nullptr);
}

}  // namespace
