#pragma once
// A problem report within what the site accepts, and what a refused one tells the user: the
// context fitted to its byte limit by dropping the oldest log lines, the text for the site's
// refusal, the time to wait read from the site's "tente_em_s=" hints, and the local per-user
// release time before which the dialog does not send again.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "supabase/erro.h"

namespace relato_limite {

// Bytes of the context's JSON as the insert sends it.
inline constexpr qint64 kLimiteContexto = 28672;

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
// The byte length of `mapa`'s JSON, measured with the encoder the REST insert sends it with.
qint64 bytesJson(const QJsonObject& mapa);
// `contexto` itself when it fits; else a copy whose `estado.eventos_recentes` keeps the newest
// lines that fit, with `estado.eventos_omitidos` counting the others; nothing when even no line
// fits (or `estado` is not a map).
std::optional<QJsonObject> contextoQueCabe(const QJsonObject& contexto);
// The newest lines whose JSON forms (plus one separator each) fit in `orcamento` bytes, oldest first.
QStringList recentesQueCabem(const QStringList& linhas, qint64 orcamento);

// The local release time under "disc:relato-liberado-em:<chave>" (epoch ms), pushed to now +
// `duracao` unless it is already later: a hold is never shortened. A failing store is ignored.
void segurarRelato(const QString& chave, std::chrono::milliseconds duracao);
std::optional<qint64> relatoLiberadoEm(const QString& chave);
// The time left until `liberadoEm`; zero without one, past, or more than 24 h 5 min ahead.
std::chrono::milliseconds esperaRestante(qint64 agoraMs, std::optional<qint64> liberadoEmMs);

}  // namespace relato_limite
