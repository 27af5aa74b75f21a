#pragma once
// Internal. webrtcbin's statistics in the standard's report shapes: types and field names as
// the standard spells them, the selected candidate pair reported as "succeeded" and
// nominated, and what webrtcbin does not measure (source levels, what the encoders and
// decoders do, freezes) added from the adapter's own chains.
#include <QList>
#include <QPointer>
#include <optional>

#include <gst/gst.h>

#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/medidor_codec.h"
#include "plugins/webrtc/recepcao.h"
#include "plugins/webrtc/tipos.h"

namespace webrtc::detalhe {

RTCStatsReport converterEstatisticas(const GstStructure* s);

// What one transceiver contributes.
struct FonteEstatistica {
  QString kind;
  QString mid;
  QString idSender;
  quint32 ssrcEnvio = 0;
  QList<quint32> ssrcsRecepcao;
  QString codificador;
  int bitrateAlvo = 0;
  // Video: the codecs as the adapter knows them ("video/VP8"; webrtcbin's codec reports often
  // lack it) and the size the encoder is fed.
  QString mimeEnvio;
  QString mimeRecepcao;
  int larguraEnvio = 0;
  int alturaEnvio = 0;
  // Video: what the encoder and the receive branch measured.
  std::optional<MedidaCodec> medidaEnvio;
  // Video: what the quality adaptation limits now, and for how long each reason did.
  QString limitacao = QStringLiteral("none");
  QVariantMap duracoesLimitacao;
  std::optional<MedidaRecepcao> medidaRecepcao;
  QPointer<MediaStreamTrack> trilhaEnviada;
  QPointer<MediaStreamTrack> trilhaRecebida;
  bool ehDoSender = false;
  bool ehDoReceiver = false;
};

// Adds the adapter's reports; with `soSender`/`soReceiver`, keeps only the RTP reports of the
// chosen one (and the shared transport, candidate and codec reports).
RTCStatsReport completarEstatisticas(RTCStatsReport r, const QList<FonteEstatistica>& fontes,
                                     bool soSender, bool soReceiver);

}  // namespace webrtc::detalhe
