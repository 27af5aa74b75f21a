#pragma once
// One tile of the stage at one moment: the user ("self") or a peer, as the room engine knows it.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "plugins/webrtc/media_stream.h"

struct InfoTile {
  QString id;    // "self" or the peer id
  QString nome;  // outside text: show it as plain text
  bool sharing = false;
  bool cameraOn = false;
  bool micOn = false;
  bool deafened = false;
  QPointer<webrtc::MediaStream> streamDaTela;
  QPointer<webrtc::MediaStream> streamDaCamera;
  std::optional<QJsonObject> perfil;
  QString enlace = QStringLiteral("ok");  // "ok", "reconnecting" or "lost"
};
