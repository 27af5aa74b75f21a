// The audio player against a real sound server: a private PulseAudio daemon whose only sink is a
// null sink; what reaches the sink is read back from its monitor.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include <gst/gst.h>

#include "plugins/audioplayer/plugin.h"
#include "plugins/audioplayer/tocador_audio.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/servidor_http.h"
#include "tests/support/ferramenta.h"

using plugins::FonteSom;
using plugins::TocadorAudio;

namespace {

constexpr int kTaxa = 44100;

// A mono 16-bit WAV of a sine at `amplitude` (0..1 of full scale).
QByteArray wav(int ms, double hz, double amplitude) {
  const int n = kTaxa * ms / 1000;
  QByteArray r(44 + 2 * n, Qt::Uninitialized);
  auto* d = reinterpret_cast<uchar*>(r.data());
  memcpy(d, "RIFF", 4);
  qToLittleEndian<quint32>(36 + 2 * n, d + 4);
  memcpy(d + 8, "WAVEfmt ", 8);
  qToLittleEndian<quint32>(16, d + 16);
  qToLittleEndian<quint16>(1, d + 20);
  qToLittleEndian<quint16>(1, d + 22);
  qToLittleEndian<quint32>(kTaxa, d + 24);
  qToLittleEndian<quint32>(2 * kTaxa, d + 28);
  qToLittleEndian<quint16>(2, d + 32);
  qToLittleEndian<quint16>(16, d + 34);
  memcpy(d + 36, "data", 4);
  qToLittleEndian<quint32>(2 * n, d + 40);
  for (int i = 0; i < n; ++i)
    qToLittleEndian<qint16>(qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / kTaxa))), d + 44 + 2 * i);
  return r;
}

// A private sound server for the whole program, and a recorder on its sink's monitor.
class Servidor {
 public:
  bool iniciar() {
    if (!_pulse.iniciar(QStringLiteral("teste"))) return false;
    _gravador.setProcessEnvironment(_pulse.ambiente());
    QObject::connect(&_gravador, &QProcess::readyReadStandardOutput, [this] { _pcm += _gravador.readAllStandardOutput(); });
    // The daemon takes a moment to open its socket: retry the recorder until it streams.
    return teste::ate([&] {
      if (_gravador.state() == QProcess::NotRunning)
        _gravador.start(QStringLiteral("parec"), {QStringLiteral("--device=teste.monitor"), QStringLiteral("--raw"),
                                                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
      return _pcm.size() > 2 * kTaxa / 10;
    }, 15000);
  }
  ~Servidor() {
    _gravador.kill();
    _gravador.waitForFinished();
  }

  void esquecer() { _pcm.clear(); }
  // The loudest sample since `esquecer`, once a sound came and went (100 ms of silence after
  // it); -1 when none arrives in time.
  int picoDoSom() {
    int pico = -1;
    teste::ate([&] {
      const auto* s = reinterpret_cast<const qint16*>(_pcm.constData());
      const qsizetype n = _pcm.size() / 2;
      qsizetype ultimo = -1;
      int p = 0;
      for (qsizetype i = 0; i < n; ++i) {
        const int v = std::abs(int(s[i]));
        if (v > 64) ultimo = i;
        p = std::max(p, v);
      }
      if (ultimo < 0 || n - ultimo < kTaxa / 10) return false;
      pico = p;
      return true;
    }, 10000);
    return pico;
  }
  // Whether any sound reached the sink since `esquecer`.
  bool somChegou() {
    return teste::ate([&] {
      const auto* s = reinterpret_cast<const qint16*>(_pcm.constData());
      return std::any_of(s, s + _pcm.size() / 2, [](qint16 v) { return std::abs(int(v)) > 64; });
    }, 10000);
  }

 private:
  teste::PulsePrivado _pulse;
  QProcess _gravador;
  QByteArray _pcm;
};

class Tocador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    _servidor = new Servidor;
    if (!_servidor->iniciar()) {
      delete _servidor;
      _servidor = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete _servidor;
    _servidor = nullptr;
  }
  void SetUp() override {
    if (!_servidor) ONDREL_SEM_FERRAMENTA("no private PulseAudio daemon (scripts/setup installs pulseaudio)");
    _servico.reset(plugins::audioplayer::criar({}));
    _tocadores = qobject_cast<plugins::TocadoresAudio*>(_servico.get());
    ASSERT_TRUE(_tocadores);
    _servidor->esquecer();
  }

  // A player whose completions are counted in `fins` (true: it ended by itself).
  std::unique_ptr<TocadorAudio> novo(QList<bool>* fins) {
    auto t = _tocadores->novoTocador();
    t->aoTerminar([fins](bool concluido) { fins->append(concluido); });
    return t;
  }

  static Servidor* _servidor;
  std::unique_ptr<QObject> _servico;
  plugins::TocadoresAudio* _tocadores = nullptr;
};
Servidor* Tocador::_servidor = nullptr;

TEST_F(Tocador, TocaWavDeBytesComDuracaoVolumeEFim) {
  QList<bool> fins;
  auto t = novo(&fins);
  const QByteArray som = wav(300, 440, 0.5);
  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deBytes(som)))) << t->erro().toStdString();
  EXPECT_TRUE(t->tocando());
  EXPECT_EQ(t->duracaoMs(), 300);
  ASSERT_TRUE(teste::ate([&] { return !fins.isEmpty(); }));
  EXPECT_EQ(fins, QList<bool>{true});
  EXPECT_FALSE(t->tocando());
  const int cheio = _servidor->picoDoSom();
  EXPECT_NEAR(cheio, 16384, 16384 * 0.05);

  // The same player again, at a quarter of the volume: the sink gets a quarter of the amplitude.
  _servidor->esquecer();
  t->definirVolume(0.25);
  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deBytes(som))));
  ASSERT_TRUE(teste::ate([&] { return fins.size() == 2; }));
  EXPECT_NEAR(_servidor->picoDoSom(), cheio / 4.0, cheio * 0.02);
  t->definirVolume(7);
  EXPECT_EQ(t->volume(), 1.0);
}

TEST_F(Tocador, PararCortaOSomSemAvisarEOTocadorSegueProntoParaOutro) {
  QList<bool> fins;
  auto t = novo(&fins);
  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deBytes(wav(20000, 330, 0.5)))));
  EXPECT_EQ(t->duracaoMs(), 20000);
  ASSERT_TRUE(_servidor->somChegou());
  t->parar();
  EXPECT_FALSE(t->tocando());
  // Silence long before the 20 s would end.
  EXPECT_GT(_servidor->picoDoSom(), 0);
  EXPECT_TRUE(fins.isEmpty());

  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deBytes(wav(100, 880, 0.3)))));
  ASSERT_TRUE(teste::ate([&] { return !fins.isEmpty(); }));
  EXPECT_EQ(fins, QList<bool>{true});
}

TEST_F(Tocador, DoisTocadoresAoMesmoTempo) {
  QList<bool> finsA, finsB;
  auto a = novo(&finsA);
  auto b = novo(&finsB);
  ASSERT_TRUE(teste::esperar(a->tocar(FonteSom::deBytes(wav(600, 440, 0.25)))));
  ASSERT_TRUE(teste::esperar(b->tocar(FonteSom::deBytes(wav(400, 660, 0.25)))));
  EXPECT_TRUE(a->tocando() && b->tocando());
  EXPECT_EQ(a->duracaoMs(), 600);
  EXPECT_EQ(b->duracaoMs(), 400);
  ASSERT_TRUE(teste::ate([&] { return !finsA.isEmpty() && !finsB.isEmpty(); }));
  EXPECT_EQ(finsA, QList<bool>{true});
  EXPECT_EQ(finsB, QList<bool>{true});
  // Both reached the sink together: the mix is louder than either.
  EXPECT_GT(_servidor->picoDoSom(), 8192 * 1.3);
}

// A player that disposes of itself on completion, as the soundboard's do.
TEST_F(Tocador, LiberadoAoTerminar) {
  TocadorAudio* t = _tocadores->novoTocador().release();
  bool fim = false;
  t->aoTerminar([t, &fim](bool) {
    delete t;
    fim = true;
  });
  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deBytes(wav(50, 440, 0.2)))));
  ASSERT_TRUE(teste::ate([&] { return fim; }));
}

TEST_F(Tocador, FontesRecusadasOuQueNaoDecodificam) {
  QByteArray lixo(4096, '\0');
  for (int i = 0; i < lixo.size(); ++i) lixo[i] = char((i * 7919) >> 3);
  QByteArray truncado = wav(500, 440, 0.5).left(30);
  const struct {
    const char* caso;
    FonteSom fonte;
  } casos[] = {
      {"bytes that are no sound", FonteSom::deBytes(lixo)},
      {"a WAV cut inside its header", FonteSom::deBytes(truncado)},
      {"no bytes", FonteSom::deBytes({})},
      {"a file: URL", FonteSom::deUrl(QUrl(QStringLiteral("file:///etc/passwd")))},
      {"an ftp URL", FonteSom::deUrl(QUrl(QStringLiteral("ftp://127.0.0.1/som.wav")))},
      {"an http URL without a host", FonteSom::deUrl(QUrl(QStringLiteral("http:///som.wav")))},
      {"a missing file", FonteSom::deArquivo(QStringLiteral("/nonexistent/ondrel/som.wav"))},
      {"a folder", FonteSom::deArquivo(QStringLiteral("/tmp"))},
  };
  QList<bool> fins;
  auto t = novo(&fins);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EXPECT_FALSE(teste::esperar(t->tocar(c.fonte)));
    EXPECT_FALSE(t->erro().isEmpty());
    EXPECT_FALSE(t->tocando());
    EXPECT_EQ(t->duracaoMs(), 0);
  }
  // Still usable after all that.
  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deBytes(wav(100, 440, 0.2))))) << t->erro().toStdString();
  ASSERT_TRUE(teste::ate([&] { return !fins.isEmpty(); }));
  EXPECT_EQ(fins, QList<bool>{true});
  EXPECT_TRUE(t->erro().isEmpty());
}

// A load overtaken by another, or by `parar`, answers false; the player follows the last order.
TEST_F(Tocador, CargaUltrapassada) {
  QList<bool> fins;
  auto t = novo(&fins);
  auto primeira = t->tocar(FonteSom::deBytes(wav(1000, 440, 0.2)));
  auto segunda = t->carregar(FonteSom::deBytes(wav(250, 440, 0.2)));
  EXPECT_FALSE(teste::esperar(std::move(primeira)));
  EXPECT_TRUE(teste::esperar(std::move(segunda)));
  EXPECT_EQ(t->duracaoMs(), 250);
  EXPECT_FALSE(t->tocando());

  auto terceira = t->tocar(FonteSom::deBytes(wav(1000, 440, 0.2)));
  t->parar();
  EXPECT_FALSE(teste::esperar(std::move(terceira)));
  EXPECT_FALSE(t->tocando());

  // Destroyed while loading: the load answers false, later.
  auto quarta = t->tocar(FonteSom::deBytes(wav(1000, 440, 0.2)));
  t.reset();
  EXPECT_FALSE(teste::esperar(std::move(quarta)));
  EXPECT_TRUE(fins.isEmpty());
}

// Over http from 127.0.0.1, and from local files (a WAV and an Ogg Vorbis made here), as the
// sounds dialog opens them to learn their duration.
TEST_F(Tocador, UrlEArquivos) {
  teste::ServidorHttp http;
  http.rota("/som.wav", {200, wav(200, 440, 0.3), "audio/wav"});
  QList<bool> fins;
  auto t = novo(&fins);
  ASSERT_TRUE(teste::esperar(t->tocar(FonteSom::deUrl(QUrl(http.origem() + QStringLiteral("/som.wav"))))))
      << t->erro().toStdString();
  EXPECT_EQ(t->duracaoMs(), 200);
  ASSERT_TRUE(teste::ate([&] { return !fins.isEmpty(); }));
  EXPECT_EQ(fins, QList<bool>{true});
  http.rota("/falta.wav", {404, "nada", "text/plain"});
  EXPECT_FALSE(teste::esperar(t->tocar(FonteSom::deUrl(QUrl(http.origem() + QStringLiteral("/falta.wav"))))));
  EXPECT_FALSE(t->erro().isEmpty());

  QTemporaryDir dir;
  const QString arquivoWav = dir.filePath(QStringLiteral("som.wav"));
  QFile f(arquivoWav);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(wav(1234, 440, 0.3));
  f.close();
  EXPECT_TRUE(teste::esperar(t->carregar(FonteSom::deArquivo(arquivoWav))));
  EXPECT_EQ(t->duracaoMs(), 1234);

  // 1.5 s of Vorbis.
  const QString arquivoOgg = dir.filePath(QStringLiteral("som.ogg"));
  gst_init(nullptr, nullptr);
  GError* erro = nullptr;
  GstElement* p = gst_parse_launch(
      QStringLiteral("audiotestsrc num-buffers=15 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1 ! "
                     "vorbisenc ! oggmux ! filesink location=\"%1\"").arg(arquivoOgg).toUtf8().constData(), &erro);
  ASSERT_TRUE(p) << (erro ? erro->message : "");
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS);
  gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  EXPECT_TRUE(teste::esperar(t->carregar(FonteSom::deArquivo(arquivoOgg)))) << t->erro().toStdString();
  EXPECT_NEAR(t->duracaoMs(), 1500, 1);
}

}  // namespace
