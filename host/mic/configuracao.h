#pragma once
// What sits beside the processor on the UI thread: the level name last asked for and the
// one-time attachment to the capture engine.
#include <functional>
#include <optional>
#include <string>

#include "host/mic/processador.h"

namespace processador_mic {

class Configuracao {
 public:
  // `anexar` hooks the processor into the capture engine; false while there is no engine.
  using Anexar = std::function<bool()>;
  Configuracao(Processador& p, Anexar anexar) : _p(p), _anexar(std::move(anexar)) {}

  // Stores the settings (even when attaching fails) and attaches once; answers whether attached.
  bool configurar(double ganho, const std::string& nivel, std::optional<double> sensibilidadeDb);
  bool anexado() const { return _anexado; }
  const std::string& nivel() const { return _nivel; }
  Processador& processador() const { return _p; }

 private:
  Processador& _p;
  Anexar _anexar;
  std::string _nivel = "desligado";
  bool _anexado = false;
};

}  // namespace processador_mic
