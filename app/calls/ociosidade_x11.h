#pragma once
// The X11 form's query on a given connection (for tests with their own servers).
#include <optional>

typedef struct _XDisplay Display;

namespace ociosidade {
std::optional<int> segundosDe(Display* d);
}
