// GET /turn.json: the site's own coturn behind time-limited credentials for a signed-in user;
// without coturn (switched off here) 204.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include "tests/support/site_de_teste.h"

namespace {

#ifdef ONDREL_TURN_DESLIGADO
TEST(SiteTurn, DesligadoResponde204) {
  // The option is set before i() hands out the site that the requests go to.
  teste::SiteDeTeste::configurar({QStringLiteral("--sem-turn")});
  auto& site = teste::SiteDeTeste::i();
  const auto u = site.criarUsuario();
  EXPECT_EQ(site.http("GET", QStringLiteral("/turn.json"), {}, u.accessToken).status, 204);
  // Being signed in is still required with the relay off: an anonymous caller gets 401, not the
  // 204 above.
  EXPECT_EQ(site.http("GET", QStringLiteral("/turn.json")).status, 401);
}
#else
// Checks the credential by recomputing it from the site's own secret, so the username, the expiry
// and the signature must agree with each other.
TEST(SiteTurn, CredencialComValidadeDeUmDiaParaQuemEntrou) {
  auto& site = teste::SiteDeTeste::i();
  const auto u = site.criarUsuario();
  // Without a user token (the public key alone, a broken token): refused.
  EXPECT_EQ(site.http("GET", QStringLiteral("/turn.json")).status, 401);
  EXPECT_EQ(site.http("GET", QStringLiteral("/turn.json"), {}, QStringLiteral("abc.def.ghi")).status, 401);

  const auto r = site.http("GET", QStringLiteral("/turn.json"), {}, u.accessToken);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  const QJsonObject o = r.json().object();
  const qint64 expira = qint64(o.value(QStringLiteral("expiraEm")).toDouble());
  // Accepts 3540 to 3660 seconds from now, an hour with a minute's slack for the time between the
  // site's stamp and this reading.
  EXPECT_NEAR(double(expira - QDateTime::currentSecsSinceEpoch()), 3600, 60);
  const QJsonArray servidores = o.value(QStringLiteral("iceServers")).toArray();
  // Stops here on an empty list, since first() below needs an element.
  ASSERT_EQ(servidores.size(), 1);
  const QJsonObject s = servidores.first().toObject();
  const QString usuario = s.value(QStringLiteral("username")).toString();
  // The expiry is part of the username, as in "1700003600:<user id>". coturn reads it from there,
  // so the site has no need to register each credential with it.
  EXPECT_EQ(usuario, QString::number(expira) + QLatin1Char(':') + u.id);
  for (const QJsonValue& url : s.value(QStringLiteral("urls")).toArray())
    EXPECT_TRUE(url.toString().startsWith(QLatin1String("turn:127.0.0.1:"))) << url.toString().toStdString();
  // coturn's REST scheme: base64(HMAC-SHA1(secret, user)), the secret private to the data folder.
  QFile segredo(site.diretorio() + QStringLiteral("/turn-secret"));
  ASSERT_TRUE(segredo.open(QIODevice::ReadOnly));
  // Masking with the two read bits and comparing with an empty set fails if either group or others
  // can read the secret.
  EXPECT_EQ(segredo.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  // The key is the file's text without surrounding whitespace; a trailing newline left in would
  // give a different HMAC. Because the username is what gets signed, changing its expiry or user
  // id invalidates the credential.
  const QByteArray esperado =
      QMessageAuthenticationCode::hash(usuario.toUtf8(), segredo.readAll().trimmed(), QCryptographicHash::Sha1).toBase64();
  EXPECT_EQ(s.value(QStringLiteral("credential")).toString().toLatin1(), esperado);
}
#endif

}  // namespace
