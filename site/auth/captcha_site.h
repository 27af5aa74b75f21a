#pragma once
// The CAPTCHA check of the site: a token verified with the configured secret by the configured
// verifier (the standard siteverify form). Without a secret nothing is checked.
#include <QString>
#include <optional>

#include "site/configuracao.h"

namespace auth {
// The refusal's message, or nothing when the token passes (or no secret is set).
std::optional<QString> conferirCaptcha(const Configuracao& cfg, const QString& token);
}  // namespace auth
