#pragma once
// Errors in the REST error form: code, message, details, hint (absent ones as null).
#include <QByteArray>
#include <QString>

#include "site/banco/conexao.h"
#include "site/http/mensagem_http.h"

namespace rest {

struct ErroRest {
  int status = 400;
  QString codigo;
  QString mensagem;
  QString detalhes;
  QString dica;
  http::Resposta resposta() const;
};

// HTTP status for an SQLSTATE, as PostgREST maps it (PTnnn gives nnn).
int statusDoSqlstate(const QByteArray& sqlstate, bool anonimo);
ErroRest doBanco(const banco::ErroBanco& e, bool anonimo);

inline ErroRest erroAnalise(const QString& mensagem, const QString& detalhes = {}) {
  return {400, QStringLiteral("PGRST100"), mensagem, detalhes, {}};
}

}  // namespace rest
