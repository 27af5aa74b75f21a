/*
 * Lists, sends, answers and cancels community invitations, and creates, revokes and uses
 * invitation links. The lists fetch the invitation rows first, then load the profiles they mention
 * into the shared cache, and only then attach them to each row, so that order must hold. Failed
 * reads become empty arrays. Changes return a result carrying a sentence for the user, and some
 * throw when the failure is not a refusal by the backend.
 */
#include "app/foundation/convites.h"

#include <QHash>
#include <QUrl>

#include "app/foundation/comunidades.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/link_convite.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kConvites = QStringLiteral("convites");

// The site's reasons for a dead link are short sentences of its own; kept to one bounded line.
constexpr int kMaxMotivo = 200;

// An absent value becomes an explicit JSON null, so the key is still present in the row or in the
// request parameters.
QJsonValue ouNulo(const std::optional<QJsonObject>& o) { return o ? QJsonValue(*o) : QJsonValue(); }
QJsonValue ouNulo(const std::optional<int>& n) { return n ? QJsonValue(*n) : QJsonValue(); }

// Takes a query that already has its table, columns and owner filter, and adds what both lists
// share. A failed read gives an empty array, so callers cannot tell it from having no invitations.
QCoro::Task<QJsonArray> pendentes(supabase::Consulta c) {
  const supabase::Resposta r = co_await c.eq(QStringLiteral("status"), QStringLiteral("pendente")).order(QStringLiteral("criado_em")).executar();
  co_return r.ok() ? r.linhas() : QJsonArray{};
}
}  // namespace

QCoro::Task<QJsonArray> convitesRecebidos(QString meuId) {
  const QJsonArray convites = co_await pendentes(sb()
                                                      .from(kConvites)
                                                      .select(QStringLiteral("id,comunidade_id,de,para,status,criado_em"))
                                                      .eq(QStringLiteral("para"), meuId));
  // Stops before the profile and community requests, which would have no ids to ask for.
  if (convites.isEmpty()) co_return QJsonArray{};
  // Must finish before the loop below, because `perfilCache` only looks in memory and sends
  // nothing.
  co_await garantirPerfis(textosDe(convites, QLatin1String("de")));
  const supabase::Resposta c = co_await sb()
                                   .from(QStringLiteral("comunidades"))
                                   .select(kColunasComunidade)
                                   .in(QStringLiteral("id"), textosDe(convites, QLatin1String("comunidade_id")))
                                   .executar();
  // Indexed by id so that several invitations to one community share a single row.
  QHash<QString, QJsonObject> comunidades;
  for (const QJsonValue& v : c.linhas()) comunidades.insert(v.toObject().value(QLatin1String("id")).toString(), v.toObject());
  QJsonArray saida;
  for (const QJsonValue& v : convites) {
    QJsonObject convite = v.toObject();
    auto it = comunidades.constFind(convite.value(QLatin1String("comunidade_id")).toString());
    // A community that did not come back leaves null here; the invitation is still listed.
    convite.insert(QLatin1String("comunidade"), it == comunidades.constEnd() ? QJsonValue() : QJsonValue(*it));
    convite.insert(QLatin1String("quem"), ouNulo(perfilCache(convite.value(QLatin1String("de")).toString())));
    saida.append(convite);
  }
  co_return saida;
}

QCoro::Task<QJsonArray> convitesPendentesDaComunidade(QString comunidadeId) {
  const QJsonArray convites = co_await pendentes(
      sb().from(kConvites).select(QStringLiteral("id,de,para,criado_em")).eq(QStringLiteral("comunidade_id"), comunidadeId));
  if (convites.isEmpty()) co_return QJsonArray{};
  // Inviters and invited go in one call, which drops repeats: someone who invited five people is
  // asked for once.
  co_await garantirPerfis(textosDe(convites, QLatin1String("de")) + textosDe(convites, QLatin1String("para")));
  QJsonArray saida;
  for (const QJsonValue& v : convites) {
    QJsonObject convite = v.toObject();
    // Here "quem" is the invited person, whereas in `convitesRecebidos` it is the one who invited.
    convite.insert(QLatin1String("quem"), ouNulo(perfilCache(convite.value(QLatin1String("para")).toString())));
    convite.insert(QLatin1String("porQuem"), ouNulo(perfilCache(convite.value(QLatin1String("de")).toString())));
    saida.append(convite);
  }
  co_return saida;
}

QCoro::Task<QJsonArray> listarConvitesLink(QString comunidadeId) {
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("convites_link"))
                                   .select(QStringLiteral("id,codigo,criado_por,criado_em,expira_em,usos_max,usos,revogado"))
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .eq(QStringLiteral("revogado"), false)
                                   .order(QStringLiteral("criado_em"))
                                   .executar();
  co_return r.ok() ? r.linhas() : QJsonArray{};
}

QString urlDoConvite(const QString& codigo) {
  // Encoding keeps a reserved character from changing the query: "a+b" becomes "a%2Bb". `config()`
  // must already be loaded.
  return config().origem + QStringLiteral("/entrar.html?c=") + QString::fromLatin1(QUrl::toPercentEncoding(codigo));
}

QCoro::Task<Resultado> responderConvite(QJsonObject convite, bool aceitar, QString meuId) {
  if (aceitar) {
    // Joining comes before the status change, so an invitation is never marked "aceito" for
    // someone who was refused entry. Declining skips this step.
    const Resultado entrada = co_await entrarNaComunidade(convite.value(QLatin1String("comunidade_id")).toString(), meuId);
    if (!entrada.ok) co_return entrada;
  }
  const QJsonObject resposta{{QStringLiteral("status"), aceitar ? QStringLiteral("aceito") : QStringLiteral("recusado")}};
  // A separate request from the join: if it fails, the caller gets an error, but the membership
  // already made is not undone.
  const supabase::Resposta r =
      co_await sb().from(kConvites).update(resposta).eq(QStringLiteral("id"), convite.value(QLatin1String("id"))).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível responder ao convite."));
}

QCoro::Task<Resultado> convidarParaComunidade(QString comunidadeId, QString paraId, QString deId) {
  const QJsonObject convite{{QStringLiteral("comunidade_id"), comunidadeId},
                            {QStringLiteral("de"), deId},
                            {QStringLiteral("para"), paraId},
                            {QStringLiteral("status"), QStringLiteral("pendente")}};
  const supabase::Resposta r = co_await sb().from(kConvites).insert(convite).executar();
  // Throws for failures that are not refusals, so below this line the answer is either a success
  // or a refusal.
  exigirRecusa(r);
  if (r.ok()) co_return Resultado::sucesso();
  // 23505 is PostgreSQL's code for a unique violation, read here as an invitation already waiting
  // for that person.
  if (recusadoCom(r, QLatin1String("23505"))) co_return Resultado::falha(QStringLiteral("Essa pessoa já tem um convite pendente."));
  co_return Resultado::falha(QStringLiteral("Não foi possível enviar o convite."));
}

QCoro::Task<Resultado> cancelarConvite(QString conviteId) {
  const supabase::Resposta r = co_await sb().from(kConvites).delete_().eq(QStringLiteral("id"), conviteId).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível cancelar o convite."));
}

QCoro::Task<ResultadoLink> gerarConviteLink(QString comunidadeId, std::optional<int> expiraHoras, std::optional<int> usosMax) {
  // Unset limits are sent as null, not left out, so the procedure receives all three parameters.
  const QJsonObject parametros{{QStringLiteral("p_comunidade"), comunidadeId},
                               {QStringLiteral("p_expira_horas"), ouNulo(expiraHoras)},
                               {QStringLiteral("p_usos_max"), ouNulo(usosMax)}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("gerar_convite_link"), parametros).executar();
  QJsonValue link = r.dados;
  // The procedure may answer with an object or with an array of rows. `[{"codigo":"x"}]` is
  // reduced to its first element; an empty array becomes null and fails the test below.
  if (link.isArray()) link = link.toArray().isEmpty() ? QJsonValue() : link.toArray().at(0);
  // `toObject()` on anything but an object gives an empty one, so `codigo` is then undefined and
  // no type check is needed first.
  const QJsonValue codigo = link.toObject().value(QLatin1String("codigo"));
  if (!r.ok() || !link.isObject() || codigo.isNull() || codigo.isUndefined())
    co_return ResultadoLink{std::nullopt, QStringLiteral("Não foi possível criar o link de convite.")};
  co_return ResultadoLink{link.toObject(), std::nullopt};
}

QCoro::Task<Resultado> revogarConviteLink(QString linkId) {
  const QJsonObject parametros{{QStringLiteral("p_id"), linkId}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("revogar_convite_link"), parametros).executar();
  co_return resultadoDe(r, QStringLiteral("Não foi possível revogar o link."));
}

QCoro::Task<ResultadoEntradaConvite> entrarPorConviteLink(QString codigo) {
  // Refused locally with a message of its own, as a link cut short while being copied would be.
  if (!codigoDeConviteValido(codigo))
    co_return ResultadoEntradaConvite{std::nullopt, QStringLiteral("Esse link de convite está incompleto. Confira se ele veio inteiro.")};
  const QJsonObject parametros{{QStringLiteral("p_codigo"), codigo}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("entrar_por_convite_link"), parametros).executar();
  // Success needs a non-empty community id; an ok answer without one falls through to the last
  // message.
  if (r.ok() && r.dados.isString() && !r.dados.toString().isEmpty()) co_return ResultadoEntradaConvite{r.dados.toString(), std::nullopt};
  // PostgREST turns the error code PT410 into HTTP status 410, Gone. Its text is shown to the
  // user, so `simplified()` first folds line breaks and runs of spaces, and the limit then counts
  // only what remains. `erro` is read only after the code has matched.
  if (recusadoCom(r, QLatin1String("PT410")) && !r.erro->mensagem.trimmed().isEmpty())
    co_return ResultadoEntradaConvite{std::nullopt, r.erro->mensagem.simplified().left(kMaxMotivo)};
  // An error that is not a refusal is put down to the connection and invites another try. What
  // remains for the last line is a refusal with another code, a PT410 without text, or a success
  // without an id.
  if (r.erro && !r.erro->recusa())
    co_return ResultadoEntradaConvite{std::nullopt, QStringLiteral("Não foi possível entrar na comunidade. Confira sua conexão e tente de novo.")};
  co_return ResultadoEntradaConvite{std::nullopt, QStringLiteral("Não foi possível entrar na comunidade.")};
}

}  // namespace dados
