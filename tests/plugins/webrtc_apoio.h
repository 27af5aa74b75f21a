#pragma once
// Two engines talking over loopback, as a room would drive them: candidates trickle from one
// connection to the other (kept until the other has a remote description), offers and answers
// are exchanged by helpers.
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/rtc_rtp.h"
#include "tests/support/qcoro_teste.h"

namespace teste {

inline webrtc::RTCConfiguration configLoopback() {
  webrtc::RTCConfiguration c;
  c.enderecosLocais = {QStringLiteral("127.0.0.1")};
  return c;
}

// One side: an engine with its connection and what arrived on it.
struct Lado {
  std::unique_ptr<webrtc::MotorMidia> motor;
  QPointer<webrtc::RTCPeerConnection> pc;
  QList<webrtc::RTCTrackEvent> trilhas;
  QList<webrtc::RTCIceCandidateInit> pendentes;  // for the other side, before its remote description
  int negociacoes = 0;

  webrtc::MediaStreamTrack* trilhaRecebida(int i = 0) const {
    return i < trilhas.size() ? trilhas[i].track : nullptr;
  }
};

template <typename T>
QString erroDe(QCoro::Task<T> tarefa);

// Wires `de`'s candidates into `para`.
inline void ligarCandidatos(Lado& de, Lado& para) {
  QObject::connect(de.pc, &webrtc::RTCPeerConnection::icecandidate, para.pc,
                   [&de, &para](const webrtc::RTCIceCandidateInit& c) {
                     if (para.pc->remoteDescription().vazia()) {
                       de.pendentes << c;
                       return;
                     }
                     [](QPointer<webrtc::RTCPeerConnection> pc, webrtc::RTCIceCandidateInit c) -> QCoro::Task<> {
                       try {
                         co_await pc->addIceCandidate(c);
                       } catch (const webrtc::ErroWebrtc& e) {
                         qWarning("candidate refused: %s (%s)", e.what(), qPrintable(c.candidate));
                       }
                     }(para.pc, c);
                   });
}

inline void entregarPendentes(Lado& de, Lado& para) {
  for (const auto& c : std::exchange(de.pendentes, {}))
    if (const QString e = erroDe(para.pc->addIceCandidate(c)); !e.isEmpty())
      qWarning("queued candidate refused: %s (%s)", qPrintable(e), qPrintable(c.candidate));
}

struct Dupla {
  Lado a;
  Lado b;

  explicit Dupla(int latenciaMs = webrtc::MotorMidia::latenciaJitterPadraoMs,
                 webrtc::RTCConfiguration configA = configLoopback(),
                 webrtc::RTCConfiguration configB = configLoopback()) {
    a.motor.reset(esperar(webrtc::MotorMidia::criar(nullptr, latenciaMs)));
    b.motor.reset(esperar(webrtc::MotorMidia::criar(nullptr, latenciaMs)));
    a.motor->setOutputDevice(QStringLiteral("ondrel.nulo"));
    b.motor->setOutputDevice(QStringLiteral("ondrel.nulo"));
    a.pc = a.motor->createPeerConnection(configA);
    b.pc = b.motor->createPeerConnection(configB);
    for (Lado* l : {&a, &b}) {
      QObject::connect(l->pc, &webrtc::RTCPeerConnection::track, l->pc,
                       [l](const webrtc::RTCTrackEvent& e) { l->trilhas << e; });
      QObject::connect(l->pc, &webrtc::RTCPeerConnection::negotiationneeded, l->pc, [l] { ++l->negociacoes; });
    }
    ligarCandidatos(a, b);
    ligarCandidatos(b, a);
  }

  // One offer/answer round started by `oferece`.
  static void negociar(Lado& oferece, Lado& responde) {
    auto oferta = esperar(oferece.pc->createOffer());
    if (qEnvironmentVariableIsSet("ONDREL_TESTE_SDP")) qInfo().noquote() << "OFERTA\n" << oferta.sdp;
    esperar(oferece.pc->setLocalDescription(oferta));
    esperar(responde.pc->setRemoteDescription(oferta));
    entregarPendentes(oferece, responde);
    auto resposta = esperar(responde.pc->createAnswer());
    if (qEnvironmentVariableIsSet("ONDREL_TESTE_SDP")) qInfo().noquote() << "RESPOSTA\n" << resposta.sdp;
    esperar(responde.pc->setLocalDescription(resposta));
    esperar(oferece.pc->setRemoteDescription(resposta));
    entregarPendentes(responde, oferece);
  }

  // A sends the video track of `s` to B, which only receives; `antes` runs on A's new sender
  // before the offer. The sender once both are connected and B has the track, else null.
  webrtc::RTCRtpSender* enviarVideo(webrtc::MediaStream* s,
                                    const std::function<void(webrtc::RTCRtpSender*)>& antes = {},
                                    int msConexao = 10000, int msTrilha = 5000) {
    webrtc::RTCRtpSender* sender = a.pc->addTrack(s->getVideoTracks().first(), {s});
    if (antes) antes(sender);
    b.pc->addTransceiver(QStringLiteral("video"), {QStringLiteral("recvonly"), {}});
    negociar(a, b);
    if (!conectados(msConexao) || !ate([this] { return !b.trilhas.isEmpty(); }, msTrilha)) return nullptr;
    return sender;
  }

  bool conectados(int ms = 10000) {
    const bool ok = ate([this] {
      return a.pc->connectionState() == QLatin1String("connected") &&
             b.pc->connectionState() == QLatin1String("connected");
    }, ms);
    if (!ok)
      qWarning("not connected: A %s/%s/%s, B %s/%s/%s", qPrintable(a.pc->connectionState()),
               qPrintable(a.pc->iceConnectionState()), qPrintable(a.pc->iceGatheringState()),
               qPrintable(b.pc->connectionState()), qPrintable(b.pc->iceConnectionState()),
               qPrintable(b.pc->iceGatheringState()));
    return ok;
  }
};

// The error name a task fails with ("" when it succeeds). QCoro's waitFor does not come back
// from a task that throws, so the task is awaited inside one that catches.
template <typename T>
QString erroDe(QCoro::Task<T> tarefa) {
  auto envolta = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
    try {
      co_await std::move(t);
    } catch (const webrtc::ErroWebrtc& e) {
      co_return e.nome();
    }
    co_return QString();
  };
  return esperar(envolta(std::move(tarefa)));
}

// A camera stream: a fake device (aparelhos_falsos.h) or a real one.
inline webrtc::MediaStream* camera(webrtc::MotorMidia& m, const QString& aparelho, int largura = 320,
                                   int altura = 240, int quadros = 24) {
  const QVariantMap video{{QStringLiteral("deviceId"), aparelho},
                          {QStringLiteral("width"), largura},
                          {QStringLiteral("height"), altura},
                          {QStringLiteral("frameRate"), quadros}};
  return esperar(m.getUserMedia({{QStringLiteral("video"), video}}));
}

// A display stream without sound: "tela:<n>" or "janela:<xid>".
inline webrtc::MediaStream* tela(webrtc::MotorMidia& m, const QString& id, int quadros = 15) {
  const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), id}}},
                          {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), quadros}}}};
  return esperar(m.getDisplayMedia({{QStringLiteral("video"), video}, {QStringLiteral("audio"), false}}));
}

// The first report of `tipo` in a stats answer (empty when there is none).
inline QVariantMap relatorio(const webrtc::RTCStatsReport& r, const QString& tipo) {
  for (const QVariantMap& x : r)
    if (x.value(QStringLiteral("type")) == tipo) return x;
  return {};
}

// A microphone stream from a fake device.
inline webrtc::MediaStream* microfone(webrtc::MotorMidia& m, const QString& aparelho) {
  QVariantMap audio{{QStringLiteral("deviceId"), aparelho},
                    {QStringLiteral("echoCancellation"), false},
                    {QStringLiteral("noiseSuppression"), false},
                    {QStringLiteral("autoGainControl"), false}};
  return esperar(m.getUserMedia({{QStringLiteral("audio"), audio}}));
}

}  // namespace teste
