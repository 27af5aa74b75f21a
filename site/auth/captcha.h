#pragma once
// Captcha tokens checked with the site's captcha setting (the standard siteverify form), for
// the auth server's password routes and the waiting list. Blocks its worker thread.
#include <QString>
#include <optional>

#include "site/configuracao.h"

namespace captcha {

// Nothing when the token passes or no captcha secret is set; else the refusal text.
std::optional<QString> conferir(const Configuracao& cfg, const QString& token);

}  // namespace captcha
