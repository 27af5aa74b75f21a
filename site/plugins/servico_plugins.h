#pragma once
// What the site serves plug-ins: GET /plugins/<id>/api/sessao, a short-lived plug-in token for
// a signed-in user who may open the plug-in (the database's own rule decides), with the address
// its activities run on; GET /plugins/<id>/api/eu, who a plug-in token belongs to; and the
// pages of the demo plug-in (its own page "/plugin-demo.html" and its activity pages
// "/plugins/demo/ativ/<sala>").
#include <QByteArray>
#include <QString>
#include <optional>

#include "site/banco/conexao.h"
#include "site/contexto.h"
#include "site/http/mensagem_http.h"

namespace plugins_site {

class ServicoPlugins {
 public:
  explicit ServicoPlugins(Contexto& ctx);
  // nullopt: not a plug-in address.
  std::optional<http::Resposta> atender(const http::Pedido& p, banco::Conexao& c);

  static constexpr qint64 validadeTokenS = 600;
  // A plug-in id as the catalogue allows it; anything else never reaches a path or a query.
  static bool idValido(const QString& id);
  // The site's own origin under its other loopback name (127.0.0.1 <-> localhost); the origin
  // itself when it has no other name.
  static QString origemDeAtividades(const QString& origem);

 private:
  http::Resposta sessao(const http::Pedido& p, const QString& id, banco::Conexao& c);
  http::Resposta eu(const http::Pedido& p, const QString& id, banco::Conexao& c);
  Contexto& _ctx;
};

}  // namespace plugins_site
