#pragma once
// Gives the room screen's seams their real pieces (volume menu, theater, full screen, header
// panels, screen picker). The room screen calls it each time it is built.
namespace room {
void instalarPecasDaSala();
}  // namespace room
