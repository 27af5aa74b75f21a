/*
 * Turns audio constraints into a running microphone branch that ends in a tee, from which
 * consumers take their outputs. abrir() picks the source, builds the chain, hands it to the Nucleo
 * and suspends until a first buffer reaches the tee. That buffer is seen by a pad probe on the
 * streaming thread, which reports through _ponte instead of touching the object; levels and errors
 * come as element messages. Stopping, a failed link and destruction all end in desmontar().
 */
#include "plugins/webrtc/captura_audio.h"

#include <cmath>
#include <utility>

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/gancho_captura.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/ponte_ui.h"
#include "plugins/webrtc/recepcao.h"
#include "plugins/webrtc/saida_audio.h"

namespace webrtc::detalhe {

namespace {

// Accepts a plain value or a map in which exact wins over ideal: {ideal: false} gives false, and a
// map with neither key gives padrao.
bool booleano(const QVariantMap& m, const char* chave, bool padrao) {
  const QVariant v = m.value(QLatin1String(chave));
  if (!v.isValid() || v.isNull()) return padrao;
  if (v.typeId() == QMetaType::QVariantMap) {
    const QVariantMap d = v.toMap();
    return d.value(QStringLiteral("exact"), d.value(QStringLiteral("ideal"), padrao)).toBool();
  }
  return v.toBool();
}

GstElement* fonteDe(const QString& aparelho) {
  if (falsos::ehFalso(aparelho)) {
    // "ondrel.tom.880" leaves "tom" and "880". A missing or unreadable number converts to 0, so a
    // tone falls back to 440 Hz and a click to the 10 ms floor.
    const QStringList partes = aparelho.mid(falsos::prefixo.size()).split(QLatin1Char('.'));
    const QString tipo = partes.value(0);
    GstElement* src = fazerElemento("audiotestsrc");
    // Live, so buffers are paced by the clock as a device's are; 480 samples last 10 ms at 48 kHz.
    g_object_set(src, "is-live", TRUE, "samplesperbuffer", 480, nullptr);
    if (tipo == QLatin1String("tom")) {
      const double hz = partes.value(1).toDouble();
      g_object_set(src, "wave", 0 /* sine */, "freq", hz > 0 ? hz : 440.0, "volume", 0.5, nullptr);
    } else if (tipo == QLatin1String("clique")) {
      const qint64 ms = qMax(10, partes.value(1).toInt());
      g_object_set(src, "wave", 8 /* ticks */, "tick-interval", guint64(ms) * GST_MSECOND,
                   "volume", 0.8, nullptr);
    } else if (tipo == QLatin1String("silencio")) {
      g_object_set(src, "wave", 4 /* silence */, nullptr);
    } else {
      // No bin owns the element yet, so it is released here; abrir() reports the null as
      // naoEncontrado.
      gst_object_unref(src);
      return nullptr;
    }
    return src;
  }
  GstElement* src = fazerElemento("pulsesrc");
  if (!src) return nullptr;
  // With no id the property stays unset and PulseAudio uses its default source.
  if (!aparelho.isEmpty()) g_object_set(src, "device", aparelho.toUtf8().constData(), nullptr);
  g_object_set(src, "client-name", "Ondrel", nullptr);
  // Small device buffers: the capture side of the call's latency.
  g_object_set(src, "buffer-time", gint64(40000), "latency-time", gint64(10000), nullptr);
  return src;
}

}  // namespace

// GStreamer's failure of a source as the browser names it.
QString nomeDoErroDeFonte(const GError* e) {
  const QString texto = QString::fromUtf8(e ? e->message : "");
  if (e && e->domain == GST_RESOURCE_ERROR) {
    switch (e->code) {
      case GST_RESOURCE_ERROR_NOT_FOUND:
        return erros::naoEncontrado;
      case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
        return erros::naoPermitido;
      case GST_RESOURCE_ERROR_SETTINGS:
        return erros::restricao;
      default:
        break;
    }
  }
  // Other domains and unmapped codes are told apart by their text. A null error has empty text and
  // ends as ilegivel.
  if (texto.contains(QLatin1String("No such entity"), Qt::CaseInsensitive) ||
      texto.contains(QLatin1String("not found"), Qt::CaseInsensitive))
    return erros::naoEncontrado;
  if (texto.contains(QLatin1String("denied"), Qt::CaseInsensitive)) return erros::naoPermitido;
  return erros::ilegivel;
}

RestricoesAudio RestricoesAudio::deMapa(const QVariant& audio) {
  RestricoesAudio r;
  // A plain value such as true keeps the struct's defaults.
  if (audio.typeId() != QMetaType::QVariantMap) return r;
  const QVariantMap m = audio.toMap();
  r.eco = booleano(m, "echoCancellation", true);
  r.ruido = booleano(m, "noiseSuppression", true);
  r.ganho = booleano(m, "autoGainControl", true);
  r.passaAlta = booleano(m, "highpassFilter", false);
  const QVariant id = m.value(QStringLiteral("deviceId"));
  if (id.typeId() == QMetaType::QVariantMap) {
    const QVariantMap d = id.toMap();
    if (d.contains(QStringLiteral("exact"))) {
      r.aparelho = d.value(QStringLiteral("exact")).toString();
      r.exato = true;
    } else {
      r.aparelho = d.value(QStringLiteral("ideal")).toString();
    }
  } else if (id.isValid()) {
    r.aparelho = id.toString();
  }
  // Consulted only when deviceId named nothing; among several sourceId entries the last non-empty
  // one wins.
  if (r.aparelho.isEmpty()) {
    for (const QVariant& o : m.value(QStringLiteral("optional")).toList()) {
      const QString s = o.toMap().value(QStringLiteral("sourceId")).toString();
      if (!s.isEmpty()) r.aparelho = s;
    }
  }
  return r;
}

// GLib deprecates GValueArray, but the level element still posts it, so the warnings are silenced
// around this function.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
double nivelDaMensagem(GstMessage* m) {
  // "rms" is a GValueArray of per-channel dB values (the level element's documented form).
  const GValue* rms = gst_structure_get_value(gst_message_get_structure(m), "rms");
  if (!rms || !G_VALUE_HOLDS(rms, g_value_array_get_type())) return 0.0;
  // The loudest channel counts: -20 dB becomes 10^(-1) = 0.1, and peaks above 0 dB are held at 1.
  // An empty array stays at -200 dB, practically zero.
  double maior = -200.0;
  auto* arr = static_cast<GValueArray*>(g_value_get_boxed(rms));
  for (guint i = 0; arr && i < arr->n_values; ++i)
    maior = std::max(maior, g_value_get_double(g_value_array_get_nth(arr, i)));
  return std::clamp(std::pow(10.0, maior / 20.0), 0.0, 1.0);
}
G_GNUC_END_IGNORE_DEPRECATIONS

TrilhaAudioLocal::TrilhaAudioLocal(Nucleo* nucleo, RestricoesAudio r, QString label, QObject* pai)
    : TrilhaLocal(QStringLiteral("audio"), std::move(label), false, pai),
      _nucleo(nucleo),
      _r(std::move(r)),
      _ponte(std::make_shared<Ponte>(this)) {
  armarPrazo(QStringLiteral("the audio source did not start"));
}

TrilhaAudioLocal::~TrilhaAudioLocal() {
  // The bridge goes first so that late posts from the streaming thread no longer reach this
  // object; then a waiting abrir() is released with an error.
  _ponte->desligar();
  _aberta.rejeitar(ErroWebrtc(erros::abortado, QStringLiteral("capture closed")));
  desmontar();
}

QCoro::Task<> TrilhaAudioLocal::abrir() {
  // The copy lives in the coroutine frame, so the await does not depend on the member if the track
  // is destroyed meanwhile.
  Promessa<> aberta = _aberta;
  GstElement* src = fonteDe(_r.aparelho);
  if (!src) throw ErroWebrtc(erros::naoEncontrado, QStringLiteral("no audio source \"%1\"").arg(_r.aparelho));
  if (!_nucleo) throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
  Nucleo* n = _nucleo;

  // The capture thread runs the processor too; at normal priority a loaded machine delays the
  // whole call behind it.
  GstPad* saidaFonte = gst_element_get_static_pad(src, "src");
  SaidaAudio::elevarFiosDe(saidaFonte);
  gst_object_unref(saidaFonte);
  _elementos << src << fazerElemento("audioconvert") << fazerElemento("audioresample")
             << fazerCapsfilter(QStringLiteral("audio/x-raw,rate=48000"));
  if (_r.eco || _r.ruido || _r.ganho || _r.passaAlta) {
    GstElement* dsp = fazerElemento("webrtcdsp");
    if (dsp) {
      // "probe" names the playback-side element whose signal the canceller compares with the
      // microphone's. Only echo cancellation takes a hold on it, remembered in _prendeSonda for
      // desmontar().
      g_object_set(dsp, "echo-cancel", gboolean(_r.eco), "noise-suppression", gboolean(_r.ruido),
                   "gain-control", gboolean(_r.ganho), "high-pass-filter", gboolean(_r.passaAlta),
                   "probe", n->saida().nomeSonda().toUtf8().constData(), nullptr);
      _elementos << fazerElemento("audioconvert") << dsp;
      if (_r.eco) {
        n->saida().prenderSonda();
        _prendeSonda = true;
      }
    }
  }
  GstElement* split = fazerElemento("audiobuffersplit");
  // The fraction 1/100 s: 480 frames per buffer at 48 kHz, whatever size the device delivers.
  g_object_set(split, "output-buffer-duration", 1, 100, nullptr);
  GstElement* processador = criarProcessadorCaptura();
  if (!processador) processador = fazerElemento("identity");
  _mudo = fazerElemento("volume");
  GstElement* nivel = fazerElemento("level");
  g_object_set(nivel, "interval", guint64(50 * GST_MSECOND), "post-messages", TRUE, nullptr);
  _tee = fazerElemento("tee");
  // Without this, a tee that has no consumer yet would return not-linked and stop the source.
  g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
  _elementos << fazerElemento("audioconvert")
             << fazerCapsfilter(QStringLiteral(
                    "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=[1,2]"))
             << split << processador << _mudo << nivel << _tee;

  for (GstElement* e : _elementos) {
    // Registered before the branch is added, so an error raised while it starts has a handler.
    n->registrar(e, [this, nivel](GstMessage* m) {
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT && GST_MESSAGE_SRC(m) == GST_OBJECT(nivel)) {
        _nivel = nivelDaMensagem(m);
        _desdeNivel.start();
      } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        falharPorMensagem(m);
      }
    });
  }
  // The first buffer out of the processor says the device really delivers.
  GstPad* entradaTee = gst_element_get_static_pad(_tee, "sink");
  gst_pad_add_probe(
      entradaTee, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        // The channel count is known only once caps are negotiated, so it is read here; the probe
        // then removes itself after this one buffer.
        int canais = 0;
        if (GstCaps* c = gst_pad_get_current_caps(pad)) {
          gst_structure_get_int(gst_caps_get_structure(c, 0), "channels", &canais);
          gst_caps_unref(c);
        }
        postarPara<TrilhaAudioLocal>(d, [canais](TrilhaAudioLocal* t) {
          t->_canais = canais;
          t->_prazo.stop();
          t->_aberta.resolver();
        });
        return GST_PAD_PROBE_REMOVE;
      },
      novoDestino(_ponte, this), liberarDestino<TrilhaAudioLocal>);
  gst_object_unref(entradaTee);

  if (!n->adicionarCorrente(_elementos)) {
    desmontar();
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the capture branch could not be linked"));
  }
  _prazo.start(5000);
  co_await aberta;
}

double TrilhaAudioLocal::audioLevel() const {
  // A reading older than nivelValidoMs counts as silence, so a stalled source does not keep its
  // last level.
  return _desdeNivel.isValid() && _desdeNivel.elapsed() < nivelValidoMs ? _nivel : 0.0;
}

QVariantMap TrilhaAudioLocal::getSettings() const {
  return {{QStringLiteral("deviceId"), _r.aparelho},
          {QStringLiteral("sampleRate"), 48000},
          {QStringLiteral("channelCount"), _canais},
          {QStringLiteral("echoCancellation"), _r.eco},
          {QStringLiteral("noiseSuppression"), _r.ruido},
          {QStringLiteral("autoGainControl"), _r.ganho}};
}

void TrilhaAudioLocal::aoParar() { desmontar(); }

void TrilhaAudioLocal::aoHabilitar(bool on) {
  // Muting keeps buffers flowing as silence, and the meter, placed after it, falls too.
  if (_mudo) g_object_set(_mudo, "mute", gboolean(!on), nullptr);
}

void TrilhaAudioLocal::desmontar() {
  _prazo.stop();
  _nivel = 0.0;
  // Consumers are told while the tee still exists, since they must unlink and return their pads
  // before the elements go. Clearing the fields and the exchange below make a second call
  // harmless: the probe hold is released once.
  avisarConsumidores();
  if (_nucleo && !_elementos.isEmpty()) _nucleo->remover(_elementos);
  if (_nucleo && std::exchange(_prendeSonda, false)) _nucleo->saida().soltarSonda();
  _elementos.clear();
  _tee = nullptr;
  _mudo = nullptr;
}

}  // namespace webrtc::detalhe
