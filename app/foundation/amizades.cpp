/*
 * Reads and changes friendship rows through Supabase. Reads answer with an empty array or nothing
 * when the request fails, so callers cannot tell a failure from having no rows; changes return a
 * Resultado, with a message for the user on failure. Parameters are taken by value because these
 * coroutines suspend, and a reference could outlive the caller's string.
 */
#include "app/foundation/amizades.h"

#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
supabase::Consulta amizades() { return sb().from(QStringLiteral("amizades")).schema(QStringLiteral("people")); }
}  // namespace

QCoro::Task<QJsonArray> listarAmizades() {
  const supabase::Resposta r =
      co_await amizades().select(QStringLiteral("id,solicitante,destinatario,status,criado_em,respondido_em")).executar();
  co_return r.ok() ? r.linhas() : QJsonArray{};
}

QCoro::Task<QJsonArray> pedidosRecebidos(QString meuId) {
  const supabase::Resposta r = co_await amizades()
                                   .select(QStringLiteral("id,solicitante,criado_em"))
                                   .eq(QStringLiteral("destinatario"), meuId)
                                   .eq(QStringLiteral("status"), QStringLiteral("pendente"))
                                   .order(QStringLiteral("criado_em"))
                                   .executar();
  if (!r.ok()) co_return QJsonArray{};
  const QJsonArray linhas = r.linhas();
  // Profiles must be loaded before the loop, since perfilCache only looks in the cache. One call
  // covers all the requesters instead of one per row.
  co_await garantirPerfis(textosDe(linhas, QLatin1String("solicitante")));
  QJsonArray saida;
  for (const QJsonValue& v : linhas) {
    QJsonObject pedido = v.toObject();
    const auto quem = perfilCache(pedido.value(QLatin1String("solicitante")).toString());
    // A requester whose profile is still not cached keeps the request in the list, with a null
    // "quem".
    pedido.insert(QLatin1String("quem"), quem ? QJsonValue(*quem) : QJsonValue());
    saida.append(pedido);
  }
  co_return saida;
}

QCoro::Task<std::optional<QJsonObject>> relacaoCom(QString outroId) {
  const QString eu = meuIdDaSessao();
  if (eu.isEmpty()) co_return std::nullopt;
  // Both directions named in full: the answer never rests on the row rules alone.
  using namespace supabase::condicao;
  const QString sol = QStringLiteral("solicitante"), dest = QStringLiteral("destinatario");
  // The pair may be stored either way round, depending on who asked. For users A and B this
  // matches A as requester and B as addressee, or the reverse.
  const QStringList entreNos{e({eq(sol, eu), eq(dest, outroId)}), e({eq(sol, outroId), eq(dest, eu)})};
  const supabase::Resposta r =
      co_await amizades().select(QStringLiteral("id,solicitante,destinatario,status")).or_(entreNos).maybeSingle().executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

QCoro::Task<Resultado> pedirAmizade(QString meuId, QString outroId) {
  const QJsonObject pedido{{QStringLiteral("solicitante"), meuId}, {QStringLiteral("destinatario"), outroId}};
  const supabase::Resposta r = co_await amizades().insert(pedido).executar();
  if (r.ok()) co_return Resultado::sucesso();
  // 23505 is PostgreSQL's unique violation. No read comes before the insert, so an existing row is
  // discovered from the refusal and gets its own message.
  if (recusadoCom(r, QLatin1String("23505")))
    co_return Resultado::falha(QStringLiteral("Vocês já têm um pedido ou amizade em andamento."));
  co_return Resultado::falha(QStringLiteral("Não foi possível enviar o pedido. Tente novamente."));
}

QCoro::Task<Resultado> aceitarAmizade(QString amizadeId) {
  const QJsonObject resposta{{QStringLiteral("status"), QStringLiteral("aceito")},
                             {QStringLiteral("respondido_em"), Relogio::i().agoraIso()}};
  // An update whose filter matches no row is not an error in itself, so the count is requested
  // along with the response that resultadoDaMudanca judges.
  const supabase::Resposta r = co_await amizades().update(resposta).eq(QStringLiteral("id"), amizadeId).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível aceitar o pedido."));
}

// The row is deleted by id whatever its status, which is why one operation serves pending requests
// and accepted friendships alike.
QCoro::Task<Resultado> desfazerAmizade(QString amizadeId) {
  const supabase::Resposta r = co_await amizades().delete_().eq(QStringLiteral("id"), amizadeId).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível concluir a ação."));
}

}  // namespace dados
