/*
 * Sends each request to one service by testing its path, where the first match wins, and hands on
 * the caller's database connection. REST paths, and auth paths that are not open, must first pass
 * the API key check. The site's pages and then the plugins are tried last, before the 404. The two
 * static tests need only the request, so a caller can choose a worker before atender runs.
 */
#include "site/roteador.h"

#include <QUrl>
#include <QUrlQuery>

// _paginas is handed _rest, so _rest must stay declared before it in the class.
Roteador::Roteador(Contexto& ctx) : _ctx(ctx), _rest(ctx), _auth(ctx), _storage(ctx), _paginas(ctx, _rest), _plugins(ctx) {}

std::optional<http::Resposta> Roteador::conferirChave(const http::Pedido& p) const {
  QByteArray chave = p.cabecalho("apikey");
  // The query parameter counts only when the header is empty: a wrong header fails even beside a
  // right parameter.
  if (chave.isEmpty()) {
    const QUrlQuery q(QString::fromUtf8(p.consulta));
    chave = q.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
  }
  if (chave.isEmpty())
    return http::Resposta::json(
        401, QByteArray(R"({"message":"No API key found in request","hint":"No `apikey` request header or url param was found."})"));
  if (chave != _ctx.chaves.anon && chave != _ctx.chaves.servico)
    return http::Resposta::json(401, QByteArray(R"({"message":"Invalid API key","hint":"Double check your Supabase `anon` or `service_role` API key."})"));
  return std::nullopt;
}

bool Roteador::calculaSenha(const http::Pedido& p) {
  return p.caminho.startsWith("/auth/v1/") && auth::ServicoAuth::calculaSenha(p, p.caminho.mid(8));
}

bool Roteador::esperaFora(const http::Pedido& p) {
  if (p.caminho == "/sfu" || p.caminho.startsWith("/sfu/")) return true;
  if (!p.caminho.startsWith("/rest/v1/")) return false;
  // Decoded as the REST service reads it, so that an encoded name takes the same path.
  return QUrl::fromPercentEncoding(p.caminho).contains(QStringLiteral("waitlist_inscrever"));
}

http::Resposta Roteador::atender(const http::Pedido& p, banco::Conexao& c) {
  const QByteArray& cam = p.caminho;
  if (cam.startsWith("/rest/v1/") || cam == "/rest/v1") {
    if (auto r = conferirChave(p)) return *r;
    return _rest.atender(p, QString::fromUtf8(cam.mid(8)), c);
  }
  if (cam.startsWith("/auth/v1/")) {
    // Dropping 8 characters keeps the slash: /auth/v1/token becomes /token, the same form
    // calculaSenha passes on.
    const QByteArray resto = cam.mid(8);
    if (!_auth.rotaAberta(resto))
      if (auto r = conferirChave(p)) return *r;
    return _auth.atender(p, resto, c);
  }
  if (cam.startsWith("/storage/v1/")) return _storage.atender(p, cam.mid(11), c);
  // Other methods on /turn.json fall through to the pages and plugins.
  if (cam == "/turn.json" && p.metodo == "GET")
    return _turn ? _turn->atender(p, _ctx.chaves.segredo, agoraS()) : http::Resposta::vazia(204);
  if (cam == "/sfu" || cam.startsWith("/sfu/"))
    return _sfu ? _sfu->atender(p, c) : http::Resposta::json(503, QByteArray(R"({"erro":"sfu indisponivel"})"));
  if (auto r = _paginas.atender(p, c)) return *r;
  if (auto r = _plugins.atender(p, c)) return *r;
  return http::Resposta::json(404, QByteArray(R"({"message":"Not Found"})"));
}
