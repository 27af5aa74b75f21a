#include "site/banco/dimensionamento.h"

#include <algorithm>

namespace banco {

namespace {
constexpr int kReservaSuperusuario = 3;  // PostgreSQL's superuser_reserved_connections
constexpr int kRealtime = 4;             // its pool, the change feed's worker and its listener
constexpr int kAdministracao = 6;        // migrations, the operator's psql, test fixtures
}  // namespace

Dimensoes dimensionar(int nucleos, int maxConexoes) {
  nucleos = std::max(1, nucleos);
  Dimensoes d{};
  d.senhas = std::clamp(nucleos / 4, 2, 8);
  d.esperas = 2;
  const int livres = maxConexoes - kReservaSuperusuario - kRealtime - kAdministracao - d.senhas - d.esperas;
  d.trabalhadores = std::clamp(nucleos, 1, std::max(1, livres));
  return d;
}

}  // namespace banco
