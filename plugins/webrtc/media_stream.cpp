/*
 * Keeps the state of tracks and the track lists of streams. A track changes its own flags first,
 * then calls the aoHabilitar or aoParar hook of its subclass, then signals, so listeners see the
 * finished change. Streams hold weak pointers and do not own their tracks.
 */
#include "plugins/webrtc/media_stream.h"

#include <QUuid>

namespace webrtc {

namespace {
QString novoId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
}  // namespace

MediaStreamTrack::MediaStreamTrack(QString kind, QString label, bool remota, QObject* pai)
    : QObject(pai), _id(novoId()), _kind(std::move(kind)), _label(std::move(label)), _remota(remota) {}

MediaStreamTrack::~MediaStreamTrack() = default;

void MediaStreamTrack::setEnabled(bool on) {
  if (_enabled == on) return;
  _enabled = on;
  aoHabilitar(on);
  Q_EMIT mudou();
}

void MediaStreamTrack::stop() {
  // The standard's stop() does not fire "ended".
  if (_ended) return;
  // Set before aoParar so that a stop() or terminar() called from inside it returns at once and
  // the track ends a single time.
  _ended = true;
  aoParar();
  Q_EMIT mudou();
}

// Same path as stop(), plus ended(). After a stop() it does nothing, so a source that dies later
// fires no signal.
void MediaStreamTrack::terminar() {
  if (_ended) return;
  _ended = true;
  aoParar();
  Q_EMIT mudou();
  Q_EMIT ended();
}

MediaStream::MediaStream(const QString& id, QObject* pai)
    : QObject(pai), _id(id.isEmpty() ? novoId() : id) {}

QList<MediaStreamTrack*> MediaStream::getTracks() const {
  QList<MediaStreamTrack*> r;
  // A deleted track leaves a null QPointer behind, which is skipped here.
  for (const auto& t : _tracks)
    if (t) r << t;
  return r;
}

QList<MediaStreamTrack*> MediaStream::getAudioTracks() const {
  QList<MediaStreamTrack*> r;
  for (auto* t : getTracks())
    if (t->kind() == QLatin1String("audio")) r << t;
  return r;
}

QList<MediaStreamTrack*> MediaStream::getVideoTracks() const {
  QList<MediaStreamTrack*> r;
  for (auto* t : getTracks())
    if (t->kind() == QLatin1String("video")) r << t;
  return r;
}

MediaStreamTrack* MediaStream::getTrackById(const QString& id) const {
  for (auto* t : getTracks())
    if (t->id() == id) return t;
  return nullptr;
}

void MediaStream::addTrack(MediaStreamTrack* t) {
  // Null and already listed tracks are ignored without a signal.
  if (!t || getTracks().contains(t)) return;
  _tracks << t;
  Q_EMIT addtrack(t);
}

void MediaStream::removeTrack(MediaStreamTrack* t) {
  const qsizetype antes = _tracks.size();
  _tracks.removeIf([t](const QPointer<MediaStreamTrack>& p) { return !p || p == t; });
  if (t && _tracks.size() != antes) Q_EMIT removetrack(t);
}

void MediaStream::pararTudo() {
  // getTracks() returns a separate list, so a slot that adds or removes tracks while they stop
  // does not disturb this loop.
  for (auto* t : getTracks()) t->stop();
}

}  // namespace webrtc
