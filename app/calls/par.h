#pragma once
// One other session of the room: what its "estado" and "falando" say, and in the mesh its
// peer connection with the negotiation state of that connection.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/foundation/relogio.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/rtc_rtp.h"

// Stops a timer and lets it go; safe from inside its own firing.
inline void cancelar(QPointer<Temporizador>& t) {
  if (t) {
    t->parar();
    t->deleteLater();
  }
  t = nullptr;
}

class Par : public QObject {
  Q_OBJECT
 public:
  Par(QString peerId, bool polite, std::optional<QString> nome, QObject* pai = nullptr);
  ~Par() override;

  const QString peerId;
  const bool polite;
  std::optional<QString> nome;
  QPointer<webrtc::RTCPeerConnection> pc;
  const QString id;  // this side's connection id towards the peer ("dePc")
  std::optional<QString> pcRemoto;
  bool fazendoOferta = false;
  bool ignorandoOferta = false;
  bool negociarAoEstabilizar = false;  // a change asked for while our offer was out
  bool sharing = false;
  bool cameraOn = false;
  bool micOn = false;
  bool deafened = false;
  bool falando = false;
  std::optional<int> latenciaMs;
  QPointer<webrtc::MediaStream> streamDaTela;
  QPointer<webrtc::MediaStream> streamDaCamera;
  QHash<QString, QPointer<webrtc::MediaStream>> streams;
  std::optional<QString> telaStreamId;
  std::optional<QString> cameraStreamId;
  QList<QJsonObject> candidatos;  // local, waiting for the next batch
  QPointer<Temporizador> timerCandidatos;
  QPointer<Temporizador> timerQueda;
  int reiniciosIce = 0;
  QPointer<Temporizador> timerSinalizacao;
  int destravamentos = 0;
  bool meAssiste = false;
  std::optional<QString> conexao;
  QHash<QString, QPointer<webrtc::RTCRtpSender>> senders;  // "screenVideo", "screenAudio", "cameraVideo", "mic"
  std::optional<QString> sfuSessao;
  QStringList sfuTrilhas;
  std::optional<QString> sfuSessaoPuxada;  // the send session the current pulls came from
  QHash<QString, QPointer<webrtc::MediaStreamTrack>> trilhasSfu;  // pulled tracks that arrived
  int tentativasPuxar = 0;
  QString estadoDoEnlace = QStringLiteral("ok");  // "ok", "reconnecting", "lost"
  // Received candidates kept until a remote description is in place (bounded).
  QList<QJsonObject> candidatosRemotos;

  // Closes and releases the connection (not awaited).
  void liberarConexao();
};
