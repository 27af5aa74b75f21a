#pragma once
// The steps of the sign-in card and the rules that decide between them: titles, local checks,
// the waiting-list statuses, the release date and the Portuguese texts for the auth service's
// English errors. No widgets here.
#include <QString>
#include <optional>

#include "supabase/erro.h"

enum class PassoEntrada {
  login,
  cadastroEmail,
  cadastroConta,
  cadastroConfirmeEmail,
  cadastroApelido,
  cadastroPronto,
  waitlist,
  waitlistVerifique,
  waitlistAnalise,
  waitlistRejeitado,
  waitlistAprovado,
};

namespace entrada {

// The support address shown to people without an invitation.
inline const QString kEmailSuporte = QStringLiteral("suporte@ondrel.app");
inline constexpr int kApelidoMax = 20;

QString tituloDoPasso(PassoEntrada passo);
// Where a waiting-list answer leads ("ja_tem_conta" stays on its step: nothing).
std::optional<PassoEntrada> passoDoStatus(const std::optional<QString>& status);
// "DD/MM/AAAA" of the instant in local time; "alguns dias" when absent or unreadable.
QString dataDeLiberacao(const std::optional<QString>& liberaEm);

// Local checks; the text for the error line, or nothing when the input may go to the service.
std::optional<QString> conferirLogin(const QString& emailAparado, const QString& senha);
std::optional<QString> conferirSenhaNova(const QString& senha, const QString& confirmacao);
std::optional<QString> conferirApelido(const QString& apelidoAparado);

// The text an error is judged by: the service's message, or the text form of any other failure.
QString textoDoErro(const supabase::Erro& erro);
// The invitation-only refusal of the auth service.
bool ehErroDeConvite(const QString& texto);
// The friendly Portuguese text (`cadastro`: the sign-up's own rules apply too).
QString amigavel(const supabase::Erro& erro, bool cadastro = false);

}  // namespace entrada
