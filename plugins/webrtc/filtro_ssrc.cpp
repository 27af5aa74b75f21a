/*
 * Looks at each buffer on a receive bin's RTP and RTCP pads and drops it when its sender's SSRC is
 * not allowed. A probe reads the SSRC from the packet and asks the one shared FiltroSsrc, so
 * definir() takes effect on probes already installed. The mutex is needed because probes run on
 * GStreamer's streaming threads while definir() may be called from another.
 */
#include "plugins/webrtc/filtro_ssrc.h"

#include <optional>

#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>

#include "plugins/webrtc/gst_ptr.h"

namespace webrtc::detalhe {

namespace {

std::optional<quint32> ssrcRtp(GstBuffer* b) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(b, GST_MAP_READ, &rtp)) return std::nullopt;
  const quint32 s = gst_rtp_buffer_get_ssrc(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  return s;
}

// The sender of a compound packet: rtpsession writes one per source, led by its SR or RR.
std::optional<quint32> ssrcRtcp(GstBuffer* b) {
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(b, GST_MAP_READ, &rtcp)) return std::nullopt;
  std::optional<quint32> r;
  GstRTCPPacket p;
  if (gst_rtcp_buffer_get_first_packet(&rtcp, &p)) {
    const GstRTCPType tipo = gst_rtcp_packet_get_type(&p);
    if (tipo == GST_RTCP_TYPE_SR) {
      guint32 s = 0;
      gst_rtcp_packet_sr_get_sender_info(&p, &s, nullptr, nullptr, nullptr, nullptr);
      r = s;
    } else if (tipo == GST_RTCP_TYPE_RR) {
      r = gst_rtcp_packet_rr_get_ssrc(&p);
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
  return r;
}

struct Sonda {
  std::shared_ptr<FiltroSsrc> filtro;
  bool rtcp;
  bool passa(GstBuffer* b) const {
    const std::optional<quint32> s = rtcp ? ssrcRtcp(b) : ssrcRtp(b);
    // A packet that cannot be mapped, or RTCP led by neither SR nor RR, has no known sender and is
    // let through.
    return !s || filtro->deixaPassar(*s);
  }
};

GstPadProbeReturn filtrar(GstPad*, GstPadProbeInfo* info, gpointer d) {
  const Sonda& s = dado<Sonda>(d);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) return s.passa(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
  GstBufferList* lista = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
  bool todos = true;
  // A first pass that only reads: a list with nothing to drop goes on without being copied.
  for (guint i = 0; i < gst_buffer_list_length(lista) && todos; ++i) todos = s.passa(gst_buffer_list_get(lista, i));
  if (todos) return GST_PAD_PROBE_OK;
  // May return a copy and takes over the old reference, so the result must go back into `info`.
  lista = gst_buffer_list_make_writable(lista);
  // Backwards, because removing entry 3 moves 4 down to 3, and 4 has been judged already.
  for (guint i = gst_buffer_list_length(lista); i-- > 0;)
    if (!s.passa(gst_buffer_list_get(lista, i))) gst_buffer_list_remove(lista, i, 1);
  GST_PAD_PROBE_INFO_DATA(info) = lista;
  return gst_buffer_list_length(lista) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

}  // namespace

void FiltroSsrc::definir(bool ativo, const QList<quint32>& conhecidos, const QList<quint32>& recusados) {
  std::lock_guard l(_m);
  _ativo = ativo && !conhecidos.isEmpty();
  _conhecidos = QSet<quint32>(conhecidos.begin(), conhecidos.end());
  _recusados = QSet<quint32>(recusados.begin(), recusados.end());
}

bool FiltroSsrc::deixaPassar(quint32 ssrc) const {
  std::lock_guard l(_m);
  // Refusal wins: an SSRC in both lists is dropped, whether or not the filter is active.
  return !_recusados.contains(ssrc) && (!_ativo || _conhecidos.contains(ssrc));
}

void FiltroSsrc::instalar(const std::shared_ptr<FiltroSsrc>& filtro, GstElement* recepcao) {
  for (const auto& [nome, rtcp] : {std::pair{"rtp_src", false}, std::pair{"rtcp_src", true}}) {
    GstPad* pad = gst_element_get_static_pad(recepcao, nome);
    if (!pad) continue;
    // Each probe's Sonda shares ownership of the filter, which can therefore outlive the caller's
    // pointer.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), filtrar,
                      guardarDado(std::make_shared<Sonda>(Sonda{filtro, rtcp})), soltarDado<Sonda>);
    gst_object_unref(pad);
  }
}

}  // namespace webrtc::detalhe
