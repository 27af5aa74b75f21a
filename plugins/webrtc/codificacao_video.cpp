/*
 * Builds and runs one video encoding that the senders of a local track share as long as their
 * parameters match. `de` reuses a live encoding or has `montar` create one: frames leave the
 * track's tee, pass a queue, conversion, scaling and rate limiting, are encoded, and end in this
 * object's own tee. The `_aplicar` methods push `_p` into the running elements, both at build time
 * and when `retocar` or a source resize changes it. `_tee` doubles as the sign that the branch
 * exists, so teardown clears it and lookups test it.
 */
#include "plugins/webrtc/codificacao_video.h"

#include "plugins/webrtc/captura_video.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"

namespace webrtc::detalhe {

namespace {

// x264enc wins when both are installed; null means H.264 cannot be encoded here, so callers test
// it before making an element.
const char* codificadorH264() { return temFabrica("x264enc") ? "x264enc" : temFabrica("openh264enc") ? "openh264enc" : nullptr; }

// The factory name tells which encoder this is, and so which property names and units apply.
QByteArray fabricaDe(GstElement* e) { return e ? QByteArray(GST_OBJECT_NAME(gst_element_get_factory(e))) : QByteArray(); }

// The encoder with its realtime settings (and, for H.264, the profile the offer states).
QList<GstElement*> codificador(const QString& codec) {
  if (codec == QLatin1String("VP8") || codec == QLatin1String("VP9")) {
    GstElement* enc = fazerElemento(codec == QLatin1String("VP8") ? "vp8enc" : "vp9enc");
    if (!enc) return {};
    // Realtime, constant rate, no look-ahead; error-resilient partitions so a lost packet
    // spoils less; key frames come from the receivers' requests (PLI/FIR reach the encoder as
    // force-key-unit events) and at least every 10 s.
    gst_util_set_object_arg(G_OBJECT(enc), "error-resilient", "default");
    // A picture the encoder cannot squeeze into the rate even at its coarsest (noise, a busy
    // screen) would overshoot maxBitrate many times over (1.6 Mbit/s for 0.1 asked): frames are
    // dropped instead once the rate buffer runs low, with the buffer sizes of realtime senders.
    g_object_set(enc, "deadline", gint64(1), "end-usage", 1 /* cbr */, "lag-in-frames", 0, "cpu-used", 8,
                 "keyframe-max-dist", 240, "threads", 2, "dropframe-threshold", 30, "undershoot", 100,
                 "overshoot", 15, "buffer-size", 1000, "buffer-initial-size", 500, "buffer-optimal-size", 600,
                 nullptr);
    return {enc};
  }
  // An empty list is the failure signal: `montar` stops on it before making any other element.
  if (codec != QLatin1String("H264") || !codificadorH264()) return {};
  GstElement* enc = fazerElemento(codificadorH264());
  if (!enc) return {};
  if (fabricaDe(enc) == "x264enc") {
    gst_util_set_object_arg(G_OBJECT(enc), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(enc), "speed-preset", "ultrafast");
    // The key frame limit counts frames, not time: 240 frames are 10 s at 24 fps.
    g_object_set(enc, "key-int-max", 240u, "b-adapt", FALSE, "bframes", 0u, nullptr);
  }
  // The profile is imposed by caps after the encoder. The encoder has to stay first in the list,
  // because `montar` takes it with `first()`.
  return {enc, fazerCapsfilter(QStringLiteral("video/x-h264,profile=constrained-baseline"))};
}

// `bps` is bits per second, but x264enc counts in kbit/s: 2500999 becomes 2500, and anything under
// 1000 is raised to 1 instead of becoming 0. `bitrate` does the reverse conversion.
void definirBitrate(GstElement* enc, int bps) {
  const QByteArray fabrica = fabricaDe(enc);
  if (fabrica == "x264enc")
    g_object_set(enc, "bitrate", guint(qMax(1, bps / 1000)), nullptr);  // kbit/s
  else if (fabrica == "openh264enc")
    g_object_set(enc, "bitrate", guint(bps), nullptr);
  else
    g_object_set(enc, "target-bitrate", gint(bps), nullptr);
}

}  // namespace

bool CodificacaoVideo::codifica(const QString& codec) {
  if (codec == QLatin1String("VP8")) return temFabrica("vp8enc");
  if (codec == QLatin1String("VP9")) return temFabrica("vp9enc");
  if (codec == QLatin1String("H264")) return codificadorH264() != nullptr;
  return false;
}

QString CodificacaoVideo::fabrica(const QString& codec) {
  if (codec == QLatin1String("VP8")) return QStringLiteral("vp8enc");
  if (codec == QLatin1String("VP9")) return QStringLiteral("vp9enc");
  if (codec == QLatin1String("H264") && codificadorH264()) return QString::fromLatin1(codificadorH264());
  return {};
}

// A torn down encoding stays a child of the track until its deferred deletion runs; the `_tee`
// test keeps it from being handed out again.
CodificacaoVideo* CodificacaoVideo::existente(TrilhaVideoLocal* trilha, const ParametrosVideo& p) {
  if (!trilha) return nullptr;
  for (CodificacaoVideo* c : trilha->findChildren<CodificacaoVideo*>(Qt::FindDirectChildrenOnly))
    if (c->_p == p && c->_tee) return c;
  return nullptr;
}

CodificacaoVideo* CodificacaoVideo::de(Nucleo* nucleo, TrilhaVideoLocal* trilha, const ParametrosVideo& p) {
  if (!nucleo || !trilha || trilha->readyState() != QLatin1String("live")) return nullptr;
  if (CodificacaoVideo* c = existente(trilha, p)) return c;
  auto* c = new CodificacaoVideo(nucleo, trilha, p);
  // A failed `montar` leaves `_tee` null, so the destructor's teardown does nothing.
  if (!c->montar()) {
    delete c;
    return nullptr;
  }
  return c;
}

CodificacaoVideo::CodificacaoVideo(Nucleo* nucleo, TrilhaVideoLocal* trilha, const ParametrosVideo& p)
    : CodificacaoPartilhada(QStringLiteral("video"), p.codec, nucleo, trilha), _fonte(trilha), _p(p) {}

// Called here because a base class destructor can no longer reach this class's `desmontar`.
CodificacaoVideo::~CodificacaoVideo() { desmontar(); }

bool CodificacaoVideo::montar() {
  const QList<GstElement*> enc = codificador(_p.codec);
  if (enc.isEmpty()) return false;
  _codificador = enc.first();
  // The queue gives the encoder its own thread, so slow encoding does not hold up capture. Only
  // the 100 ms limit counts (zero turns the others off), and when full it drops its oldest frames.
  GstElement* fila = fazerElemento("queue");
  if (fila)
    g_object_set(fila, "max-size-time", guint64(100 * GST_MSECOND), "max-size-bytes", 0u, "max-size-buffers", 0u,
                 "leaky", 2 /* downstream */, nullptr);
  _taxa = fazerElemento("videorate");
  if (_taxa) g_object_set(_taxa, "drop-only", TRUE, nullptr);
  _escala = fazerCapsfilter(QStringLiteral("video/x-raw,format=I420,pixel-aspect-ratio=1/1"));
  // A size set while the scaler is still negotiating the previous one must not fail the stream.
  if (_escala) gst_util_set_object_arg(G_OBJECT(_escala), "caps-change-mode", "delayed");
  _tee = fazerElemento("tee");
  if (_tee) g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
  // The queue must come first: `soltarDaFonte` unlinks the sink pad of element 0 from the track.
  _elementos = QList<GstElement*>{fila, fazerElemento("videoconvert"), fazerElemento("videoscale"), _taxa, _escala} +
               enc + QList<GstElement*>{_tee};
  if (!_nucleo->adicionarCorrente(_elementos)) {
    _nucleo->descartar(_elementos);
    _elementos.clear();
    _tee = nullptr;
    return false;
  }
  MedidorCodec::medir(_medidor, _codificador);
  _aplicarBitrate();
  _aplicarTamanho();
  _aplicarTaxa();
  connect(_fonte, &TrilhaVideoLocal::tamanhoMudou, this, &CodificacaoVideo::_aplicarTamanho);
  // The leaky input queue overruns when the encoder falls behind: the adaptation's sign of a
  // busy processor.
  g_signal_connect_data(
      fila, "overrun", G_CALLBACK(+[](GstElement*, gpointer d) { dado<Contagem>(d).descartados++; }),
      guardarDado(_entrada), soltarDadoClosure<Contagem>, GConnectFlags(0));
  GstPad* entrada = gst_element_get_static_pad(fila, "sink");
  // Counts frames as they arrive, before the queue can drop any, so `descartados` can be weighed
  // against the total.
  gst_pad_add_probe(
      entrada, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        dado<Contagem>(d).quadros++;
        return GST_PAD_PROBE_OK;
      },
      guardarDado(_entrada), soltarDado<Contagem>);
  // The feed is linked last, so the first frame meets an encoder already configured and counters
  // already in place.
  _padFonte = _fonte->novaSaida();
  if (_padFonte) gst_pad_link(_padFonte, entrada);
  gst_object_unref(entrada);
  // The track going away takes its encodings with it; their senders are told first.
  _fonte->aoDesmontar(this, [this] { desmontar(); });
  return true;
}

// Retunes the running encoder for every sender sharing it. A codec change is ignored, since the
// elements are built for one codec. `_p` is replaced first because the `_aplicar` methods read it,
// and `existente` matches the new values from then on.
void CodificacaoVideo::retocar(const ParametrosVideo& p) {
  if (!_tee || p.codec != _p.codec || p == _p) return;
  _p = p;
  _aplicarBitrate();
  _aplicarTamanho();
  _aplicarTaxa();
}

QString CodificacaoVideo::nomeDoCodificador() const { return QString::fromUtf8(fabricaDe(_codificador)); }

// Read back from the element, so rounding shows: 2500999 asked of x264enc reads as 2500000. Zero
// once torn down.
int CodificacaoVideo::bitrate() const {
  if (!_codificador) return 0;
  const QByteArray fabrica = fabricaDe(_codificador);
  if (fabrica == "x264enc" || fabrica == "openh264enc") {
    guint b = 0;
    g_object_get(_codificador, "bitrate", &b, nullptr);
    return fabrica == "x264enc" ? int(b) * 1000 : int(b);
  }
  gint b = 0;
  g_object_get(_codificador, "target-bitrate", &b, nullptr);
  return b;
}

QSize CodificacaoVideo::tamanho() const {
  if (!_fonte || _fonte->largura() <= 0 || _fonte->altura() <= 0) return {};
  const auto par = [](double n) { return qMax(2, int(n) & ~1); };
  return {par(_fonte->largura() / _p.escala), par(_fonte->altura() / _p.escala)};
}

void CodificacaoVideo::_aplicarBitrate() {
  if (_codificador) definirBitrate(_codificador, _p.bps);
}

// Also runs on `tamanhoMudou`, which the track emits after updating its size. Without a known size
// the caps leave width and height open.
void CodificacaoVideo::_aplicarTamanho() {
  if (!_escala) return;
  const QSize t = tamanho();
  QString caps = QStringLiteral("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
  if (!t.isEmpty()) caps += QStringLiteral(",width=%1,height=%2").arg(t.width()).arg(t.height());
  GstCaps* c = gst_caps_from_string(caps.toUtf8().constData());
  g_object_set(_escala, "caps", c, nullptr);
  gst_caps_unref(c);
}

// A limit below 1 means no limit.
void CodificacaoVideo::_aplicarTaxa() {
  if (_taxa) g_object_set(_taxa, "max-rate", _p.quadrosMaximos >= 1 ? gint(_p.quadrosMaximos) : G_MAXINT, nullptr);
}

// Reached from the last output's return, the track's teardown and the destructor, so a repeat call
// must do nothing. The element pointers are cleared because the pipeline has let those elements
// go.
void CodificacaoVideo::desmontar() {
  if (!_tee) return;
  soltarDaFonte(_fonte);
  if (_fonte) disconnect(_fonte, nullptr, this, nullptr);
  _codificador = nullptr;
  _escala = nullptr;
  _taxa = nullptr;
}

}  // namespace webrtc::detalhe
