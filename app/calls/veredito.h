#pragma once
// The entry verdict shown once the user is in the room: the first rule that holds.
#include <QList>
#include <QString>

#include "plugins/webrtc/tipos.h"

// "entrada-lenta", "sem-relay", "sem-microfone", "sem-camera", "sem-saida-audio", "sala-cheia",
// "tudo-certo" or "sozinho". An empty device list skips the device rules.
QString vereditoDaEntrada(qint64 decorridoMs, bool temRelay, const QList<webrtc::MediaDeviceInfo>& aparelhos, int pares);
