/*
 * Pure decisions about a room, each computed from its arguments alone, so callers keep the state,
 * such as the last latency sent. Missing knowledge comes in and goes out as an empty optional,
 * which keeps it apart from a real zero.
 */
#include "app/calls/modo_da_sala.h"

#include <QHash>
#include <algorithm>
#include <cmath>

std::optional<QString> appDaSessao(const std::optional<QString>& id) {
  if (!id || id->isEmpty()) return std::nullopt;
  const qsizetype ponto = id->indexOf(QLatin1Char('.'));
  return ponto < 0 ? QStringLiteral("1") : id->left(ponto);
}

std::optional<QString> appAlvoDaSala(const std::optional<QString>& meuApp, const QStringList& appsDosPares) {
  if (!meuApp || appsDosPares.isEmpty()) return std::nullopt;
  QHash<QString, int> contagem;
  // The user's own vote counts too, so an even split settles: with one session in "1" and one in
  // "2", the tie goes to "1"; only the session in "2" moves.
  ++contagem[*meuApp];
  for (const QString& a : appsDosPares) ++contagem[a];
  QStringList nomes = contagem.keys();
  std::sort(nomes.begin(), nomes.end(), [&](const QString& a, const QString& b) {
    if (contagem.value(a) != contagem.value(b)) return contagem.value(a) > contagem.value(b);
    return a < b;
  });
  if (nomes.first() == *meuApp) return std::nullopt;
  return nomes.first();
}

bool deveEnviarLatencia(const LatenciaEnviada& ultima, int ms, qint64 agoraMs) {
  return !ultima.ms || std::abs(ms - *ultima.ms) >= 5 || agoraMs - ultima.em >= 15000;
}

std::optional<int> rttDoRelatorio(const webrtc::RTCStatsReport& relatorio) {
  std::optional<int> r;
  for (const QVariantMap& m : relatorio) {
    if (m.value(QStringLiteral("type")) != QLatin1String("candidate-pair")) continue;
    if (m.value(QStringLiteral("state")) != QLatin1String("succeeded")) continue;
    const QVariant rtt = m.value(QStringLiteral("currentRoundTripTime"));
    bool numero = false;
    const double s = rtt.toDouble(&numero);
    // QVariant would convert numeric text to a double, so strings are refused by type.
    if (!rtt.isValid() || !numero || !std::isfinite(s) || rtt.typeId() == QMetaType::QString) continue;
    r = int(std::lround(s * 1000.0));
  }
  return r;
}

std::optional<int> mediaDasLatencias(const QList<std::optional<int>>& valores) {
  double soma = 0;
  int n = 0;
  for (const auto& v : valores)
    if (v) {
      soma += *v;
      ++n;
    }
  if (n == 0) return std::nullopt;
  return int(std::lround(soma / n));
}

std::optional<double> ganhoDoRetorno(double volumeSaida) {
  // Written as a negation so that NaN also ends here. A volume of 200 gives 0.14.
  if (!(volumeSaida > 0)) return std::nullopt;
  return std::clamp(volumeSaida * 0.07 / 100.0, 0.0001, 1.0);
}
