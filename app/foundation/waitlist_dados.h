#pragma once
// The waiting list of new sign-ups: joining it before sign-in (with the CAPTCHA token, which the
// site verifies with its own secret) and the administrators' review. None throws.
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

// Exactly one of: `erro`, or the status (aprovado, pendente_revisao, rejeitado, ja_tem_conta,
// or another, meaning "confirm the e-mail") with the release date of a rejection.
struct InscricaoWaitlist {
  std::optional<QString> status;
  std::optional<QString> liberaEm;
  std::optional<QString> erro;
};

namespace dados {

QCoro::Task<InscricaoWaitlist> inscreverWaitlist(QString email, std::optional<QString> captchaToken,
                                                 std::optional<QString> destinoQuery);
// The answer of `waitlist_inscrever` as the sign-up reads it (`ok` false: the call failed).
InscricaoWaitlist lerInscricao(bool ok, const QJsonValue& resposta);

// False also when the site cannot be reached.
QCoro::Task<bool> verificarAdminPlataforma();
QCoro::Task<QJsonArray> listarWaitlistPendentes();
QCoro::Task<QJsonArray> listarWaitlistRejeitados();
QCoro::Task<Resultado> aceitarWaitlist(QString id);
QCoro::Task<Resultado> rejeitarWaitlist(QString id);
QCoro::Task<Resultado> liberarWaitlistRejeitado(QString id);
// A decision's answer: the site's own "erro" text when it refused, else success.
Resultado lerDecisao(bool ok, const QJsonValue& resposta, const QString& fallback);

}  // namespace dados
