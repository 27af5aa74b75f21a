#include "app/room/pecas_da_sala.h"

#include "app/room/ganchos_palco.h"
#include "app/room/menu_volume.h"

namespace room {

void instalarPecasDaSala() {
  palco::definirAbrirMenuVolume([](SalaVista* sala, QString id, QPointF global) { palco::abrirMenuVolumeCom(sala, id, global); });
}

}  // namespace room
