#include "plugins/webrtc/cadeia_envio.h"

#include <condition_variable>
#include <mutex>

#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/nucleo.h"

namespace webrtc::detalhe {

namespace {

constexpr int bitratePadrao = 32000;

QString capsTexto(quint32 ssrc, int payload) {
  // "encoding-params" makes the offer say opus/48000/2, which peers look for.
  return QStringLiteral(
             "application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000,"
             "encoding-params=(string)2,ssrc=(uint)%2")
      .arg(payload)
      .arg(ssrc);
}

// Runs `f` while `pad` carries nothing (between two buffers), then returns. Blocks the caller
// for at most one buffer's time; when nothing flows it runs at once.
template <typename F>
void quandoOcioso(GstPad* pad, F f) {
  struct Estado {
    std::mutex m;
    std::condition_variable cv;
    bool feito = false;
    std::function<void()> f;
  };
  auto e = std::make_shared<Estado>();
  e->f = std::move(f);
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        auto& e = **static_cast<std::shared_ptr<Estado>*>(d);
        std::lock_guard l(e.m);
        if (!e.feito) {
          e.f();
          e.feito = true;
          e.cv.notify_all();
        }
        return GST_PAD_PROBE_REMOVE;
      },
      new std::shared_ptr<Estado>(e), [](gpointer d) { delete static_cast<std::shared_ptr<Estado>*>(d); });
  std::unique_lock l(e->m);
  // A stalled stream (nothing downstream running) must not hang the UI thread.
  if (!e->cv.wait_for(l, std::chrono::milliseconds(500), [&e] { return e->feito; })) {
    e->f();
    e->feito = true;
  }
}

}  // namespace

CadeiaEnvio::CadeiaEnvio(Nucleo* nucleo, quint32 ssrc, int payload, QObject* pai)
    : QObject(pai), _nucleo(nucleo), _ssrc(ssrc), _payload(payload),
      _solta(std::make_shared<std::atomic<bool>>(true)) {
  GstElement* fila = fazerElemento("queue");
  g_object_set(fila, "max-size-time", guint64(100 * GST_MSECOND), "max-size-bytes", 0u,
               "max-size-buffers", 0u, "leaky", 2 /* downstream */, nullptr);
  _valvula = fazerElemento("valve");
  _codificador = fazerElemento("opusenc");
  if (_codificador)
    g_object_set(_codificador, "bitrate", bitratePadrao, "inband-fec", TRUE, "audio-type",
                 2048 /* voice */, "frame-size", 10, "packet-loss-percentage", 5, nullptr);
  GstElement* pay = fazerElemento("rtpopuspay");
  if (pay) g_object_set(pay, "pt", guint(payload), "ssrc", guint(ssrc), nullptr);
  _elementos = {fila,
                _valvula,
                fazerElemento("audioconvert"),
                fazerElemento("audioresample"),
                fazerCapsfilter(QStringLiteral("audio/x-raw,rate=48000,channels=1")),
                _codificador,
                pay,
                fazerCapsfilter(capsTexto(ssrc, payload))};
  if (!nucleo->adicionarCorrente(_elementos)) {
    nucleo->descartar(_elementos);
    _elementos.clear();
    return;
  }
  _entrada = gst_element_get_static_pad(fila, "sink");
  _saida = gst_element_get_static_pad(_elementos.last(), "src");
  // While no webrtcbin takes the output, buffers are dropped here instead of meeting an
  // unlinked pad (which would stop the queue's thread with an error).
  gst_pad_add_probe(
      _saida, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        return (*static_cast<std::shared_ptr<std::atomic<bool>>*>(d))->load() ? GST_PAD_PROBE_DROP
                                                                               : GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<std::atomic<bool>>(_solta),
      [](gpointer d) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(d); });
}

CadeiaEnvio::~CadeiaEnvio() {
  alimentar(nullptr);
  ligar(nullptr);
  if (_entrada) gst_object_unref(_entrada);
  if (_saida) gst_object_unref(_saida);
  if (_nucleo) _nucleo->remover(_elementos);
}

GstCaps* CadeiaEnvio::capsRtp() const { return gst_caps_from_string(capsTexto(_ssrc, _payload).toUtf8().constData()); }

void CadeiaEnvio::alimentar(TrilhaAudioLocal* trilha) {
  if (!_entrada) return;
  if (trilha == _trilha && (_padTee || !trilha)) return;
  GstPad* velho = std::exchange(_padTee, nullptr);
  QPointer<TrilhaAudioLocal> trilhaVelha = _trilha;
  _trilha = trilha;
  GstPad* novo = trilha && trilha->readyState() == QLatin1String("live") ? trilha->novaSaida() : nullptr;
  GstPad* entrada = _entrada;
  if (velho) {
    quandoOcioso(velho, [velho, novo, entrada] {
      gst_pad_unlink(velho, entrada);
      if (novo) gst_pad_link(novo, entrada);
    });
    if (trilhaVelha) {
      trilhaVelha->esquecerConsumidor(this);
      trilhaVelha->liberarSaida(velho);
    } else {
      gst_object_unref(velho);
    }
  } else if (novo) {
    gst_pad_link(novo, entrada);
  }
  _padTee = novo;
  if (novo) {
    // The track going away (stop, device lost) leaves the chain unfed but keeps the sender's track.
    trilha->aoDesmontar(this, [this] {
      if (!_padTee) return;
      GstPad* p = std::exchange(_padTee, nullptr);
      gst_pad_unlink(p, _entrada);
      if (_trilha) _trilha->liberarSaida(p);
    });
  }
}

void CadeiaEnvio::ligar(GstPad* sink) {
  if (!_saida || sink == _sinkAtual) return;
  _solta->store(true);
  if (_sinkAtual) {
    gst_pad_unlink(_saida, _sinkAtual);
    gst_object_unref(_sinkAtual);
    _sinkAtual = nullptr;
  }
  if (sink && gst_pad_link(_saida, sink) == GST_PAD_LINK_OK) {
    _sinkAtual = GST_PAD(gst_object_ref(sink));
    _solta->store(false);
  }
}

void CadeiaEnvio::definirAtivo(bool ativo) {
  if (_valvula) g_object_set(_valvula, "drop", gboolean(!ativo), nullptr);
}

void CadeiaEnvio::definirBitrateMaximo(std::optional<int> bps) {
  if (!_codificador) return;
  const int b = bps ? std::clamp(*bps, 6000, 510000) : bitratePadrao;
  g_object_set(_codificador, "bitrate", b, nullptr);
}

int CadeiaEnvio::bitrate() const {
  gint b = 0;
  if (_codificador) g_object_get(_codificador, "bitrate", &b, nullptr);
  return b;
}

}  // namespace webrtc::detalhe
