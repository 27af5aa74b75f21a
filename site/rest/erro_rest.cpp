/*
 * Turns errors into HTTP answers. doBanco copies a database error's fields into an ErroRest, with
 * the status that statusDoSqlstate picks from its SQLSTATE, and resposta writes the result as a
 * JSON body plus headers.
 */
#include "site/rest/erro_rest.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace rest {

http::Resposta ErroRest::resposta() const {
  // A null string becomes JSON null, an empty one stays "".
  auto v = [](const QString& s) { return s.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); };
  QJsonObject o{{QStringLiteral("code"), codigo},
                {QStringLiteral("message"), mensagem},
                {QStringLiteral("details"), v(detalhes)},
                {QStringLiteral("hint"), v(dica)}};
  auto r = http::Resposta::json(status, QJsonDocument(o));
  r.com("Proxy-Status", "PostgREST; error=" + codigo.toUtf8());
  if (status == 401) r.com("WWW-Authenticate", "Bearer");
  return r;
}

int statusDoSqlstate(const QByteArray& s, bool anonimo) {
  if (s.size() == 5 && s.startsWith("PT")) {
    // PT404 gives 404; PT999 and PTabc fail the check and end at the final 400.
    bool ok = false;
    const int n = s.mid(2).toInt(&ok);
    if (ok && n >= 100 && n <= 599) return n;
  }
  // Whole codes are compared before their class, or the class would win: 57P01 gives 503 although
  // class 57 gives 500.
  if (s == "23503" || s == "23505") return 409;
  if (s == "25006") return 405;
  if (s == "42501") return anonimo ? 401 : 403;
  if (s == "42883" || s == "42P01") return 404;
  if (s == "P0001") return 400;
  if (s == "53400") return 500;
  if (s == "57P01") return 503;
  if (s == "42P17" || s == "21000") return 500;
  const QByteArray cls = s.left(2);
  if (cls == "08" || cls == "53") return 503;
  for (const char* c : {"09", "25", "2D", "38", "39", "3B", "40", "54", "55", "57", "58", "F0", "HV", "P0", "XX"})
    if (cls == c) return 500;
  if (cls == "0L" || cls == "0P" || cls == "28") return 403;
  return 400;
}

ErroRest doBanco(const banco::ErroBanco& e, bool anonimo) {
  return {statusDoSqlstate(e.sqlstate, anonimo), QString::fromLatin1(e.sqlstate), e.mensagem, e.detalhe, e.dica};
}

}  // namespace rest
