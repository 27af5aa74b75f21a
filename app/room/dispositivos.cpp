/*
 * Turns the client's media-device enumeration into menu entries of one kind, with the system
 * default always first.
 */
#include "app/room/dispositivos.h"

#include "app/calls/canal_audio_cliente.h"

namespace room {

QList<Dispositivo> dispositivosDe(const QList<webrtc::MediaDeviceInfo>& lista, const QString& tipo,
                                  const QString& rotuloPadrao) {
  QList<Dispositivo> r{{QString(), QStringLiteral("Padrão do sistema")}};
  int posicao = 0;
  for (const auto& d : lista) {
    // The system's own "default" entry is dropped because the first row already stands for it.
    if (d.kind != tipo || d.deviceId.isEmpty() || d.deviceId == QStringLiteral("default")) continue;
    // Counted before the microphone filter, so an unlabelled output after one left out is numbered
    // 2, not 1.
    ++posicao;
    if (tipo == QStringLiteral("audiooutput") && d.label.contains(QStringLiteral("microfone"), Qt::CaseInsensitive)) continue;
    if (tipo == QStringLiteral("audiooutput") && d.label.contains(QStringLiteral("microphone"), Qt::CaseInsensitive)) continue;
    r.append({d.deviceId, d.label.isEmpty() ? rotuloPadrao + QLatin1Char(' ') + QString::number(posicao) : d.label});
  }
  return r;
}

namespace {
QCoro::Task<QList<Dispositivo>> listar(QString tipo, QString rotuloPadrao) {
  QList<webrtc::MediaDeviceInfo> lista;
  try {
    auto pedido = CanalAudioCliente::i().aparelhosDeMidia();
    lista = co_await pedido;
  } catch (...) {
    // An empty list still yields the default entry.
    lista.clear();
  }
  co_return dispositivosDe(lista, tipo, rotuloPadrao);
}
}  // namespace

ListarDispositivos listarDispositivosDoProcesso() { return listar; }

}  // namespace room
