// The capture element in real GStreamer pipelines: WAV in, processor, WAV out matches the
// processor run directly; one owner among concurrent captures; stereo; the echo-canceller
// policy applied to the pulsesrc upstream. The tests use the process-wide processor in order.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "host/mic/elemento_mic.h"
#include "host/mic/gravacao.h"
#include "host/mic/politica_eco.h"
#include "tests/host/sinais_mic.h"
#include "tests/support/qcoro_teste.h"

using namespace processador_mic;

namespace {

// Runs the ondrelmicproc element in pipelines and compares its output with a Processador called
// directly, or with the same pipeline without the element. The elements share the process-wide
// processador(), so a test that depends on its settings configures it first and must switch
// push-to-talk off again. GStreamer is initialised and the element registered once, before the
// first pipeline is parsed, since parsing looks elements up by name. The echo policy is checked on
// the properties of a pulsesrc, with no audio flowing.
class Elemento : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(elemento_mic::registrar());
  }
};

// gst_parse_launch can set an error and still return a partial pipeline, so the error is tested
// and not the pointer. The caller owns the result.
GstElement* lancar(const std::string& descricao) {
  GError* erro = nullptr;
  GstElement* p = gst_parse_launch(descricao.c_str(), &erro);
  EXPECT_EQ(erro, nullptr) << (erro ? erro->message : "");
  if (erro) g_error_free(erro);
  return p;
}

// Runs a finite pipeline to its end and answers every float its appsink "saida" got.
std::vector<float> rodar(GstElement* p, const char* pia = "saida") {
  GstElement* s = gst_bin_get_by_name(GST_BIN(p), pia);
  std::vector<float> r;
  gst_element_set_state(p, GST_STATE_PLAYING);
  // Each pull blocks until a buffer arrives and returns null at end of stream, which ends the
  // loop; a source without num-buffers would keep it running.
  while (GstSample* a = gst_app_sink_pull_sample(GST_APP_SINK(s))) {
    GstMapInfo m;
    GstBuffer* b = gst_sample_get_buffer(a);
    gst_buffer_map(b, &m, GST_MAP_READ);
    const float* f = reinterpret_cast<const float*>(m.data);
    r.insert(r.end(), f, f + m.size / sizeof(float));
    gst_buffer_unmap(b, &m);
    gst_sample_unref(a);
  }
  // An element has to be back in the NULL state before its last reference goes. This function
  // consumes the caller's pipeline.
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(s);
  gst_object_unref(p);
  return r;
}

// Mono float at 48 kHz, cut into buffers of 1/100 s, that is 480 samples. Strict sizes keep a
// shorter buffer from coming out at the end.
const std::string kPara10ms =
    " ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=1"
    " ! audiobuffersplit output-buffer-duration=1/100 strict-buffer-size=true";

std::vector<float> floatsDoWav(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  // The four bytes after the "data" tag are the chunk's length in bytes, and the samples start
  // eight bytes after the tag.
  const int i = b.indexOf("data");
  quint32 n = 0;
  std::memcpy(&n, b.constData() + i + 4, 4);
  std::vector<float> r(n / sizeof(float));
  std::memcpy(r.data(), b.constData() + i + 8, r.size() * sizeof(float));
  return r;
}

}  // namespace

TEST_F(Elemento, WavPeloElementoIgualAoProcessadorDireto) {
  // A room, a burst and the room again, as 16-bit WAV.
  std::vector<float> x = sinais::tom(48000, 1000, 0.001f * std::sqrt(2.f));
  sinais::juntar(x, sinais::ruido(24000, 0.05f));
  sinais::juntar(x, sinais::tom(48000, 1000, 0.001f * std::sqrt(2.f)));
  // Brings the samples to 16 bits before either run, so both process the same input and rounding
  // in the WAV can't show up as a difference.
  for (float& v : x) v = gravacao::amostra16(v);
  QTemporaryDir dir;
  const QString entrada = dir.filePath(QStringLiteral("entrada.wav")), saida = dir.filePath(QStringLiteral("saida.wav"));
  {
    // The inner scope closes the file, and so flushes it, before the pipeline opens it.
    const std::vector<uint8_t> w = gravacao::wav(x.data(), int(x.size()), 48000);
    QFile f(entrada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(w.data()), qint64(w.size()));
  }

  processador().configurar(1.0, "forte", std::nullopt);
  GstElement* p = lancar("filesrc location=" + entrada.toStdString() + " ! wavparse" + kPara10ms +
                         " ! ondrelmicproc ! wavenc ! filesink location=" + saida.toStdString());
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  // End of stream has to pass through wavenc, which completes its header then, and filesink before
  // the output can be read. The limit of 20 seconds keeps a stuck pipeline from hanging the test.
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS);
  gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);

  Processador direto([] { return std::unique_ptr<Denoiser>(); });
  direto.configurar(1.0, "forte", std::nullopt);
  const std::vector<float> esperado = sinais::processar(direto, x);
  const std::vector<float> y = floatsDoWav(saida);
  ASSERT_EQ(y.size(), x.size());
  // The file holds floats around ±1, the direct run the 16-bit scale, hence the factor.
  for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i] * sinais::kFS, esperado[i], 1e-3) << i;
  const EstatisticasMic e = processador().estatisticas();
  EXPECT_EQ(e.taxa, 48000);
  EXPECT_EQ(e.canais, 1);
  EXPECT_EQ(e.quadros, 480);
  // 48000 + 24000 + 48000 samples make 120000, or 250 blocks of 480.
  EXPECT_EQ(e.blocos, 250);
}

TEST_F(Elemento, SoUmDonoOsOutrosPassamIntactos) {
  // Push-to-talk held up: the owner's output fades to silence.
  processador().configurar(1.0, "desligado", std::nullopt);
  processador().definirPttLigado(true);
  // A live source that nobody reads: dropping old buffers keeps its appsink from filling up and
  // stalling the capture.
  GstElement* dono = lancar("audiotestsrc is-live=true wave=sine freq=440 volume=0.3" + kPara10ms +
                            " ! ondrelmicproc ! appsink name=saida sync=false max-buffers=4 drop=true");
  gst_element_set_state(dono, GST_STATE_PLAYING);
  const int64_t antes = processador().estatisticas().blocos;
  // More than five new blocks prove that this capture owns the processor before the second one
  // starts.
  ASSERT_TRUE(teste::ate([&] { return processador().estatisticas().blocos > antes + 5; }));

  const std::string fonte = "audiotestsrc num-buffers=50 samplesperbuffer=480 wave=sine freq=440 volume=0.3" + kPara10ms;
  const std::vector<float> com = rodar(lancar(fonte + " ! ondrelmicproc ! appsink name=saida sync=false"));
  const std::vector<float> sem = rodar(lancar(fonte + " ! appsink name=saida sync=false"));
  EXPECT_EQ(com, sem) << "the second capture passes through";
  // Stopping the pipeline gives up ownership.
  gst_element_set_state(dono, GST_STATE_NULL);
  gst_object_unref(dono);

  // Released: the next capture owns it and is silenced.
  const std::vector<float> depois = rodar(lancar(fonte + " ! ondrelmicproc ! appsink name=saida sync=false"));
  ASSERT_EQ(depois.size(), sem.size());
  // Only the second half is measured, samples 12000 to 24000, which leaves the first for the fade.
  EXPECT_LT(sinais::rms(depois, depois.size() / 2, depois.size()), 1e-6);
  processador().definirPttLigado(false);
}

TEST_F(Elemento, EstereoEBlocosForaDe10ms) {
  processador().configurar(1.0, "forte", std::nullopt);
  const std::vector<float> y =
      rodar(lancar("audiotestsrc num-buffers=100 samplesperbuffer=480 wave=white-noise volume=0.2"
                   " ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2"
                   " ! ondrelmicproc ! appsink name=saida sync=false"));
  // 100 buffers of 480 frames with two channels each. The 960 checked below likewise counts the
  // samples of both channels.
  ASSERT_EQ(y.size(), 100u * 960);
  for (size_t i = 0; i < y.size(); i += 2) ASSERT_EQ(y[i], y[i + 1]) << "both channels carry the processed mono";
  EXPECT_EQ(processador().estatisticas().tamanho, 960);

  // This counter is shared by the whole process, so the test compares its growth. Buffers of 441
  // samples last about 9.2 ms at 48 kHz, not 10: all 20 pass through unchanged, and each is
  // counted.
  const long long ignorados = elemento_mic::ignorados();
  const std::string fonte = "audiotestsrc num-buffers=20 samplesperbuffer=441 wave=sine"
                            " ! audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=1";
  EXPECT_EQ(rodar(lancar(fonte + " ! ondrelmicproc ! appsink name=saida sync=false")),
            rodar(lancar(fonte + " ! appsink name=saida sync=false")));
  EXPECT_EQ(elemento_mic::ignorados(), ignorados + 20);
}

TEST(PoliticaEco, AmbienteEPropriedades) {
  struct Caso {
    const char* valor;
    bool suprime;
  };
  // Suppression ends only for a value that starts with "1" and is short enough: "1abcdef" with
  // seven characters still counts, "1abcdefg" with eight doesn't.
  for (const Caso c : {Caso{nullptr, true}, Caso{"", true}, Caso{"0", true}, Caso{"1", false}, Caso{"1abcdef", false},
                       Caso{"1abcdefg", true}, Caso{"01", true}})
    EXPECT_EQ(politica_eco::suprimePara(c.valor), c.suprime) << (c.valor ? c.valor : "(unset)");
  EXPECT_EQ(politica_eco::propriedadesCaptura(true), "props, filter.suppress=(string)echo-cancel;");
  EXPECT_EQ(politica_eco::propriedadesCaptura(false), "props, filter.want=(string)echo-cancel;");
}

TEST_F(Elemento, PoliticaNoPulsesrcAcima) {
  for (const char* env : {"", "1"}) {
    qputenv("ONDREL_AEC_WINDOWS", env);
    // Run after the variable is set, and again after it is unset at the end, so the policy follows
    // the environment of the moment.
    politica_eco::instalar();
    EXPECT_EQ(politica_eco::registro(), env[0] ? 1 : 0);
    const int32_t recusas = politica_eco::recusas();
    // The element inside a bin, behind converters, as a capture branch builds it.
    GstElement* p = lancar(
        "pulsesrc name=fonte stream-properties=\"props,media.role=phone,application.name=ondrel\""
        " ! audioconvert ! audioresample ! bin. ( name=bin audioconvert ! audiobuffersplit ! ondrelmicproc name=proc ) !"
        " fakesink");
    GstElement* proc = gst_bin_get_by_name(GST_BIN(p), "proc");
    GstElement* fonte = gst_bin_get_by_name(GST_BIN(p), "fonte");
    // Only the processor goes to READY, so pulsesrc opens no connection and no sound server is
    // needed. This state change alone has to find the source upstream, across the bin's border,
    // and rewrite its properties.
    ASSERT_EQ(gst_element_set_state(proc, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    GstStructure* s = nullptr;
    g_object_get(fonte, "stream-properties", &s, nullptr);
    ASSERT_TRUE(s);
    SCOPED_TRACE(env);
    EXPECT_EQ(gst_structure_get_string(s, "media.role"), nullptr) << "the role that ducks other programs goes";
    EXPECT_STREQ(gst_structure_get_string(s, "application.name"), "ondrel");
    EXPECT_STREQ(gst_structure_get_string(s, env[0] ? "filter.want" : "filter.suppress"), "echo-cancel");
    EXPECT_EQ(gst_structure_get_string(s, env[0] ? "filter.suppress" : "filter.want"), nullptr);
    // The count grows by one when the filter is suppressed and stays put when it is wanted.
    EXPECT_EQ(politica_eco::recusas(), recusas + (env[0] ? 0 : 1));
    gst_structure_free(s);
    gst_element_set_state(proc, GST_STATE_NULL);
    gst_object_unref(proc);
    gst_object_unref(fonte);
    gst_object_unref(p);
  }
  qunsetenv("ONDREL_AEC_WINDOWS");
  politica_eco::instalar();
}
