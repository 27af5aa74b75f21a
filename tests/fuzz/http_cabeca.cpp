// The site's HTTP reader: a request head, its body framing, a chunked body.
#include <cstddef>
#include <cstdint>

#include "site/http/analisador_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), qsizetype(n));
  const qsizetype fim = bytes.indexOf("\r\n\r\n");
  http::Pedido p;
  if (http::analisarCabeca(fim < 0 ? bytes : bytes.left(fim), p)) return 0;
  http::Limites lim;
  http::Enquadramento e;
  if (http::enquadramento(p, lim, e)) return 0;
  http::manterAberta(p, false);
  if (e.fragmentado && fim >= 0) {
    QByteArray corpo;
    http::decodificarFragmentos(bytes.mid(fim + 4), lim, corpo);
  }
  return 0;
}
