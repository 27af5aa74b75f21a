#pragma once
// The reads the room engine makes with its own backend client (not the process's `sb()`), so two
// engines in one process read as their own accounts.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/relogio.h"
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
// The community's member rows, each with its cached profile under "perfil" (rows whose profile
// cannot be read are left out); empty on failure.
QCoro::Task<QJsonArray> listarMembros(QPointer<supabase::Cliente> cliente, QString comunidadeId);

QCoro::Task<std::optional<QJsonObject>> buscarPerfil(QPointer<supabase::Cliente> cliente, QString id);

// Profiles not in the process's profile cache are read and stored there.
QCoro::Task<void> garantirPerfis(QPointer<supabase::Cliente> cliente, QStringList ids);

// A direct call as the engine's account sees it. Reads give nothing on failure.
QCoro::Task<std::optional<QJsonArray>> participantesDaLigacao(QPointer<supabase::Cliente> cliente, QString ligacaoId);
QCoro::Task<std::optional<QJsonObject>> ligacaoPorId(QPointer<supabase::Cliente> cliente, QString ligacaoId);
// Nothing when the call failed; `ok` false once the user is no longer in a running call.
QCoro::Task<std::optional<Pulso>> pulsarLigacao(QPointer<supabase::Cliente> cliente, QString ligacaoId, Relogio* relogio);
// "cancelar_ligacao" or "sair_da_ligacao": the error's text on failure.
QCoro::Task<std::optional<QString>> procedimentoDaLigacao(QPointer<supabase::Cliente> cliente, QString procedimento,
                                                           QString ligacaoId);

// The current access token, empty when signed out.
QString tokenDe(const QPointer<supabase::Cliente>& cliente);

}  // namespace dados_sala
