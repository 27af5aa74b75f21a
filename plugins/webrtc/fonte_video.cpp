/*
 * Hands video frames from GStreamer's streaming thread to a QObject through a one-place box
 * guarded by a mutex. The appsink callback puts each sample in the box and posts a pickup unless
 * one is already waiting; colherQuadro then empties the box, wraps the sample as a QImage and
 * emits it. ligar decides which box posts to which object, and both sides change the box only
 * under its lock.
 */
#include "plugins/webrtc/fonte_video.h"

#include <chrono>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"

namespace webrtc {

namespace {

struct Mapeado {
  GstSample* amostra;
  GstVideoFrame quadro;
};

// Runs when the last QImage sharing these pixels is gone. Until then the buffer stays mapped and
// cannot go back to its pool.
void soltarMapeado(void* d) {
  auto* m = static_cast<Mapeado*>(d);
  gst_video_frame_unmap(&m->quadro);
  gst_sample_unref(m->amostra);
  delete m;
}

// Wraps the sample's pixels without copying; the image keeps the sample alive.
QImage imagemDe(GstSample* amostra) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(amostra))) {
    gst_sample_unref(amostra);
    return {};
  }
  // Takes over the caller's sample reference. The failure paths release it themselves, so the
  // caller must not unref the sample in either case.
  auto* m = new Mapeado{amostra, {}};
  if (!gst_video_frame_map(&m->quadro, &info, gst_sample_get_buffer(amostra), GST_MAP_READ)) {
    gst_sample_unref(amostra);
    delete m;
    return {};
  }
  // The const pointer makes the image read-only over the buffer: painting on it makes Qt copy the
  // pixels first, so the GStreamer memory is not written to.
  return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&m->quadro, 0)), GST_VIDEO_INFO_WIDTH(&info),
                GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&m->quadro, 0), QImage::Format_RGB32,
                soltarMapeado, m);
}

}  // namespace

FonteVideo::FonteVideo(QObject* pai) : QObject(pai), _ponte(std::make_shared<detalhe::Ponte>(this)) {}

FonteVideo::~FonteVideo() {
  _ponte->desligar();
  ligar(nullptr);
}

// The old box is cleared under its own lock, so a callback running at that moment sees it either
// fully connected or fully disconnected. The appsink may keep that box alive longer, but without a
// bridge it posts nothing.
void FonteVideo::ligar(std::shared_ptr<detalhe::CaixaQuadros> caixa) {
  if (_caixa) {
    std::lock_guard l(_caixa->trava);
    _caixa->ponte.reset();
    _caixa->alvo = nullptr;
    _caixa->pendente = false;
  }
  _caixa = std::move(caixa);
  if (_caixa) {
    std::lock_guard l(_caixa->trava);
    _caixa->ponte = _ponte;
    _caixa->alvo = this;
  }
}

void FonteVideo::colherQuadro() {
  if (!_caixa) return;
  GstSample* amostra = nullptr;
  {
    std::lock_guard l(_caixa->trava);
    // The sample and the flag are taken in one locked step, so a frame arriving just afterwards
    // posts a new pickup. If A, B and C arrive before the UI runs, A posts, B and C replace, and
    // this takes C with substituidos up by 2.
    amostra = std::exchange(_caixa->ultimo, nullptr);
    _caixa->pendente = false;
  }
  if (!amostra) return;
  QImage img = imagemDe(amostra);
  if (img.isNull()) return;
  ++_entregues;
  _ultimo = img;
  // The size signal goes out before the frame, so a listener can adapt its layout before it
  // receives the image.
  if (img.size() != _tamanho) {
    _tamanho = img.size();
    Q_EMIT tamanhoMudou(_tamanho);
  }
  Q_EMIT quadro(img);
}

namespace detalhe {

CaixaQuadros::~CaixaQuadros() {
  if (ultimo) gst_sample_unref(ultimo);
}

GstElement* fazerSinkDeQuadros(const std::shared_ptr<CaixaQuadros>& caixa) {
  GstElement* sink = fazerElemento("appsink");
  if (!sink) return nullptr;
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
  // With async off, the sink does not hold up the pipeline's state change while waiting for a
  // first frame.
  g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "async", FALSE,
               "enable-last-sample", FALSE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks cb{};
  cb.new_sample = [](GstAppSink* s, gpointer d) -> GstFlowReturn {
    GstSample* amostra = gst_app_sink_pull_sample(s);
    if (!amostra) return GST_FLOW_OK;
    auto& c = dado<CaixaQuadros>(d);
    const auto agora = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard l(c.trava);
    c.fluidez.quadro(std::chrono::duration_cast<std::chrono::nanoseconds>(agora).count());
    if (c.ultimo) {
      gst_sample_unref(c.ultimo);
      ++c.substituidos;
    }
    c.ultimo = amostra;
    if (!c.pendente && c.ponte) {
      c.pendente = true;
      FonteVideo* alvo = c.alvo;
      c.ponte->postar([alvo] { alvo->colherQuadro(); });
    }
    return GST_FLOW_OK;
  };
  // The callback data holds its own reference to the box, released by soltarDado when the appsink
  // drops its callbacks.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, guardarDado(caixa), soltarDado<CaixaQuadros>);
  return sink;
}

}  // namespace detalhe

}  // namespace webrtc
