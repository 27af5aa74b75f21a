#pragma once
// /auth/v1: sign-up (invitation only unless opened), password / refresh-token / PKCE grants,
// user read and update, sign-out scopes, identity linking, and a local stand-in for the Google
// provider (/auth/v1/google-local) that signs in as the configured e-mail — the text of
// <data>/google-local when that file exists, else the --google-email setting.
#include "site/banco/conexao.h"
#include "site/contexto.h"
#include "site/http/mensagem_http.h"
#include "site/limite_taxa.h"
#include <mutex>

namespace auth {

class ServicoAuth {
 public:
  explicit ServicoAuth(Contexto& ctx);
  // Routes the gateway leaves without the key check (browser navigations).
  bool rotaAberta(const QByteArray& rota) const;
  // Requests that may hash a password (sign-in, sign-up, a password change).
  static bool calculaSenha(const http::Pedido& p, const QByteArray& rota);
  http::Resposta atender(const http::Pedido& p, const QByteArray& rota, banco::Conexao& c);

 private:
  http::Resposta cadastrar(const http::Pedido& p, banco::Conexao& c);
  http::Resposta token(const http::Pedido& p, banco::Conexao& c);
  http::Resposta usuario(const http::Pedido& p, banco::Conexao& c);
  http::Resposta sair(const http::Pedido& p, banco::Conexao& c);
  http::Resposta autorizar(const http::Pedido& p, banco::Conexao& c, bool vincular);
  http::Resposta google(const http::Pedido& p, banco::Conexao& c);

  QString emailGoogle() const;
  QString redirecionamentoPermitido(const QString& pedido) const;
  // A hash of the configured cost that no password matches: an unknown e-mail is checked
  // against it, so that it costs what a wrong password costs.
  QByteArray hashFicticio(banco::Conexao& c);

  Contexto& _ctx;
  LimiteTaxa _porEmail, _porEndereco;
  std::mutex _m;
  QByteArray _hashFicticio;
};

}  // namespace auth
