/*
 * Keeps three replaceable callbacks through which the stage reaches layers it does not own;
 * calling one that is unset does nothing, and setting one again replaces it.
 */
#include "app/room/ganchos_palco.h"

namespace room::palco {

namespace {
AbrirTelaCheia& telaCheia() {
  // A function-local static exists from its first use, so a setter can run during start-up in any
  // order.
  static AbrirTelaCheia f;
  return f;
}
AbrirMenuVolume& menuVolume() {
  static AbrirMenuVolume f;
  return f;
}
std::function<void()>& fecharTela() {
  static std::function<void()> f;
  return f;
}
}  // namespace

void definirFecharTelaCheia(std::function<void()> f) { fecharTela() = std::move(f); }
void fecharTelaCheia() {
  if (fecharTela()) fecharTela()();
}
void definirAbrirTileEmTelaCheia(AbrirTelaCheia f) { telaCheia() = std::move(f); }
void abrirTileEmTelaCheia(SalaVista* sala, const QString& id) {
  if (telaCheia()) telaCheia()(sala, id);
}
void definirAbrirMenuVolume(AbrirMenuVolume f) { menuVolume() = std::move(f); }
void abrirMenuVolume(SalaVista* sala, const QString& id, QPointF global) {
  if (menuVolume()) menuVolume()(sala, id, global);
}

}  // namespace room::palco
