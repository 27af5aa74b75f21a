#pragma once
// Internal. A sender's fixed payload chain for one codec:
//   [track's shared Opus encoding (codificacao_opus.h)] ► valve ► rtpopuspay ► caps
//   [track's shared video encoding (codificacao_video.h)] ► pay ► caps                 (video)
// Its input is the encoding of whatever track feeds it now, at this sender's parameters
// (replaceTrack and new parameters relink the input between two buffers; null feeds nothing);
// an inactive video sender takes no encoding, so nothing is encoded for it. Its output goes to
// the current connection's webrtcbin sink pad and is dropped while no connection takes it.
// Caps never change, so webrtcbin never renegotiates: another codec is another chain.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <atomic>
#include <optional>

#include <gst/gst.h>

#include "plugins/webrtc/adaptacao_qualidade.h"
#include "plugins/webrtc/codificacao_video.h"
#include "plugins/webrtc/medidor_codec.h"
#include "plugins/webrtc/tipos.h"

namespace webrtc::detalhe {

class Nucleo;
class TrilhaLocal;

class CadeiaEnvio : public QObject {
  Q_OBJECT
 public:
  // `codec` is an encoding name: "OPUS", or "VP8", "H264", "VP9" for video.
  CadeiaEnvio(Nucleo* nucleo, quint32 ssrc, int payload, QObject* pai, QString codec = QStringLiteral("OPUS"));
  ~CadeiaEnvio() override;

  bool valida() const { return _saida != nullptr; }
  quint32 ssrc() const { return _ssrc; }
  int payload() const { return _payload; }
  // The RTP caps the chain produces (codec preferences of its transceiver). Caller unrefs.
  GstCaps* capsRtp() const;

  // UI thread. Null stops feeding.
  void alimentar(TrilhaLocal* trilha);
  TrilhaLocal* trilha() const { return _trilha; }

  // Sends into `sink` (a webrtcbin sink pad); null drops the output.
  void ligar(GstPad* sink);
  GstPad* sinkAtual() const { return _sinkAtual; }

  void definirAtivo(bool ativo);
  void definirBitrateMaximo(std::optional<int> bps);
  int bitrate() const;
  QString nomeDoCodificador() const;
  QString codec() const { return _codec; }
  bool video() const { return _codec != QLatin1String("OPUS"); }

  // Video: the size sent is the track's divided by `escala` (kept even); frames above `fps`
  // per second are dropped (0: no cap).
  void definirEscala(double escala);
  void definirQuadrosMaximos(double fps);
  // Video: what the quality adaptation takes off the parameters above.
  void definirAjuste(const AjusteEnvio& a);
  // Video: frames offered to the encoder's input and frames it dropped there (it could not keep
  // up) since the previous call.
  std::pair<int, int> colherEntrada();
  AdaptacaoQualidade& adaptacao() { return _adaptacao; }
  // The size the encoder is fed (0×0 while unfed).
  QSize tamanhoCodificado() const;
  // Video: what the encoders so far did while they encoded for this sender.
  MedidaCodec medidaCodificador() const;

  // Whether this build has an encoder and a payloader for the video codec.
  static bool codificaVideo(const QString& codec);

 private:
  void _religar(TrilhaLocal* fonte);
  void _reescolherVideo();
  ParametrosVideo _parametrosVideo() const;
  CodificacaoVideo* _codificacao() const;

  QPointer<Nucleo> _nucleo;
  quint32 _ssrc;
  int _payload;
  QString _codec;
  QList<GstElement*> _elementos;
  bool _ativo = true;
  double _fatorEscala = 1.0;
  double _quadrosMaximos = 0;  // 0: no cap
  AjusteEnvio _ajuste;
  AdaptacaoQualidade _adaptacao;
  std::optional<int> _bps;
  // Video: what the encodings this sender left did for it, what the current one had done when
  // it joined, and its input counts at the previous collection.
  MedidaCodec _medidaAnterior;
  MedidaCodec _medidaAoEntrar;
  std::pair<quint64, quint64> _entradaVista;
  GstElement* _valvula = nullptr;
  GstPad* _entrada = nullptr;  // first element's sink
  GstPad* _saida = nullptr;    // last capsfilter src
  GstPad* _sinkAtual = nullptr;
  QPointer<TrilhaLocal> _trilha;
  QPointer<TrilhaLocal> _fonte;  // what the input is taken from: the track's encoding
  GstPad* _padTee = nullptr;
  std::shared_ptr<std::atomic<bool>> _solta;
};

// The video codec a new sender encodes: the first of `preferencias` with an encoder here, else
// VP8 (every peer decodes it), else any the build encodes; empty when none.
QString codecDeVideo(const QList<RTCRtpCodecCapability>& preferencias);

}  // namespace webrtc::detalhe
