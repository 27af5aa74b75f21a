#include "plugins/webrtc/gst_inicio.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <mutex>
#include <thread>

#include <gst/gst.h>
#include <qcoro/qcorosignal.h>

namespace webrtc::gst {
namespace {

class Aviso : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void pronto();
};

std::atomic<bool> feito{false};
std::once_flag umaVez;
// Never destroyed: a joinable std::thread destroyed at static teardown would terminate.
std::thread* trabalhador = nullptr;

Aviso* aviso() {
  static QPointer<Aviso> a;
  if (!a) {
    a = new Aviso;
    if (QCoreApplication::instance()) a->moveToThread(QCoreApplication::instance()->thread());
  }
  return a;
}

}  // namespace

void iniciarEmSegundoPlano() {
  Aviso* a = aviso();
  std::call_once(umaVez, [a] {
    trabalhador = new std::thread([a] {
      gst_init(nullptr, nullptr);
      // Loading the features now keeps the first pipeline from paying for it on the UI thread.
      for (const char* nome : {"webrtcbin", "opusenc", "opusdec", "audiomixer", "nicesrc"}) {
        if (GstElementFactory* f = gst_element_factory_find(nome)) {
          if (GstPluginFeature* carregada = gst_plugin_feature_load(GST_PLUGIN_FEATURE(f)))
            gst_object_unref(carregada);
          gst_object_unref(f);
        }
      }
      feito = true;
      QMetaObject::invokeMethod(a, [a] { Q_EMIT a->pronto(); }, Qt::QueuedConnection);
    });
    // A process that ends while GStreamer is still starting tears down what gst_init is using:
    // the application waits for it; without one the thread is left to run.
    if (QCoreApplication::instance())
      qAddPostRoutine([] {
        if (trabalhador->joinable()) trabalhador->join();
      });
    else
      trabalhador->detach();
  });
}

bool iniciado() { return feito; }

QCoro::Task<> pronto() {
  if (feito) co_return;
  Aviso* a = aviso();
  iniciarEmSegundoPlano();
  if (feito) co_return;
  co_await qCoro(a, &Aviso::pronto);
}

}  // namespace webrtc::gst

#include "gst_inicio.moc"
