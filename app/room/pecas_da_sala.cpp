/*
 * Connects the room's widgets to the pieces they open, by giving each hook a function that adapts
 * the real piece to the signature the hook expects. The theater's maker has to be set before the
 * stage is refreshed, since a theater layout without one falls back to the grid.
 */
#include "app/room/pecas_da_sala.h"

#include "app/room/ganchos_palco.h"
#include "app/room/cabecalho_da_sala.h"
#include "app/room/menu_volume.h"
#include "app/room/painel_chamar.h"
#include "app/room/painel_participantes.h"
#include "app/room/seletor_de_tela.h"
#include "app/room/painel_sons.h"
#include "app/room/palco.h"
#include "app/room/tela_cheia.h"
#include "app/room/teatro_sala.h"

namespace room {

void instalarPecasDaSala() {
  palco::definirAbrirMenuVolume([](SalaVista* sala, QString id, QPointF global) { palco::abrirMenuVolumeCom(sala, id, global); });
  palco::definirAbrirTileEmTelaCheia([](SalaVista* sala, QString id) { palco::abrirTileEmTelaCheiaReal(sala, id); });
  palco::definirFecharTelaCheia([] { TelaCheia::fechar(); });
  // Running this again only replaces the stored maker with an equal one; a theater already made is
  // left alone.
  Palco::definirFabricaTeatro([](SalaVista* sala, double reserva, bool compacto, QWidget* pai) -> QWidget* {
    return new Teatro(sala, reserva, compacto, pai);
  });
  CabecalhoDaSala::definirFabricaParticipantes(criarPainelParticipantes);
  CabecalhoDaSala::definirFabricaChamar(criarPainelChamar);
  definirEscolherTelaDoProcesso([] { return seletor_tela::escolherTela(); });
  ControlePainelSons::instalar();
}

}  // namespace room
