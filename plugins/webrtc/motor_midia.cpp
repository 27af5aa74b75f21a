/*
 * Builds the capture and connection objects of one engine around a single Nucleo. getUserMedia and
 * getDisplayMedia open audio first through _abrirAudio, then put it in a stream and let _comVideo
 * add the video or, when opening it fails, undo the rest. The coroutines hold QPointers because
 * the engine, tracks and streams can be destroyed while they wait, and they check them after
 * resuming. Tracks and connections are also listed in the engine, so its destructor can delete
 * them before the pipeline.
 */
#include "plugins/webrtc/motor_midia.h"

#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/captura_video.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/gst_inicio.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/portal_tela.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/saida_audio.h"

namespace webrtc {

QCoro::Task<MotorMidia*> MotorMidia::criar(QObject* pai, int latenciaJitterMs) {
  // The parent may die during the wait; a null parent is allowed, so only one that was given and
  // is gone aborts.
  QPointer<QObject> dono(pai);
  co_await gst::pronto();
  if (pai && !dono) throw ErroWebrtc(erros::abortado, QStringLiteral("owner destroyed"));
  co_return new MotorMidia(latenciaJitterMs, pai);
}

MotorMidia::MotorMidia(int latenciaJitterMs, QObject* pai)
    : QObject(pai), _nucleo(new detalhe::Nucleo(latenciaJitterMs, this)) {
  connect(_nucleo, &detalhe::Nucleo::erro, this, &MotorMidia::erro);
}

// Exchanging each list for an empty one first means nothing reached from a deletion sees a
// half-deleted list. A QPointer already cleared gives a null delete, which does nothing.
MotorMidia::~MotorMidia() {
  // Connections and tracks first: they own elements of the pipeline.
  for (const auto& c : std::exchange(_conexoes, {})) delete c.data();
  for (const auto& t : std::exchange(_trilhas, {})) delete t.data();
  delete _nucleo;
}

RTCPeerConnection* MotorMidia::createPeerConnection(const RTCConfiguration& config) {
  auto* pc = new RTCPeerConnection(_nucleo, config, this);
  _conexoes.removeIf([](const auto& p) { return !p; });
  _conexoes << pc;
  return pc;
}

QCoro::Task<RTCPeerConnection*> MotorMidia::createPeerConnectionAsync(RTCConfiguration config) {
  co_return createPeerConnection(config);
}

QCoro::Task<MediaStream*> MotorMidia::getUserMedia(QVariantMap restricoes) {
  const QVariant audio = restricoes.value(QStringLiteral("audio"));
  const QVariant video = restricoes.value(QStringLiteral("video"));
  // A map counts as a request even when empty, for which toBool() would give false.
  const bool querAudio = audio.typeId() == QMetaType::QVariantMap || audio.toBool();
  const bool querVideo = video.typeId() == QMetaType::QVariantMap || video.toBool();
  if (!querAudio && !querVideo)
    throw ErroWebrtc(QStringLiteral("TypeError"), QStringLiteral("neither audio nor video requested"));
  QPointer<MotorMidia> eu(this);
  QPointer<detalhe::TrilhaAudioLocal> audioAberto;
  if (querAudio) {
    auto tarefa = _abrirAudio(audio);
    detalhe::TrilhaAudioLocal* a = co_await tarefa;
    audioAberto = a;
  }
  if (!eu) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
  auto* s = new MediaStream(QString(), this);
  if (audioAberto) s->addTrack(audioAberto);
  if (!querVideo) co_return s;
  QPointer<MediaStream> stream(s);
  QPointer<detalhe::TrilhaAudioLocal> a(audioAberto);
  const detalhe::RestricoesVideo rv = detalhe::RestricoesVideo::deMapa(video);
  // On an ErroWebrtc from the video, _comVideo has already deleted the audio track and the stream,
  // so nothing is left to undo here.
  auto tarefa = _comVideo(stream, a, rv);
  MediaStream* r = co_await tarefa;
  co_return r;
}

QCoro::Task<MediaStream*> MotorMidia::getDisplayMedia(QVariantMap restricoes) {
  QPointer<MotorMidia> eu(this);
  detalhe::RestricoesVideo rv = detalhe::RestricoesVideo::deTela(restricoes.value(QStringLiteral("video")));
  // A portal stream is reached only through the portal's own chooser.
  if (rv.aparelho.startsWith(QLatin1String("pipewire:")))
    throw ErroWebrtc(erros::restricao, QStringLiteral("no video source \"%1\"").arg(rv.aparelho));
  // The session ends with the capture: it is deleted on every failure below, or handed to the track.
  struct Dono {
    QPointer<detalhe::SessaoPortal> s;
    ~Dono() { delete s.data(); }
  } portal;
  if (rv.aparelho == QLatin1String("portal")) {
    portal.s = new detalhe::SessaoPortal(QDBusConnection::sessionBus(), this);
    auto escolha = portal.s->iniciar();
    const detalhe::FluxoPortal f = co_await escolha;
    if (!eu || !portal.s) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
    rv.aparelho = portal.s->idDaFonte();
    if (!f.tamanho.isEmpty()) {
      // Clearing the lowest bit rounds down to even, with 2 as the floor: 1367x769 becomes
      // 1366x768.
      rv.largura = qMax(2, f.tamanho.width() & ~1);
      rv.altura = qMax(2, f.tamanho.height() & ~1);
    }
  }
  QPointer<detalhe::TrilhaAudioLocal> audioAberto;
  if (restricoes.value(QStringLiteral("audio")).toBool()) {
    // The computer's sound: the default output's monitor (which also holds the call's own
    // playback; PulseAudio cannot leave one client's stream out of a monitor).
    const QVariantMap audio{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), QStringLiteral("@DEFAULT_MONITOR@")}}},
                            {QStringLiteral("echoCancellation"), false},
                            {QStringLiteral("noiseSuppression"), false},
                            {QStringLiteral("autoGainControl"), false}};
    // Being exact, this source gets no fallback: if it is not found the whole request fails, and
    // the portal session goes with it.
    auto tarefa = _abrirAudio(audio);
    detalhe::TrilhaAudioLocal* a = co_await tarefa;
    audioAberto = a;
  }
  if (!eu) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
  QPointer<MediaStream> stream = new MediaStream(QString(), this);
  if (audioAberto) stream->addTrack(audioAberto);
  auto comVideo = _comVideo(stream, audioAberto, rv);
  MediaStream* r = co_await comVideo;
  // Emptying portal.s hands the session over, so ~Dono deletes nothing. The stream holds the video
  // track just added, so first() has an element to return.
  if (portal.s) std::exchange(portal.s, nullptr)->acompanhar(r->getVideoTracks().first());
  co_return r;
}

QCoro::Task<MediaStream*> MotorMidia::_comVideo(QPointer<MediaStream> stream,
                                               QPointer<detalhe::TrilhaAudioLocal> audioAberto,
                                               detalhe::RestricoesVideo rv) {
  QPointer<MotorMidia> eu(this);
  const QString rotulo = rv.tela ? QStringLiteral("Tela") : QStringLiteral("Câmera");
  QPointer<detalhe::TrilhaVideoLocal> v =
      new detalhe::TrilhaVideoLocal(_nucleo, rv, rv.aparelho.isEmpty() ? rotulo : rv.aparelho, this);
  // Listed before the wait, so an engine destroyed meanwhile deletes this track too.
  _trilhas << v.data();
  try {
    co_await v->abrir();
  } catch (const ErroWebrtc& e) {
    // The engine's destruction may have deleted some of these during the wait; the QPointers then
    // read null.
    if (v) delete v.data();
    if (audioAberto) delete audioAberto.data();
    if (stream) delete stream.data();
    if (!eu) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
    // A missing source that was demanded exactly is reported as an unmet constraint; other errors
    // pass through unchanged.
    if (e.nome() == erros::naoEncontrado && rv.exato) throw ErroWebrtc(erros::restricao, e.mensagem());
    throw;
  }
  // The wait can also succeed after one of the three is gone, so all are tested before use.
  if (!eu || !v || !stream) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
  stream->addTrack(v);
  co_return stream.data();
}

QCoro::Task<detalhe::TrilhaAudioLocal*> MotorMidia::_abrirAudio(QVariant audio) {
  QPointer<MotorMidia> eu(this);
  detalhe::RestricoesAudio r = detalhe::RestricoesAudio::deMapa(audio);
  // At most two rounds: with an optional id that is not found, round 0 clears it and round 1 tries
  // the default source. A failure there is rethrown, as tentativa is 1 and the id is empty.
  for (int tentativa = 0;; ++tentativa) {
    QPointer<detalhe::TrilhaAudioLocal> t =
        new detalhe::TrilhaAudioLocal(_nucleo, r, r.aparelho.isEmpty() ? QStringLiteral("Microfone") : r.aparelho, this);
    _trilhas.removeIf([](const auto& p) { return !p; });
    _trilhas << t.data();
    try {
      co_await t->abrir();
    } catch (const ErroWebrtc& e) {
      if (t) delete t.data();
      if (!eu) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
      // An optional source that is gone falls back to the default one.
      if (e.nome() == erros::naoEncontrado && !r.exato && !r.aparelho.isEmpty() && tentativa == 0) {
        r.aparelho.clear();
        continue;
      }
      if (e.nome() == erros::naoEncontrado && r.exato) throw ErroWebrtc(erros::restricao, e.mensagem());
      throw;
    }
    if (!eu || !t) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
    co_return t.data();
  }
}

bool MotorMidia::setOutputDevice(const QString& id) { return _nucleo->saida().trocarAparelho(id); }
QString MotorMidia::outputDevice() const { return _nucleo->saida().aparelho(); }
int MotorMidia::latenciaJitterMs() const { return _nucleo->latenciaJitterMs(); }
// Borrowed: no reference is added, and ~Nucleo drops the pipeline, so a caller that keeps it
// longer must take its own reference.
GstElement* MotorMidia::pipeline() const { return _nucleo->pipeline(); }
GstElement* MotorMidia::elementoDeSaida() const { return _nucleo->saida().sink(); }

}  // namespace webrtc
