#include "plugins/audioplayer/gst_pronto.h"

#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent>

#include <gst/gst.h>
#include <qcoro/qcorofuture.h>

namespace plugins::gst {
namespace {

QFuture<bool>& inicio() {
  static QFuture<bool> f = [] {
    QFuture<bool> r = QtConcurrent::run([] {
      GError* erro = nullptr;
      const bool ok = gst_init_check(nullptr, nullptr, &erro);
      if (erro) g_error_free(erro);
      return ok;
    });
    // A process that ends while GStreamer is still starting tears down what gst_init is using
    // (seen as a double free at exit, or getenv crashing): the application waits for it.
    if (QCoreApplication::instance()) qAddPostRoutine([] { inicio().waitForFinished(); });
    return r;
  }();
  return f;
}

}  // namespace

void iniciar() { inicio(); }

QCoro::Task<bool> pronto() {
  QFuture<bool> f = inicio();
  const bool ok = co_await f;
  co_return ok;
}

}  // namespace plugins::gst
