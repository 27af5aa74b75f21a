#pragma once
// Direct invitations to a community (convites) and invitation links (convites_link, written
// only by the site's procedures).
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

// Joining through an invitation link: exactly one of the two is set.
struct ResultadoEntradaConvite {
  std::optional<QString> comunidadeId;
  std::optional<QString> erro;
};

namespace dados {

// My pending invitations, newest first, with "comunidade" and "quem" (null when not readable).
QCoro::Task<QJsonArray> convitesRecebidos(QString meuId);
// A community's pending invitations, newest first, with "quem" (invited) and "porQuem" (inviter).
QCoro::Task<QJsonArray> convitesPendentesDaComunidade(QString comunidadeId);
// Links not revoked, newest first; expired and used-up ones included.
QCoro::Task<QJsonArray> listarConvitesLink(QString comunidadeId);
// origem + "/entrar.html?c=" + the code percent-encoded; needs the site configuration.
QString urlDoConvite(const QString& codigo);

// Accepting joins first; a refused join leaves the invitation pending. Throws FalhaDados when
// the join fails without a refusal.
QCoro::Task<Resultado> responderConvite(QJsonObject convite, bool aceitar, QString meuId);
// Throws FalhaDados on failures other than refusals.
QCoro::Task<Resultado> convidarParaComunidade(QString comunidadeId, QString paraId, QString deId);
QCoro::Task<Resultado> cancelarConvite(QString conviteId);
// Null hours: never expires; null uses: unlimited.
QCoro::Task<ResultadoLink> gerarConviteLink(QString comunidadeId, std::optional<int> expiraHoras, std::optional<int> usosMax);
QCoro::Task<Resultado> revogarConviteLink(QString linkId);
// Joins the signed-in user through a link's code; being a member already counts as joining. A
// refusal gives the site's reason (revoked, expired, used up, community deleted, unknown code);
// a code of other characters is refused without a request. Never throws.
QCoro::Task<ResultadoEntradaConvite> entrarPorConviteLink(QString codigo);

}  // namespace dados
