// WAV reading, cutting and the waveform, over hand-built files: sample formats, the chunk walk
// with hostile sizes, the encoder's exact bytes and resampling, peaks and bars.
#include <gtest/gtest.h>

#include <QtEndian>
#include <cmath>
#include <cstring>

#include "app/screens/community/trecho_wav.h"

namespace {

QByteArray u16(quint32 v) {
  QByteArray b(2, '\0');
  qToLittleEndian<quint16>(quint16(v), b.data());
  return b;
}
QByteArray u32(quint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian<quint32>(v, b.data());
  return b;
}
QByteArray pedaco(const char* id, const QByteArray& dados, std::optional<quint32> tamanho = std::nullopt) {
  QByteArray b = QByteArray(id, 4) + u32(tamanho.value_or(quint32(dados.size()))) + dados;
  if (dados.size() % 2) b += '\0';
  return b;
}
QByteArray fmt(quint32 tag, quint32 canais, quint32 taxa, quint32 bits, QByteArray extra = {}) {
  const quint32 quadro = canais * bits / 8;
  return u16(tag) + u16(canais) + u32(taxa) + u32(taxa * quadro) + u16(quadro) + u16(bits) + extra;
}
QByteArray riff(const QByteArray& pedacos) { return "RIFF" + u32(quint32(4 + pedacos.size())) + "WAVE" + pedacos; }
QByteArray wav(quint32 tag, quint32 canais, quint32 taxa, quint32 bits, const QByteArray& amostras) {
  return riff(pedaco("fmt ", fmt(tag, canais, taxa, bits)) + pedaco("data", amostras));
}
QByteArray s16(std::initializer_list<int> v) {
  QByteArray b;
  for (int x : v) b += u16(quint32(quint16(qint16(x))));
  return b;
}
QByteArray f32(std::initializer_list<float> v) {
  QByteArray b;
  for (float x : v) {
    quint32 bits;
    std::memcpy(&bits, &x, 4);
    b += u32(bits);
  }
  return b;
}
// The extensible form: cbSize 22, valid bits, channel mask, then the sub-format's GUID.
QByteArray extensivel(quint32 canais, quint32 taxa, quint32 bits, quint32 subTag) {
  QByteArray guid = u16(subTag) + QByteArray::fromHex("000000001000800000AA00389B71");
  return fmt(0xFFFE, canais, taxa, bits, u16(22) + u16(bits) + u32(0) + guid);
}
trecho::Pcm pcmDe(std::vector<float> v, int taxa) { return trecho::Pcm{std::move(v), taxa}; }
qint16 saida(const QByteArray& w, int i) { return qFromLittleEndian<qint16>(w.constData() + 44 + 2 * i); }

TEST(TrechoWav, ConverteCadaFormatoEMisturaOsCanais) {
  struct Caso {
    const char* nome;
    QByteArray arquivo;
    std::vector<float> esperado;
  };
  const Caso casos[] = {
      {"16 bits estéreo, opostos", wav(1, 2, 8000, 16, s16({16384, -16384, 32767, 32767})), {0.f, 32767 / 32768.f}},
      {"8 bits sem sinal", wav(1, 1, 8000, 8, QByteArray::fromHex("8000FF")), {0.f, -1.f, 0.9921875f}},
      {"24 bits, só o bit 23", wav(1, 1, 8000, 24, QByteArray::fromHex("000080") + QByteArray::fromHex("FFFF7F")),
       {-1.f, 8388607 / 8388608.f}},
      {"32 bits inteiros", wav(1, 1, 8000, 32, u32(0x80000000u) + u32(0x40000000u)), {-1.f, 0.5f}},
      {"32 bits float, sem limite", wav(3, 1, 8000, 32, f32({0.25f, -1.5f})), {0.25f, -1.5f}},
      {"extensível float", riff(pedaco("fmt ", extensivel(1, 8000, 32, 3)) + pedaco("data", f32({0.75f}))), {0.75f}},
      {"extensível PCM", riff(pedaco("fmt ", extensivel(1, 8000, 32, 1)) + pedaco("data", u32(0x40000000u))), {0.5f}},
      {"tag desconhecida lida como inteiro", wav(0x55, 1, 8000, 16, s16({-32768})), {-1.f}},
  };
  for (const Caso& c : casos) {
    const auto pcm = trecho::lerWav(c.arquivo);
    ASSERT_TRUE(pcm) << c.nome;
    EXPECT_EQ(pcm->taxa, 8000) << c.nome;
    ASSERT_EQ(pcm->amostras.size(), c.esperado.size()) << c.nome;
    for (size_t i = 0; i < c.esperado.size(); ++i) EXPECT_FLOAT_EQ(pcm->amostras[i], c.esperado[i]) << c.nome << " #" << i;
  }
}

TEST(TrechoWav, PercorreOsPedacosSemConfiarNosTamanhos) {
  const QByteArray dados = s16({100, 200, 300});
  // An odd chunk and its pad byte before "data"; "data" before any "fmt " is skipped.
  const QByteArray impar = riff(pedaco("LIST", "abc") + pedaco("data", s16({9})) + pedaco("fmt ", fmt(1, 1, 8000, 16)) +
                                pedaco("data", dados));
  auto pcm = trecho::lerWav(impar);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->amostras.size(), 3u);
  EXPECT_FLOAT_EQ(pcm->amostras[0], 100 / 32768.f);
  // A later "fmt " replaces the earlier one.
  pcm = trecho::lerWav(riff(pedaco("fmt ", fmt(1, 1, 8000, 8)) + pedaco("fmt ", fmt(1, 1, 22050, 16)) + pedaco("data", dados)));
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->taxa, 22050);
  EXPECT_EQ(pcm->amostras.size(), 3u);
  // A "data" that claims more than the file holds reads only whole frames (stereo: 1 of 1.5).
  pcm = trecho::lerWav(riff(pedaco("fmt ", fmt(1, 2, 8000, 16)) + QByteArray("data") + u32(1000) + s16({1, 2, 3})));
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->amostras.size(), 1u);
  // Empty data: a Pcm without samples.
  pcm = trecho::lerWav(wav(1, 1, 8000, 16, {}) + QByteArray(8, '\0'));
  ASSERT_TRUE(pcm);
  EXPECT_TRUE(pcm->amostras.empty());

  struct Recusa {
    const char* nome;
    QByteArray arquivo;
  };
  const QByteArray bom = wav(1, 1, 8000, 16, s16({1, 2, 3, 4, 5, 6, 7, 8}));
  QByteArray semWave = bom;
  semWave.replace(8, 4, "WAVX");
  const Recusa recusas[] = {
      {"vazio", {}},
      {"43 bytes", bom.left(43)},
      {"sem WAVE", semWave},
      {"64 bits float", wav(3, 1, 8000, 64, QByteArray(16, '\0'))},
      {"ADPCM de 4 bits", wav(0x11, 1, 8000, 4, QByteArray(16, '\0'))},
      {"12 bits", wav(1, 1, 8000, 12, QByteArray(16, '\0'))},
      {"sem canais", wav(1, 0, 8000, 16, QByteArray(16, '\0'))},
      {"taxa 0", wav(1, 1, 0, 16, QByteArray(16, '\0'))},
      {"sem data", riff(pedaco("fmt ", fmt(1, 1, 8000, 16)) + pedaco("LIST", QByteArray(20, 'x')))},
      // A size that would wrap a 32-bit offset back to the start of the file.
      {"tamanho que dá a volta", riff(pedaco("fmt ", fmt(1, 1, 8000, 16)) + QByteArray("JUNK") + u32(0xFFFFFFF8u) +
                                      pedaco("data", s16({1, 2})) + QByteArray(16, '\0'))},
      {"tamanho máximo", riff(pedaco("fmt ", fmt(1, 1, 8000, 16)) + QByteArray("JUNK") + u32(0xFFFFFFFFu) + QByteArray(24, '\0'))},
      {"fmt cortado no fim", riff(QByteArray(24, '\0') + QByteArray("fmt ") + u32(16) + u16(1) + u16(1) + u32(8000))},
      {"extensível cortado", riff(QByteArray(20, '\0') + QByteArray("fmt ") + u32(40) + fmt(0xFFFE, 1, 8000, 32) + u16(22))},
  };
  for (const Recusa& r : recusas) EXPECT_FALSE(trecho::lerWav(r.arquivo)) << r.nome;
}

TEST(TrechoWav, CodificaOTrechoComCabecalhoExatoEInterpolacao) {
  const trecho::Pcm curto = pcmDe(std::vector<float>(100, 0.5f), 32000);
  const QByteArray w = trecho::recortarParaWav(curto, 0, 0.3);
  ASSERT_EQ(w.size(), 19244);
  const QByteArray cabecalho = "RIFF" + u32(36 + 19200) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(32000) + u32(64000) +
                               u16(2) + u16(16) + "data" + u32(19200);
  EXPECT_EQ(w.left(44), cabecalho);
  EXPECT_EQ(saida(w, 0), 16384);   // 0.5 × 32767, half away from zero
  EXPECT_EQ(saida(w, 100), 0);     // past the end: silence
  EXPECT_EQ(trecho::recortarParaWav(curto, 0, 5).size(), 320044);
  EXPECT_EQ(trecho::recortarParaWav(curto, 0, 0).size(), 46);  // at least one sample

  // 16000 Hz: every other output sample is the midpoint of two source samples.
  const QByteArray meio = trecho::recortarParaWav(pcmDe({0.f, 0.5f, -0.5f}, 16000), 0, 6 / 32000.0);
  EXPECT_EQ(saida(meio, 0), 0);
  EXPECT_EQ(saida(meio, 1), 8192);    // 0.25 × 32767 = 8191.75
  EXPECT_EQ(saida(meio, 2), 16384);
  EXPECT_EQ(saida(meio, 3), 0);
  EXPECT_EQ(saida(meio, 4), -16384);  // −0.5 × 32768
  EXPECT_EQ(saida(meio, 5), -16384);  // the last sample holds its value (b = a)

  // 44100 Hz: the position advances 1.378125 source samples.
  std::vector<float> rampa(200);
  for (size_t i = 0; i < rampa.size(); ++i) rampa[i] = float(i) / 1000.f;
  const QByteArray r = trecho::recortarParaWav(pcmDe(rampa, 44100), 0, 10 / 32000.0);
  EXPECT_EQ(saida(r, 1), std::lround(1.378125 / 1000 * 32767));
  EXPECT_EQ(saida(r, 7), std::lround(7 * 1.378125 / 1000 * 32767));
  // A start in seconds is a start in source samples.
  EXPECT_EQ(saida(trecho::recortarParaWav(pcmDe(rampa, 44100), 100 / 44100.0, 0.001), 0), std::lround(0.1 * 32767));

  // Clamping, and NaN becomes full scale.
  const QByteArray x = trecho::recortarParaWav(pcmDe({2.f, -3.f, -3.f, NAN}, 32000), 0, 4 / 32000.0);
  EXPECT_EQ(saida(x, 0), 32767);
  EXPECT_EQ(saida(x, 1), -32768);
  EXPECT_EQ(saida(x, 3), 32767);
}

TEST(TrechoWav, PicosEBarrasDaOnda) {
  EXPECT_EQ(trecho::picosDaOnda(pcmDe(std::vector<float>(8000, 0.1f), 8000), 360).size(), 120);
  EXPECT_EQ(trecho::picosDaOnda(pcmDe({}, 8000), 150).size(), 60);
  EXPECT_EQ(trecho::picosDaOnda(pcmDe({}, 8000), 0).size(), 60);

  // One second at 8000 Hz, 120 peaks: step 66, the last 80 samples are not shown.
  std::vector<float> s(8000, 0.f);
  s[66] = -0.5f;     // peak 1
  s[7919] = 0.25f;   // the last sample of peak 119
  s[7920] = 1.f;     // beyond 120 × 66
  const QVector<float> p = trecho::picosDaOnda(pcmDe(s, 8000), 360);
  EXPECT_FLOAT_EQ(p[0], 0.f);
  EXPECT_FLOAT_EQ(p[1], 0.5f);
  EXPECT_FLOAT_EQ(p[119], 0.25f);
  // Audio shorter than the peak count ends in zeros.
  const QVector<float> pouco = trecho::picosDaOnda(pcmDe({0.3f, -0.6f}, 8000), 150);
  EXPECT_FLOAT_EQ(pouco[1], 0.6f);
  EXPECT_FLOAT_EQ(pouco[59], 0.f);

  QVector<float> picos(120, 0.5f);
  picos[3] = 0;
  const auto barras = trecho::barrasDaOnda(picos, 360, 64, 0.5, 0.75);
  ASSERT_EQ(barras.size(), 120);
  EXPECT_EQ(barras[1].caixa, QRectF(3, (64 - 29) / 2.0, 2, 29));  // 2 px wide on a 3 px pitch
  EXPECT_EQ(barras[3].caixa.height(), 1);
  EXPECT_FALSE(barras[59].dentro);
  EXPECT_TRUE(barras[60].dentro);   // x = 180 = the band's start
  EXPECT_TRUE(barras[90].dentro);   // x = 270 = its end
  EXPECT_FALSE(barras[91].dentro);
  EXPECT_TRUE(trecho::barrasDaOnda({}, 360, 64, 0, 1).isEmpty());
  // Fractions that are not numbers mark nothing.
  for (const auto& b : trecho::barrasDaOnda(picos, 360, 64, NAN, NAN)) EXPECT_FALSE(b.dentro);
}

}  // namespace
