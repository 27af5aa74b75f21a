/*
 * Hangs a one-shot event filter on the window when the environment variable is set; its first
 * paint queues the output and retires the filter.
 */
#include "host/primeiro_quadro.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace hospedeiro {
namespace {

class Observador : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      // After this paint has been handled and flushed.
      QTimer::singleShot(0, [] {
        std::fputs("quadro\n", stdout);
        std::fflush(stdout);
      });
      // Later paints print nothing. Deletion is deferred because this object's own method is still
      // running.
      o->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }
};

}  // namespace

void avisarPrimeiroQuadro(QWidget* janela) {
  if (qEnvironmentVariableIsEmpty("ONDREL_AVISAR_QUADRO")) return;
  janela->installEventFilter(new Observador(janela));
}

}  // namespace hospedeiro
