#pragma once
// /rest/v1: tables and views of the exposed schemas, and /rest/v1/rpc/<fn>, with PostgREST
// semantics. Each request is one transaction under the caller's role.
#include "site/banco/conexao.h"
#include "site/contexto.h"
#include "site/http/mensagem_http.h"

namespace rest {

class ServicoRest {
 public:
  explicit ServicoRest(Contexto& ctx) : _ctx(ctx) {}
  // `caminho` is the part after /rest/v1.
  http::Resposta atender(const http::Pedido& p, const QString& caminho, banco::Conexao& c);

  // Calls a function with named JSON arguments as `id` would through RPC (site endpoints).
  http::Resposta chamar(const http::Pedido& p, const Identidade& id, const QString& schema, const QString& funcao,
                        const QByteArray& argumentosJson, banco::Conexao& c);

 private:
  Contexto& _ctx;
};

}  // namespace rest
