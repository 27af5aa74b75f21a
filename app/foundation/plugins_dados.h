#pragma once
// Web plug-ins: the catalogue, the plug-ins a community enabled, what the user may open and
// manage, and the platform administrators' rights over other users. The backend decides every
// right; these only ask. None throws; every request but `pluginsGestorDe` gives up after 9 s.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

// The plug-ins the user may open; `erro` only when the check failed (an empty list without it
// is a valid answer: no plug-in).
struct ResultadoPlugins {
  QList<QJsonObject> plugins;
  std::optional<QString> erro;
};

namespace dados {

inline constexpr int kLimitePluginsMs = 9000;

// Catalogue rows ("id, nome, descricao, icone, pagina, categoria, capa") by name, descending, nulls last.
QCoro::Task<QList<QJsonObject>> listarPlugins();
QCoro::Task<std::optional<QJsonObject>> buscarPlugin(QString id);
// The ids enabled in a community; on failure a copy of `emFalha`.
QCoro::Task<QSet<QString>> pluginsDaComunidade(QString comunidadeId, QSet<QString> emFalha = {});
// None on success (an already enabled plug-in counts as success), else the text to show.
QCoro::Task<std::optional<QString>> liberarPlugin(QString comunidadeId, QString pluginId);
QCoro::Task<std::optional<QString>> removerPlugin(QString comunidadeId, QString pluginId);
QCoro::Task<ResultadoPlugins> listarPluginsLiberados();
// The answer of `plugins_liberados` as the access check reads it (`ok` false: the call failed).
ResultadoPlugins lerPluginsLiberados(bool ok, const QJsonValue& resposta);
QCoro::Task<bool> pluginsPodeGerirEm(QString comunidadeId);
QCoro::Task<bool> pluginsAdminOndrel();
QCoro::Task<bool> pluginsGestorDe(QString perfilId);
QCoro::Task<std::optional<QList<QJsonObject>>> pluginsGestoresListar(bool ocultos);
QCoro::Task<Resultado> pluginsConceder(QString perfilId);
QCoro::Task<Resultado> pluginsRevogar(QString perfilId);
QCoro::Task<Resultado> pluginsOcultar(QString perfilId, bool oculto);
// Managing implies using: `usar` is sent true whenever `gerenciar` is.
QCoro::Task<Resultado> definirAcessoPlugins(QString perfilId, bool usar, bool gerenciar);

}  // namespace dados
