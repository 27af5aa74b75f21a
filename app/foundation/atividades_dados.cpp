/*
 * Asks the backend for a user's activity invitations and the site for the address where a
 * plug-in's activities run. Both coroutines check their preconditions before any request and turn
 * every failure they detect into an empty optional. The first goes through the shared Supabase
 * client; the second sends its own HTTP request carrying the access token of that client's
 * session.
 */
#include "app/foundation/atividades_dados.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "app/foundation/config_site.h"
#include "app/foundation/sessao_backend.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"
#include "supabase/exclusao_adiada.h"

namespace dados {

namespace {
bool idDePluginValido(const QString& id) {
  // The id is pasted unescaped into a URL path, so characters such as "/", "." and "?" must not
  // get through: "a/b" is refused, "a-b" passes.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(id).hasMatch();
}
}  // namespace

QCoro::Task<std::optional<QList<QJsonObject>>> convitesDeAtividade(QString meuId, QString desdeIso) {
  if (!sbIniciado() || meuId.isEmpty()) co_return std::nullopt;
  QStringList partes;
  // Joined by `or_` below, so a row counts when the user is on either side of it.
  partes << supabase::condicao::eq(QStringLiteral("de"), meuId) << supabase::condicao::eq(QStringLiteral("para"), meuId);
  const supabase::Resposta r =
      co_await sb()
          .from(QStringLiteral("atividade_convites"))
          .select(QStringLiteral("id,de,para,plugin_id,papel,url,estado,criado_em"))
          .or_(partes)
          .neq(QStringLiteral("estado"), QStringLiteral("recusado"))
          .gte(QStringLiteral("criado_em"), desdeIso)
          .order(QStringLiteral("criado_em"))
          .tempoLimite(9000)
          .executar();
  // A failed query gives no list at all, while a successful one without rows gives an empty list;
  // callers can tell the two apart.
  if (!r.ok()) co_return std::nullopt;
  QList<QJsonObject> linhas;
  for (const QJsonValue& v : r.linhas())
    if (v.isObject()) linhas << v.toObject();
  co_return linhas;
}

QCoro::Task<std::optional<QString>> enderecoDeAtividades(QString pluginId) {
  if (!sbIniciado() || !temConfig() || !idDePluginValido(pluginId)) co_return std::nullopt;
  const auto& sessao = sb().auth().sessao();
  if (!sessao || sessao->accessToken().isEmpty()) co_return std::nullopt;
  supabase::AdiadoPtr<QNetworkAccessManager> rede(new QNetworkAccessManager);
  QNetworkRequest pedido(QUrl(config().origem + QStringLiteral("/plugins/") + pluginId + QStringLiteral("/api/sessao")));
  pedido.setRawHeader("Authorization", "Bearer " + sessao->accessToken().toUtf8());
  pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  pedido.setTransferTimeout(8000);
  supabase::AdiadoPtr<QNetworkReply> resposta(rede->get(pedido));
  co_await resposta.get();
  const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Redirects are not followed, so a 302 arrives here with its own status and ends as no address.
  if (status != 200 || resposta->error() != QNetworkReply::NoError) co_return std::nullopt;
  const QJsonValue url = QJsonDocument::fromJson(resposta->readAll()).object().value(QLatin1String("url"));
  if (!url.isString() || url.toString().isEmpty()) co_return std::nullopt;
  co_return url.toString();
}

}  // namespace dados
