/*
 * Reads and procedure calls of a room, each made through the client passed in and returned as a
 * value. Each function takes a QPointer, gives up when the client is already gone, and looks at
 * the reply's status before touching its data, so a failed request becomes an empty or negative
 * result. The table reads also check the JSON shape, because a good status alone does not prove
 * there is a row. listarMembros depends on garantirPerfis: one fills the process's profile cache,
 * the other then joins the member rows to it.
 */
#include "app/calls/dados_da_sala.h"

#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/perfis.h"

namespace dados_sala {

// The slug's prefix picks the table: "lig-" reads `ligacoes`, anything else reads `canais`. Both
// paths return an object with `ligacaoId`, and its being null or not is what tells a channel from
// a call.
QCoro::Task<std::optional<QJsonObject>> buscarSala(QPointer<supabase::Cliente> cliente, QString slug) {
  if (!cliente) co_return std::nullopt;
  if (!slug.startsWith(QLatin1String("lig-"))) {
    const supabase::Resposta r = co_await cliente->from(QStringLiteral("canais"))
                                     .select(QStringLiteral("id,sala_slug,nome,topico,comunidade_id"))
                                     .eq(QStringLiteral("sala_slug"), slug)
                                     .maybeSingle()
                                     .executar();
    if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
    QJsonObject canal = r.linha();
    // Written as an explicit null: a key that was left out would read as undefined, for which
    // isNull() is false.
    canal.insert(QStringLiteral("ligacaoId"), QJsonValue());
    co_return canal;
  }
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("ligacoes"))
                                   .select(QStringLiteral("id,sala_slug,criada_por,tipo,conectada_em,encerrada_em"))
                                   .eq(QStringLiteral("sala_slug"), slug)
                                   .maybeSingle()
                                   .executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  const QJsonObject l = r.linha();
  // Both tests are needed, since a missing key gives undefined and a column without a value gives
  // null. Anything else counts as an ended call, and its room is reported as not found.
  if (!l.value(QLatin1String("encerrada_em")).isNull() && !l.value(QLatin1String("encerrada_em")).isUndefined())
    co_return std::nullopt;
  const QJsonValue tipo = l.value(QLatin1String("tipo"));
  const QJsonValue id = l.value(QLatin1String("id"));
  // The call is reshaped to the keys of a channel row, so both kinds of room can be read alike: a
  // fixed name, with null topic and community. A `tipo` that is not text becomes "voz", and the
  // same id goes under both `id` and `ligacaoId`.
  co_return QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("sala_slug"), l.value(QLatin1String("sala_slug"))},
                        {QStringLiteral("tipo"), tipo.isString() ? tipo : QJsonValue(QStringLiteral("voz"))},
                        {QStringLiteral("criadaPor"), l.value(QLatin1String("criada_por"))},
                        {QStringLiteral("conectadaEm"), l.value(QLatin1String("conectada_em"))},
                        {QStringLiteral("nome"), QStringLiteral("Ligação")},
                        {QStringLiteral("topico"), QJsonValue()},
                        {QStringLiteral("comunidade_id"), QJsonValue()},
                        {QStringLiteral("ligacaoId"), id}};
}

QCoro::Task<Membro> lerMembro(QPointer<supabase::Cliente> cliente, QString comunidadeId, QString perfilId) {
  Membro m;
  if (!cliente) co_return m;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("membros"))
                                   .select(QStringLiteral("perfil_id,cargo"))
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .eq(QStringLiteral("perfil_id"), perfilId)
                                   .limit(1)
                                   .executar();
  if (!r.ok() || !r.dados.isArray()) co_return m;
  // Set only once the reply is known to be a list. From here an empty list means "read, and not a
  // member", which differs from the untouched `m` returned on failure.
  m.lido = true;
  const QJsonArray linhas = r.linhas();
  // A row whose `cargo` is null still fills the optional, with an empty text, so membership shows
  // in the optional and not in its content.
  if (!linhas.isEmpty()) m.cargo = linhas.first().toObject().value(QLatin1String("cargo")).toString();
  co_return m;
}

QCoro::Task<QJsonArray> listarMembros(QPointer<supabase::Cliente> cliente, QString comunidadeId) {
  QJsonArray saida;
  if (!cliente) co_return saida;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("membros"))
                                   .select(QStringLiteral("comunidade_id,perfil_id,cargo"))
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .executar();
  if (!r.ok() || !r.dados.isArray()) co_return saida;
  const QJsonArray linhas = r.linhas();
  QStringList ids;
  for (const QJsonValue& v : linhas) ids << v.toObject().value(QLatin1String("perfil_id")).toString();
  // Has to finish before the second loop, which looks profiles up in the cache and requests
  // nothing itself. Asking for the whole list at once costs one request at most, not one per
  // member.
  co_await garantirPerfis(cliente, ids);
  for (const QJsonValue& v : linhas) {
    QJsonObject membro = v.toObject();
    const std::optional<QJsonObject> perfil = dados::perfilCache(membro.value(QLatin1String("perfil_id")).toString());
    if (!perfil) continue;
    membro.insert(QStringLiteral("perfil"), *perfil);
    saida.append(membro);
  }
  co_return saida;
}

// Goes to the table even when the profile is cached, and does not store what it reads;
// garantirPerfis is the one that fills the cache.
QCoro::Task<std::optional<QJsonObject>> buscarPerfil(QPointer<supabase::Cliente> cliente, QString id) {
  if (!cliente) co_return std::nullopt;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("profiles"))
                                   .schema(QStringLiteral("people"))
                                   .select(kColunasPerfil)
                                   .eq(QStringLiteral("id"), id)
                                   .maybeSingle()
                                   .executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

QCoro::Task<void> garantirPerfis(QPointer<supabase::Cliente> cliente, QStringList ids) {
  QStringList faltam;
  for (const QString& id : ids)
    if (!id.isEmpty() && !faltam.contains(id) && !dados::cachePerfis().contains(id)) faltam << id;
  // With nothing to read it ends here, so neither a request nor a change notice goes out.
  if (!cliente || faltam.isEmpty()) co_return;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("profiles"))
                                   .schema(QStringLiteral("people"))
                                   .select(kColunasPerfil)
                                   .in(QStringLiteral("id"), faltam)
                                   .executar();
  if (!r.ok() || !r.dados.isArray()) co_return;
  for (const QJsonValue& v : r.linhas()) dados::guardarPerfil(v.toObject());
  // One notice after the whole batch is stored, so listeners do not run once per profile. An id
  // that came back without a row stays uncached and is asked for again next time.
  dados::perfisMudaram().avisar();
}

// An empty list means the read worked and found no rows; nothing means the read failed.
QCoro::Task<std::optional<QJsonArray>> participantesDaLigacao(QPointer<supabase::Cliente> cliente, QString ligacaoId) {
  if (!cliente) co_return std::nullopt;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("ligacao_participantes"))
                                   .select(QStringLiteral("perfil_id,estado,convidado_por,tocou_em,entrou_em,saiu_em"))
                                   .eq(QStringLiteral("ligacao_id"), ligacaoId)
                                   .executar();
  if (!r.ok() || !r.dados.isArray()) co_return std::nullopt;
  co_return r.linhas();
}

// Unlike buscarSala, this returns ended calls too, with `encerrada_em` and `motivo_fim`, the
// columns ligacaoEstadoDe needs to work out an outcome.
QCoro::Task<std::optional<QJsonObject>> ligacaoPorId(QPointer<supabase::Cliente> cliente, QString ligacaoId) {
  if (!cliente) co_return std::nullopt;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("ligacoes"))
                                   .select(QStringLiteral("id,sala_slug,criada_por,tipo,conectada_em,encerrada_em,motivo_fim"))
                                   .eq(QStringLiteral("id"), ligacaoId)
                                   .maybeSingle()
                                   .executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

// `relogio` is a plain pointer used on both sides of the wait, so it must outlive the request.
QCoro::Task<std::optional<Pulso>> pulsarLigacao(QPointer<supabase::Cliente> cliente, QString ligacaoId, Relogio* relogio) {
  if (!cliente) co_return std::nullopt;
  const QJsonObject parametros{{QStringLiteral("p_ligacao"), ligacaoId}};
  const qint64 t0 = relogio->agoraMs();
  const supabase::Resposta r = co_await cliente->rpc(QStringLiteral("pulsar_ligacao"), parametros).executar();
  if (!r.ok()) co_return std::nullopt;
  if (r.dados.isNull()) co_return Pulso{false, std::nullopt};
  const std::optional<qint64> servidor = dados::instanteMs(r.dados.toString());
  // The call is still running when the reply is not a readable instant; just the clock difference
  // is left out.
  if (!servidor) co_return Pulso{true, std::nullopt};
  const qint64 t1 = relogio->agoraMs();
  // Takes the server's instant as the middle of the round trip. With t0 = 1000, t1 = 1200 and a
  // server time of 900, the result is 1100 - 900 = 200: the local clock is 200 ms ahead.
  co_return Pulso{true, (double(t0) + double(t1)) / 2.0 - double(*servidor)};
}

// The result reads the other way round from the other functions here: nothing is success, a text
// is the failure.
QCoro::Task<std::optional<QString>> procedimentoDaLigacao(QPointer<supabase::Cliente> cliente, QString procedimento,
                                                           QString ligacaoId) {
  if (!cliente) co_return QStringLiteral("sem cliente");
  const QJsonObject parametros{{QStringLiteral("p_ligacao"), ligacaoId}};
  const supabase::Resposta r = co_await cliente->rpc(procedimento, parametros).executar();
  if (r.ok()) co_return std::nullopt;
  co_return r.erro->texto();
}

QString tokenDe(const QPointer<supabase::Cliente>& cliente) {
  if (!cliente || !cliente->auth().sessao()) return {};
  return cliente->auth().sessao()->accessToken();
}

}  // namespace dados_sala
