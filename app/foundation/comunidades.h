#pragma once
// Communities and their members: the user's rail, short info, members with profiles, the
// changes of the community dialogs and the member column, and creation with first channels.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

namespace dados {

// Sort key of a community missing from the saved rail order (after every saved position).
inline constexpr int kPosicaoForaDaOrdem = 1073741824;

// My communities with "cargo" and "entrou_em", in the saved rail order, then oldest membership
// first.
QCoro::Task<QJsonArray> minhasComunidades(QString meuId);
// id, nome, icone, avatar_url, cor; nothing when absent or on failure.
QCoro::Task<std::optional<QJsonObject>> infoDaComunidade(QString id);
// The members with "perfil"; members whose profile cannot be read are left out.
QCoro::Task<QJsonArray> listarMembros(QString comunidadeId);

// Local key "disc:ordem-comunidades": a JSON array of community ids.
QStringList ordemComunidadesSalva();
bool guardarOrdemComunidades(const QStringList& ids);

QCoro::Task<Resultado> editarComunidade(QString comunidadeId, QJsonObject campos);
QCoro::Task<Resultado> excluirComunidade(QString comunidadeId);
QCoro::Task<Resultado> sairDaComunidade(QString comunidadeId, QString perfilId);
QCoro::Task<Resultado> transferirComunidade(QString comunidadeId, QString novoDono);
QCoro::Task<Resultado> removerMembro(QString comunidadeId, QString perfilId);
QCoro::Task<Resultado> mudarCargo(QString comunidadeId, QString perfilId, QString cargo);
// Already a member counts as success. Throws FalhaDados on failures other than refusals.
QCoro::Task<Resultado> entrarNaComunidade(QString comunidadeId, QString perfilId);

struct NovaComunidade {
  QString nome;
  QString descricao;  // empty when none
  QString icone;
  std::optional<QString> avatarUrl;
  QString cor;
  QString regras;  // blank: the default rules
};
// The community, its owner's membership, the channels "regras" and "geral" and the pinned rules,
// made by the site in one transaction for the signed-in user (rules that cannot be posted are
// only logged); a taken slug is retried with a random suffix. The row comes back with "cargo" = "dono". Throws FalhaDados on failures other
// than refusals.
QCoro::Task<ResultadoComunidade> criarComunidade(NovaComunidade nova);

}  // namespace dados
