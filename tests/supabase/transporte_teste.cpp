// The real transport's answers, including the time-out that finishes a reply from inside its
// own abort.
#include <gtest/gtest.h>

#include <malloc.h>

#include "supabase/transporte.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/servidor_http.h"

namespace {

using supabase::PedidoHttp;
using supabase::RespostaHttp;

TEST(TransporteQt, RespostaTempoEsgotadoEDepois) {
  // Freed memory is overwritten, so a reply used after it is deleted fails here every time.
  mallopt(M_PERTURB, 0x5a);
  teste::ServidorHttp servidor;
  servidor.rota("/ok", {200, "[1]", "application/json"});
  servidor.rota("/parado", {200, "", "application/json", true});
  supabase::TransporteQt rede;
  auto pedir = [&](const char* caminho, int limiteMs) {
    PedidoHttp p;
    p.url = QUrl(servidor.origem() + QLatin1String(caminho));
    p.limiteMs = limiteMs;
    return teste::esperar(rede.enviar(p));
  };
  for (int i = 0; i < 3; ++i) {
    const RespostaHttp parado = pedir("/parado", 150);
    EXPECT_EQ(parado.status, 0);
    EXPECT_FALSE(parado.erroRede.isEmpty());
    // Events left by the aborted reply are delivered before the next request.
    teste::ate([] { return false; }, 50);
    const RespostaHttp ok = pedir("/ok", 5000);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.corpo, "[1]");
  }
  mallopt(M_PERTURB, 0);
}

}  // namespace
