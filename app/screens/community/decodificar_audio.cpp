/*
 * Measures audio by pushing the whole byte array through a GStreamer pipeline and taking the span
 * between the earliest and latest timestamps that come out. The blocking function does all the
 * work; the coroutine runs it on a pool thread and awaits the number.
 */
#include "app/screens/community/decodificar_audio.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <qcoro/qcorofuture.h>

namespace audio_som {

int duracaoDecodificadaAgora(const QByteArray& bytes, int limiteMs) {
  if (bytes.isEmpty() || !gst_init_check(nullptr, nullptr, nullptr)) return 0;
  GError* erro = nullptr;
  // With sync=false the sink hands over buffers as fast as they decode instead of at playing
  // speed.
  GstElement* p = gst_parse_launch(
      "appsrc name=fonte ! decodebin ! appsink name=saida sync=false caps=audio/x-raw",
      &erro);
  if (!p || erro) {
    if (erro) g_error_free(erro);
    if (p) gst_object_unref(p);
    return 0;
  }
  GstElement* fonte = gst_bin_get_by_name(GST_BIN(p), "fonte");
  GstElement* saida = gst_bin_get_by_name(GST_BIN(p), "saida");
  g_object_set(fonte, "format", GST_FORMAT_BYTES, "size", gint64(bytes.size()), nullptr);
  // The buffer owns a copy of the bytes, so it does not depend on the caller's array.
  GstBuffer* b = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
  gst_app_src_push_buffer(GST_APP_SRC(fonte), b);
  gst_app_src_end_of_stream(GST_APP_SRC(fonte));
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  QElapsedTimer relogio;
  relogio.start();
  // The decoder's own timestamps: no conversion or resampling is needed to know the length.
  GstClockTime inicio = GST_CLOCK_TIME_NONE, fim = 0;
  bool ok = false;
  for (;;) {
    // The wait is cut into 20 ms pulls so that the deadline and the bus are checked between them.
    const qint64 resta = limiteMs - relogio.elapsed();
    if (resta <= 0) break;
    if (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(saida), 20 * GST_MSECOND)) {
      if (GstBuffer* buf = gst_sample_get_buffer(s); buf && GST_BUFFER_PTS_IS_VALID(buf)) {
        const GstClockTime pts = GST_BUFFER_PTS(buf);
        if (!GST_CLOCK_TIME_IS_VALID(inicio) || pts < inicio) inicio = pts;
        fim = std::max(fim, pts + (GST_BUFFER_DURATION_IS_VALID(buf) ? GST_BUFFER_DURATION(buf) : 0));
      }
      gst_sample_unref(s);
      // Past ten minutes the exact length no longer matters to anyone.
      if (GST_CLOCK_TIME_IS_VALID(inicio) && fim - inicio > 600 * GST_SECOND) {
        ok = true;
        break;
      }
      continue;
    }
    if (gst_app_sink_is_eos(GST_APP_SINK(saida))) {
      ok = true;
      break;
    }
    if (GstMessage* m = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
      // An error ends the loop with ok still false; an end-of-stream message changes nothing,
      // because success is decided by the sink being drained.
      const bool fim = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
      gst_message_unref(m);
      if (!fim) break;
    }
  }
  gst_object_unref(bus);
  // GStreamer requires the NULL state before the last reference to a pipeline goes.
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(fonte);
  gst_object_unref(saida);
  gst_object_unref(p);
  // Example: buffers from 0.5 s to a last one at 3.0 s lasting 0.5 s give 3.5 - 0.5 = 3000 ms. The
  // cap keeps the value inside an int.
  if (!ok || !GST_CLOCK_TIME_IS_VALID(inicio) || fim <= inicio) return 0;
  return int(std::min<GstClockTime>((fim - inicio) / GST_MSECOND, 1 << 30));
}

QCoro::Task<int> duracaoDecodificada(QByteArray bytes, int limiteMs) {
  // The lambda holds its own reference to the bytes, so they stay alive for the worker.
  QFuture<int> f = QtConcurrent::run([bytes, limiteMs] { return duracaoDecodificadaAgora(bytes, limiteMs); });
  co_return co_await f;
}

}  // namespace audio_som
