// Decoding a 30 s Vorbis file the way the sounds dialog measures a file it does not read itself
// (`duracaoDecodificada`: worker thread, appsrc ! decodebin ! appsink, the decoder's timestamps, bounded in time),
// beside a bare pipeline decoding the same bytes from the same memory (appsrc ! decodebin !
// fakesink), alternating, median of 9 each.
//   figure decodificar_30s_ogg_ms   figure decodificar_30s_ogg_nu_ms
// Then two engines in one voice room of the local site: A presses a 1 s, 1000 Hz community sound
// and B's player plays it on a private PulseAudio server; press until its onset at that sink's
// monitor (read in 10 ms blocks, each onset placed inside its block; A plays nothing itself), a
// press every 1.8 s after one warm-up press (B fetches the file once). Beside it, in the same run
// on the same engines, the microphone's mouth-to-ear: a click from B's capture to A's playback
// element (no sound server after it; B's own output is the server's sink, which that probe cannot
// watch), and A's clicks to their onset at B's sink monitor (B's call output plays on the same
// private server, which keeps it awake as in a call), the like-for-like reference of the sound.
//   figure som_apertado_ate_ouvido_ms_p50   figure mic_boca_ouvido_ms_p50
//   figure mic_boca_ouvido_monitor_ms_p50
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "app/foundation/sons_da_comunidade.h"
#include "app/screens/community/decodificar_audio.h"
#include "bench/boca_ouvido.h"
#include "bench/medidas.h"
#include "plugins/audioplayer/tocador_gst.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/wav_seno.h"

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

// The sink monitor, read as it plays: the instant (monotonic s) the signal first rises above the
// silence after `desde`, or -1 after `limiteS`.
class Monitor {
 public:
  explicit Monitor(const teste::PulsePrivado& pulse) {
    _parec.setProcessEnvironment(pulse.ambiente());
    _parec.start(QStringLiteral("parec"), {QStringLiteral("--device=alto_falante.monitor"), QStringLiteral("--raw"),
                                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                           QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    _parec.waitForStarted();
  }
  ~Monitor() {
    _parec.kill();
    _parec.waitForFinished();
  }
  double inicioApos(double desde, double limiteS) {
    while (bench::agoraS() < desde + limiteS) {
      _parec.waitForReadyRead(20);
      const QByteArray bloco = _parec.readAllStandardOutput();
      const double chegou = bench::agoraS();
      const qsizetype n = bloco.size() / 2;
      for (qsizetype i = 0; i < n; ++i)
        if (std::abs(qFromLittleEndian<qint16>(bloco.constData() + 2 * i)) > 3000) {
          // The block's samples end at its arrival.
          const double t = chegou - double(n - i) / 48000.0;
          if (t >= desde) return t;
        }
      QCoreApplication::processEvents();
    }
    return -1;
  }

 private:
  QProcess _parec;
};

// Press-to-heard and the same engines' mouth-to-ear; false when the room did not come up.
bool somNaSala(double& somMs, double& micMs, double& micMonitorMs) {
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  teste::PulsePrivado pulse;
  if (!pulse.iniciar(QStringLiteral("alto_falante"))) return false;
  // B's player reaches the private server; A has no player.
  qputenv("PULSE_SERVER", pulse.ambiente().value(QStringLiteral("PULSE_SERVER")).toLocal8Bit());
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::MundoRealtime mundo = teste::MundoRealtime::criar(site);
  teste::Sessao a(mundo.ana, QStringLiteral("ana"), QStringLiteral("ondrel.clique.500"));
  teste::Sessao b(mundo.bia, QStringLiteral("bia"), QStringLiteral("ondrel.clique.500"));
  const dados::ResultadoSom som =
      teste::esperar(dados::adicionarSom(teste::wavSeno(1, 1000), mundo.k1, 1000, QStringLiteral("🔔"), QStringLiteral("wav"),
                                         QStringLiteral("Sino"), a.cliente.get()));
  if (!som.som) {
    std::fprintf(stderr, "the sound was not added: %s\n", qPrintable(som.erro.value_or(QString())));
    return false;
  }
  const QString id = som.som->value(QStringLiteral("id")).toString();
  b.ctx.criarTocadorDeSom = [] { return std::make_unique<plugins::TocadorGst>(); };
  // B's call output goes to the private server too (the default device there), not to nothing.
  b.ctx.criarMotor = [](QObject*) { return webrtc::MotorMidia::criar(nullptr); };
  for (teste::Sessao* s : {&a, &b}) {
    s->prefs->mapa.insert(QStringLiteral("somChamada"), false);
    s->criar(mundo.sala);
    bench::executar(s->sala->entrar());
  }
  if (!bench::aguardar([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId) && !a.sala->sons().sonsDaSala().isEmpty(); },
                       60000)) {
    std::fprintf(stderr, "the room did not come up\n");
    return false;
  }
  bench::Turno turno;
  std::vector<bench::Sonda> sondas;
  // A's turn renders nowhere the probe sees (reported on stderr); B's is the figure.
  const bench::Falas f = bench::falarEmTurnos({&a, &b}, turno, sondas, 4000);
  micMs = bench::mediana(f.atrasosMs);

  Monitor monitor(pulse);
  std::vector<double> atrasos;
  for (int i = 0; i < 11; ++i) {
    bench::aguardar([] { return false; }, 1800);  // past the sender's gate and the last sound
    const double apertou = bench::agoraS();
    a.sala->sons().dispararSom(id);
    const double ouviu = monitor.inicioApos(apertou, 5);
    if (ouviu < 0) std::fprintf(stderr, "press %d: nothing heard\n", i);
    else if (i > 0) atrasos.push_back((ouviu - apertou) * 1000);
  }
  somMs = atrasos.empty() ? -1 : bench::mediana(atrasos);

  // A's clicks again, now to their onsets at B's sink monitor.
  bench::executar(a.sala->alternarMic());
  bench::aguardar([] { return false; }, 300);
  turno.iniciar(2, 0);
  std::vector<double> inicios;
  const double fim = bench::agoraS() + 4;
  for (double desde = bench::agoraS(); bench::agoraS() < fim;) {
    const double t = monitor.inicioApos(desde, fim - bench::agoraS());
    if (t < 0) break;
    inicios.push_back(t);
    desde = t + 0.2;  // past the click's own tail
  }
  turno.falante = -1;
  bench::executar(a.sala->alternarMic());
  std::vector<double> micMonitor;
  {
    std::lock_guard l(turno.m);
    for (double t : inicios) {
      double melhor = -1;
      for (GstClockTime c : turno.capturas)
        if (const double cs = double(c) / 1e9; cs <= t && t - cs < 0.4) melhor = cs;
      if (melhor >= 0) micMonitor.push_back((t - melhor) * 1000);
    }
  }
  micMonitorMs = micMonitor.empty() ? -1 : bench::mediana(micMonitor);
  for (teste::Sessao* s : {&a, &b}) bench::executar(s->sala->sair());
  return !atrasos.empty();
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
  std::fflush(stdout);
  double somMs = -1, micMs = -1, micMonitorMs = -1;
  const bool ok = somNaSala(somMs, micMs, micMonitorMs);
  std::printf("figure som_apertado_ate_ouvido_ms_p50 %.1f\n", somMs);
  std::printf("figure mic_boca_ouvido_ms_p50 %.1f\n", micMs);
  std::printf("figure mic_boca_ouvido_monitor_ms_p50 %.1f\n", micMonitorMs);
  return ok ? 0 : 1;
}
