#pragma once
// What a problem report says of the room engine of the current call.
#include <QJsonObject>
#include <optional>

class SalaDoLobby;

// {sfu, diag_sfu, relay, eu {mic, camera, tela, surdo}, pares [{id (the first 8 characters of the
// presence key), conn, pc, mic, camera, tela, latencia_ms}]}; none for an engine that keeps no
// such state (stand-ins).
std::optional<QJsonObject> diagnosticoDaSala(const SalaDoLobby* sala);
