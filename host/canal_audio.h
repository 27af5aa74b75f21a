#pragma once
// The method channel "ondrel/audio": the application's only private link to the host. The
// host answers every call once, synchronously, with a value or "not implemented":
//
//   "microfonePadrao"     -> string  default capture device ("" when unknown)
//   "saidaPadrao"         -> string  default playback device
//   "sairDoDucking"       -> int     0: nothing to opt out of here (our streams never carry the
//                                    role that makes the sound server duck other programs)
//   "processadorMic"      {"ganho" double=1, "nivel" string="desligado", "sensibilidadeDb" double?}
//                         -> bool    settings stored; whether the processor is attached
//   "apertarParaFalar"    {"ligado" bool=false, "tecla" string="KeyK"} -> bool  false when it was
//                                    asked for and no key source can listen (it stays off)
//   "processadorMicStats" -> map of 26 entries
//   "gravarEntradaMic"    {"caminho" path, "segundos" int} -> bool
//   "logWebRTC"           path (string) -> bool
//
// A value of another type counts as absent (numbers of another numeric type that convert
// exactly are taken; NaN and infinities are absent); a non-map argument is an empty map.
// Paths are used as given; a bare file name goes to the diagnostics folder (host/mic/diagnostico.h).
// The host calls the application with "ptt" (bool, no reply) on the application's side of the channel.
#include <QObject>
#include <QVariant>
#include <memory>

#include "engine/motor.h"
#include "host/mic/configuracao.h"
#include "host/tecla_falar.h"

namespace hospedeiro {

inline constexpr const char* kCanalAudio = "ondrel/audio";

struct DependenciasCanal {
  processador_mic::Processador* processador = nullptr;  // null: the process-wide one
  processador_mic::Configuracao::Anexar anexar;         // empty: the WebRTC plug-in's capture hook
  std::unique_ptr<tecla_falar::FonteTeclas> teclas;     // null: X11
  bool semTeclas = false;                               // no key source at all
};

class CanalAudio {
 public:
  CanalAudio(engine::Motor* motor, DependenciasCanal d);
  ~CanalAudio();

  void atender(const QString& metodo, const QVariant& argumento, const engine::Resposta& r);
  tecla_falar::TeclaFalar& teclaFalar() { return *_tecla; }
  processador_mic::Configuracao& configuracao() { return _config; }

 private:
  engine::Motor* _motor;
  processador_mic::Configuracao _config;
  std::unique_ptr<tecla_falar::TeclaFalar> _tecla;
};

// Opens the channel on the engine's messenger (also installs the echo-canceller policy and
// the WebRTC log named by the environment).
void abrirCanalAudio(engine::Motor* motor);
// Resets push-to-talk and releases what the channel holds before the engine goes away.
void fecharCanalAudio(engine::Motor* motor);

}  // namespace hospedeiro
