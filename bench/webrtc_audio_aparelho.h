#pragma once
// What the voice benchmark needs around the call to hear it as a person would: a private sound
// server whose only sink discards at real time (its monitor is where the click is taken), a
// count of a sink's underruns, and a CPU load on every core.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/pulse_privado.h"

typedef struct _GstElement GstElement;

namespace bancada {

// A PulseAudio daemon of this process only, with a null sink; PULSE_SERVER points at it.
class ServidorSom {
 public:
  static constexpr const char* nomeSink = "ondrel_bancada";
  // False when pulseaudio is missing or its sink can't be opened in time.
  bool iniciar();
  static QString monitor() { return QString::fromLatin1(nomeSink) + QStringLiteral(".monitor"); }

 private:
  teste::PulsePrivado _pulse;
};

// Underflows the sound server reports to one pulsesink (read from the sink's own warning).
class Subexecucoes {
 public:
  static void instalar();  // once, after gst_init
  static void vigiar(GstElement* sink);
  static int contagem();
};

// One busy thread per core for as long as it lives.
class CargaCpu {
 public:
  CargaCpu();
  ~CargaCpu();

 private:
  std::atomic<bool> _parar{false};
  std::vector<std::thread> _fios;
};

}  // namespace bancada
