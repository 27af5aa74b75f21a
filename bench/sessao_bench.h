#pragma once
// The app's backend client pointed at a benchmark's own site, as the app starts it: the site's
// configuration, the preferences in memory and the session kept in memory.
#include <QByteArray>
#include <QString>
#include <memory>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"
#include "supabase/auth.h"

namespace bench {

inline void apontarParaOSite(const QString& origem, const QByteArray& anon) {
  ConfigSite c;
  c.origem = origem;
  c.supabaseUrl = origem;
  c.supabaseKey = QString::fromLatin1(anon);
  definirConfig(c);
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  sessao_backend::definirSeams({nullptr, std::make_shared<supabase::ArmazemSessaoMemoria>()});
}

}  // namespace bench
