/*
 * Sends waitlist sign-ups and the administrators' decisions to backend procedures and turns the
 * answers into plain results. The `ler...` functions interpret an answer without touching the
 * network; the coroutines make the request and pass the outcome to them. An answer can succeed as
 * a request and still carry a refusal in its `erro` field, whose text is shown in place of the
 * generic message.
 */
#include "app/foundation/waitlist_dados.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kFalhaInscricao = QStringLiteral("Não foi possível enviar seu pedido. Tente novamente.");

std::optional<QString> textoOuNada(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  return std::nullopt;
}

// An absent value is sent as an explicit null, so the procedure gets the same parameter names in
// every call.
QJsonValue ouNulo(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

// The backend's own text, whatever JSON type it came as.
QString comoTexto(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  // `QJsonDocument` holds only an array or object at the top, so the value is wrapped in an array
  // and the brackets are cut off: 42 becomes "[42]", then "42".
  return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A failed request and an empty list give the same empty array; entries that are not objects are
// dropped.
QCoro::Task<QJsonArray> linhas(QString procedimento) {
  const supabase::Resposta r = co_await sb().rpc(procedimento).executar();
  QJsonArray saida;
  if (!r.ok() || !r.dados.isArray()) co_return saida;
  for (const QJsonValue& v : r.linhas())
    if (v.isObject()) saida.append(v);
  co_return saida;
}

QCoro::Task<Resultado> rpcAdmin(QString procedimento, QString id, QString fallback) {
  const QJsonObject parametros{{QStringLiteral("p_id"), id}};
  const supabase::Resposta r = co_await sb().rpc(procedimento, parametros).executar();
  co_return lerDecisao(r.ok(), r.dados, fallback);
}
}  // namespace

// Either `erro` is set or the other two fields are read, never both. A null `erro` counts as no
// error.
InscricaoWaitlist lerInscricao(bool ok, const QJsonValue& resposta) {
  InscricaoWaitlist w;
  if (!ok || !resposta.isObject()) {
    w.erro = kFalhaInscricao;
    return w;
  }
  const QJsonObject o = resposta.toObject();
  const QJsonValue erro = o.value(QLatin1String("erro"));
  if (!erro.isUndefined() && !erro.isNull()) {
    w.erro = comoTexto(erro);
    return w;
  }
  w.status = textoOuNada(o.value(QLatin1String("status")));
  w.liberaEm = textoOuNada(o.value(QLatin1String("libera_em")));
  return w;
}

QCoro::Task<InscricaoWaitlist> inscreverWaitlist(QString email, std::optional<QString> captchaToken,
                                                 std::optional<QString> destinoQuery) {
  const QJsonObject parametros{{QStringLiteral("p_email"), email},
                               {QStringLiteral("p_captcha_token"), ouNulo(captchaToken)},
                               {QStringLiteral("p_destino_query"), ouNulo(destinoQuery)}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("waitlist_inscrever"), parametros).executar();
  co_return lerInscricao(r.ok(), r.dados);
}

// Unlike `lerInscricao`, accepts an answer that is not an object: a successful request with no
// `erro` is a success.
Resultado lerDecisao(bool ok, const QJsonValue& resposta, const QString& fallback) {
  if (!ok) return Resultado::falha(fallback);
  const QJsonValue erro = resposta.toObject().value(QLatin1String("erro"));
  if (resposta.isObject() && !erro.isUndefined() && !erro.isNull()) return Resultado::falha(comoTexto(erro));
  return Resultado::sucesso();
}

QCoro::Task<bool> verificarAdminPlataforma() {
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("waitlist_admin_verificar")).executar();
  // A failed request reads as not being an administrator, as does anything other than a JSON true.
  co_return r.ok() && r.dados == QJsonValue(true);
}

QCoro::Task<QJsonArray> listarWaitlistPendentes() { return linhas(QStringLiteral("waitlist_admin_listar_pendentes")); }
QCoro::Task<QJsonArray> listarWaitlistRejeitados() { return linhas(QStringLiteral("waitlist_admin_listar_rejeitados")); }

QCoro::Task<Resultado> aceitarWaitlist(QString id) {
  return rpcAdmin(QStringLiteral("waitlist_admin_aceitar"), std::move(id), QStringLiteral("Não foi possível aprovar este pedido."));
}
QCoro::Task<Resultado> rejeitarWaitlist(QString id) {
  return rpcAdmin(QStringLiteral("waitlist_admin_rejeitar"), std::move(id), QStringLiteral("Não foi possível rejeitar este pedido."));
}
QCoro::Task<Resultado> liberarWaitlistRejeitado(QString id) {
  return rpcAdmin(QStringLiteral("waitlist_admin_liberar_rejeitado"), std::move(id),
                  QStringLiteral("Não foi possível liberar este e-mail."));
}

}  // namespace dados
