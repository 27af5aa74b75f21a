#pragma once
// HS256 JSON Web Tokens signed with the site's per-folder secret.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace jwt {

QByteArray assinar(const QJsonObject& claims, const QByteArray& segredo);

struct Verificado {
  QJsonObject claims;
  QString erro;  // empty when valid
  bool expirado = false;
  bool valido() const { return erro.isEmpty(); }
};
// Checks form, algorithm (HS256 only), signature, and `exp`/`nbf` against `agora` (epoch s).
Verificado verificar(const QByteArray& token, const QByteArray& segredo, qint64 agora);

QByteArray base64Url(const QByteArray& dados);

}  // namespace jwt
