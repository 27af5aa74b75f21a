#pragma once
// How the signed-in state makes room engines: the construction arguments of `Sala`, the
// context supplied by whoever builds the factory (the process's services in the application).
#include <functional>
#include <memory>

#include "app/calls/sala.h"

using FabricaDeSala = std::function<std::unique_ptr<Sala>(QString salaSlug, QJsonObject meuPerfil, bool comCamera, bool comTela,
                                                          Sala::AoSair aoSair, Sala::AoMudarFase aoMudarFase, Sala::AoAvisar aoAvisar)>;

// Engines on `contextoDoProcesso()`, taken when each engine is made.
FabricaDeSala fabricaDoProcesso();
// Engines on a context made by `contexto` (tests: one per account).
FabricaDeSala fabricaCom(std::function<ContextoSala()> contexto);
