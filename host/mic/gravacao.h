#pragma once
// Records seconds of the processor's mono input (before any processing) into a 16-bit WAV file
// in the diagnostics folder. One recording at a time; a detached writer thread waits for the
// capture to fill, writes the file and frees the buffer. When the microphone stops early the
// writer gives up after a deadline, writes what was captured and frees the buffer all the same.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/mic/processador.h"
#include "host/mic/wav.h"

namespace gravacao {

using Relogio = std::function<std::chrono::steady_clock::time_point()>;

struct Opcoes {
  Relogio agora = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds intervalo{100};
  // Added to the recording's own length.
  std::chrono::seconds folga{30};
};

// Answers false when a recording is capturing, the rate is below 1, `segundos` is outside
// 1..120 or `nome` names no file (empty); the file is written later by the writer thread.
bool iniciar(processador_mic::Processador& p, const std::string& nome, int segundos, Opcoes opcoes = {});

}  // namespace gravacao
