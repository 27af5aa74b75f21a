#pragma once
// The value types of the signed-in state that screens and the room engine read.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/state/chat_contexto.h"

// The one call the user is in: a voice channel's room or the private room of a direct call.
struct ChamadaAtiva {
  std::optional<QString> id;  // the voice channel; none for a direct call
  QString salaSlug;           // direct-call rooms start with "lig-"
  QString nome;
  std::optional<QString> ligacaoId;
  std::optional<QString> comQuem;  // the other party of a one-to-one call
  QString rotulo;
  bool reconectando = false;
  qint64 desde = 0;  // epoch ms connected since; 0 while not connected
};

// A voice channel with a room in one of my communities.
struct SalaDoBanco {
  QString id;
  QString salaSlug;
  std::optional<QString> nome;
  QString comunidadeId;
  bool operator==(const SalaDoBanco&) const = default;
};

// One person as presence sees them now.
struct EntradaPresenca {
  std::optional<QString> nome;
  std::optional<QString> sala;
  std::optional<QString> status;
  std::optional<QString> avatar;
};

// One friend as the panels show them.
struct AmigoComStatus {
  QJsonObject perfil;
  std::optional<EntradaPresenca> presenca;  // none when offline
  QString status;                           // effective: online, ausente, ocupado, offline
};
