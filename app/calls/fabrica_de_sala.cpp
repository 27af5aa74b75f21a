/*
 * Builds the factory that makes `Sala` engines: it keeps the context maker and calls it again for
 * every engine, then hands over the other arguments, moving the texts, profile and callbacks.
 */
#include "app/calls/fabrica_de_sala.h"

FabricaDeSala fabricaCom(std::function<ContextoSala()> contexto) {
  return [contexto = std::move(contexto)](QString salaSlug, QJsonObject meuPerfil, bool comCamera, bool comTela, Sala::AoSair aoSair,
                                          Sala::AoMudarFase aoMudarFase, Sala::AoAvisar aoAvisar) {
    return std::make_unique<Sala>(contexto(), std::move(salaSlug), std::move(meuPerfil), comCamera, comTela, std::move(aoSair),
                                  std::move(aoMudarFase), std::move(aoAvisar));
  };
}

FabricaDeSala fabricaDoProcesso() { return fabricaCom(&contextoDoProcesso); }
