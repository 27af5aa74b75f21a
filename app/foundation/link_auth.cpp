/*
 * Splits a sign-in link into its path and three optional parameters, looking each one up in the
 * fragment before the query.
 */
#include "app/foundation/link_auth.h"

#include <QUrlQuery>

namespace {

// Form-encoded text: "+" is a blank, then percent-decoding.
QUrlQuery consultaDe(QString texto) {
  // Must run on text that is still percent-encoded, which is why the callers pass FullyEncoded
  // parts: "a+b%2Bc" becomes "a b+c", whereas decoding first would turn the real plus into a
  // blank.
  texto.replace(QLatin1Char('+'), QStringLiteral("%20"));
  return QUrlQuery(texto);
}

std::optional<QString> valor(const QUrlQuery& consulta, const QUrlQuery& fragmento, const QString& chave) {
  if (fragmento.hasQueryItem(chave)) return fragmento.queryItemValue(chave, QUrl::FullyDecoded);
  if (consulta.hasQueryItem(chave)) return consulta.queryItemValue(chave, QUrl::FullyDecoded);
  return std::nullopt;
}

}  // namespace

std::optional<ParametrosLink> lerLinkAuth(const QUrl& uri) {
  if (uri.scheme().compare(QLatin1String("ondrel"), Qt::CaseInsensitive) != 0 ||
      uri.host().compare(QLatin1String("auth"), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  ParametrosLink p;
  p.caminho = uri.path();
  while (p.caminho.endsWith(QLatin1Char('/'))) p.caminho.chop(1);
  const QUrlQuery consulta = consultaDe(uri.query(QUrl::FullyEncoded));
  const QUrlQuery fragmento = consultaDe(uri.fragment(QUrl::FullyEncoded));
  p.codigo = valor(consulta, fragmento, QStringLiteral("code"));
  p.erro = valor(consulta, fragmento, QStringLiteral("error"));
  p.descricaoErro = valor(consulta, fragmento, QStringLiteral("error_description"));
  // An empty code counts as no code; empty error values are kept.
  if (p.codigo && p.codigo->isEmpty()) p.codigo.reset();
  return p;
}
