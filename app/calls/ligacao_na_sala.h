#pragma once
// The pure parts of a direct call inside its room: the room's connection state for the phase,
// the other side of the call, how many people it holds and when the clock ticks first.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// "connected" 4, "connecting" and "new" 3, "disconnected" 2, "failed" 1, anything else 0.
int rankDaConexao(const QString& estado);
// The best of the peers' states in arrival order: a later peer wins only with a strictly
// higher rank. "new" without peers.
QString melhorConexao(const QStringList& estados);

// Over the participant rows in their order, skipping `meuId`: the first "dentro", else the first
// "chamando", else the first other row.
std::optional<QJsonObject> outroLado(const QList<QJsonObject>& linhas, const QString& meuId);
// Rows that are "chamando" or "dentro".
int ocupacaoDaLigacao(const QList<QJsonObject>& linhas);
// Milliseconds from a duration of `segundos` to the next whole second: 1..1000.
int atrasoDoPrimeiroTique(double segundos);
