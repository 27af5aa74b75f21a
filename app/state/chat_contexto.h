#pragma once
// What a chat needs from its owner: the signed-in state gives it for channels and conversations,
// the room engine for the call chat (without an unread refresh).
#include <QJsonArray>
#include <QString>
#include <functional>

struct ContextoChat {
  QString meuId;
  QString meuCargo;  // role in the channel's community ("dono" … "membro"), empty elsewhere
  std::function<QJsonArray()> membros;       // member profile rows
  std::function<void()> atualizarNaoLidos;   // empty: nothing to refresh
  std::function<bool()> mostrado;            // empty: shown whenever the window is (the call chat can be closed)
};
