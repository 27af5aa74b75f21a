#include "plugins/webrtc/cadeia_envio.h"

#include <condition_variable>
#include <mutex>

#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/captura_video.h"
#include "plugins/webrtc/codificacao_opus.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/quando_ocioso.h"

namespace webrtc::detalhe {

namespace {

constexpr int bitratePadrao = 32000;
// The camera's ceiling; the room lowers it through maxBitrate.
constexpr int bitrateVideoPadrao = 600000;

QString capsTexto(const QString& codec, quint32 ssrc, int payload) {
  if (codec == QLatin1String("OPUS"))
    // "encoding-params" makes the offer say opus/48000/2, which peers look for.
    return QStringLiteral(
               "application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000,"
               "encoding-params=(string)2,ssrc=(uint)%2")
        .arg(payload)
        .arg(ssrc);
  QString extra;
  if (codec == QLatin1String("H264"))
    extra = QStringLiteral(",packetization-mode=(string)1,profile-level-id=(string)42e01f,"
                           "level-asymmetry-allowed=(string)1");
  return QStringLiteral("application/x-rtp,media=video,encoding-name=%1,payload=%2,clock-rate=90000,ssrc=(uint)%3%4")
      .arg(codec)
      .arg(payload)
      .arg(ssrc)
      .arg(extra);
}

bool existe(const char* nome) {
  GstElementFactory* f = gst_element_factory_find(nome);
  if (f) gst_object_unref(f);
  return f != nullptr;
}

const char* codificadorH264() { return existe("x264enc") ? "x264enc" : existe("openh264enc") ? "openh264enc" : nullptr; }

void definirBitrateVideo(GstElement* enc, int bps) {
  const QByteArray fabrica = GST_OBJECT_NAME(gst_element_get_factory(enc));
  if (fabrica == "x264enc")
    g_object_set(enc, "bitrate", guint(qMax(1, bps / 1000)), nullptr);  // kbit/s
  else if (fabrica == "openh264enc")
    g_object_set(enc, "bitrate", guint(bps), nullptr);
  else
    g_object_set(enc, "target-bitrate", gint(bps), nullptr);
}

}  // namespace

QString codecDeVideo(const QList<RTCRtpCodecCapability>& preferencias) {
  for (const RTCRtpCodecCapability& c : preferencias) {
    const QString nome = c.mimeType.section(QLatin1Char('/'), 1).toUpper();
    if (CadeiaEnvio::codificaVideo(nome)) return nome;
  }
  for (const char* nome : {"VP8", "H264", "VP9"})
    if (CadeiaEnvio::codificaVideo(QLatin1String(nome))) return QLatin1String(nome);
  return {};
}

bool CadeiaEnvio::codificaVideo(const QString& codec) {
  if (codec == QLatin1String("VP8")) return existe("vp8enc") && existe("rtpvp8pay");
  if (codec == QLatin1String("VP9")) return existe("vp9enc") && existe("rtpvp9pay");
  if (codec == QLatin1String("H264")) return codificadorH264() && existe("rtph264pay");
  return false;
}

QList<GstElement*> CadeiaEnvio::_segmentoCodec(const QString& codec, int payload, std::optional<int> bps) {
  QList<GstElement*> r;
  GstElement* enc = nullptr;
  GstElement* pay = nullptr;
  if (codec == QLatin1String("VP8") || codec == QLatin1String("VP9")) {
    enc = fazerElemento(codec == QLatin1String("VP8") ? "vp8enc" : "vp9enc");
    // Realtime, constant rate, no look-ahead; error-resilient partitions so a lost packet
    // spoils less; key frames come from the receivers' requests (PLI/FIR reach the encoder as
    // force-key-unit events) and at least every 10 s.
    if (enc)
      gst_util_set_object_arg(G_OBJECT(enc), "error-resilient", "default");
    // A picture the encoder cannot squeeze into the rate even at its coarsest (noise, a busy
    // screen) would overshoot maxBitrate many times over (1.6 Mbit/s for 0.1 asked): frames are
    // dropped instead once the rate buffer runs low, with the buffer sizes of realtime senders.
    if (enc)
      g_object_set(enc, "deadline", gint64(1), "end-usage", 1 /* cbr */, "lag-in-frames", 0, "cpu-used", 8,
                   "keyframe-max-dist", 240, "threads", 2, "dropframe-threshold", 30, "undershoot", 100,
                   "overshoot", 15, "buffer-size", 1000, "buffer-initial-size", 500, "buffer-optimal-size", 600,
                   nullptr);
    pay = fazerElemento(codec == QLatin1String("VP8") ? "rtpvp8pay" : "rtpvp9pay");
    r << enc << pay;
  } else if (codec == QLatin1String("H264")) {
    enc = codificadorH264() ? fazerElemento(codificadorH264()) : nullptr;
    if (enc && QByteArray(GST_OBJECT_NAME(gst_element_get_factory(enc))) == "x264enc") {
      gst_util_set_object_arg(G_OBJECT(enc), "tune", "zerolatency");
      gst_util_set_object_arg(G_OBJECT(enc), "speed-preset", "ultrafast");
      g_object_set(enc, "key-int-max", 240u, "b-adapt", FALSE, "bframes", 0u, nullptr);
    }
    pay = fazerElemento("rtph264pay");
    if (pay) {
      g_object_set(pay, "config-interval", -1, nullptr);
      gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
    }
    // The payloader states the stream's own profile-level-id (level by size); the offer states
    // constrained baseline 3.1 with level-asymmetry-allowed, so the caps say so too.
    GstElement* nivel = fazerElemento("capssetter");
    if (nivel) {
      GstCaps* c = gst_caps_from_string("application/x-rtp,profile-level-id=(string)42e01f");
      g_object_set(nivel, "caps", c, "join", TRUE, "replace", FALSE, nullptr);
      gst_caps_unref(c);
    }
    r << enc << fazerCapsfilter(QStringLiteral("video/x-h264,profile=constrained-baseline")) << pay << nivel;
  } else {
    return {};
  }
  if (enc) definirBitrateVideo(enc, bps.value_or(bitrateVideoPadrao));
  if (pay) g_object_set(pay, "pt", guint(payload), "ssrc", guint(_ssrc), nullptr);
  r << fazerCapsfilter(capsTexto(codec, _ssrc, payload));
  if (r.contains(nullptr)) {
    for (GstElement* e : r)
      if (e) gst_object_unref(e);
    return {};
  }
  MedidorCodec::medir(_medidor, enc);
  return r;
}

CadeiaEnvio::CadeiaEnvio(Nucleo* nucleo, quint32 ssrc, int payload, QObject* pai, QString codec)
    : QObject(pai), _nucleo(nucleo), _ssrc(ssrc), _payload(payload), _codec(std::move(codec)),
      _solta(std::make_shared<std::atomic<bool>>(true)) {
  GstElement* fila = fazerElemento("queue");
  g_object_set(fila, "max-size-time", guint64(100 * GST_MSECOND), "max-size-bytes", 0u,
               "max-size-buffers", 0u, "leaky", 2 /* downstream */, nullptr);
  _valvula = fazerElemento("valve");
  if (video()) {
    _taxa = fazerElemento("videorate");
    g_object_set(_taxa, "drop-only", TRUE, nullptr);
    _escala = fazerCapsfilter(QStringLiteral("video/x-raw,format=I420,pixel-aspect-ratio=1/1"));
    // A size set while the scaler is still negotiating the previous one must not fail the stream.
    if (_escala) gst_util_set_object_arg(G_OBJECT(_escala), "caps-change-mode", "delayed");
    _fim = fazerElemento("identity");
    _segmento = _segmentoCodec(_codec, payload, std::nullopt);
    _codificador = _segmento.value(0);
    _elementos = QList<GstElement*>{fila, _valvula, fazerElemento("videoconvert"), fazerElemento("videoscale"),
                                    _taxa, _escala}
                 + _segmento + QList<GstElement*>{_fim};
    if (_segmento.isEmpty() || !nucleo->adicionarCorrente(_elementos)) {
      nucleo->descartar(_elementos);
      _elementos.clear();
      _segmento.clear();
      return;
    }
    _entrada = gst_element_get_static_pad(fila, "sink");
    _saida = gst_element_get_static_pad(_fim, "src");
    // The leaky input queue overruns when the encoder falls behind: the adaptation's sign of a
    // busy processor.
    g_signal_connect_data(
        fila, "overrun", G_CALLBACK(+[](GstElement*, gpointer d) { dado<ContagemEntrada>(d).descartados++; }),
        guardarDado(_entradaContada), soltarDadoClosure<ContagemEntrada>, GConnectFlags(0));
    gst_pad_add_probe(
        _entrada, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
          dado<ContagemEntrada>(d).quadros++;
          return GST_PAD_PROBE_OK;
        },
        guardarDado(_entradaContada), soltarDado<ContagemEntrada>);
  } else {
  GstElement* pay = fazerElemento("rtpopuspay");
  if (pay) g_object_set(pay, "pt", guint(payload), "ssrc", guint(ssrc), nullptr);
  _elementos = {fila, _valvula, pay, fazerCapsfilter(capsTexto(_codec, ssrc, payload))};
  if (!nucleo->adicionarCorrente(_elementos)) {
    nucleo->descartar(_elementos);
    _elementos.clear();
    return;
  }
  _entrada = gst_element_get_static_pad(fila, "sink");
  _saida = gst_element_get_static_pad(_elementos.last(), "src");
  }
  // While no webrtcbin takes the output, buffers are dropped here instead of meeting an
  // unlinked pad (which would stop the queue's thread with an error).
  gst_pad_add_probe(
      _saida, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        return dado<std::atomic<bool>>(d).load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
      },
      guardarDado(_solta), soltarDado<std::atomic<bool>>);
}

CadeiaEnvio::~CadeiaEnvio() {
  alimentar(nullptr);
  ligar(nullptr);
  if (_entrada) gst_object_unref(_entrada);
  if (_saida) gst_object_unref(_saida);
  if (_nucleo) _nucleo->remover(_elementos);
}

GstCaps* CadeiaEnvio::capsRtp() const {
  return gst_caps_from_string(capsTexto(_codec, _ssrc, _payload).toUtf8().constData());
}

QString CadeiaEnvio::nomeDoCodificador() const {
  if (!video()) return QStringLiteral("opusenc");
  return _codificador ? QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(_codificador))) : QString();
}

void CadeiaEnvio::alimentar(TrilhaLocal* trilha) {
  if (!_entrada) return;
  // Audio is fed encoded, from the track's one encoding at this sender's bit rate.
  TrilhaLocal* fonte = video() || !trilha ? trilha : CodificacaoOpus::de(_nucleo, trilha, bitrate());
  if (trilha == _trilha && fonte == _fonte && (_padTee || !trilha)) return;
  GstPad* velho = std::exchange(_padTee, nullptr);
  QPointer<TrilhaLocal> fonteVelha = _fonte;
  _trilha = trilha;
  _fonte = fonte;
  GstPad* novo = fonte && fonte->readyState() == QLatin1String("live") ? fonte->novaSaida() : nullptr;
  GstPad* entrada = _entrada;
  if (velho) {
    quandoOcioso(velho, [velho, novo, entrada] {
      gst_pad_unlink(velho, entrada);
      if (novo) gst_pad_link(novo, entrada);
    });
    if (fonteVelha) {
      fonteVelha->esquecerConsumidor(this);
      fonteVelha->liberarSaida(velho);
    } else {
      gst_object_unref(velho);
    }
  } else if (novo) {
    gst_pad_link(novo, entrada);
  }
  _padTee = novo;
  _aplicarEscala();
  _aplicarTaxa();
  if (auto* v = qobject_cast<TrilhaVideoLocal*>(trilha))
    connect(v, &TrilhaVideoLocal::tamanhoMudou, this, &CadeiaEnvio::_aplicarEscala, Qt::UniqueConnection);
  if (novo) {
    // The track going away (stop, device lost) leaves the chain unfed but keeps the sender's track.
    fonte->aoDesmontar(this, [this] {
      if (!_padTee) return;
      GstPad* p = std::exchange(_padTee, nullptr);
      gst_pad_unlink(p, _entrada);
      if (_fonte)
        _fonte->liberarSaida(p);
      else
        gst_object_unref(p);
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
  _bps = bps;
  _aplicarBitrate();
}

void CadeiaEnvio::_aplicarBitrate() {
  // Audio: another rate is another shared encoding.
  if (!video()) {
    if (_trilha) alimentar(_trilha);
    return;
  }
  if (!_codificador) return;
  const double b = (_bps ? std::clamp(*_bps, 30000, 20000000) : bitrateVideoPadrao) * _ajuste.fracaoBitrate;
  definirBitrateVideo(_codificador, qMax(30000, int(b)));
}

int CadeiaEnvio::bitrate() const {
  if (!video()) return _bps ? std::clamp(*_bps, 6000, 510000) : bitratePadrao;
  if (!_codificador) return 0;
  const QByteArray fabrica = GST_OBJECT_NAME(gst_element_get_factory(_codificador));
  if (fabrica == "x264enc" || fabrica == "openh264enc") {
    guint b = 0;
    g_object_get(_codificador, "bitrate", &b, nullptr);
    return fabrica == "x264enc" ? int(b) * 1000 : int(b);
  }
  gint b = 0;
  g_object_get(_codificador, video() ? "target-bitrate" : "bitrate", &b, nullptr);
  return b;
}

void CadeiaEnvio::definirEscala(double escala) {
  _fatorEscala = qMax(1.0, escala);
  _aplicarEscala();
}

void CadeiaEnvio::definirQuadrosMaximos(double fps) {
  _quadrosMaximos = fps >= 1.0 ? fps : 0;
  _aplicarTaxa();
}

void CadeiaEnvio::_aplicarTaxa() {
  if (!_taxa) return;
  double fps = _quadrosMaximos;
  if (auto* t = qobject_cast<TrilhaVideoLocal*>(_trilha.data()); t && _ajuste.fracaoQuadros < 1.0) {
    const double adaptado = qMax(1.0, t->quadros() * _ajuste.fracaoQuadros);
    fps = fps > 0 ? qMin(fps, adaptado) : adaptado;
  }
  g_object_set(_taxa, "max-rate", fps >= 1.0 ? gint(fps) : G_MAXINT, nullptr);
}

void CadeiaEnvio::definirAjuste(const AjusteEnvio& a) {
  if (!video() || a == _ajuste) return;
  _ajuste = a;
  _aplicarBitrate();
  _aplicarEscala();
  _aplicarTaxa();
}

std::pair<int, int> CadeiaEnvio::colherEntrada() {
  return {_entradaContada->quadros.exchange(0), _entradaContada->descartados.exchange(0)};
}

QSize CadeiaEnvio::tamanhoCodificado() const {
  auto* t = qobject_cast<TrilhaVideoLocal*>(_trilha.data());
  if (!t || !_padTee) return {};
  const auto par = [](double n) { return qMax(2, int(n) & ~1); };
  const double f = _fatorEscala * _ajuste.escala;
  return {par(t->largura() / f), par(t->altura() / f)};
}

void CadeiaEnvio::_aplicarEscala() {
  if (!_escala) return;
  const QSize t = tamanhoCodificado();
  QString caps = QStringLiteral("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
  if (!t.isEmpty()) caps += QStringLiteral(",width=%1,height=%2").arg(t.width()).arg(t.height());
  GstCaps* c = gst_caps_from_string(caps.toUtf8().constData());
  g_object_set(_escala, "caps", c, nullptr);
  gst_caps_unref(c);
}

bool CadeiaEnvio::trocarCodec(const QString& codec, int payload) {
  if (!video() || !_escala || codec == _codec) return codec == _codec;
  QList<GstElement*> novo = _segmentoCodec(codec, payload, _bps);
  if (novo.isEmpty() || !_nucleo || !_nucleo->adicionarCorrente(novo)) {
    if (_nucleo) _nucleo->descartar(novo);
    return false;
  }
  const QList<GstElement*> velho = std::exchange(_segmento, novo);
  GstPad* saidaEscala = gst_element_get_static_pad(_escala, "src");
  GstElement* escala = _escala;
  GstElement* fim = _fim;
  quandoOcioso(saidaEscala, [escala, fim, velho, novo] {
    gst_element_unlink(escala, velho.first());
    gst_element_unlink(velho.last(), fim);
    // Without checks: the caps query would reach the webrtcbin pad, which still answers with
    // the old codec until the next description.
    auto ligarSemChecar = [](GstElement* a, GstElement* b) {
      GstPad* src = gst_element_get_static_pad(a, "src");
      GstPad* sink = gst_element_get_static_pad(b, "sink");
      gst_pad_link_full(src, sink, GST_PAD_LINK_CHECK_NOTHING);
      gst_object_unref(src);
      gst_object_unref(sink);
    };
    ligarSemChecar(escala, novo.first());
    ligarSemChecar(novo.last(), fim);
  });
  gst_object_unref(saidaEscala);
  _nucleo->remover(velho);
  _elementos.removeIf([&velho](GstElement* e) { return velho.contains(e); });
  _elementos += novo;
  _codificador = novo.first();
  _codec = codec;
  _payload = payload;
  _aplicarBitrate();
  return true;
}

}  // namespace webrtc::detalhe
