#pragma once
// Internal. Remote tracks and their decode branches:
//   webrtcbin src_%u ► depayload ► decode ► convert/resample ► volume ► level ► mixer input
// A branch is built inside pad-added (streaming thread) so no RTP ever meets an unlinked pad;
// the track object (UI thread) then takes it over. After a connection is replaced, the same
// track object gets the new connection's branch, so volume and identity survive.
#include <QList>
#include <QPointer>
#include <QString>

#include <gst/gst.h>

#include "plugins/webrtc/media_stream.h"

namespace webrtc::detalhe {

class Nucleo;

struct RamoRecepcao {
  QString kind;  // "audio", "video"; empty for what is only discarded
  QList<GstElement*> elementos;
  GstElement* volume = nullptr;
  GstElement* nivel = nullptr;
  GstPad* entradaMixer = nullptr;  // owned (request pad of the playback mixer)
};

// Thread-safe: called from pad-added. Links `src` to a new branch (a fakesink for media the
// adapter does not decode). Null when the pad's caps are unknown.
RamoRecepcao* montarRamo(Nucleo* nucleo, GstPad* src, double volume, bool mudo);
// UI thread.
void desmontarRamo(Nucleo* nucleo, RamoRecepcao* ramo);

class TrilhaRemota : public MediaStreamTrack {
  Q_OBJECT
 public:
  TrilhaRemota(Nucleo* nucleo, QString kind, QObject* pai);
  ~TrilhaRemota() override;

  // Takes the branch over (tearing down the previous one).
  void ligar(RamoRecepcao* ramo);
  void soltarRamo();
  // The remote side stopped sending this track for good.
  void finalizar() { terminar(); }

  double audioLevel() const override { return _nivel; }
  double volume() const override { return _volume; }
  void setVolume(double v) override;
  QVariantMap getSettings() const override;

 protected:
  void aoParar() override { soltarRamo(); }
  void aoHabilitar(bool on) override;

 private:
  void _aplicarVolume();

  QPointer<Nucleo> _nucleo;
  RamoRecepcao* _ramo = nullptr;
  double _volume = 1.0;
  double _nivel = 0.0;
};

}  // namespace webrtc::detalhe
