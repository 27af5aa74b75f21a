/*
 * Takes the code out of an invitation link and checks its form; a malformed code is still
 * returned, with valido false.
 */
#include "app/foundation/link_convite.h"

#include <QRegularExpression>

bool codigoDeConviteValido(const QString& codigo) {
  static const QRegularExpression forma(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
  return forma.match(codigo).hasMatch();
}

std::optional<LinkConvite> lerLinkConvite(const QUrl& uri) {
  if (uri.scheme().compare(QLatin1String("ondrel"), Qt::CaseInsensitive) != 0 ||
      uri.host().compare(QLatin1String("convite"), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  QString caminho = uri.path(QUrl::FullyDecoded);
  while (caminho.endsWith(QLatin1Char('/'))) caminho.chop(1);
  LinkConvite l;
  // "/Ab12/" gives "Ab12"; "/a/b" gives "a/b", which the slash makes invalid.
  if (caminho.startsWith(QLatin1Char('/'))) l.codigo = caminho.mid(1);
  l.valido = codigoDeConviteValido(l.codigo);
  return l;
}
