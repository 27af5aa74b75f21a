#include "plugins/webrtc/recepcao.h"

#include <utility>

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/quando_ocioso.h"
#include "plugins/webrtc/saida_audio.h"

namespace webrtc::detalhe {

namespace {

// Counts the frames that reach the depayloader (by RTP timestamp) and those it completes.
void contarQuadrosRtp(GstElement* depay, const std::shared_ptr<QuadrosRtp>& q) {
  GstPad* pad = gst_element_get_static_pad(depay, "sink");
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
        QuadrosRtp& q = dado<QuadrosRtp>(d);
        const auto umPacote = [&q](GstBuffer* b) {
          GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
          if (!gst_rtp_buffer_map(b, GST_MAP_READ, &rtp)) return;
          const quint32 carimbo = gst_rtp_buffer_get_timestamp(&rtp);
          gst_rtp_buffer_unmap(&rtp);
          if (q.vistos.load(std::memory_order_relaxed) > 0 && carimbo == q.ultimo) return;
          q.ultimo = carimbo;
          q.vistos.fetch_add(1, std::memory_order_relaxed);
        };
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
          umPacote(GST_PAD_PROBE_INFO_BUFFER(info));
        } else {
          GstBufferList* lista = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
          for (guint i = 0; i < gst_buffer_list_length(lista); ++i) umPacote(gst_buffer_list_get(lista, i));
        }
        return GST_PAD_PROBE_OK;
      },
      guardarDado(q), soltarDado<QuadrosRtp>);
  gst_object_unref(pad);
  pad = gst_element_get_static_pad(depay, "src");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        dado<QuadrosRtp>(d).completos.fetch_add(1, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
      },
      guardarDado(q), soltarDado<QuadrosRtp>);
  gst_object_unref(pad);
}

// The depayloader asks for a key frame only after a loss it sees; a stream whose first key frame
// never came (dropped before the transport had its keys, or before the answer named the
// stream) waited for the sender's next periodic one, 10 s or more. Until its first frame is
// complete, every second of packets asks again.
void pedirChaveAtePrimeiroQuadro(GstElement* depay, const std::shared_ptr<QuadrosRtp>& q) {
  struct Pedido {
    std::shared_ptr<QuadrosRtp> quadros;
    gint64 ultimo = 0;  // streaming thread only
  };
  GstPad* pad = gst_element_get_static_pad(depay, "sink");
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad* pad, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        Pedido& p = dado<Pedido>(d);
        if (p.quadros->completos.load(std::memory_order_relaxed) > 0) return GST_PAD_PROBE_REMOVE;
        const gint64 agora = g_get_monotonic_time();
        if (p.ultimo && agora - p.ultimo < G_USEC_PER_SEC) return GST_PAD_PROBE_OK;
        p.ultimo = agora;
        gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        return GST_PAD_PROBE_OK;
      },
      guardarDado(std::make_shared<Pedido>(Pedido{q})), soltarDado<Pedido>);
  gst_object_unref(pad);
}

// The decode part of a video branch, or false for a codec without a decoder here.
bool ramoDeVideo(const QString& codec, RamoRecepcao* ramo) {
  QList<const char*> nomes;
  if (codec == QLatin1String("VP8")) {
    nomes = {"rtpvp8depay", "vp8dec"};
  } else if (codec == QLatin1String("VP9")) {
    nomes = {"rtpvp9depay", "vp9dec"};
  } else if (codec == QLatin1String("H264")) {
    nomes = {"rtph264depay", "h264parse", temFabrica("avdec_h264") ? "avdec_h264" : "openh264dec"};
  } else {
    return false;
  }
  for (const char* n : nomes)
    if (!temFabrica(n)) return false;
  ramo->kind = QStringLiteral("video");
  for (const char* n : nomes) ramo->elementos << fazerElemento(n);
  // Nothing reaches the decoder before a key frame (the parser then knows the profile, which
  // openh264dec insists on); a missing one is asked for.
  GstElement* depay = ramo->elementos.first();
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "wait-for-keyframe"))
    g_object_set(depay, "wait-for-keyframe", TRUE, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe"))
    g_object_set(depay, "request-keyframe", TRUE, nullptr);
  ramo->rtp = std::make_shared<QuadrosRtp>();
  contarQuadrosRtp(depay, ramo->rtp);
  pedirChaveAtePrimeiroQuadro(depay, ramo->rtp);
  ramo->decodificador = std::make_shared<MedidorCodec>(MedidorCodec::Papel::decodifica);
  MedidorCodec::medir(ramo->decodificador, ramo->elementos.last());
  ramo->quadros = std::make_shared<CaixaQuadros>();
  // Pixels are converted once, into the buffer the UI's image then shares.
  ramo->elementos << fazerElemento("videoconvert") << fazerSinkDeQuadros(ramo->quadros);
  return true;
}

// Adds what passes `pad` to one of a branch's audio counts.
void contarFluxo(GstPad* pad, const std::shared_ptr<FluxoAudio>& f, std::atomic<quint64> FluxoAudio::*contagem) {
  struct Contagem {
    std::shared_ptr<FluxoAudio> fluxo;
    std::atomic<quint64> FluxoAudio::*campo;
  };
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
        auto& c = dado<Contagem>(d);
        const quint64 n = (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                              ? gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info))
                              : 1;
        ((*c.fluxo).*c.campo).fetch_add(n, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
      },
      guardarDado(std::make_shared<Contagem>(Contagem{f, contagem})), soltarDado<Contagem>);
}

// A stuck branch is one whose packets keep coming while nothing leaves it for this long.
constexpr int vigiaMs = 500;
constexpr int checagensParado = 2;
// Fewer packets than this in a check are a stream that paused, not one that is stuck.
constexpr quint64 pacotesPorChecagem = 10;

}  // namespace

RamoRecepcao* montarRamo(Nucleo* nucleo, GstPad* src, double volume, bool mudo) {
  GstCaps* caps = gst_pad_get_current_caps(src);
  if (!caps) caps = gst_pad_query_caps(src, nullptr);
  if (!caps || gst_caps_is_empty(caps)) {
    if (caps) gst_caps_unref(caps);
    return nullptr;
  }
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
  const QString codec = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
  gst_caps_unref(caps);

  auto* ramo = new RamoRecepcao;
  ramo->codec = codec;
  GstElement* fila = fazerFilaRtp(media == QLatin1String("video"), 200);
  if (media == QLatin1String("audio") && codec == QLatin1String("OPUS")) {
    ramo->kind = QStringLiteral("audio");
    GstElement* dec = fazerElemento("opusdec");
    // In-band FEC would decode one packet late and makes opusdec declare 120 ms of latency,
    // which the playback then waits for; a lost packet is concealed (the jitter buffer
    // reports it) instead.
    g_object_set(dec, "plc", TRUE, "use-inband-fec", FALSE, nullptr);
    ramo->volume = fazerElemento("volume");
    g_object_set(ramo->volume, "volume", volume, "mute", gboolean(mudo), nullptr);
    ramo->nivel = fazerElemento("level");
    g_object_set(ramo->nivel, "interval", guint64(50 * GST_MSECOND), "post-messages", TRUE, nullptr);
    ramo->elementos = {fila, fazerElemento("rtpopusdepay"), dec, fazerElemento("audioconvert"),
                       fazerElemento("audioresample"), ramo->volume, ramo->nivel,
                       fazerElemento("audioconvert"), fazerCapsfilter(QString::fromLatin1(formatoDaMistura))};
  } else if (media == QLatin1String("video") && ramoDeVideo(codec, ramo)) {
    ramo->elementos.prepend(fila);
  } else {
    GstElement* sink = fazerElemento("fakesink");
    g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    ramo->elementos = {fila, sink};
  }
  if (!nucleo->adicionarCorrente(ramo->elementos)) {
    nucleo->descartar(ramo->elementos);
    delete ramo;
    return nullptr;
  }
  if (ramo->volume) {
    ramo->entradaMixer = nucleo->saida().novaEntrada();
    GstPad* ultimo = gst_element_get_static_pad(ramo->elementos.last(), "src");
    gst_pad_link(ultimo, ramo->entradaMixer);
    gst_object_unref(ultimo);
  }
  GstPad* entrada = gst_element_get_static_pad(fila, "sink");
  if (ramo->volume) {
    // The jitter buffer's thread pushes into the queue, the queue's thread decodes.
    SaidaAudio::elevarFiosDe(entrada);
    GstPad* saida = gst_element_get_static_pad(fila, "src");
    SaidaAudio::elevarFiosDe(saida);
    gst_object_unref(saida);
    ramo->fluxo = std::make_shared<FluxoAudio>();
    contarFluxo(entrada, ramo->fluxo, &FluxoAudio::pacotes);
    GstPad* ultimo = gst_element_get_static_pad(ramo->elementos.last(), "src");
    contarFluxo(ultimo, ramo->fluxo, &FluxoAudio::blocos);
    gst_object_unref(ultimo);
  }
  // A branch that failed downstream (its queue's thread stopped on a refused buffer) must not
  // hand the failure to webrtcbin: the jitter buffer, the RTP session and the transport's
  // receiving thread would stop on it in turn, for every track of the connection (seen with
  // a playback mixer that paused). What reaches it is dropped instead, and the packets still
  // arriving tell the track that it is stuck.
  GstPad* saidaFila = gst_element_get_static_pad(fila, "src");
  gst_pad_add_probe(
      entrada, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        return GST_PAD_LAST_FLOW_RETURN(d) == GST_FLOW_OK ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
      },
      saidaFila, gst_object_unref);
  if (GstPad* anterior = gst_pad_get_peer(src)) {
    quandoOcioso(src, [src, anterior, entrada] {
      gst_pad_unlink(src, anterior);
      gst_pad_link(src, entrada);
    });
    gst_object_unref(anterior);
  } else {
    gst_pad_link(src, entrada);
  }
  gst_object_unref(entrada);
  // The playback's latency must now cover this track's jitter buffer and decoder; without a
  // recalculation the output keeps the latency it had before and mixes remote audio as it
  // comes (the mixer times out before it and cuts what arrives late).
  gst_element_post_message(fila, gst_message_new_latency(GST_OBJECT(fila)));
  return ramo;
}

void desmontarRamo(Nucleo* nucleo, RamoRecepcao* ramo) {
  if (!ramo) return;
  if (nucleo) {
    // The mixer input goes first: releasing it sets it flushing, which wakes a streaming thread
    // of this branch waiting in the mixer (a serialized query waits for the mixer to take the
    // buffers queued before it; a mixer that stalled never does). Stopping the elements first
    // would wait on that thread for ever.
    if (ramo->entradaMixer) nucleo->saida().liberarEntrada(std::exchange(ramo->entradaMixer, nullptr));
    nucleo->remover(ramo->elementos);
  }
  delete ramo;
}

RamoRecepcao* remontarRamo(Nucleo* nucleo, RamoRecepcao* ramo) {
  if (!nucleo || !ramo || ramo->elementos.isEmpty()) return nullptr;
  GstPad* entrada = gst_element_get_static_pad(ramo->elementos.first(), "sink");
  GstPad* src = gst_pad_get_peer(entrada);
  gst_object_unref(entrada);
  if (!src) return nullptr;
  // Whatever the old branch does now, webrtcbin's pad must never see it refuse a buffer: that
  // would stop the bundle's receiving thread.
  descartarEntrada(ramo);
  RamoRecepcao* novo = montarRamo(nucleo, src, 1.0, true);
  gst_object_unref(src);
  return novo;
}

void descartarEntrada(RamoRecepcao* ramo) {
  if (!ramo || ramo->elementos.isEmpty()) return;
  GstPad* entrada = gst_element_get_static_pad(ramo->elementos.first(), "sink");
  gst_pad_add_probe(
      entrada, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
  gst_object_unref(entrada);
}

TrilhaRemota::TrilhaRemota(Nucleo* nucleo, QString kind, QObject* pai)
    : MediaStreamTrack(std::move(kind), QString(), true, pai), _nucleo(nucleo) {
  if (this->kind() == QLatin1String("video")) _fonte = new FonteVideo(this);
  if (this->kind() != QLatin1String("audio") || !nucleo) return;
  _vigia.setInterval(vigiaMs);
  connect(&_vigia, &QTimer::timeout, this, &TrilhaRemota::_vigiar);
  connect(nucleo, &Nucleo::saidaVaiReiniciar, this, [this] {
    if (_ramo && _ramo->fluxo) descartarEntrada(_ramo);
  });
  connect(nucleo, &Nucleo::saidaReiniciada, this, &TrilhaRemota::_remontar);
}

TrilhaRemota::~TrilhaRemota() { soltarRamo(); }

void TrilhaRemota::ligar(RamoRecepcao* ramo) {
  soltarRamo();
  _ramo = ramo;
  if (_fonte) _fonte->ligar(_ramo && readyState() == QLatin1String("live") ? _ramo->quadros : nullptr);
  if (!_ramo || !_nucleo) return;
  _aplicarVolume();
  if (readyState() == QLatin1String("ended")) {
    descartarEntrada(_ramo);
    return;
  }
  if (_ramo->fluxo) {
    _pacotesVistos = _ramo->fluxo->pacotes.load();
    _blocosVistos = _ramo->fluxo->blocos.load();
    _parado = 0;
    _vigia.start();
  }
  if (_ramo->nivel) {
    GstElement* nivel = _ramo->nivel;
    _nucleo->registrar(nivel, [this, nivel](GstMessage* m) {
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT && GST_MESSAGE_SRC(m) == GST_OBJECT(nivel))
      {
        _nivel = nivelDaMensagem(m);
        _desdeNivel.start();
      }
    });
  }
}

void TrilhaRemota::soltarRamo() {
  _vigia.stop();
  if (!_ramo) return;
  if (_fonte) _fonte->ligar(nullptr);
  desmontarRamo(_nucleo, std::exchange(_ramo, nullptr));
  _nivel = 0.0;
}

double TrilhaRemota::audioLevel() const {
  return _desdeNivel.isValid() && _desdeNivel.elapsed() < nivelValidoMs ? _nivel : 0.0;
}

void TrilhaRemota::aoParar() {
  _vigia.stop();
  descartarEntrada(_ramo);
  if (_fonte) _fonte->ligar(nullptr);
  _nivel = 0.0;
}

void TrilhaRemota::_vigiar() {
  if (!_ramo || !_ramo->fluxo || !_nucleo) return;
  const quint64 pacotes = _ramo->fluxo->pacotes.load();
  const quint64 blocos = _ramo->fluxo->blocos.load();
  const bool preso = pacotes - _pacotesVistos >= pacotesPorChecagem && blocos == _blocosVistos;
  _pacotesVistos = pacotes;
  _blocosVistos = blocos;
  if (!preso || _nucleo->saida().acabouDeTrocar()) {
    _parado = 0;
    return;
  }
  if (_parado++ == 0) _misturaNoInicio = _nucleo->saida().blocos();
  if (_parado < checagensParado) return;
  _parado = 0;
  // The mixer's own silent input keeps it producing: when it stood still too, the whole
  // playback stalled (the state seen was its task paused for good), and every remote track's
  // branch goes with it. Otherwise only this branch is stuck.
  if (_nucleo->saida().blocos() == _misturaNoInicio) {
    g_warning("ondrel: remote audio stopped while its packets kept arriving: the playback mixer had stalled; "
              "playback restarted");
    _nucleo->reiniciarSaida();
  } else {
    g_warning("ondrel: remote audio stopped while its packets kept arriving; its receiving branch was rebuilt");
    _remontar();
  }
}

void TrilhaRemota::_remontar() {
  if (!_ramo || !_ramo->fluxo || !_nucleo || readyState() != QLatin1String("live")) return;
  if (RamoRecepcao* novo = remontarRamo(_nucleo, _ramo)) ligar(novo);
}

void TrilhaRemota::setVolume(double v) {
  _volume = std::clamp(v, 0.0, 2.0);
  _aplicarVolume();
}

void TrilhaRemota::aoHabilitar(bool) { _aplicarVolume(); }

void TrilhaRemota::_aplicarVolume() {
  if (_ramo && _ramo->volume)
    g_object_set(_ramo->volume, "volume", _volume, "mute", gboolean(!enabled()), nullptr);
}

std::optional<MedidaRecepcao> TrilhaRemota::medidaVideo() const {
  if (!_ramo || !_ramo->decodificador) return std::nullopt;
  MedidaRecepcao m;
  m.decodificador = _ramo->decodificador->medida();
  // Seen before completed: a frame completed in between is not taken for lost. The frame being
  // put together is not lost yet.
  const quint64 vistos = _ramo->rtp->vistos.load();
  m.recebidos = _ramo->rtp->completos.load();
  const quint64 incompletos = vistos > m.recebidos + 1 ? vistos - m.recebidos - 1 : 0;
  std::lock_guard l(_ramo->quadros->trava);
  m.fluidez = _ramo->quadros->fluidez;
  m.descartados = incompletos + m.decodificador.perdidos + _ramo->quadros->substituidos;
  return m;
}

QVariantMap TrilhaRemota::getSettings() const {
  if (kind() == QLatin1String("audio")) return {{QStringLiteral("sampleRate"), 48000}};
  if (!_fonte || _fonte->tamanho().isEmpty()) return {};
  return {{QStringLiteral("width"), _fonte->tamanho().width()}, {QStringLiteral("height"), _fonte->tamanho().height()}};
}

}  // namespace webrtc::detalhe
