/*
 * Lists audio and video devices from a GstDeviceMonitor that is created on the first enumeration
 * and then kept. _iniciar waits for GStreamer, sets up the filters and the bus handler, and starts
 * the monitor on a worker; _lista then turns the monitor's current devices into MediaDeviceInfo
 * entries. Hotplug messages arrive on GStreamer threads and go through the bridge to become
 * devicechange. The signal carries no data, so listeners enumerate again.
 */
#include "plugins/webrtc/media_devices.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>
#include <qcoro/qcorofuture.h>

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/gst_inicio.h"

namespace webrtc {

namespace {

// A null structure or a missing field gives an empty string, so callers can compare or test the
// result directly.
QString texto(const GstStructure* s, const char* campo) {
  const gchar* v = s ? gst_structure_get_string(s, campo) : nullptr;
  return QString::fromUtf8(v ? v : "");
}

QList<MediaDeviceInfo> aparelhosFalsos() {
  return {{falsos::tomPadrao, QStringLiteral("audioinput"), QStringLiteral("Tom de teste (440 Hz)"), QStringLiteral("ondrel")},
          {QStringLiteral("ondrel.silencio"), QStringLiteral("audioinput"), QStringLiteral("Silêncio de teste"), QStringLiteral("ondrel")},
          {falsos::saidaNula, QStringLiteral("audiooutput"), QStringLiteral("Saída nula"), QStringLiteral("ondrel")},
          {falsos::cameraPadrao, QStringLiteral("videoinput"), QStringLiteral("Câmera de teste"), QStringLiteral("ondrel")}};
}

}  // namespace

// Allocated once and not deleted, so no destructor runs for it during static teardown, when Qt and
// GStreamer may already be gone.
MediaDevices& MediaDevices::instancia() {
  static MediaDevices* m = new MediaDevices;
  return *m;
}

MediaDevices::MediaDevices()
    : _falsos(qEnvironmentVariable("ONDREL_APARELHOS_FALSOS") == QLatin1String("1")),
      _ponte(std::make_shared<detalhe::Ponte>(this)) {}

MediaDevices::~MediaDevices() {
  _ponte->desligar();
  if (_monitor) {
    gst_device_monitor_stop(_monitor);
    gst_object_unref(_monitor);
  }
}

void MediaDevices::incluirFalsos(bool sim) {
  if (_falsos == sim) return;
  _falsos = sim;
  Q_EMIT devicechange();
}

QCoro::Task<> MediaDevices::_iniciar() {
  co_await gst::pronto();
  // Checked after the wait and set before the next one: when several calls are waiting for
  // GStreamer, the first to resume builds the monitor and the rest return here.
  if (_iniciado) co_return;
  _iniciado = true;
  _monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(_monitor, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(_monitor, "Audio/Sink", nullptr);
  // Cameras that give only MJPEG are decoded too, so they are listed.
  GstCaps* bruto = gst_caps_from_string("video/x-raw; image/jpeg");
  gst_device_monitor_add_filter(_monitor, "Video/Source", bruto);
  gst_caps_unref(bruto);
  GstBus* bus = gst_device_monitor_get_bus(_monitor);
  // A sync handler runs on whichever thread posts the message, so it only forwards to the object's
  // own thread. Dropping every message keeps the bus from filling up, as nothing here reads from
  // it.
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer d) -> GstBusSyncReply {
        switch (GST_MESSAGE_TYPE(m)) {
          case GST_MESSAGE_DEVICE_ADDED:
          case GST_MESSAGE_DEVICE_REMOVED:
          case GST_MESSAGE_DEVICE_CHANGED:
            detalhe::postarPara<MediaDevices>(d, [](MediaDevices* md) { Q_EMIT md->devicechange(); });
            break;
          default:
            break;
        }
        gst_message_unref(m);  // dropped here, so owned here
        return GST_BUS_DROP;
      },
      detalhe::novoDestino(_ponte, this), detalhe::liberarDestino<MediaDevices>);
  gst_object_unref(bus);
  GstDeviceMonitor* monitor = _monitor;
  // The worker gets the bare monitor pointer and does not touch this object's members.
  co_await QtConcurrent::run([monitor] { gst_device_monitor_start(monitor); });
}

QCoro::Task<QList<MediaDeviceInfo>> MediaDevices::enumerateDevices() {
  co_await _iniciar();
  co_return _lista();
}

QList<MediaDeviceInfo> MediaDevices::_lista() const {
  QList<MediaDeviceInfo> r;
  GList* aparelhos = _monitor ? gst_device_monitor_get_devices(_monitor) : nullptr;
  for (GList* l = aparelhos; l; l = l->next) {
    GstDevice* d = GST_DEVICE(l->data);
    GstStructure* p = gst_device_get_properties(d);
    // The monitor's filters admit three classes, so a device that is neither a camera nor an audio
    // source must be an audio output.
    const bool camera = gst_device_has_classes(d, "Video/Source");
    const bool entrada = gst_device_has_classes(d, "Audio/Source");
    // PulseAudio lists every output's monitor as a source: not a microphone, unless the server
    // made it the default source (no real one), which the default capture then records: leaving
    // it out would report no microphone while one is heard.
    gboolean padrao = FALSE;
    // A missing field leaves padrao FALSE. A monitor source with is-default false is therefore
    // skipped below, while one with it true is listed as an audioinput.
    if (p) gst_structure_get_boolean(p, "is-default", &padrao);
    const bool monitor = texto(p, "device.class") == QLatin1String("monitor") && !padrao;
    QString id;
    // Not every device class has this property, and g_object_get would warn about an unknown one,
    // so the class is asked first.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(d), "internal-name")) {
      gchar* nome = nullptr;
      g_object_get(d, "internal-name", &nome, nullptr);
      id = QString::fromUtf8(nome ? nome : "");
      g_free(nome);
    }
    // Without an internal name, a camera is known by its device path and an audio device by its
    // node name. If that is empty too, the device is left out, since nothing could refer to it
    // later.
    if (id.isEmpty()) id = texto(p, camera ? "device.path" : "node.name");
    gchar* rotulo = gst_device_get_display_name(d);
    if (!(entrada && monitor) && !id.isEmpty())
      r << MediaDeviceInfo{id,
                           camera    ? QStringLiteral("videoinput")
                           : entrada ? QStringLiteral("audioinput")
                                     : QStringLiteral("audiooutput"),
                           QString::fromUtf8(rotulo), texto(p, "device.bus_path")};
    g_free(rotulo);
    if (p) gst_structure_free(p);
  }
  // The returned list owns a reference to each device, so both the list and its contents are
  // released.
  g_list_free_full(aparelhos, gst_object_unref);
  if (_falsos) r << aparelhosFalsos();
  return r;
}

}  // namespace webrtc
