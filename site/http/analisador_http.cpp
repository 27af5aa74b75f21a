/*
 * Turns the bytes of a request into a `Pedido` and finds where its body ends. The functions keep
 * no state of their own: the connection calls them on its buffer, head first, then framing, then
 * the chunk decoder if the body is chunked, and last the question whether to stay open. From the
 * two head steps an empty optional means success, and a number is the HTTP status to answer with.
 */
#include "site/http/analisador_http.h"

namespace http {

QByteArray frase(int s) {
  switch (s) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

namespace {
bool token(const QByteArray& v) {
  if (v.isEmpty()) return false;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || QByteArrayLiteral("()<>@,;:\\\"/[]?={}").contains(c)) return false;
  }
  return true;
}
}  // namespace

std::optional<int> analisarCabeca(const QByteArray& cabeca, Pedido& p) {
  const qsizetype fimLinha = cabeca.indexOf("\r\n");
  const QByteArray linha = fimLinha < 0 ? cabeca : cabeca.left(fimLinha);
  const qsizetype e1 = linha.indexOf(' ');
  const qsizetype e2 = e1 < 0 ? -1 : linha.indexOf(' ', e1 + 1);
  // For `GET /a?b=1 HTTP/1.1` the spaces are at 3 and 10. A missing space or an empty target gives
  // 400; an extra space after the target ends up in the version and gives 505.
  if (e1 <= 0 || e2 <= e1 + 1) return 400;
  p.metodo = linha.left(e1);
  const QByteArray alvo = linha.mid(e1 + 1, e2 - e1 - 1);
  const QByteArray versao = linha.mid(e2 + 1);
  if (!token(p.metodo)) return 400;
  if (versao != "HTTP/1.1" && versao != "HTTP/1.0") return 505;
  if (!alvo.startsWith('/')) return 400;
  for (char c : alvo)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return 400;
  const qsizetype q = alvo.indexOf('?');
  p.caminho = (q < 0 ? alvo : alvo.left(q));
  p.consulta = q < 0 ? QByteArray() : alvo.mid(q + 1);
  // No header field can collide with this key, since a name starting with a colon is refused
  // below.
  p.cabecalhos.insert(":versao", versao);

  qsizetype i = fimLinha < 0 ? cabeca.size() : fimLinha + 2;
  int n = 0;
  while (i < cabeca.size()) {
    // The caller cuts the head before its blank line, so the last field has no line break of its
    // own.
    qsizetype f = cabeca.indexOf("\r\n", i);
    if (f < 0) f = cabeca.size();
    const QByteArray campo = cabeca.mid(i, f - i);
    i = f + 2;
    if (++n > 100) return 431;
    const qsizetype dp = campo.indexOf(':');
    if (dp <= 0) return 400;
    const QByteArray nome = campo.left(dp);
    if (!token(nome)) return 400;  // also refuses whitespace before the colon
    const QByteArray valor = campo.mid(dp + 1).trimmed();
    // Lines are split at CRLF only, so a lone CR or LF could still sit inside a value.
    for (char c : valor)
      if (c == '\0' || c == '\r' || c == '\n') return 400;
    const QByteArray chave = nome.toLower();
    // Repeats are joined: `X: a` and `x: b` become `a, b`. Two Content-Length fields become `5,
    // 5`, which the digit check in `enquadramento` refuses.
    auto it = p.cabecalhos.find(chave);
    if (it == p.cabecalhos.end()) p.cabecalhos.insert(chave, valor);
    else *it += ", " + valor;
  }
  return std::nullopt;
}

std::optional<int> enquadramento(const Pedido& p, const Limites& l, Enquadramento& e) {
  const QByteArray te = p.cabecalho("transfer-encoding").toLower();
  const bool temTamanho = p.cabecalhos.contains("content-length");
  if (!te.isEmpty()) {
    // With both headers the body's end could be read in two ways. Other codings, even `gzip,
    // chunked`, are refused too.
    if (te != "chunked" || temTamanho) return 400;
    e.fragmentado = true;
    return std::nullopt;
  }
  if (!temTamanho) return std::nullopt;
  const QByteArray v = p.cabecalho("content-length");
  bool ok = !v.isEmpty();
  for (char c : v) ok = ok && c >= '0' && c <= '9';
  // Fifteen digits fit in 64 bits, so the conversion cannot overflow.
  if (!ok || v.size() > 15) return 400;
  e.tamanho = v.toLongLong();
  if (e.tamanho > l.corpo) return 413;
  return std::nullopt;
}

// Each call decodes from the start again, so the caller keeps its buffer whole while the result is
// 0, and `corpo` is complete only when it is positive. A chunk `hello` and the end marker consume
// 3 + 7 + 3 + 2 = 15 bytes.
qsizetype decodificarFragmentos(const QByteArray& d, const Limites& l, QByteArray& corpo) {
  corpo.clear();
  qsizetype i = 0;
  for (;;) {
    const qsizetype f = d.indexOf("\r\n", i);
    if (f < 0) return d.size() - i > 64 ? -400 : 0;
    QByteArray tam = d.mid(i, f - i);
    if (const qsizetype sc = tam.indexOf(';'); sc >= 0) tam = tam.left(sc);
    bool ok = false;
    const qlonglong n = tam.trimmed().toLongLong(&ok, 16);
    if (!ok || n < 0 || tam.trimmed().size() > 8) return -400;
    // Checked before the chunk's data is here: its size line alone is enough to refuse it.
    if (corpo.size() + n > l.corpo) return -413;
    i = f + 2;
    if (n == 0) {
      // Trailer fields are ignored; the body ends at the first blank line.
      for (;;) {
        const qsizetype g = d.indexOf("\r\n", i);
        if (g < 0) return 0;
        if (g == i) return g + 2;
        i = g + 2;
      }
    }
    if (d.size() < i + n + 2) return 0;
    if (d.mid(i + n, 2) != "\r\n") return -400;
    corpo.append(d.mid(i, n));
    i += n + 2;
  }
}

// HTTP/1.0 closes unless the client asks otherwise; HTTP/1.1 stays open unless told to close.
bool manterAberta(const Pedido& p, bool http10) {
  const QByteArray c = p.cabecalho("connection").toLower();
  if (http10) return c.contains("keep-alive");
  return !c.contains("close");
}

}  // namespace http
