#pragma once
// Internal. A sender's fixed encode chain, which lives as long as the sender:
//   [track tee] ► queue ► valve ► convert/resample ► 48 kHz mono ► opusenc ► rtpopuspay ► caps
// Its input is whatever track feeds it now (replaceTrack relinks the input between two buffers;
// null feeds nothing); its output goes to the current connection's webrtcbin sink pad and is
// dropped while no connection takes it. Caps never change, so webrtcbin never renegotiates.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <optional>

#include <gst/gst.h>

namespace webrtc::detalhe {

class Nucleo;
class TrilhaAudioLocal;

class CadeiaEnvio : public QObject {
  Q_OBJECT
 public:
  CadeiaEnvio(Nucleo* nucleo, quint32 ssrc, int payload, QObject* pai);
  ~CadeiaEnvio() override;

  bool valida() const { return _saida != nullptr; }
  quint32 ssrc() const { return _ssrc; }
  // The RTP caps the chain produces (codec preferences of its transceiver). Caller unrefs.
  GstCaps* capsRtp() const;

  // UI thread. Null stops feeding.
  void alimentar(TrilhaAudioLocal* trilha);
  TrilhaAudioLocal* trilha() const { return _trilha; }

  // Sends into `sink` (a webrtcbin sink pad); null drops the output.
  void ligar(GstPad* sink);
  GstPad* sinkAtual() const { return _sinkAtual; }

  void definirAtivo(bool ativo);
  void definirBitrateMaximo(std::optional<int> bps);
  int bitrate() const;
  QString nomeDoCodificador() const { return QStringLiteral("opusenc"); }

 private:
  QPointer<Nucleo> _nucleo;
  quint32 _ssrc;
  int _payload;
  QList<GstElement*> _elementos;
  GstElement* _valvula = nullptr;
  GstElement* _codificador = nullptr;
  GstPad* _entrada = nullptr;  // queue sink
  GstPad* _saida = nullptr;    // last capsfilter src
  GstPad* _sinkAtual = nullptr;
  QPointer<TrilhaAudioLocal> _trilha;
  GstPad* _padTee = nullptr;
  std::shared_ptr<std::atomic<bool>> _solta;
};

}  // namespace webrtc::detalhe
