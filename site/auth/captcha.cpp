/*
 * Posts a captcha token and the site's secret as a form to the configured verifier, and turns its
 * JSON answer into nothing or a refusal text.
 */
#include "site/auth/captcha.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace captcha {

std::optional<QString> conferir(const Configuracao& cfg, const QString& token) {
  if (cfg.captchaSegredo.isEmpty()) return std::nullopt;
  if (token.isEmpty()) return QStringLiteral("captcha protection: request disallowed (no captcha_token found)");
  QNetworkAccessManager nam;
  QNetworkRequest pedido{QUrl(cfg.captchaVerificador)};
  pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  pedido.setTransferTimeout(10000);
  QUrlQuery f;
  f.addQueryItem(QStringLiteral("secret"), cfg.captchaSegredo);
  f.addQueryItem(QStringLiteral("response"), token);
  QNetworkReply* r = nam.post(pedido, f.toString(QUrl::FullyEncoded).toUtf8());
  QEventLoop laco;
  QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
  // The loop holds this thread until the reply finishes; the 10000 ms transfer timeout also ends
  // in finished, so a silent verifier cannot hold it for good.
  laco.exec();
  // A network failure or a body that is not JSON gives an empty object: success reads as false and
  // the refusal says "verification failed".
  const QJsonObject resposta = QJsonDocument::fromJson(r->readAll()).object();
  r->deleteLater();
  if (resposta.value(QStringLiteral("success")).toBool()) return std::nullopt;
  QStringList codigos;
  for (const auto& v : resposta.value(QStringLiteral("error-codes")).toArray()) codigos << v.toString();
  if (codigos.isEmpty()) codigos << QStringLiteral("verification failed");
  return QStringLiteral("captcha protection: request disallowed (%1)").arg(codigos.join(QStringLiteral(", ")));
}

}  // namespace captcha
