#pragma once
// A call's running time as the clock shows it; shared by the room and the channel column.
#include <QString>

// Whole seconds, rounded down and never negative: "m:ss" below one hour, else "h:mm:ss".
QString duracaoEmTexto(double segundos);
