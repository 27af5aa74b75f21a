/*
 * Implements the sending and receiving halves of one media section and the transceiver that owns
 * both. A transceiver changes direction or codecs through its peer connection, which attaches it
 * again, while track and parameter changes go straight from the sender to its send chain.
 * Capabilities depend on which GStreamer elements are installed, and codec preferences are checked
 * against them. For video, a repeating timer reads the peer's loss reports and the chain's frame
 * counts, and feeds the resulting scale, frame rate and bit rate back to the chain.
 */
#include "plugins/webrtc/rtc_rtp.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>
#include <algorithm>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "plugins/webrtc/cadeia_envio.h"
#include "plugins/webrtc/trilha_local.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/recepcao.h"
#include "plugins/webrtc/rtc_peer_connection.h"

namespace webrtc {

namespace {

// The threshold is warning, so the debug line of each adaptation step appears just when this
// category is enabled.
Q_LOGGING_CATEGORY(logAdaptacao, "ondrel.webrtc.adaptacao", QtWarningMsg)

}  // namespace

// --- sender ---

RTCRtpSender::RTCRtpSender(RTCRtpTransceiver* t)
    : QObject(t), _id(QUuid::createUuid().toString(QUuid::WithoutBraces)), _transceiver(t) {
  // This single encoding fixes the count that setParameters later insists on, so callers edit it
  // and cannot add a second.
  _parametros.encodings << RTCRtpEncodingParameters{};
}

RTCRtpSender::~RTCRtpSender() = default;

// The list follows the installed encoders, and an unknown kind gives an empty one. Video order is
// H264, VP8, VP9. Either H264 encoder yields the same single entry, so having both does not list
// it twice.
RTCRtpCapabilities RTCRtpSender::getCapabilities(const QString& kind) {
  RTCRtpCapabilities c;
  if (kind == QLatin1String("audio")) {
    if (detalhe::temFabrica("opusenc"))
      c.codecs << RTCRtpCodecCapability{QStringLiteral("audio/opus"), 48000, 2,
                                        QStringLiteral("minptime=10;useinbandfec=1")};
  } else if (kind == QLatin1String("video")) {
    if (detalhe::temFabrica("x264enc"))
      c.codecs << RTCRtpCodecCapability{QStringLiteral("video/H264"), 90000, 0,
                                        QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;"
                                                       "profile-level-id=42e01f")};
    else if (detalhe::temFabrica("openh264enc"))
      c.codecs << RTCRtpCodecCapability{QStringLiteral("video/H264"), 90000, 0,
                                        QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;"
                                                       "profile-level-id=42e01f")};
    if (detalhe::temFabrica("vp8enc")) c.codecs << RTCRtpCodecCapability{QStringLiteral("video/VP8"), 90000, 0, {}};
    if (detalhe::temFabrica("vp9enc")) c.codecs << RTCRtpCodecCapability{QStringLiteral("video/VP9"), 90000, 0, {}};
  }
  return c;
}

// Swaps the source in place and asks for no negotiation. A null track detaches the source but
// leaves _usado set, since it records that a track was once here. Errors reach the caller when the
// task is awaited.
QCoro::Task<> RTCRtpSender::replaceTrack(MediaStreamTrack* track) {
  if (track && track->kind() != _transceiver->kind())
    throw ErroWebrtc(erros::modificacaoInvalida, QStringLiteral("a %1 track cannot replace a %2 one")
                                                     .arg(track->kind(), _transceiver->kind()));
  if (_transceiver->stopped()) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the transceiver is stopped"));
  _track = track;
  if (track) _usado = true;
  // The cast gives null for a null track and also for one that is not a TrilhaLocal, so in both
  // cases the chain is left without a source.
  if (_cadeia) _cadeia->alimentar(qobject_cast<detalhe::TrilhaLocal*>(track));
  co_return;
}

// Pushes the stored parameters into the chain. Without a chain nothing is lost: the values stay in
// _parametros for a later call. An unset scale becomes 1.0 and an unset frame rate 0.0.
void RTCRtpSender::_aplicarParametros() {
  if (!_cadeia) return;
  const RTCRtpEncodingParameters e = _parametros.encodings.value(0);
  _cadeia->definirAtivo(e.active);
  _cadeia->definirBitrateMaximo(e.maxBitrate);
  if (_cadeia->video()) {
    _cadeia->definirEscala(e.scaleResolutionDownBy.value_or(1.0));
    _cadeia->definirQuadrosMaximos(e.maxFramerate.value_or(0.0));
    _cadeia->adaptacao().definirPreferencia(_parametros.degradationPreference);
    // Applied again at once because the preference may have changed, rather than waiting for the
    // next timer step.
    _cadeia->definirAjuste(_cadeia->adaptacao().ajuste());
    // Created on the first video call and then kept, so repeated calls neither add timers nor
    // reset the measured interval. The clock starts with it because _adaptar begins by restarting
    // that clock.
    if (!_timerAdaptacao) {
      _timerAdaptacao = new QTimer(this);
      _timerAdaptacao->setInterval(2000);
      connect(_timerAdaptacao, &QTimer::timeout, this, [this] { _adaptar(); });
      _timerAdaptacao->start();
      _desdeAdaptacao.start();
    }
  }
}

// One adaptation step. The timer drops the returned task and the coroutine runs on by itself, so
// the sender or its chain may be gone once the statistics arrive; the guarded pointer detects the
// first case.
QCoro::Task<> RTCRtpSender::_adaptar() {
  QPointer<RTCRtpSender> eu(this);
  // Restarted before the early exits, so an idle period is not counted in the next active step's
  // duration.
  const double segundos = _desdeAdaptacao.restart() / 1000.0;
  if (!_cadeia || !_track || !_parametros.encodings.value(0).active || _transceiver->stopped()) {
    if (_cadeia) _cadeia->colherEntrada();
    co_return;
  }
  RTCStatsReport r;
  try {
    auto tarefa = getStats();
    r = co_await tarefa;
  } catch (const ErroWebrtc&) {
    co_return;
  }
  // The pointer must be tested first, because reading _cadeia on a destroyed sender would be
  // invalid.
  if (!eu || !_cadeia) co_return;
  detalhe::MedidaEnvio m;
  m.segundos = segundos;
  // Receiver reports come every few seconds, slower than this step: the loss is the one of the
  // packets that the reports received since the previous step account for (none: unknown).
  for (const QVariantMap& x : std::as_const(r)) {
    // The report may cover other streams, so only what the peer says about this chain's SSRC
    // counts.
    if (x.value(QStringLiteral("type")) != QLatin1String("remote-inbound-rtp") ||
        x.value(QStringLiteral("ssrc")).toLongLong() != qlonglong(_cadeia->ssrc()))
      continue;
    const QVariantMap rb = x.value(QStringLiteral("gstRtpsourceStats")).toMap();
    if (!rb.value(QStringLiteral("haveRb")).toBool()) continue;
    const qlonglong maior = rb.value(QStringLiteral("rbExthighestseq")).toLongLong();
    const qlonglong perdidos = rb.value(QStringLiteral("rbPacketslost")).toLongLong();
    // Both values are cumulative, so the loss is a ratio of differences: from (1000, 10) to (1200,
    // 16) it is 6 / 200 = 0.03. The clamp covers a lost count that goes down, as duplicates can
    // cause. The first report only sets the baseline.
    if (_relatorioAnterior && maior > _relatorioAnterior->first)
      m.fracaoPerdida = std::clamp(double(perdidos - _relatorioAnterior->second) / double(maior - _relatorioAnterior->first), 0.0, 1.0);
    // A sequence number lower than the stored one also replaces the baseline, without giving a
    // loss, so measuring resumes from the new numbering.
    if (!_relatorioAnterior || maior != _relatorioAnterior->first) _relatorioAnterior = std::pair{maior, perdidos};
  }
  std::tie(m.quadros, m.quadrosDescartados) = _cadeia->colherEntrada();
  const detalhe::AjusteEnvio a = _cadeia->adaptacao().medir(m);
  qCDebug(logAdaptacao, "sender %s: loss %.3f, frames %d (%d dropped) -> scale %.2f, rate %.2f, bit rate %.2f (%s)",
          qPrintable(_id), m.fracaoPerdida, m.quadros, m.quadrosDescartados, a.escala, a.fracaoQuadros,
          a.fracaoBitrate, qPrintable(_cadeia->adaptacao().limitacao()));
  _cadeia->definirAjuste(a);
}

// All checks run before the assignment, so a rejected call leaves the previous parameters in
// force.
QCoro::Task<> RTCRtpSender::setParameters(RTCRtpSendParameters p) {
  if (_transceiver->stopped()) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the transceiver is stopped"));
  if (p.encodings.size() != _parametros.encodings.size())
    throw ErroWebrtc(erros::modificacaoInvalida, QStringLiteral("the number of encodings cannot change"));
  for (const auto& e : p.encodings) {
    if (e.maxBitrate && *e.maxBitrate <= 0)
      throw ErroWebrtc(erros::modificacaoInvalida, QStringLiteral("maxBitrate must be positive"));
    if (e.scaleResolutionDownBy && *e.scaleResolutionDownBy < 1.0)
      throw ErroWebrtc(erros::modificacaoInvalida, QStringLiteral("scaleResolutionDownBy must be at least 1"));
  }
  if (!detalhe::AdaptacaoQualidade::preferenciaValida(p.degradationPreference))
    throw ErroWebrtc(erros::modificacaoInvalida,
                     QStringLiteral("unknown degradationPreference \"%1\"").arg(p.degradationPreference));
  _parametros = std::move(p);
  _aplicarParametros();
  co_return;
}

QCoro::Task<RTCStatsReport> RTCRtpSender::getStats() {
  RTCPeerConnection* pc = _transceiver->peerConnection();
  return pc->getStats(this);
}

// --- receiver ---

RTCRtpReceiver::RTCRtpReceiver(RTCRtpTransceiver* t) : QObject(t), _transceiver(t) {}
RTCRtpReceiver::~RTCRtpReceiver() = default;

MediaStreamTrack* RTCRtpReceiver::track() const { return _trilha; }

QCoro::Task<RTCStatsReport> RTCRtpReceiver::getStats() {
  RTCPeerConnection* pc = _transceiver->peerConnection();
  return pc->getStats(this);
}

RTCRtpCapabilities RTCRtpReceiver::getCapabilities(const QString& kind) {
  RTCRtpCapabilities c;
  if (kind == QLatin1String("audio")) {
    if (detalhe::temFabrica("opusdec"))
      c.codecs << RTCRtpCodecCapability{QStringLiteral("audio/opus"), 48000, 2,
                                        QStringLiteral("minptime=10;useinbandfec=1")};
    return c;
  }
  // Video starts from what the sender can encode and keeps what can also be decoded, so a codec
  // without an encoder is not listed even if its decoder exists. The final vp9dec case relies on
  // that list holding just H264, VP8 and VP9.
  for (const RTCRtpCodecCapability& e : RTCRtpSender::getCapabilities(kind).codecs) {
    const QString nome = e.mimeType.section(QLatin1Char('/'), 1).toLower();
    const char* decodificador = nome == QLatin1String("h264")  ? "avdec_h264"
                                : nome == QLatin1String("vp8") ? "vp8dec"
                                                               : "vp9dec";
    if (detalhe::temFabrica(decodificador) || (nome == QLatin1String("h264") && detalhe::temFabrica("openh264dec"))) c.codecs << e;
  }
  return c;
}

// --- transceiver ---

RTCRtpTransceiver::RTCRtpTransceiver(RTCPeerConnection* pc, QString kind, QString direction)
    : QObject(pc), _pc(pc), _kind(std::move(kind)), _direction(std::move(direction)) {
  _sender = new RTCRtpSender(this);
  _receiver = new RTCRtpReceiver(this);
}

RTCRtpTransceiver::~RTCRtpTransceiver() {
  // These GStreamer references are outside Qt's parent ownership and must be released here; the
  // sender and receiver are children and go with the QObject.
  if (_padEnvio) gst_object_unref(_padEnvio);
  if (_gst) gst_object_unref(_gst);
}

void RTCRtpTransceiver::setDirection(const QString& direction) {
  if (_stopped) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the transceiver is stopped"));
  static const QStringList validas{QStringLiteral("sendrecv"), QStringLiteral("sendonly"),
                                   QStringLiteral("recvonly"), QStringLiteral("inactive")};
  if (!validas.contains(direction))
    throw ErroWebrtc(erros::sintaxe, QStringLiteral("unknown direction \"%1\"").arg(direction));
  if (direction == _direction) return;
  _direction = direction;
  const bool envia = direction == QLatin1String("sendrecv") || direction == QLatin1String("sendonly");
  // The chain must exist before _anexar runs. Going from "recvonly" to "sendrecv" ensures a chain,
  // attaches and requests negotiation; going back skips the first step.
  if (envia) _pc->_garantirCadeia(this);
  _pc->_anexar(this);
  _pc->_pedirNegociacao();
}

void RTCRtpTransceiver::stop() {
  if (_stopped) return;
  // Set first and never cleared in this file: a second stop does nothing, and later changes of
  // direction, track, parameters or codecs are refused.
  _stopped = true;
  if (_sender->_cadeia) _sender->_cadeia->alimentar(nullptr);
  _receiver->_trilha->stop();
}

void RTCRtpTransceiver::setCodecPreferences(const QList<RTCRtpCodecCapability>& codecs) {
  if (_stopped) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the transceiver is stopped"));
  const QList<RTCRtpCodecCapability> envio = RTCRtpSender::getCapabilities(_kind).codecs;
  const QList<RTCRtpCodecCapability> recepcao = RTCRtpReceiver::getCapabilities(_kind).codecs;
  // The MIME type ignores case and an empty fmtp line matches any, so "video/h264" at 90000
  // without parameters matches the H264 entry. A fmtp line that is given must be identical.
  auto conhecido = [](const QList<RTCRtpCodecCapability>& lista, const RTCRtpCodecCapability& c) {
    for (const auto& x : lista)
      if (x.mimeType.compare(c.mimeType, Qt::CaseInsensitive) == 0 && x.clockRate == c.clockRate &&
          (c.sdpFmtpLine.isEmpty() || x.sdpFmtpLine == c.sdpFmtpLine))
        return true;
    return false;
  };
  for (const auto& c : codecs)
    if (!conhecido(envio, c) && !conhecido(recepcao, c))
      throw ErroWebrtc(erros::modificacaoInvalida, QStringLiteral("codec %1 is not supported").arg(c.mimeType));
  _preferencias = codecs;
  // The sender's chain sends one codec: the first preferred one it can.
  if (detalhe::CadeiaEnvio* c = _sender->_cadeia; c && c->video()) {
    // Empty when the list offers no video codec to send, in which case the current chain stays.
    const QString codec = detalhe::codecDeVideo(codecs);
    if (!codec.isEmpty() && codec != c->codec()) {
      if (!_pc->_trocarCodecDoEnvio(this, codec))
        throw ErroWebrtc(erros::modificacaoInvalida, QStringLiteral("codec %1 cannot be encoded").arg(codec));
      return;
    }
  }
  _pc->_anexar(this);
}

}  // namespace webrtc
