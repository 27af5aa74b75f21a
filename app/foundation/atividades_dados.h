#pragma once
// Shared activities: the invitations that concern the user, and where a plug-in's activities
// may run. The site decides who reads which invitation and who may open a plug-in; these only
// ask. None throws.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace dados {

// Invitation rows ("id, de, para, plugin_id, papel, url, estado, criado_em") sent or received
// by `meuId`, not refused, created at or after `desdeIso`, newest first; none on failure.
QCoro::Task<std::optional<QList<QJsonObject>>> convitesDeAtividade(QString meuId, QString desdeIso);

// The address under which the plug-in's activities run, as the site's plug-in session names it
// for this user; none without access, without a session or on any failure (8 s limit). Never
// follows a redirect (the request carries the user's bearer).
QCoro::Task<std::optional<QString>> enderecoDeAtividades(QString pluginId);

}  // namespace dados
