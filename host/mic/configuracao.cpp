#include "host/mic/configuracao.h"

namespace processador_mic {

bool Configuracao::configurar(double ganho, const std::string& nivel, std::optional<double> sensibilidadeDb) {
  _p.configurar(ganho, nivel, sensibilidadeDb);
  _nivel = nivel;
  if (!_anexado && _anexar && _anexar()) _anexado = true;
  return _anexado;
}

}  // namespace processador_mic
