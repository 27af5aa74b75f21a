#pragma once
// Media-device lists for the control bar's menus, behind a seam so tests give their own.
#include <QList>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "plugins/webrtc/tipos.h"

namespace room {

struct Dispositivo {
  QString id;  // empty: follow the system default
  QString rotulo;
  bool operator==(const Dispositivo&) const = default;
};

// (kind "audioinput" | "audiooutput" | "videoinput", the label of devices that report none)
using ListarDispositivos = std::function<QCoro::Task<QList<Dispositivo>>(QString tipo, QString rotuloPadrao)>;

// "Padrão do sistema" first, then the devices of that kind in order; a device without a label is
// the fallback label and its position among that kind; outputs whose label names a microphone
// are left out.
QList<Dispositivo> dispositivosDe(const QList<webrtc::MediaDeviceInfo>& lista, const QString& tipo,
                                  const QString& rotuloPadrao);

// The process's list (the audio channel client's shared enumeration); a failure gives only
// "Padrão do sistema".
ListarDispositivos listarDispositivosDoProcesso();

}  // namespace room
