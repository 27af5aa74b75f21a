#pragma once
// What assistive technologies (and UI tests) see of the kit's clickable elements: a button named
// by its label (or accessible name, or tooltip) that can be pressed.
namespace acessibilidade {
// Installs the kit's accessible interfaces once; the clickable base calls it.
void instalar();
}  // namespace acessibilidade
