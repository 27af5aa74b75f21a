#pragma once
// Direct conversations (conversas) and group conversations (grupos, grupo_membros). The site
// shows only the user's own rows, so the reads carry no filter.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

struct Grupo {
  QString id;
  QString canalId;
  std::optional<QString> nome;
  QStringList membros;  // profile ids
};

namespace dados {

// Channel id → the other person's profile id.
QCoro::Task<QHash<QString, QString>> listarConversas(QString meuId);
// The channel of the conversation with `outroId`, made when there is none.
QCoro::Task<std::optional<QString>> abrirConversa(QString outroId);
// Newest first.
QCoro::Task<QList<Grupo>> listarGrupos();

}  // namespace dados
