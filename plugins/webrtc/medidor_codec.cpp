/*
 * Attaches pad probes to a codec element and turns what passes through them into running
 * statistics. Buffers on the sink pad enter a queue of frames in flight; buffers on the src pad
 * look up their entry there, which yields the transit time, the losses and the key frame count.
 * Probes run on streaming threads while medida() copies the totals from another, so one mutex
 * guards both queues and the counters.
 */
#include "plugins/webrtc/medidor_codec.h"

#include "plugins/webrtc/gst_ptr.h"

namespace webrtc::detalhe {

namespace {

// More frames than this inside one element means the older ones were dropped.
constexpr size_t maximoDentro = 64;
constexpr auto umSegundo = std::chrono::seconds(1);

using Ptr = std::shared_ptr<MedidorCodec>;

}  // namespace

void MedidorCodec::medir(const Ptr& m, GstElement* elemento) {
  if (!m || !elemento) return;
  {
    std::lock_guard l(m->_trava);
    m->_m.implementacao = QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(elemento)));
    // What was inside the previous element never comes out of this one.
    m->_dentro.clear();
  }
  const auto sonda = [](GstPad* pad, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
    MedidorCodec& m = dado<MedidorCodec>(d);
    const bool entrada = GST_PAD_DIRECTION(pad) == GST_PAD_SINK;
    const auto umBuffer = [&m, entrada](GstBuffer* b) { entrada ? m._entrou(b) : m._saiu(b); };
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
      umBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      GstBufferList* lista = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
      for (guint i = 0; i < gst_buffer_list_length(lista); ++i) umBuffer(gst_buffer_list_get(lista, i));
    } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info)) {
      // A flush throws away what the element holds, so those entries go without counting as lost.
      if (GST_EVENT_TYPE(e) == GST_EVENT_FLUSH_STOP) {
        std::lock_guard l(m._trava);
        m._dentro.clear();
      } else if (GST_EVENT_TYPE(e) == GST_EVENT_CAPS &&
                 entrada == (m._papel == Papel::codifica)) {
        // The raw side is the sink pad of an encoder and the src pad of a decoder.
        GstCaps* caps = nullptr;
        gst_event_parse_caps(e, &caps);
        m._caps(caps);
      }
    }
    return GST_PAD_PROBE_OK;
  };
  // GStreamer leaves flush events out of the downstream event mask, so they are asked for
  // separately.
  const auto tipos = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                     GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH);
  for (const char* nome : {"sink", "src"}) {
    GstPad* pad = gst_element_get_static_pad(elemento, nome);
    if (!pad) continue;
    gst_pad_add_probe(pad, tipos, sonda, guardarDado(m), soltarDado<MedidorCodec>);
    gst_object_unref(pad);
  }
}

void MedidorCodec::_entrou(GstBuffer* b) {
  const Entrada e{GST_BUFFER_PTS(b), Relogio::now(),
                  _papel == Papel::decodifica && !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT)};
  std::lock_guard l(_trava);
  _dentro.push_back(e);
  // The 65th entry pushes out the oldest, so an element that outputs nothing cannot grow the
  // queue.
  if (_dentro.size() > maximoDentro) {
    _dentro.pop_front();
    ++_m.perdidos;
  }
}

void MedidorCodec::_saiu(GstBuffer* b) {
  const auto agora = Relogio::now();
  const GstClockTime pts = GST_BUFFER_PTS(b);
  std::lock_guard l(_trava);
  ++_m.quadros;
  // Pushing first means the loop below needs no empty check: it stops at this entry at the latest.
  _saidas.push_back(agora);
  while (_saidas.front() <= agora - umSegundo) _saidas.pop_front();
  // The frame out is the one in with its timestamp; those in before it were dropped. An element
  // that restamps is taken to give one frame out per frame in.
  auto it = _dentro.begin();
  if (GST_CLOCK_TIME_IS_VALID(pts))
    while (it != _dentro.end() && it->pts != pts) ++it;
  if (it == _dentro.end()) it = _dentro.begin();
  // Encoders flag their output; a decoder's output is a key frame when its input was.
  bool chave = _papel == Papel::codifica && !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
  // With 10, 20 and 30 inside and 20 coming out, one frame is lost, the time runs from the entry
  // of 20, and only 30 stays. With nothing inside, the frame counts but adds no time.
  if (it != _dentro.end()) {
    _m.perdidos += it - _dentro.begin();
    _m.tempoTotal += std::chrono::duration<double>(agora - it->quando).count();
    chave = chave || it->chave;
    _dentro.erase(_dentro.begin(), it + 1);
  }
  if (chave) ++_m.chave;
}

void MedidorCodec::_caps(GstCaps* caps) {
  if (!caps || gst_caps_is_empty(caps)) return;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  int largura = 0;
  int altura = 0;
  if (!gst_structure_get_int(s, "width", &largura) || !gst_structure_get_int(s, "height", &altura)) return;
  std::lock_guard l(_trava);
  _m.tamanho = QSize(largura, altura);
}

// Trims again here because no frame may have come out since; otherwise a stalled codec would keep
// its last rate.
MedidaCodec MedidorCodec::medida() const {
  const auto agora = Relogio::now();
  std::lock_guard l(_trava);
  while (!_saidas.empty() && _saidas.front() <= agora - umSegundo) _saidas.pop_front();
  MedidaCodec m = _m;
  m.ultimoSegundo = int(_saidas.size());
  return m;
}

}  // namespace webrtc::detalhe
