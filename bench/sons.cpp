// Decoding a 30 s Vorbis file the way the sounds dialog measures a file it does not read itself
// (`duracaoDecodificada`: worker thread, appsrc ! decodebin ! appsink, the decoder's timestamps, bounded in time),
// beside a bare pipeline decoding the same bytes from the same memory (appsrc ! decodebin !
// fakesink), alternating, median of 9 each.
//   figure decodificar_30s_ogg_ms   figure decodificar_30s_ogg_nu_ms
// Left out: the room's press-to-heard figure (two engines and a sink monitor), not measured here.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "app/screens/community/decodificar_audio.h"
#include "bench/medidas.h"
#include "tests/support/qcoro_teste.h"

namespace {

QByteArray ogg30s(const QString& caminho) {
  const QString linha = QStringLiteral("audiotestsrc num-buffers=3000 samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! "
                                       "audioconvert ! vorbisenc ! oggmux ! filesink location=%1")
                            .arg(caminho);
  GstElement* p = gst_parse_launch(linha.toUtf8().constData(), nullptr);
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
    gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  QFile f(caminho);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

double nu(const QByteArray& bytes) {
  QElapsedTimer t;
  t.start();
  GstElement* p = gst_parse_launch("appsrc name=fonte ! decodebin ! fakesink sync=false", nullptr);
  GstElement* fonte = gst_bin_get_by_name(GST_BIN(p), "fonte");
  g_object_set(fonte, "format", GST_FORMAT_BYTES, "size", gint64(bytes.size()), nullptr);
  gst_app_src_push_buffer(GST_APP_SRC(fonte), gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size())));
  gst_app_src_end_of_stream(GST_APP_SRC(fonte));
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
    gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(fonte);
  gst_object_unref(p);
  return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  QTemporaryDir dir;
  const QByteArray bytes = ogg30s(dir.filePath("30s.ogg"));
  std::vector<double> produto, referencia;
  int ms = 0;
  for (int i = 0; i < 10; ++i) {
    QElapsedTimer t;
    t.start();
    ms = teste::esperar(audio_som::duracaoDecodificada(bytes));
    const double a = double(t.nsecsElapsed()) / 1e6;
    const double b = nu(bytes);
    if (i == 0) continue;  // warm-up: plug-in registry and codec loading
    produto.push_back(a);
    referencia.push_back(b);
  }
  std::printf("duracao_medida_ms %d (arquivo de %lld bytes)\n", ms, static_cast<long long>(bytes.size()));
  std::printf("figure decodificar_30s_ogg_ms %.1f\n", bench::mediana(produto));
  std::printf("figure decodificar_30s_ogg_nu_ms %.1f\n", bench::mediana(referencia));
  return 0;
}
