// The library's one exported entry, called by the host with its engine.
#include <QtGlobal>

#include "app/raiz/principal.h"
#include "engine/motor.h"

extern "C" Q_DECL_EXPORT int ondrel_app_iniciar(engine::Motor* motor) { return principal(motor); }
