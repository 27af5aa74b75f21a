// Microphone recording and the WebRTC log: the WAV form, request rules, the writer's deadline,
// the hand-off between the audio thread and the writer, and the diagnostics folder rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/mic/diagnostico.h"
#include "host/mic/gravacao.h"
#include "host/mic/log_webrtc.h"

#include <gst/gst.h>
#include "tests/support/qcoro_teste.h"

using namespace processador_mic;

namespace {

// Every test gets its own diagnostics folder.
class Diagnostico : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    qputenv("XDG_STATE_HOME", _dir.path().toUtf8());
  }
  QString arquivo(const char* nome) const { return _dir.path() + QStringLiteral("/ondrel/diag/") + QLatin1String(nome); }
  QTemporaryDir _dir;
};

// A clock the test moves by hand.
struct RelogioFalso {
  std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(0);
  gravacao::Opcoes opcoes() const {
    gravacao::Opcoes o;
    auto m = ms;
    o.agora = [m] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m->load())); };
    o.intervalo = std::chrono::milliseconds(1);
    return o;
  }
};

Processador::FabricaDenoiser semDenoiser() {
  return [] { return std::unique_ptr<Denoiser>(); };
}

void blocos(Processador& p, int n, float valor) {
  std::vector<float> b(480);
  for (int k = 0; k < n; ++k) {
    std::fill(b.begin(), b.end(), valor);
    p.processar(1, 480, 480, b.data());
  }
}

}  // namespace

TEST(Wav, CabecalhoEConversao) {
  struct Caso {
    float x;
    int16_t y;
  };
  for (const Caso c : {Caso{40000, 32767}, Caso{-40000, -32768}, Caso{0.5f, 1}, Caso{-0.5f, -1}, Caso{1.49f, 1},
                       Caso{32767.4f, 32767}, Caso{std::nanf(""), 0}})
    EXPECT_EQ(gravacao::amostra16(c.x), c.y) << c.x;

  const float x[3] = {1, -2, 3};
  const std::vector<uint8_t> w = gravacao::wav(x, 3, 48000);
  ASSERT_EQ(w.size(), 50u);
  auto u32 = [&](int i) { return uint32_t(w[i]) | uint32_t(w[i + 1]) << 8 | uint32_t(w[i + 2]) << 16 | uint32_t(w[i + 3]) << 24; };
  auto u16 = [&](int i) { return uint16_t(w[i] | w[i + 1] << 8); };
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 6);
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(28), 96000u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  EXPECT_EQ(u32(40), 6u);
  EXPECT_EQ(int16_t(u16(46)), -2);
}

TEST_F(Diagnostico, TresSegundosA48kHz) {
  Processador p(semDenoiser());
  p.inicializar(48000, 1);
  RelogioFalso r;
  ASSERT_TRUE(gravacao::iniciar(p, "mic.wav", 3, r.opcoes()));
  EXPECT_FALSE(gravacao::iniciar(p, "outro.wav", 3, r.opcoes())) << "one recording at a time";
  blocos(p, 350, 1000.f);  // more than 3 s: the tap stops at the capacity
  ASSERT_TRUE(teste::ate([&] { return QFileInfo(arquivo("mic.wav")).size() == 44 + 288000; }));
  QFile f(arquivo("mic.wav"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  EXPECT_EQ(qint16(quint8(b[44]) | quint8(b[45]) << 8), 1000) << "the input before processing";
  EXPECT_EQ(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  EXPECT_TRUE(gravacao::iniciar(p, "mic2.wav", 1, r.opcoes())) << "free again once the capture is complete";
  blocos(p, 100, 0.f);
  ASSERT_TRUE(teste::ate([&] { return QFileInfo(arquivo("mic2.wav")).size() == 44 + 96000; }));
}

TEST_F(Diagnostico, PedidosRecusados) {
  Processador semTaxa(semDenoiser());
  EXPECT_FALSE(gravacao::iniciar(semTaxa, "a.wav", 3)) << "no microphone opened yet";
  Processador p(semDenoiser());
  p.inicializar(48000, 1);
  for (int s : {0, 121, -1}) EXPECT_FALSE(gravacao::iniciar(p, "a.wav", s)) << s;
  for (const char* nome : {"", ".", ".."}) EXPECT_FALSE(gravacao::iniciar(p, nome, 3)) << nome;
  EXPECT_EQ(p.gravacaoAtual(), nullptr);
}

TEST_F(Diagnostico, MicrofoneParadoTerminaNoPrazoComOQueHouver) {
  Processador p(semDenoiser());
  p.inicializar(48000, 1);
  RelogioFalso r;
  ASSERT_TRUE(gravacao::iniciar(p, "parado.wav", 3, r.opcoes()));
  blocos(p, 50, 500.f);  // half a second, then the microphone closes
  r.ms->store(32000);    // before 3 s + 30 s: still waiting
  std::this_thread::yield();
  EXPECT_FALSE(gravacao::iniciar(p, "x.wav", 1, r.opcoes()));
  r.ms->store(33001);
  ASSERT_TRUE(teste::ate([&] { return QFileInfo(arquivo("parado.wav")).size() == 44 + 2 * 24000; }));
  EXPECT_EQ(p.gravacaoAtual(), nullptr);
  EXPECT_TRUE(gravacao::iniciar(p, "depois.wav", 1, r.opcoes()));
  blocos(p, 100, 0.f);
  ASSERT_TRUE(teste::ate([&] { return QFileInfo::exists(arquivo("depois.wav")); }));
}

TEST_F(Diagnostico, EntregaEntreThreadsSobCorrida) {
  // Blocks run on their own thread while recordings start and time out underneath them. The
  // process-wide processor outlives every writer thread.
  Processador& p = processador();
  p.inicializar(48000, 1);
  RelogioFalso r;
  std::atomic<bool> fim{false};
  std::thread audio([&] {
    std::vector<float> b(480);
    while (!fim.load()) {
      std::fill(b.begin(), b.end(), 100.f);
      p.processar(1, 480, 480, b.data());
    }
  });
  int iniciadas = 0;
  for (int i = 0; i < 300; ++i) {
    if (gravacao::iniciar(p, "corrida.wav", 1, r.opcoes())) ++iniciadas;
    r.ms->fetch_add(40000);  // every pending writer passes its deadline
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(teste::ate([&] { return p.gravacaoAtual() == nullptr; }));
  fim = true;
  audio.join();
  EXPECT_GT(iniciadas, 10);
}

TEST_F(Diagnostico, LogWebRTCVaiParaOArquivo) {
  const int copia = ::dup(STDERR_FILENO);
  EXPECT_FALSE(log_webrtc::abrir((_dir.path() + QStringLiteral("/falta/fora.log")).toStdString())) << "a missing folder: no log";
  ASSERT_TRUE(log_webrtc::abrir("webrtc.log"));
  const char linha[] = "linha de teste\n";
  ASSERT_EQ(::write(STDERR_FILENO, linha, sizeof linha - 1), ssize_t(sizeof linha - 1));
  ::dup2(copia, STDERR_FILENO);
  ::close(copia);
  QFile f(arquivo("webrtc.log"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("linha de teste"));
  struct stat st {};
  ASSERT_EQ(::stat(arquivo("webrtc.log").toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogWebRTC, MascaraSenhasDoIceECredenciaisDoTurn) {
  struct Caso {
    const char* linha;
    const char* mascarada;
  };
  const Caso casos[] = {
      {"a=ice-pwd:8hhY2f9Kq0vZ1lX\r\n", "a=ice-pwd:***\r\n"},
      {"a=ice-ufrag:EsAw a=ice-pwd:asd88fgpdd777uzjYhagZg", "a=ice-ufrag:EsAw a=ice-pwd:***"},
      {"set_remote_credentials: ufrag 'EsAw' pwd 'P9x/7+zz'", "set_remote_credentials: ufrag 'EsAw' pwd '***'"},
      {"turn-server: turn://ana:s3nh4@127.0.0.1:3478?transport=udp", "turn-server: turn://***@127.0.0.1:3478?transport=udp"},
      {"turns:bia:xyz@relay:5349", "turns:***@relay:5349"},
      {"relay username=1700000000:u1 password=Zm9v credential: YmFy", "relay username=*** password=*** credential: ***"},
      {"candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host", "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host"},
  };
  for (const Caso& c : casos) EXPECT_EQ(log_webrtc::mascarar(c.linha), c.mascarada) << c.linha;
}

TEST_F(Diagnostico, LogWebRTCSaiMascarado) {
  gst_init(nullptr, nullptr);
  const int copia = ::dup(STDERR_FILENO);
  ASSERT_TRUE(log_webrtc::abrir("mascarado.log"));
  GstDebugCategory* cat = _gst_debug_category_new("webrtcteste", 0, "teste");
  gst_debug_set_threshold_from_string("webrtc*:5", FALSE);
  GST_CAT_DEBUG(cat, "offer: a=ice-pwd:segredoDoIce1 via turn://ana:segredoDoTurn@127.0.0.1:3478");
  g_log("libnice", G_LOG_LEVEL_DEBUG, "Agent: remote credentials ufrag 'x' pwd 'segredoDoNice'");
  std::fflush(stderr);
  ::dup2(copia, STDERR_FILENO);
  ::close(copia);
  QFile f(arquivo("mascarado.log"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray log = f.readAll();
  EXPECT_TRUE(log.contains("a=ice-pwd:***")) << log.toStdString();
  EXPECT_TRUE(log.contains("turn://***@127.0.0.1")) << log.toStdString();
  EXPECT_TRUE(log.contains("pwd '***'")) << log.toStdString();
  for (const char* s : {"segredoDoIce1", "segredoDoTurn", "segredoDoNice"}) EXPECT_FALSE(log.contains(s)) << s;
}

TEST_F(Diagnostico, NaoSegueLinksNemEscreveForaDaPasta) {
  ASSERT_TRUE(QDir().mkpath(_dir.path() + QStringLiteral("/ondrel/diag")));
  const QString alvo = _dir.path() + QStringLiteral("/alvo");
  {
    QFile a(alvo);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("intacto");
  }
  ASSERT_TRUE(QFile::link(alvo, arquivo("link.wav")));
  EXPECT_EQ(diagnostico::criarArquivo("link.wav"), -1);
  QFile a(alvo);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), "intacto");

  // A state folder that can't be made: no log, standard error untouched.
  qputenv("XDG_STATE_HOME", alvo.toUtf8());
  struct stat antes {}, depois {};
  ::fstat(STDERR_FILENO, &antes);
  EXPECT_FALSE(log_webrtc::abrir("x.log"));
  ::fstat(STDERR_FILENO, &depois);
  EXPECT_EQ(antes.st_ino, depois.st_ino);
}

TEST_F(Diagnostico, CaminhoDadoEUsadoComoE) {
  const QString caminho = _dir.path() + QStringLiteral("/gravacoes/teste.wav");
  ASSERT_TRUE(QDir().mkpath(_dir.path() + QStringLiteral("/gravacoes")));
  const int fd = diagnostico::criarArquivo(caminho.toStdString());
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(caminho.toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(diagnostico::criarArquivo((_dir.path() + QStringLiteral("/falta/x.wav")).toStdString()), -1);
}
