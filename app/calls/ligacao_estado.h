#pragma once
// The phase of a direct call: its states, the moves between them, the state that the call's rows
// and the room's connection describe, and the label each side shows. No I/O.
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace ligacao {
inline const QString idle = QStringLiteral("idle");
inline const QString calling = QStringLiteral("calling");
inline const QString ringing = QStringLiteral("ringing");
inline const QString connecting = QStringLiteral("connecting");
inline const QString connected = QStringLiteral("connected");
inline const QString reconnecting = QStringLiteral("reconnecting");
// Outcomes: once reached, the phase never changes again.
inline const QString ended = QStringLiteral("ended");
inline const QString rejected = QStringLiteral("rejected");
inline const QString missed = QStringLiteral("missed");
inline const QString busy = QStringLiteral("busy");
}  // namespace ligacao

bool ligacaoEhFinal(const QString& estado);
// A move to the same state is always allowed; an unknown source allows nothing.
bool ligacaoPodeIrPara(const QString& de, const QString& para);
// "connected" → "connected"; "disconnected" or "failed" → "reconnecting"; else "connecting".
QString ligacaoDaConexao(const QString& conexao);

// `ligacao` is the call's `ligacoes` row, `minhaLinha` and `outraLinha` the user's and the other
// side's `ligacao_participantes` rows (column names as the site sends them); each may be missing.
QString ligacaoEstadoDe(const QString& conexao, const std::optional<QJsonObject>& ligacao,
                        const std::optional<QJsonObject>& minhaLinha, const std::optional<QJsonObject>& outraLinha,
                        bool souQuemLiga);

// The caller's text, or the receiver's; a state outside the table reads as "idle" (empty).
QString ligacaoRotulo(const QString& estado, bool quemRecebe = false);

// Starts in "idle" and moves only along the table, so a first derived state that is already an
// outcome (the call ended before the room was joined) leaves it "idle".
class LigacaoEstado {
 public:
  using AoMudar = std::function<void(QString novo, QString anterior)>;

  explicit LigacaoEstado(AoMudar aoMudar = {}) : _aoMudar(std::move(aoMudar)) {}

  const QString& estado() const { return _estado; }
  bool ehFinal() const { return ligacaoEhFinal(_estado); }
  // True when the state changed; the callback runs after the change is stored.
  bool ir(const QString& novo);

 private:
  AoMudar _aoMudar;
  QString _estado = ligacao::idle;
};
