#include "app/calls/dados_da_sala.h"

#include "app/foundation/perfis.h"

namespace dados_sala {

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
  if (!l.value(QLatin1String("encerrada_em")).isNull() && !l.value(QLatin1String("encerrada_em")).isUndefined())
    co_return std::nullopt;
  const QJsonValue tipo = l.value(QLatin1String("tipo"));
  const QJsonValue id = l.value(QLatin1String("id"));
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
  m.lido = true;
  const QJsonArray linhas = r.linhas();
  if (!linhas.isEmpty()) m.cargo = linhas.first().toObject().value(QLatin1String("cargo")).toString();
  co_return m;
}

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

QString tokenDe(const QPointer<supabase::Cliente>& cliente) {
  if (!cliente || !cliente->auth().sessao()) return {};
  return cliente->auth().sessao()->accessToken();
}

}  // namespace dados_sala
