#pragma once
// The reads the room engine makes with its own backend client (not the process's `sb()`), so two
// engines in one process read as their own accounts.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "supabase/cliente.h"

namespace dados_sala {

// The channel row of a community room (`ligacaoId` null), or for a "lig-" room the row of the
// call that has not ended; nothing when there is none or the read fails.
QCoro::Task<std::optional<QJsonObject>> buscarSala(QPointer<supabase::Cliente> cliente, QString slug);

struct Membro {
  bool lido = false;  // false: the read failed
  std::optional<QString> cargo;  // nothing: not a member
};
QCoro::Task<Membro> lerMembro(QPointer<supabase::Cliente> cliente, QString comunidadeId, QString perfilId);

QCoro::Task<std::optional<QJsonObject>> buscarPerfil(QPointer<supabase::Cliente> cliente, QString id);

// The current access token, empty when signed out.
QString tokenDe(const QPointer<supabase::Cliente>& cliente);

}  // namespace dados_sala
