#pragma once
#include <QStringList>

namespace engine {
class Motor;
}

// The start-up sequence of the application library, given the host's engine.
int principal(engine::Motor* motor);
