/*
 * Turns WAV bytes into mono floats, cuts and resamples a piece back into WAV, and reduces the
 * samples to peaks and bars for drawing. `lerWav` walks the chunks through a bounds-checking
 * reader and yields a `Pcm`, which feeds both `recortarParaWav` and `picosDaOnda`; the peaks then
 * go to `barrasDaOnda`. The functions share no state, and non-finite times or widths are replaced
 * before they reach an integer.
 */
#include "app/screens/community/trecho_wav.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace trecho {

namespace {

// Every offset is 64-bit and checked against the end: chunk sizes are untrusted 32-bit numbers.
class Leitor {
 public:
  // Keeps a bare pointer, so the byte array must outlive the reader.
  explicit Leitor(const QByteArray& b) : _p(reinterpret_cast<const uchar*>(b.constData())), _n(b.size()) {}
  qint64 tamanho() const { return _n; }
  // Subtracts instead of adding, so no sum can overflow. With 50 bytes, 8 at position 44 do not
  // fit, as only 6 remain.
  bool cabe(qint64 pos, qint64 n) const { return pos >= 0 && n >= 0 && pos <= _n && n <= _n - pos; }
  // This and the accessors below do not check bounds; call `cabe` first.
  quint32 u16(qint64 pos) const { return qFromLittleEndian<quint16>(_p + pos); }
  quint32 u32(qint64 pos) const { return qFromLittleEndian<quint32>(_p + pos); }
  bool id(qint64 pos, const char* quatro) const { return std::memcmp(_p + pos, quatro, 4) == 0; }
  const uchar* em(qint64 pos) const { return _p + pos; }

 private:
  const uchar* _p;
  qint64 _n;
};

double amostra(const uchar* p, int bytes, bool flutuante) {
  switch (bytes) {
    // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -1. The wider widths are
    // signed.
    case 1: return (int(p[0]) - 128) / 128.0;
    case 2: return qFromLittleEndian<qint16>(p) / 32768.0;
    case 3: {
      qint32 v = qint32(p[0]) | (qint32(p[1]) << 8) | (qint32(p[2]) << 16);
      // Extends the sign of a 24-bit value: 0xFFFFFF becomes -1 instead of 16777215.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388608.0;
    }
    default:
      if (flutuante) {
        const quint32 bits = qFromLittleEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      return qFromLittleEndian<qint32>(p) / 2147483648.0;
  }
}

void escrever16(uchar* p, quint16 v) { qToLittleEndian<quint16>(v, p); }
void escrever32(uchar* p, quint32 v) { qToLittleEndian<quint32>(v, p); }

}  // namespace

std::optional<Pcm> lerWav(const QByteArray& bytes) {
  const Leitor l(bytes);
  // 44 bytes is the smallest plain header with its "data" chunk, and makes the two tags readable
  // without `cabe`.
  if (l.tamanho() < 44 || !l.id(0, "RIFF") || !l.id(8, "WAVE")) return std::nullopt;
  bool temFmt = false;
  quint32 tag = 0, canais = 0, taxa = 0, bits = 0;
  qint64 pos = 12;
  while (l.cabe(pos, 8)) {
    const qint64 tamanho = l.u32(pos + 4);
    const qint64 dados = pos + 8;
    if (l.id(pos, "fmt ")) {
      if (!l.cabe(dados, 16)) return std::nullopt;
      tag = l.u16(dados);
      canais = l.u16(dados + 2);
      taxa = l.u32(dados + 4);
      bits = l.u16(dados + 14);
      // 0xFFFE is the extensible format, which keeps the real tag in the first two bytes of its
      // subformat, at offset 24.
      if (tag == 0xFFFE && tamanho >= 26) {
        if (!l.cabe(dados, 26)) return std::nullopt;
        tag = l.u16(dados + 24);
      }
      temFmt = true;
    } else if (temFmt && l.id(pos, "data")) {
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
      // A rate of 0 would make every length and fraction of the piece not a number.
      if (canais == 0 || taxa == 0 || taxa > quint32(std::numeric_limits<int>::max())) return std::nullopt;
      const int porAmostra = int(bits / 8);
      const qint64 quadro = qint64(porAmostra) * canais;
      // A "data" size running past the file is cut at its end, so a truncated recording still
      // loads.
      const qint64 fim = std::min(dados + tamanho, l.tamanho());
      // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames. This also
      // bounds the allocation by the bytes actually present.
      const qint64 quadros = std::max<qint64>(0, fim - dados) / quadro;
      const bool flutuante = tag == 3 && bits == 32;
      Pcm pcm;
      pcm.taxa = int(taxa);
      pcm.amostras.resize(size_t(quadros));
      const uchar* p = l.em(dados);
      for (qint64 i = 0; i < quadros; ++i) {
        double soma = 0;
        for (quint32 j = 0; j < canais; ++j) soma += amostra(p + (i * canais + j) * porAmostra, porAmostra, flutuante);
        pcm.amostras[size_t(i)] = float(soma / canais);
      }
      return pcm;
    }
    // Chunks are padded to an even length, so a size of 5 moves on by 8 + 5 + 1. The step is at
    // least 8, so the walk ends.
    pos = dados + tamanho + (tamanho & 1);
  }
  return std::nullopt;
}

QByteArray recortarParaWav(const Pcm& pcm, double inicio, double duracao) {
  // An hour bounds what a caller's stray length could allocate; the dialog asks for 5 s at most.
  const double pedido = std::isfinite(duracao) ? std::round(duracao * kTaxaSaida) : 1;
  // Half a second gives 16000 samples. The one-hour ceiling also keeps both sizes in the header
  // within 32 bits.
  const qint64 n = qint64(std::clamp(pedido, 1.0, double(kTaxaSaida) * 3600));
  QByteArray saida(44 + 2 * n, '\0');
  uchar* o = reinterpret_cast<uchar*>(saida.data());
  std::memcpy(o, "RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 44 + 2n - 8.
  escrever32(o + 4, quint32(36 + 2 * n));
  std::memcpy(o + 8, "WAVEfmt ", 8);
  escrever32(o + 16, 16);
  escrever16(o + 20, 1);
  escrever16(o + 22, 1);
  escrever32(o + 24, kTaxaSaida);
  escrever32(o + 28, kTaxaSaida * 2);
  escrever16(o + 32, 2);
  escrever16(o + 34, 16);
  std::memcpy(o + 36, "data", 4);
  escrever32(o + 40, quint32(2 * n));
  const qint64 total = qint64(pcm.amostras.size());
  // Source samples per output sample: from 48000 Hz it is 1.5, so output sample 3 of a cut at 0
  // reads position 4.5, halfway between samples 4 and 5.
  const double passo = double(pcm.taxa) / kTaxaSaida;
  const double base = std::isfinite(inicio) ? inicio * pcm.taxa : 0;
  const auto em = [&](qint64 k) { return k >= 0 && k < total ? double(pcm.amostras[size_t(k)]) : 0.0; };
  for (qint64 i = 0; i < n; ++i) {
    const double pos = passo * double(i) + base;
    const double chao = std::floor(pos);
    // Converting a double beyond the 64-bit range is undefined, so far positions become an index
    // just outside the samples, which reads as silence.
    const qint64 k = chao < -1e15 ? -1 : chao > 1e15 ? total : qint64(chao);
    const double a = em(k);
    // After the last sample there is nothing to blend towards, so its value is held until the next
    // whole position.
    const double b = k + 1 >= 0 && k + 1 < total ? em(k + 1) : a;
    double v = a + (b - a) * (pos - chao);
    v = std::isnan(v) ? 1.0 : std::clamp(v, -1.0, 1.0);
    // Separate scales let 1 reach 32767 and -1 reach -32768 without overflowing 16 bits.
    const long s = std::lround(v >= 0 ? v * 32767 : v * 32768);
    qToLittleEndian<qint16>(qint16(s), o + 44 + 2 * i);
  }
  return saida;
}

QVector<float> picosDaOnda(const Pcm& pcm, double largura) {
  const double terco = std::isfinite(largura) ? std::round(largura / 3) : 0;
  // A width of 300 gives 100 peaks; 44100 samples then make steps of 441.
  const qint64 m = std::max<qint64>(60, qint64(std::min(terco, 1e6)));
  const qint64 total = qint64(pcm.amostras.size());
  const qint64 passo = std::max<qint64>(1, total / m);
  QVector<float> picos(m, 0.f);
  for (qint64 j = 0; j < m; ++j) {
    // With fewer samples than peaks the later steps start past the end, their loop does not run
    // and the peak stays 0.
    const qint64 fim = std::min(j * passo + passo, total);
    float pico = 0;
    for (qint64 i = j * passo; i < fim; ++i) pico = std::max(pico, std::abs(pcm.amostras[size_t(i)]));
    picos[j] = pico;
  }
  return picos;
}

QVector<Barra> barrasDaOnda(const QVector<float>& picos, double largura, double altura, double inicio, double fim) {
  QVector<Barra> barras;
  if (picos.isEmpty()) return barras;
  const double c = largura / picos.size();
  // Leaves a gap of 1 px between bars when there is room: 100 peaks over 300 px take 3 px each and
  // draw 2.
  const double w = std::max(c - 1, 1.0);
  for (int j = 0; j < picos.size(); ++j) {
    const double x = j * c;
    // Keeps 3 px free above and below a full peak, and draws silence as a 1 px line.
    const double h = std::max(double(picos[j]) * (altura - 6), 1.0);
    barras.append({QRectF(x, (altura - h) / 2, w, h), inicio * largura <= x && x <= fim * largura});
  }
  return barras;
}

}  // namespace trecho
