/*
 * Sets up one peer's record and releases its connection at most once.
 */
#include "app/calls/par.h"

#include <QUuid>

#include "plugins/webrtc/rtc_peer_connection.h"

Par::Par(QString peerId_, bool polite_, std::optional<QString> nome_, QObject* pai)
    : QObject(pai),
      peerId(std::move(peerId_)),
      polite(polite_),
      nome(std::move(nome_)),
      id(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  for (const char* papel : {"screenVideo", "screenAudio", "cameraVideo", "mic"}) senders.insert(QLatin1String(papel), nullptr);
}

Par::~Par() { liberarConexao(); }

void Par::liberarConexao() {
  if (!pc) return;
  webrtc::RTCPeerConnection* c = pc;
  // Cleared before closing, so a nested call returns early; disconnecting first keeps the closing
  // signals away from this object.
  pc = nullptr;
  c->disconnect(this);
  c->close();
  c->deleteLater();
}
