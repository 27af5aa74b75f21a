#pragma once
// Internal. Remote tracks and their decode branches:
//   webrtcbin src_%u ► depayload ► decode ► convert/resample ► volume ► level ► mixer input
//   webrtcbin src_%u ► depayload ► [parse] ► decode ► convert ► BGRx appsink ► FonteVideo (video)
// A branch is built inside pad-added (streaming thread) so no RTP ever meets an unlinked pad;
// the track object (UI thread) then takes it over. After a connection is replaced, the same
// track object gets the new connection's branch, so volume and identity survive.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <optional>

#include "plugins/webrtc/contador_congelamentos.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/medidor_codec.h"

namespace webrtc::detalhe {

class Nucleo;

// Video frames as the depayloader sees them (its thread writes, anyone reads).
struct QuadrosRtp {
  std::atomic<quint64> vistos{0};     // distinct RTP timestamps in
  std::atomic<quint64> completos{0};  // frames out
  quint32 ultimo = 0;                 // the depayloader's thread only
};

// What a video branch measured, for the stats.
struct MedidaRecepcao {
  MedidaCodec decodificador;
  quint64 recebidos = 0;   // complete frames out of the depayloader
  quint64 descartados = 0;  // not completed, not decoded, or replaced before the UI took them
  ContadorCongelamentos fluidez;  // as frames reached the UI's side
};

// Audio: packets that reached a branch and decoded blocks it handed to the mixer (its threads
// count, the UI thread compares).
struct FluxoAudio {
  std::atomic<quint64> pacotes{0};
  std::atomic<quint64> blocos{0};
};

struct RamoRecepcao {
  QString kind;  // "audio", "video"; empty for what is only discarded
  QList<GstElement*> elementos;
  GstElement* volume = nullptr;
  GstElement* nivel = nullptr;
  GstPad* entradaMixer = nullptr;  // owned (request pad of the playback mixer)
  QString codec;                   // encoding name ("OPUS", "VP8", "H264", ...)
  std::shared_ptr<CaixaQuadros> quadros;  // video: the decoded frames
  std::shared_ptr<QuadrosRtp> rtp;        // video
  std::shared_ptr<MedidorCodec> decodificador;  // video
  std::shared_ptr<FluxoAudio> fluxo;            // audio
};

// Thread-safe: called from pad-added. Links `src` to a new branch (a fakesink for media the
// adapter does not decode); a `src` already linked is moved to it between two buffers. Null
// when the pad's caps are unknown.
RamoRecepcao* montarRamo(Nucleo* nucleo, GstPad* src, double volume, bool mudo);
// A new branch for the webrtcbin pad that feeds `ramo`, which from now on drops what reaches
// it (tear it down after). UI thread. Null when `ramo` is no longer fed.
RamoRecepcao* remontarRamo(Nucleo* nucleo, RamoRecepcao* ramo);
// UI thread.
void desmontarRamo(Nucleo* nucleo, RamoRecepcao* ramo);

class TrilhaRemota : public MediaStreamTrack {
  Q_OBJECT
 public:
  TrilhaRemota(Nucleo* nucleo, QString kind, QObject* pai);
  ~TrilhaRemota() override;

  // Takes the branch over (tearing down the previous one). An ended track keeps its branch
  // linked but drops everything at its entrance: an unlinked webrtcbin pad would stop the
  // whole bundle's receive thread.
  void ligar(RamoRecepcao* ramo);
  // Tears the branch down; only once its webrtcbin is gone (replaced or closed).
  void soltarRamo();
  // The remote side stopped sending this track for good.
  void finalizar() { terminar(); }

  double audioLevel() const override;
  double volume() const override { return _volume; }
  void setVolume(double v) override;
  QVariantMap getSettings() const override;
  FonteVideo* fonteVideo() const override { return _fonte; }
  // The encoding name of what arrives ("VP8", ...); empty before the first packet.
  QString codec() const { return _ramo ? _ramo->codec : QString(); }
  // Video: what the current branch measured; none before a branch.
  std::optional<MedidaRecepcao> medidaVideo() const;

 protected:
  void aoParar() override;
  void aoHabilitar(bool on) override;

 private:
  void _aplicarVolume();
  void _vigiar();
  void _remontar();

  QPointer<Nucleo> _nucleo;
  RamoRecepcao* _ramo = nullptr;
  // Audio: whether the voice still comes out while its packets arrive.
  QTimer _vigia;
  quint64 _pacotesVistos = 0;
  quint64 _blocosVistos = 0;
  quint64 _misturaNoInicio = 0;  // the mixer's blocks when the branch was first seen stuck
  int _parado = 0;               // checks in a row that saw packets in and nothing out
  FonteVideo* _fonte = nullptr;  // child, video only
  double _volume = 1.0;
  double _nivel = 0.0;
  QElapsedTimer _desdeNivel;
};

// A level older than this means nothing flows: the level element only speaks when buffers do.
constexpr int nivelValidoMs = 250;

// Makes `ramo` drop every buffer at its entrance from now on.
void descartarEntrada(RamoRecepcao* ramo);

}  // namespace webrtc::detalhe
