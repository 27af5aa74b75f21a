#pragma once
// The stage's openers for layers that other parts of the room screen own: a tile shown full
// screen and the per-participant volume menu. Each is set once by its owner; unset, it does
// nothing.
#include <QPointF>
#include <QString>
#include <functional>

namespace room {
class SalaVista;

namespace palco {
using AbrirTelaCheia = std::function<void(SalaVista* sala, QString id)>;
using AbrirMenuVolume = std::function<void(SalaVista* sala, QString id, QPointF global)>;

void definirAbrirTileEmTelaCheia(AbrirTelaCheia f);
void abrirTileEmTelaCheia(SalaVista* sala, const QString& id);
void definirAbrirMenuVolume(AbrirMenuVolume f);
void abrirMenuVolume(SalaVista* sala, const QString& id, QPointF global);
// Closes the full-screen layer (the room screen does when it goes away).
void definirFecharTelaCheia(std::function<void()> f);
void fecharTelaCheia();
}  // namespace palco

}  // namespace room
