/*
 * Fills a built-in page template with one of two contents: the community with a link that opens
 * the app, or a notice saying why the code fails. The code is taken from the query and checked for
 * shape, and only then handed to `buscar`. A malformed code and one that leads nowhere get
 * different notices, so the visitor knows whether to recheck the link or ask for a new one.
 */
#include "site/paginas/pagina_convite.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace paginas {

namespace {

constexpr int kMaxNome = 80;

// Escaped for HTML; "{" too, so outside text never reads as one of the page's own markers.
QString texto(const QString& t) { return t.toHtmlEscaped().replace(QLatin1Char('{'), QStringLiteral("&#123;")); }

QString conteudoValido(const QString& codigo, const QJsonObject& comunidade) {
  // Cut before escaping, since a cut made afterwards could split an escaped character in the
  // middle.
  const QString nome = comunidade.value(QLatin1String("nome")).toString().left(kMaxNome);
  const QString icone = comunidade.value(QLatin1String("icone")).toString().left(16);
  const QString alvo = QStringLiteral("ondrel://convite/") + QString::fromLatin1(QUrl::toPercentEncoding(codigo));
  return QStringLiteral("<p class=\"icone\">") + texto(icone) + QStringLiteral("</p>\n") +
         QStringLiteral("<h1>Você foi convidado para <span id=\"comunidade\">") + texto(nome) + QStringLiteral("</span></h1>\n") +
         QStringLiteral("<p>Abra o convite no Ondrel para entrar na comunidade.</p>\n") +
         QStringLiteral("<p><a id=\"abrir\" class=\"botao\" href=\"") + texto(alvo) + QStringLiteral("\">Abrir no Ondrel</a></p>");
}

QString conteudoInvalido(const QString& aviso) {
  return QStringLiteral("<h1>Convite inválido</h1>\n<p id=\"aviso\">") + texto(aviso) + QStringLiteral("</p>");
}

}  // namespace

bool codigoDeConviteValido(const QString& codigo) {
  static const QRegularExpression forma(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
  return forma.match(codigo).hasMatch();
}

http::Resposta paginaDoConvite(const QByteArray& consulta,
                               const std::function<std::optional<QJsonObject>(const QString& codigo)>& buscar) {
  QFile f(QStringLiteral(":/ondrel-site/entrar.html"));
  // 404 is only for a template that cannot be opened; a malformed or dead code still answers 200
  // with its notice.
  if (!f.open(QIODevice::ReadOnly)) return http::Resposta::vazia(404);
  QString pagina = QString::fromUtf8(f.readAll());

  QString tx = QString::fromLatin1(consulta);
  // QUrlQuery leaves "+" alone, so form-style spaces become %20 before it parses. After decoding,
  // a real "+" sent as %2B could no longer be told apart.
  tx.replace(QLatin1Char('+'), QStringLiteral("%20"));
  // A missing c gives an empty string, which fails the shape check and gets the "incompleto"
  // notice.
  const QString codigo = QUrlQuery(tx).queryItemValue(QStringLiteral("c"), QUrl::FullyDecoded);
  QString titulo = QStringLiteral("Convite inválido");
  QString conteudo;
  if (!codigoDeConviteValido(codigo)) {
    conteudo = conteudoInvalido(QStringLiteral("Esse link de convite está incompleto. Confira se ele veio inteiro."));
  } else if (const std::optional<QJsonObject> comunidade = buscar(codigo)) {
    titulo = QStringLiteral("Convite para ") + comunidade->value(QLatin1String("nome")).toString().left(kMaxNome);
    conteudo = conteudoValido(codigo, *comunidade);
  } else {
    conteudo = conteudoInvalido(
        QStringLiteral("Esse convite não vale mais: ele expirou, foi revogado ou já foi usado o máximo de vezes, "
                       "ou a comunidade foi excluída. Peça um novo link a quem convidou você."));
  }
  pagina.replace(QStringLiteral("{{titulo}}"), texto(titulo));
  // Goes in unescaped, as it is HTML whose outside parts went through texto() already. A community
  // named "{{conteudo}}" is not expanded in the title, because its opening braces were replaced
  // there.
  pagina.replace(QStringLiteral("{{conteudo}}"), conteudo);
  http::Resposta r{200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, pagina.toUtf8()};
  // No script, nothing from elsewhere, and the code in the address never leaves as a referrer.
  r.com("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'");
  r.com("Referrer-Policy", "no-referrer");
  return r;
}

}  // namespace paginas
