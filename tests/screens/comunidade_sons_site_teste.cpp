// The community sounds dialog on the real widgets against the site, each person with their own
// token: a moderator adds a WAV untouched, a long WAV cut to its piece, and an OGG measured by
// decoding; the full list and removal; bad files (empty, renamed, rate 0, letters for an emoji)
// end in the right text with nothing stored; a plain member is refused by the site.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

#include <gst/gst.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/sons_da_comunidade.h"
#include "app/screens/community/decodificar_audio.h"
#include "app/screens/community/sons_da_comunidade.h"
#include "app/ui/campo.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Papeis;
using teste::SbNoSite;

// Builds a mono or multichannel 16-bit PCM WAV holding a 440 Hz sine, the same sample in every
// channel. taxaNoCabecalho replaces only the sample-rate field; the samples and the byte rate
// still follow taxa. That lets a test write a header rate of 0 over ordinary audio.
QByteArray wav(double segundos, int taxa, int canais = 1, std::optional<quint32> taxaNoCabecalho = std::nullopt) {
  const int n = int(segundos * taxa);
  // Each frame takes 2 bytes per channel, so 3 s at 8000 Hz mono gives 24000 frames and 48000
  // bytes.
  QByteArray d(n * 2 * canais, '\0');
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < canais; ++c)
      qToLittleEndian<qint16>(qint16(12000 * std::sin(2 * M_PI * 440 * i / taxa)), d.data() + (i * canais + c) * 2);
  // The four zero bytes hold the place of the RIFF size, which can only be filled in once the
  // whole file has been joined.
  QByteArray h = "RIFF" + QByteArray(4, '\0') + "WAVEfmt ";
  // These 20 bytes are the fmt chunk's 4-byte length followed by its 16-byte body, so every field
  // sits 4 bytes later than its offset within the body.
  QByteArray f(20, '\0');
  qToLittleEndian<quint32>(16, f.data());
  qToLittleEndian<quint16>(1, f.data() + 4);
  qToLittleEndian<quint16>(quint16(canais), f.data() + 6);
  qToLittleEndian<quint32>(taxaNoCabecalho.value_or(quint32(taxa)), f.data() + 8);
  qToLittleEndian<quint32>(quint32(taxa * 2 * canais), f.data() + 12);
  qToLittleEndian<quint16>(quint16(2 * canais), f.data() + 16);
  qToLittleEndian<quint16>(16, f.data() + 18);
  QByteArray tam(4, '\0');
  qToLittleEndian<quint32>(quint32(d.size()), tam.data());
  QByteArray w = h + f + "data" + tam + d;
  // The RIFF size leaves out the first 8 bytes, the tag and the size itself: a 48044-byte file
  // stores 48036.
  qToLittleEndian<quint32>(quint32(w.size() - 8), w.data() + 4);
  return w;
}

// A real Vorbis file made by GStreamer's own encoder.
QByteArray ogg(const QString& caminho, int ms) {
  gst_init(nullptr, nullptr);
  // One buffer of 480 samples at 48000 Hz lasts 10 ms, so ms / 10 buffers give the length: 2000 ms
  // becomes 200 buffers. A remainder below 10 ms is dropped.
  const QString linha = QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=480 ! audio/x-raw,rate=48000,channels=1 ! "
                                       "audioconvert ! vorbisenc ! oggmux ! filesink location=%2")
                            .arg(ms / 10)
                            .arg(caminho);
  GstElement* p = gst_parse_launch(linha.toUtf8().constData(), nullptr);
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  // The pipeline runs on its own threads, so the file is complete only after end of stream has
  // passed through the muxer to the sink. Reading before that could return a truncated OGG. The
  // wait is capped at 20 seconds.
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  // GStreamer requires an element to be in the NULL state before its last reference is released.
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  QFile f(caminho);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Counts stored files rather than list rows, so it also catches an upload left behind without a
// row. The slash before the wildcard keeps the match to this community's own folder.
int objetosNaPasta(const QString& comunidade) {
  return SbNoSite::valor(QStringLiteral("select count(*)::text from storage.objects where bucket_id = 'sons' and name like $1 || '/%'"),
                         {comunidade})
      .toInt();
}

// Polls for up to 2000 rounds of 5 ms, about 10 seconds, while qWait keeps the event loop running
// so replies can arrive. It returns silently on timeout, so the caller's next assertion has to
// catch the failure.
template <typename F>
void ate(F condicao) {
  for (int i = 0; i < 2000 && !condicao(); ++i) QTest::qWait(5);
}

class DialogoDeSons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fx = new SbNoSite; }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  // Preferences and world are replaced before each test, while the site connection in fx is shared
  // by the whole suite. The object counts rely on each test having its own community.
  void SetUp() override {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    mundo = teste::novoMundo();
  }

  // Signs in before building the dialog, so its first requests already go out as that person, and
  // returns only once the list has loaded or the wait has run out.
  std::unique_ptr<modais_comunidade::SonsDaComunidade> abrir(const teste::Pessoa& p) {
    fx->entrar(p);
    modais_comunidade::ServicosSons s = modais_comunidade::ServicosSons::padrao();
    // The lambda reads escolhido when the dialog asks for a file, not now, so one open dialog can
    // be given a different file each time.
    s.escolherArquivo = [this] { return escolhido; };
    s.tocador = {};
    auto d = std::make_unique<modais_comunidade::SonsDaComunidade>(QJsonObject{{"id", mundo.comunidade}}, s);
    d->resize(420, 800);
    d->show();
    ate([&] { return d->sons().has_value(); });
    return d;
  }
  // QFile closes in its destructor on return, so the bytes are flushed to disk before the dialog
  // opens the path.
  QString arquivo(const QString& nome, const QByteArray& bytes) {
    const QString c = dir.filePath(nome);
    QFile f(c);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return c;
  }
  void escolher(modais_comunidade::SonsDaComunidade& d, const QString& caminho) {
    escolhido = caminho;
    teste::esperar(d.escolherArquivo());
  }
  QByteArray publico(const QJsonObject& som) {
    const QString url = som.value("url").toString();
    // Skips the 6 characters of "/sons/" to get the path inside the bucket: a URL ending in
    // "/sons/a/b.wav" yields "a/b.wav".
    return teste::esperar(sb().storage().baixarPublico("sons", url.mid(url.indexOf("/sons/") + 6))).bytes;
  }

  static inline SbNoSite* fx = nullptr;
  const Papeis& p = Papeis::i();
  teste::Mundo mundo;
  QTemporaryDir dir;
  QString escolhido;
};

TEST_F(DialogoDeSons, ModeradorAdicionaCortaMedeERemove) {
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('limite_sons', '3') "
                               "on conflict (chave) do update set valor = excluded.valor"));
  auto d = abrir(p.moderador);
  EXPECT_EQ(d->limite(), 3);
  EXPECT_TRUE(d->textos().contains(QStringLiteral("Nenhum som ainda.")));

  // 3 s, small: sent as it is, named after the file.
  const QByteArray pequeno = wav(3, 8000);
  escolher(*d, arquivo("risada alta.wav", pequeno));
  ASSERT_TRUE(d->pcm());
  EXPECT_EQ(d->picos().size(), 120);
  EXPECT_DOUBLE_EQ(d->duracao(), 3);
  EXPECT_EQ(d->campoNome()->texto(), QStringLiteral("risada alta"));
  teste::esperar(d->adicionar());
  ASSERT_FALSE(d->erro()) << d->erro()->toStdString();
  ASSERT_EQ(d->sons()->size(), 1);
  const QJsonObject primeiro = (*d->sons())[0].toObject();
  EXPECT_EQ(primeiro.value("duracao_ms").toInt(), 3000);
  EXPECT_TRUE(primeiro.value("url").toString().endsWith(".wav"));
  EXPECT_EQ(publico(primeiro), pequeno);
  EXPECT_TRUE(d->campoNome()->texto().isEmpty());
  EXPECT_FALSE(d->pcm());

  // 12 s at 44.1 kHz: the piece starts at 0–5 s; clicking the right end moves it to the end.
  escolher(*d, arquivo("longo.wav", wav(12, 44100)));
  ASSERT_TRUE(d->pcm());
  EXPECT_DOUBLE_EQ(d->inicio(), 0);
  EXPECT_DOUBLE_EQ(d->duracao(), 5);
  ASSERT_TRUE(d->onda());
  d->posicionarPelaOnda(0);
  EXPECT_DOUBLE_EQ(d->inicio(), 0);
  d->posicionarPelaOnda(d->onda()->width());
  // With 12 s in total and a 5 s piece, the last possible start is 7 s.
  EXPECT_NEAR(d->inicio() + d->duracao(), d->total(), 1e-9);
  d->campoNome()->definirTexto("fim do longo");
  teste::esperar(d->adicionar());
  ASSERT_FALSE(d->erro()) << d->erro()->toStdString();
  const QByteArray cortado = publico((*d->sons())[1].toObject());
  // 5 × 32000 samples × 2 bytes is 320000, plus the 44-byte header.
  EXPECT_EQ(cortado.size(), 320044);  // 5 s at 32000 Hz mono 16-bit
  // Byte 24 of a canonical WAV header holds the sample rate, which shows the 44.1 kHz source was
  // resampled.
  EXPECT_EQ(qFromLittleEndian<quint32>(cortado.constData() + 24), 32000u);

  // An OGG: no waveform, its length comes from decoding it.
  escolher(*d, arquivo("tambor.ogg", ogg(dir.filePath("fonte.ogg"), 2000)));
  EXPECT_FALSE(d->pcm());
  EXPECT_NEAR(d->duracaoMs(), 2000, 30);
  EXPECT_FALSE(d->erro());
  teste::esperar(d->adicionar());
  ASSERT_FALSE(d->erro()) << d->erro()->toStdString();
  EXPECT_EQ(d->sons()->size(), 3);
  EXPECT_EQ(objetosNaPasta(mundo.comunidade), 3);

  // Three of three: the form gives way to the full-list hint; a removal brings it back.
  EXPECT_TRUE(d->textos().contains(QStringLiteral("A lista está cheia. Remova um som.")));
  EXPECT_FALSE(d->textos().contains(QStringLiteral("MP3, OGG, WAV ou WEBM")));  // no form
  teste::esperar(d->remover(primeiro));
  EXPECT_EQ(d->sons()->size(), 2);
  // Removal has to delete the stored file as well as the row.
  EXPECT_EQ(objetosNaPasta(mundo.comunidade), 2);
  EXPECT_TRUE(d->textos().contains(QStringLiteral("MP3, OGG, WAV ou WEBM")));

  // Rows past the limit are shown dimmed and marked.
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('limite_sons', '1') "
                               "on conflict (chave) do update set valor = excluded.valor"));
  auto outro = abrir(p.moderador);
  SbNoSite::sql(QStringLiteral("delete from ondrel_site.configuracao where chave = 'limite_sons'"));
  ate([&] { return outro->limite() == 1; });
  // Two sounds remain against a limit of 1, so exactly one row carries the mark.
  EXPECT_TRUE(outro->textos().filter(QStringLiteral(" · fora do limite")).size() == 1);
}

TEST_F(DialogoDeSons, ArquivosRuinsNaoSobemNada) {
  auto d = abrir(p.moderador);
  struct Caso {
    const char* nome;
    QString arquivo;
    QByteArray bytes;
    QString erroAoEscolher;
    QString erroAoAdicionar;
  };
  const QString ilegivel = QStringLiteral("Não foi possível ler esse arquivo de áudio.");
  QByteArray png = QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(2000, 'x');
  // An empty erroAoAdicionar means the file is chosen but never added. The last case declares
  // 16000 data bytes yet keeps only 156 after the header, and choosing it must give no error.
  const Caso casos[] = {
      {"vazio", "vazio.wav", {}, ilegivel, ilegivel},
      {"PNG renomeado", "foto.ogg", png, ilegivel, ilegivel},
      {"taxa 0", "zero.wav", wav(1, 8000, 1, 0u), ilegivel, ilegivel},
      {"data além do fim", "curto.wav", wav(1, 8000).left(200) + QByteArray(), QString(), QString()},
  };
  // All cases share one dialog, so each choice must also replace the error left by the case
  // before.
  for (const Caso& c : casos) {
    escolher(*d, arquivo(c.arquivo, c.bytes));
    EXPECT_EQ(d->erro().value_or(QString()), c.erroAoEscolher) << c.nome;
    if (c.erroAoAdicionar.isEmpty()) continue;
    d->campoNome()->definirTexto(c.nome);
    teste::esperar(d->adicionar());
    EXPECT_EQ(d->erro().value_or(QString()), c.erroAoAdicionar) << c.nome;
  }
  EXPECT_EQ(objetosNaPasta(mundo.comunidade), 0);

  // Letters for the emoji: refused before anything is sent.
  escolher(*d, arquivo("ok.wav", wav(1, 8000)));
  d->campoEmojiLivre()->definirTexto("abc");
  // Empties the recorded requests, so the check below sees only what adicionar sends.
  fx->limpar();
  teste::esperar(d->adicionar());
  EXPECT_EQ(d->erro(), QStringLiteral("Use um emoji só no ícone, como 🚪 ou 🦆."));
  EXPECT_TRUE(fx->rede->pedidos.isEmpty());
  // Clears the bad emoji so that it cannot be what stops the next attempt.
  d->campoEmojiLivre()->definirTexto(QString());

  // More than 25 MB is not read; adding then asks for a file.
  QFile grande(dir.filePath("grande.mp3"));
  grande.open(QIODevice::WriteOnly);
  // Resizing sets the length to one byte over the limit without writing 25 MB of content.
  grande.resize(modais_comunidade::kMaiorArquivoLido + 1);
  grande.close();
  escolher(*d, grande.fileName());
  EXPECT_EQ(d->erro(), QStringLiteral("Arquivo grande demais para cortar aqui (máximo 25 MB)."));
  teste::esperar(d->adicionar());
  // ok.wav was selected before this, so the message also proves that an oversized choice drops the
  // earlier file.
  EXPECT_EQ(d->erro(), QStringLiteral("Escolha um arquivo de áudio."));
  EXPECT_EQ(objetosNaPasta(mundo.comunidade), 0);
}

// A plain member can open the dialog and choose a file; the refusal comes only at upload, so the
// text is the general sending error and neither a file nor a row remains.
TEST_F(DialogoDeSons, MembroComumERecusadoPeloSite) {
  auto d = abrir(p.membro);
  escolher(*d, arquivo("meu.wav", wav(1, 8000)));
  teste::esperar(d->adicionar());
  EXPECT_EQ(d->erro(), QStringLiteral("Não foi possível enviar o arquivo. Tente de novo."));
  EXPECT_EQ(objetosNaPasta(mundo.comunidade), 0);
  EXPECT_TRUE(d->sons()->isEmpty());
}

}  // namespace
