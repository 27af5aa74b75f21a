#pragma once
// Incremental HTTP/1.1 request parsing with size limits. No allocation beyond the limits.
#include <QByteArray>
#include <optional>

#include "site/http/mensagem_http.h"

namespace http {

struct Limites {
  qsizetype cabeca = 32 * 1024;
  qsizetype corpo = 16 * 1024 * 1024;
  int conexoes = 0;  // open connections; 0 = no cap
  int conexoesPorEndereco = 0;  // open connections of one client address; 0 = no cap
  int prazoCabecaMs = 10000;    // from a head's first byte to its end, however it trickles in
};

// Parses the request line and header fields (without the blank line); status on failure.
std::optional<int> analisarCabeca(const QByteArray& cabeca, Pedido& p);

// How a request's body is framed, from its header fields.
struct Enquadramento {
  bool fragmentado = false;  // chunked
  qsizetype tamanho = 0;     // Content-Length otherwise
};
// 400 for contradictory or malformed framing, 413 for a declared body over the limit.
std::optional<int> enquadramento(const Pedido& p, const Limites& l, Enquadramento& e);

// Decodes a chunked body at the start of `dados`. Returns the bytes consumed when complete,
// 0 when more data is needed, -400/-413 on malformed or oversized bodies.
qsizetype decodificarFragmentos(const QByteArray& dados, const Limites& l, QByteArray& corpo);

// Whether the connection stays open after this request.
bool manterAberta(const Pedido& p, bool http10);

}  // namespace http
