/*
 * Renders short lists of notes into WAV bytes and plays them on a pool that grows to four players
 * and is then reused in turn. The public calls pick the notes and a base gain; `_tocar` scales
 * that gain by the user's output volume, renders on first use, caches the bytes and passes them to
 * `tocarBytes`. The ring plays once at once and again whenever its timer fires, until it is
 * stopped.
 */
#include "app/foundation/sons.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

#include "app/foundation/prefs.h"
#include "app/foundation/relogio.h"
#include "app/foundation/saida_audio_plugin.h"
#include "app/foundation/saida_audio_qt.h"

namespace sons {

namespace {

void escrever32(QByteArray& b, int pos, quint32 v) { qToLittleEndian<quint32>(v, b.data() + pos); }
void escrever16(QByteArray& b, int pos, quint16 v) { qToLittleEndian<quint16>(v, b.data() + pos); }

// Gain at `t` seconds into a note: a straight climb from the floor to `ganho` during the attack,
// then an exponential fall back to the floor. The floor cannot be zero, since the fall is a power
// of `piso / ganho`. With `ganho` 0.05, halfway through the fall gives sqrt(0.05 * 0.0001), about
// 0.0022.
double envelope(const Nota& n, double t, double ganho) {
  constexpr double piso = 0.0001;
  if (t < n.ataque) return piso + (t / n.ataque) * (ganho - piso);
  // A note whose attack fills it has no fall left: it stays at the floor.
  if (!(n.dur > n.ataque)) return piso;
  const double p = (t - n.ataque) / (n.dur - n.ataque);
  return ganho * std::pow(piso / ganho, p);
}

}  // namespace

QByteArray sintetizar(const QList<Nota>& notas, double ganho) {
  // `std::clamp` lets NaN through, so a non-finite gain is replaced first.
  ganho = std::clamp(std::isfinite(ganho) ? ganho : 0.0001, 0.0001, 1.0);
  double fim = 0;
  for (const Nota& n : notas) fim = std::max(fim, n.inicio + n.dur);
  // Leaves 0.02 s of silence after the last note: one ending at 0.06 s takes about 3528 samples.
  const double bruto = (fim + 0.02) * kTaxa;
  const qint64 total = std::isfinite(bruto) && bruto > 0 ? qint64(std::ceil(bruto)) : 0;
  // Capped at 60 s, which also keeps the byte counts below within an int. Samples past the end are
  // dropped by the bounds check in the loop.
  std::vector<double> buf(size_t(std::min<qint64>(total, 60LL * kTaxa)), 0.0);
  const qint64 tamanho = qint64(buf.size());

  for (const Nota& n : notas) {
    const double ini = std::round(n.inicio * kTaxa), cont = std::round(n.dur * kTaxa);
    if (!std::isfinite(ini) || !std::isfinite(cont)) continue;
    const qint64 primeira = qint64(ini), conta = qint64(cont);
    const double passo = 2 * std::numbers::pi * n.freq / kTaxa;
    double fase = 0;
    for (qint64 i = 0; i < conta; ++i) {
      const qint64 pos = primeira + i;
      if (pos < 0 || pos >= tamanho) break;
      fase += passo;
      double onda = std::sin(fase);
      // asin folds the sine's phase into straight slopes between -pi/2 and pi/2; the factor brings
      // them back to -1..1.
      if (n.triangular) onda = std::asin(onda) * 2 / std::numbers::pi;
      // Added, not assigned, so overlapping notes mix; the clamp at the end holds the sum in
      // range.
      buf[size_t(pos)] += onda * envelope(n, double(i) / kTaxa, ganho);
    }
  }

  const int dados = int(tamanho * 2);
  QByteArray wav(44 + dados, '\0');
  std::memcpy(wav.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 + `dados` - 8.
  escrever32(wav, 4, quint32(dados + 36));
  std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
  escrever32(wav, 16, 16);
  escrever16(wav, 20, 1);
  escrever16(wav, 22, 1);
  escrever32(wav, 24, kTaxa);
  escrever32(wav, 28, kTaxa * 2);
  escrever16(wav, 32, 2);
  escrever16(wav, 34, 16);
  std::memcpy(wav.data() + 36, "data", 4);
  escrever32(wav, 40, quint32(dados));
  for (qint64 i = 0; i < tamanho; ++i) {
    double v = buf[size_t(i)];
    if (!std::isfinite(v)) v = 0;  // converting NaN or inf to an integer is undefined
    const auto amostra = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    escrever16(wav, int(44 + 2 * i), quint16(amostra));
  }
  return wav;
}

}  // namespace sons

Sons& Sons::i() {
  static Sons* s = new Sons;
  return *s;
}

Sons::Sons(std::function<std::unique_ptr<SaidaAudio>()> fabrica, QObject* pai)
    : QObject(pai), _fabrica(std::move(fabrica)) {
  if (!_fabrica) _fabrica = &SaidaAudioPlugin::criar;
}

Sons::~Sons() = default;

const QList<Nota>& Sons::notasMensagem() {
  static const QList<Nota> n{{1318.51, 0, 0.06, true, 0.015}};
  return n;
}
const QList<Nota>& Sons::notasDm() {
  static const QList<Nota> n{{1174.66, 0, 0.06, true, 0.015}, {1174.66, 0.105, 0.06, true, 0.015}};
  return n;
}
const QList<Nota>& Sons::notasToque() {
  static const QList<Nota> n{{523.25, 0, 0.28, false, 0.03}, {659.25, 0.32, 0.28, false, 0.03}};
  return n;
}

void Sons::tocarBytes(const QByteArray& wav) {
  SaidaAudio* jogador = nullptr;
  // The fifth sound takes over player 0, the sixth player 1, cutting off whatever they still play.
  // A factory that gives nothing drops the sound and leaves the pool as it was.
  if (_jogadores.size() < 4) {
    auto novo = _fabrica();
    if (!novo) return;
    jogador = novo.get();
    _jogadores.push_back(std::move(novo));
  } else {
    jogador = _jogadores[size_t(_proximo)].get();
    _proximo = (_proximo + 1) % 4;
  }
  jogador->parar();
  jogador->definirVolume(1.0);
  jogador->tocar(wav);
}

void Sons::_tocar(const QString& nome, const QList<Nota>& notas, double ganhoBase) {
  const double volume = Prefs::i().n(QStringLiteral("volumeSaida")) / 100.0;
  if (volume <= 0) return;
  const double ganho = std::clamp(ganhoBase * volume, 0.0001, 1.0);
  const QString chave = nome + QLatin1Char('@') + QString::number(ganho, 'f', 4);
  auto it = _cache.find(chave);
  if (it == _cache.end()) it = _cache.insert(chave, sons::sintetizar(notas, ganho));
  tocarBytes(it.value());
}

void Sons::mensagem() {
  if (Prefs::i().b(QStringLiteral("somMensagem"))) _tocar(QStringLiteral("msg"), notasMensagem(), 0.05);
}

void Sons::dm() {
  if (Prefs::i().b(QStringLiteral("somMensagem"))) _tocar(QStringLiteral("dm"), notasDm(), 0.05);
}

void Sons::tocarToque() {
  pararToque();
  _tocar(QStringLiteral("toque"), notasToque(), 0.08);
  _toque = Relogio::i().criarTemporizador(this);
  connect(_toque, &Temporizador::disparou, this, [this] { _tocar(QStringLiteral("toque"), notasToque(), 0.08); });
  _toque->iniciar(2400);
}

void Sons::pararToque() {
  if (_toque) {
    _toque->parar();
    // Deferred deletion lets the ring be stopped from within the timer's own signal.
    _toque->deleteLater();
  }
  _toque = nullptr;
}

bool Sons::tocando() const { return _toque && _toque->ativo(); }
