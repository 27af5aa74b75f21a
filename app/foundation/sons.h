#pragma once
// Interface tones: synthesised at run time from a few notes into 16-bit mono 44.1 kHz WAV
// bytes and played on a small pool of players.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class Temporizador;

struct Nota {
  double freq = 0;      // Hz
  double inicio = 0;    // s, within the tone
  double dur = 0;       // s
  bool triangular = false;
  double ataque = 0;    // s, shorter than dur
};

namespace sons {
inline constexpr int kTaxa = 44100;
// Renders `notas` at peak `ganho` (0.0001..1) into a complete WAV file.
QByteArray sintetizar(const QList<Nota>& notas, double ganho);
}  // namespace sons

// One audio player: plays WAV bytes from memory. Failures are the player's to swallow.
class SaidaAudio {
 public:
  virtual ~SaidaAudio() = default;
  virtual void parar() = 0;
  virtual void definirVolume(double volume) = 0;  // 0..1
  virtual void tocar(const QByteArray& wav) = 0;
};

class Sons : public QObject {
  Q_OBJECT
 public:
  static Sons& i();
  // `fabrica` makes the players (default: the system's audio output).
  explicit Sons(std::function<std::unique_ptr<SaidaAudio>()> fabrica = {}, QObject* pai = nullptr);
  ~Sons() override;

  void tocarBytes(const QByteArray& wav);
  void mensagem();
  void dm();
  void tocarToque();
  void pararToque();

  static const QList<Nota>& notasMensagem();
  static const QList<Nota>& notasDm();
  static const QList<Nota>& notasToque();

  // Inspection for tests.
  const QHash<QString, QByteArray>& cache() const { return _cache; }
  int jogadores() const { return int(_jogadores.size()); }
  bool tocando() const;

 private:
  void _tocar(const QString& nome, const QList<Nota>& notas, double ganhoBase);

  std::function<std::unique_ptr<SaidaAudio>()> _fabrica;
  std::vector<std::unique_ptr<SaidaAudio>> _jogadores;
  int _proximo = 0;
  QHash<QString, QByteArray> _cache;
  QPointer<Temporizador> _toque;
};
