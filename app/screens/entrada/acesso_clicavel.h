#pragma once
// What assistive technology sees of the kit's clickable elements: a button (its accessible
// name, disabled while it cannot be used) with a "press" action that taps it as a click would.
// Installed once for the whole process.
namespace acesso {
void instalarParaClicaveis();
}
