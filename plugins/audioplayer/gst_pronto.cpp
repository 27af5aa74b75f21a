#include "plugins/audioplayer/gst_pronto.h"

#include <QFuture>
#include <QtConcurrent>

#include <gst/gst.h>
#include <qcoro/qcorofuture.h>

namespace plugins::gst {
namespace {

QFuture<bool>& inicio() {
  static QFuture<bool> f = QtConcurrent::run([] {
    GError* erro = nullptr;
    const bool ok = gst_init_check(nullptr, nullptr, &erro);
    if (erro) g_error_free(erro);
    return ok;
  });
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
