/*
 * Signs claims into a three-part token and checks such tokens back. Both directions run
 * HMAC-SHA256 over the encoded text "header.claims", so a token is judged on the characters
 * received and not on JSON written out again. The check goes from form to algorithm to signature
 * to times and stops at the first failure, so the claims are parsed only once the signature
 * matches.
 */
#include "site/jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace jwt {

QByteArray base64Url(const QByteArray& d) {
  return d.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

namespace {
std::optional<QByteArray> deBase64Url(QByteArrayView v) {
  // Without the abort flag Qt skips bytes outside the alphabet, so a damaged part would still
  // decode.
  auto r = QByteArray::fromBase64Encoding(v.toByteArray(),
                                          QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!r) return std::nullopt;
  return *r;
}

QByteArray hmac(const QByteArray& dados, const QByteArray& segredo) {
  return QMessageAuthenticationCode::hash(dados, segredo, QCryptographicHash::Sha256);
}

bool iguaisTempoConstante(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  // Differences pile up in d instead of ending the loop, so the time taken does not tell where the
  // first wrong byte is: 0x41 against 0x43 leaves bit 0x02 set.
  for (qsizetype i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}
}  // namespace

QByteArray assinar(const QJsonObject& claims, const QByteArray& segredo) {
  const QByteArray cab = base64Url(R"({"alg":"HS256","typ":"JWT"})");
  const QByteArray corpo = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
  const QByteArray dados = cab + '.' + corpo;
  return dados + '.' + base64Url(hmac(dados, segredo));
}

Verificado verificar(const QByteArray& token, const QByteArray& segredo, qint64 agora) {
  Verificado v;
  const QList<QByteArray> partes = token.split('.');
  if (partes.size() != 3 || token.size() > 16384) {
    v.erro = QStringLiteral("token is malformed");
    return v;
  }
  const auto cab = deBase64Url(partes[0]);
  const auto corpo = deBase64Url(partes[1]);
  const auto assinatura = deBase64Url(partes[2]);
  if (!cab || !corpo || !assinatura) {
    v.erro = QStringLiteral("token is malformed");
    return v;
  }
  const QJsonObject h = QJsonDocument::fromJson(*cab).object();
  if (h.value(QStringLiteral("alg")).toString() != QStringLiteral("HS256")) {
    v.erro = QStringLiteral("signing method is not HS256");
    return v;
  }
  if (!iguaisTempoConstante(hmac(partes[0] + '.' + partes[1], segredo), *assinatura)) {
    v.erro = QStringLiteral("signature is invalid");
    return v;
  }
  const QJsonDocument d = QJsonDocument::fromJson(*corpo);
  if (!d.isObject()) {
    v.erro = QStringLiteral("token is malformed");
    return v;
  }
  v.claims = d.object();
  const QJsonValue exp = v.claims.value(QStringLiteral("exp"));
  // A token that never expires is refused everywhere (realtime always did): a leaked one could
  // never be outlived.
  if (!exp.isDouble()) {
    v.erro = QStringLiteral("token has no expiry");
    return v;
  }
  // The expiry second itself is already too late: exp 1000 is refused when agora is 1000. The
  // claims stay filled in, so callers must look at valido() before using them.
  if (qint64(exp.toDouble()) <= agora) {
    v.erro = QStringLiteral("token has expired");
    v.expirado = true;
    return v;
  }
  const QJsonValue nbf = v.claims.value(QStringLiteral("nbf"));
  // Optional, unlike exp, and its own second counts as valid: nbf 1000 is accepted at 1000.
  if (nbf.isDouble() && qint64(nbf.toDouble()) > agora) v.erro = QStringLiteral("token is not valid yet");
  return v;
}

}  // namespace jwt
