// The application entry inside a real engine: the site's configuration leads to sign-in.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/raiz/principal.h"
#include "app/raiz/raiz_ondrel.h"
#include "engine/motor.h"
#include "host/janela_principal.h"
#include "host/plugins_registrados.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/servidor_http.h"

TEST(Principal, ComOSiteNoArChegaAEntrada) {
  QTemporaryDir casa;
  qputenv("XDG_DATA_HOME", casa.filePath(QStringLiteral("d")).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", casa.path().toLocal8Bit());
  teste::ServidorHttp http;
  // One local server plays both parts: it serves the configuration script, and the script's
  // supabaseUrl points back to it.
  http.rota("/config.js",
               {200, "window.CONFIG = Object.freeze({\"supabaseUrl\":\"" + http.origem().toUtf8() + "\",\"supabaseKey\":\"k\"});",
                "application/javascript"});
  qputenv("ONDREL_URL", http.origem().toUtf8());

  // The window comes first because the engine draws into its content area, and the plugins are
  // registered before the entry runs. Being declared later, the engine is also destroyed before
  // the window.
  hospedeiro::JanelaPrincipal janela;
  engine::Motor motor({QStringLiteral("--oculto")}, janela.areaConteudo());
  hospedeiro::registrarPlugins(motor.plugins(), {&janela, &motor});
  ASSERT_EQ(principal(&motor), 0);
  auto* raiz = janela.findChild<RaizOndrel*>();
  ASSERT_NE(raiz, nullptr);
  // The entry returns before start-up has finished; the phase changes only while the wait turns
  // the event loop.
  EXPECT_TRUE(teste::ate([&] { return raiz->fase() == Fase::entrada; }));
  EXPECT_EQ(raiz->passo(), PassoEntrada::login);
  EXPECT_FALSE(janela.isVisible()) << "--oculto keeps the window hidden";
}
