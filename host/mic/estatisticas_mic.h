#pragma once
// The 26-entry statistics map of "processadorMicStats".
#include <QVariantMap>

#include "host/mic/configuracao.h"

namespace processador_mic {
QVariantMap mapaEstatisticas(const Configuracao& c);
}
