#pragma once
// What a refused problem report tells the user: the text for the site's refusal and the time
// to wait, read from the site's "tente_em_s=" hints.
#include <QString>
#include <chrono>
#include <optional>

#include "supabase/erro.h"

namespace relato_limite {

struct FalhaRelato {
  QString mensagem;
  std::optional<std::chrono::milliseconds> espera;
  bool operator==(const FalhaRelato&) const = default;
};

// "tente_em_s=N" in the hint: N seconds clamped to 1..86 400; none without one.
std::optional<std::chrono::milliseconds> tenteEm(const QString& dica);
// "45 s", "2 min", "1 h", "1 h 30 min" (rounded up; at least 1 s).
QString textoEspera(std::chrono::milliseconds d);
FalhaRelato traduzirFalhaRelato(const supabase::Erro& erro);
// The time left until `liberadoEm`; zero without one, past, or more than 24 h 5 min ahead.
std::chrono::milliseconds esperaRestante(qint64 agoraMs, std::optional<qint64> liberadoEmMs);

}  // namespace relato_limite
