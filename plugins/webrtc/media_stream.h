#pragma once
// Streams and tracks as the WebRTC standard shapes them. A stream is an application-side list of
// tracks: adding or removing a track changes only that list. A track is live until stop() or
// until its source ends (device gone, remote side gone); `ended` then fires once.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace webrtc {

class FonteVideo;

class MediaStreamTrack : public QObject {
  Q_OBJECT
 public:
  ~MediaStreamTrack() override;

  QString id() const { return _id; }
  QString kind() const { return _kind; }  // "audio" or "video"
  QString label() const { return _label; }
  bool remota() const { return _remota; }

  // A disabled track sends (or plays) silence; it stays live.
  bool enabled() const { return _enabled; }
  void setEnabled(bool on);
  QString readyState() const { return _ended ? QStringLiteral("ended") : QStringLiteral("live"); }
  void stop();

  // RMS level 0..1 of the last 50 ms ("audioLevel"): a local track is measured after the capture
  // processor, a remote one after its playback volume. 0 for video.
  virtual double audioLevel() const { return 0.0; }
  // Playback gain 0..2 of a remote audio track; 1 for local ones.
  virtual double volume() const { return 1.0; }
  virtual void setVolume(double) {}
  // "deviceId", "sampleRate", "channelCount" (audio); "width", "height", "frameRate" (video).
  virtual QVariantMap getSettings() const { return {}; }
  // The frames of a video track for the UI (fonte_video.h); null for audio.
  virtual FonteVideo* fonteVideo() const { return nullptr; }

 Q_SIGNALS:
  void ended();
  void mudou();

 protected:
  MediaStreamTrack(QString kind, QString label, bool remota, QObject* pai);
  virtual void aoParar() {}
  virtual void aoHabilitar(bool) {}
  // The source ended by itself.
  void terminar();

 private:
  QString _id;
  QString _kind;
  QString _label;
  bool _remota;
  bool _enabled = true;
  bool _ended = false;
};

class MediaStream : public QObject {
  Q_OBJECT
 public:
  // An empty id makes a random one.
  explicit MediaStream(const QString& id = {}, QObject* pai = nullptr);

  QString id() const { return _id; }
  QList<MediaStreamTrack*> getTracks() const;
  QList<MediaStreamTrack*> getAudioTracks() const;
  QList<MediaStreamTrack*> getVideoTracks() const;
  MediaStreamTrack* getTrackById(const QString& id) const;
  void addTrack(MediaStreamTrack* t);
  void removeTrack(MediaStreamTrack* t);
  // Stops every track; the stream stays (empty of live tracks).
  void pararTudo();

 Q_SIGNALS:
  void addtrack(webrtc::MediaStreamTrack* t);
  void removetrack(webrtc::MediaStreamTrack* t);

 private:
  QString _id;
  QList<QPointer<MediaStreamTrack>> _tracks;
};

}  // namespace webrtc
