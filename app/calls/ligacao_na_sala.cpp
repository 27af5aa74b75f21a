/*
 * Reduces peer states and participant rows to single answers in one pass each, and finds the wait
 * before the clock's first tick.
 */
#include "app/calls/ligacao_na_sala.h"

#include <cmath>

int rankDaConexao(const QString& estado) {
  if (estado == QLatin1String("connected")) return 4;
  if (estado == QLatin1String("connecting") || estado == QLatin1String("new")) return 3;
  if (estado == QLatin1String("disconnected")) return 2;
  if (estado == QLatin1String("failed")) return 1;
  return 0;
}

QString melhorConexao(const QStringList& estados) {
  if (estados.isEmpty()) return QStringLiteral("new");
  // "closed" has rank 0, so a list of nothing but unknown states gives "closed", not one of its
  // own texts.
  QString melhor = QStringLiteral("closed");
  for (const QString& e : estados)
    if (rankDaConexao(e) > rankDaConexao(melhor)) melhor = e;
  return melhor;
}

std::optional<QJsonObject> outroLado(const QList<QJsonObject>& linhas, const QString& meuId) {
  std::optional<QJsonObject> chamando, qualquer;
  for (const QJsonObject& l : linhas) {
    if (l.value(QLatin1String("perfil_id")).toString() == meuId) continue;
    const QString estado = l.value(QLatin1String("estado")).toString();
    // Returns at once, so a "dentro" row wins even over a "chamando" found earlier.
    if (estado == QLatin1String("dentro")) return l;
    if (estado == QLatin1String("chamando") && !chamando) chamando = l;
    if (!qualquer) qualquer = l;
  }
  return chamando ? chamando : qualquer;
}

int ocupacaoDaLigacao(const QList<QJsonObject>& linhas) {
  int n = 0;
  for (const QJsonObject& l : linhas) {
    const QString estado = l.value(QLatin1String("estado")).toString();
    if (estado == QLatin1String("chamando") || estado == QLatin1String("dentro")) ++n;
  }
  return n;
}

int atrasoDoPrimeiroTique(double segundos) {
  const double ms = std::isfinite(segundos) ? std::round(segundos * 1000.0) : 0.0;
  // The second remainder keeps negatives in range: 12.3 s leaves 300 and waits 700, -0.2 s leaves
  // 800 and waits 200. A whole second waits 1000, never 0.
  const qint64 resto = ((qint64(ms) % 1000) + 1000) % 1000;
  return int(1000 - resto);
}
