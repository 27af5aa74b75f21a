/*
 * Turns the state of the current room engine into JSON for a problem report: room flags and the
 * user's own media first, then one object per peer. It only reads, and answers nothing unless the
 * engine is a SalaDoLobbyReal that holds a Sala.
 */
#include "app/state/diagnostico_sala.h"

#include <QJsonArray>

#include "app/state/sala_do_lobby_real.h"

std::optional<QJsonObject> diagnosticoDaSala(const SalaDoLobby* s) {
  // The cast gives null for a null `s` as well as for another engine type, so both end in nullopt.
  const auto* real = dynamic_cast<const SalaDoLobbyReal*>(s);
  const Sala* sala = real ? real->sala() : nullptr;
  if (!sala) return std::nullopt;
  // An unset optional becomes an explicit JSON null, so the key stays in the report and an unknown
  // latency can't be read as 0 ms.
  const auto ouNulo = [](const auto& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
  QJsonArray pares;
  for (const Par* p : sala->pares())
    pares.append(QJsonObject{{QStringLiteral("id"), p->peerId.left(8)},
                             {QStringLiteral("conn"), p->estadoDoEnlace},
                             {QStringLiteral("pc"), ouNulo(p->conexao)},
                             {QStringLiteral("mic"), p->micOn},
                             {QStringLiteral("camera"), p->cameraOn},
                             {QStringLiteral("tela"), p->sharing},
                             {QStringLiteral("latencia_ms"), ouNulo(p->latenciaMs)}});
  return QJsonObject{{QStringLiteral("sfu"), sala->contexto().config.sfuAtivo},
                     {QStringLiteral("diag_sfu"), sala->diagSfu()},
                     {QStringLiteral("relay"), sala->temRelay()},
                     {QStringLiteral("eu"), QJsonObject{{QStringLiteral("mic"), sala->micOn()},
                                                        {QStringLiteral("camera"), sala->cameraOn()},
                                                        {QStringLiteral("tela"), sala->sharing()},
                                                        {QStringLiteral("surdo"), sala->deafened()}}},
                     {QStringLiteral("pares"), pares}};
}
