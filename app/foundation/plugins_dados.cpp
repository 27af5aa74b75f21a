#include "app/foundation/plugins_dados.h"

#include "app/foundation/sessao_backend.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"

namespace dados {

namespace {
const QString kColunas = QStringLiteral("id,nome,descricao,icone,pagina,categoria,capa");
const QString kFalhaConferir = QStringLiteral("Não foi possível conferir o acesso a plugins.");

QCoro::Task<supabase::Resposta> rpc(QString procedimento, QJsonObject parametros, int limiteMs = kLimitePluginsMs) {
  if (!sbIniciado()) {
    supabase::Resposta r;
    r.erro = supabase::Erro{};
    r.erro->tipo = supabase::Erro::Tipo::rede;
    co_return r;
  }
  supabase::Consulta c = sb().rpc(procedimento, parametros);
  if (limiteMs > 0) c.tempoLimite(limiteMs);
  co_return co_await c.executar();
}

QCoro::Task<bool> verdade(QString procedimento, QJsonObject parametros, int limiteMs = kLimitePluginsMs) {
  const supabase::Resposta r = co_await rpc(procedimento, parametros, limiteMs);
  co_return r.ok() && r.dados == QJsonValue(true);
}

QCoro::Task<Resultado> escrita(QString procedimento, QJsonObject parametros, QString falha) {
  const supabase::Resposta r = co_await rpc(procedimento, parametros);
  co_return r.ok() ? Resultado::sucesso() : Resultado::falha(falha);
}

QList<QJsonObject> objetos(const QJsonArray& a) {
  QList<QJsonObject> r;
  for (const QJsonValue& v : a)
    if (v.isObject()) r << v.toObject();
  return r;
}
}  // namespace

QCoro::Task<QList<QJsonObject>> listarPlugins() {
  if (!sbIniciado()) co_return {};
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("plugins"))
                                   .select(kColunas)
                                   .order(QStringLiteral("nome"), false, true)
                                   .tempoLimite(kLimitePluginsMs)
                                   .executar();
  if (!r.ok()) co_return {};
  co_return objetos(r.linhas());
}

QCoro::Task<std::optional<QJsonObject>> buscarPlugin(QString id) {
  if (!sbIniciado()) co_return std::nullopt;
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("plugins"))
                                   .select(kColunas)
                                   .eq(QStringLiteral("id"), id)
                                   .limit(1)
                                   .tempoLimite(kLimitePluginsMs)
                                   .executar();
  if (!r.ok() || r.linhas().isEmpty() || !r.linhas().first().isObject()) co_return std::nullopt;
  co_return r.linhas().first().toObject();
}

QCoro::Task<QSet<QString>> pluginsDaComunidade(QString comunidadeId, QSet<QString> emFalha) {
  if (!sbIniciado()) co_return emFalha;
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("comunidade_plugins"))
                                   .select(QStringLiteral("plugin_id"))
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .tempoLimite(kLimitePluginsMs)
                                   .executar();
  if (!r.ok() || !r.dados.isArray()) co_return emFalha;
  QSet<QString> ids;
  for (const QJsonValue& v : r.linhas()) {
    const QJsonValue id = v.toObject().value(QLatin1String("plugin_id"));
    if (id.isString()) ids.insert(id.toString());
  }
  co_return ids;
}

QCoro::Task<std::optional<QString>> liberarPlugin(QString comunidadeId, QString pluginId) {
  if (!sbIniciado()) co_return QStringLiteral("Não foi possível liberar o plugin.");
  QJsonObject linha;
  linha.insert(QStringLiteral("comunidade_id"), comunidadeId);
  linha.insert(QStringLiteral("plugin_id"), pluginId);
  const supabase::Resposta r =
      co_await sb().from(QStringLiteral("comunidade_plugins")).insert(linha).tempoLimite(kLimitePluginsMs).executar();
  if (r.ok() || r.erro->codigo == QLatin1String("23505")) co_return std::nullopt;
  co_return QStringLiteral("Não foi possível liberar o plugin.");
}

QCoro::Task<std::optional<QString>> removerPlugin(QString comunidadeId, QString pluginId) {
  if (!sbIniciado()) co_return QStringLiteral("Não foi possível remover o plugin.");
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("comunidade_plugins"))
                                   .delete_()
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .eq(QStringLiteral("plugin_id"), pluginId)
                                   .tempoLimite(kLimitePluginsMs)
                                   .executar();
  if (r.ok()) co_return std::nullopt;
  co_return QStringLiteral("Não foi possível remover o plugin.");
}

ResultadoPlugins lerPluginsLiberados(bool ok, const QJsonValue& resposta) {
  ResultadoPlugins falha{{}, kFalhaConferir};
  if (!ok || !resposta.isArray()) return falha;
  ResultadoPlugins r;
  for (const QJsonValue& v : resposta.toArray()) {
    const QJsonObject o = v.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    // One bad row refuses the whole catalogue: a shortened list would read as lost access.
    if (!v.isObject() || !id.isString() || id.toString().isEmpty()) return falha;
    r.plugins << o;
  }
  return r;
}

QCoro::Task<ResultadoPlugins> listarPluginsLiberados() {
  const supabase::Resposta r = co_await rpc(QStringLiteral("plugins_liberados"), QJsonObject());
  co_return lerPluginsLiberados(r.ok(), r.dados);
}

QCoro::Task<bool> pluginsPodeGerirEm(QString comunidadeId) {
  return verdade(QStringLiteral("plugins_pode_gerir_em"), {{QStringLiteral("p_comunidade"), comunidadeId}});
}

QCoro::Task<bool> pluginsAdminOndrel() { return verdade(QStringLiteral("e_admin_ondrel"), {}); }

QCoro::Task<bool> pluginsGestorDe(QString perfilId) {
  return verdade(QStringLiteral("plugins_gestor_de"), {{QStringLiteral("p_perfil"), perfilId}}, 0);
}

QCoro::Task<std::optional<QList<QJsonObject>>> pluginsGestoresListar(bool ocultos) {
  QJsonObject parametros;
  parametros.insert(QStringLiteral("p_busca"), QJsonValue::Null);
  parametros.insert(QStringLiteral("p_ocultos"), ocultos);
  const supabase::Resposta r = co_await rpc(QStringLiteral("plugins_gestores_listar"), parametros);
  if (!r.ok() || !r.dados.isArray()) co_return std::nullopt;
  for (const QJsonValue& v : r.linhas())
    if (!v.isObject()) co_return std::nullopt;
  co_return objetos(r.linhas());
}

QCoro::Task<Resultado> pluginsConceder(QString perfilId) {
  return escrita(QStringLiteral("plugins_conceder"), {{QStringLiteral("p_perfil"), perfilId}},
                 QStringLiteral("Não foi possível liberar o acesso a plugins."));
}

QCoro::Task<Resultado> pluginsRevogar(QString perfilId) {
  return escrita(QStringLiteral("plugins_revogar"), {{QStringLiteral("p_perfil"), perfilId}},
                 QStringLiteral("Não foi possível retirar o acesso a plugins."));
}

QCoro::Task<Resultado> pluginsOcultar(QString perfilId, bool oculto) {
  return escrita(QStringLiteral("plugins_ocultar"), {{QStringLiteral("p_perfil"), perfilId}, {QStringLiteral("p_oculto"), oculto}},
                 QStringLiteral("Não foi possível atualizar a lista."));
}

QCoro::Task<Resultado> definirAcessoPlugins(QString perfilId, bool usar, bool gerenciar) {
  return escrita(QStringLiteral("plugins_definir_acesso"),
                 {{QStringLiteral("p_perfil"), perfilId}, {QStringLiteral("p_usar"), usar || gerenciar}, {QStringLiteral("p_gerenciar"), gerenciar}},
                 QStringLiteral("Não foi possível atualizar as permissões de plugins."));
}

}  // namespace dados
