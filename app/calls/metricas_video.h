#pragma once
// What one sender's or receiver's video costs: its statistics turned into cumulative counters
// and, against the counters of the previous sample, a summary of the interval for the log.
// Pure; fields the statistics lack are left out of the summary rather than guessed.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

struct ContadoresVideo {
  double quadros = 0;  // encoded (sending) or decoded (receiving)
  double tempo = 0;    // seconds spent encoding or decoding
  double descartados = 0;
  double bytes = 0;
  double instante = 0;  // of the report, ms
  double pacotes = 0;   // received
  double perdidos = 0;
  double travadas = 0;
  double tempoTravado = 0;  // s
  QVariantMap limitacoes;   // reason → seconds
};

struct ResumoVideo {
  ContadoresVideo contadores;
  std::optional<QJsonObject> campos;  // none when no frame was added since the previous sample
};

namespace metricas_video {

// `relatorios` in report order; none without a video RTP report.
std::optional<ResumoVideo> resumo(const QList<QVariantMap>& relatorios, const std::optional<ContadoresVideo>& anterior);

// A number, or a text that parses as one; else none.
std::optional<double> numero(const QVariant& v);
double arredondar(int casas, double valor);
// Reasons whose duration grew by at least 1 s, rounded.
QJsonObject diferenca(const QVariantMap& atual, const QVariantMap& anterior);

}  // namespace metricas_video
