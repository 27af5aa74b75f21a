#include "host/canal_audio.h"

namespace hospedeiro {

// The channel is open but has no methods yet: every call is answered "not implemented".
void abrirCanalAudio(engine::Motor* motor) {
  motor->mensageiro()->definirManipulador(QStringLiteral("ondrel/audio"),
                                          [](const QString&, const QVariant&, engine::Resposta r) { r.naoImplementado(); });
}

void fecharCanalAudio(engine::Motor* motor) { motor->mensageiro()->definirManipulador(QStringLiteral("ondrel/audio"), {}); }

}  // namespace hospedeiro
