#pragma once
// The site's own files: /config.js from the settings, /app/versao.json, POST /ligacao/sair,
// and the small pages the application links (/terms, /privacy, /entrar.html).
#include <QJsonObject>
#include <optional>

#include "site/banco/conexao.h"
#include "site/contexto.h"
#include "site/http/mensagem_http.h"

namespace rest {
class ServicoRest;
}

namespace paginas {

class ServicoPaginas {
 public:
  ServicoPaginas(Contexto& ctx, rest::ServicoRest& rest);
  // nullopt: not a site file.
  std::optional<http::Resposta> atender(const http::Pedido& p, banco::Conexao& c);

  QByteArray configJs() const;

 private:
  http::Resposta sairDaLigacao(const http::Pedido& p, banco::Conexao& c);
  std::optional<QJsonObject> comunidadeDoConvite(const QString& codigo, banco::Conexao& c);
  Contexto& _ctx;
  rest::ServicoRest& _rest;
};

}  // namespace paginas
