/*
 * Supplies the process's time and timers through virtual methods, backed by the system clock and
 * QTimer unless another clock is installed. The one-shot callback and the awaitable pause both get
 * their timer from the clock current at the call; changing the clock later does not touch timers
 * already made.
 */
#include "app/foundation/relogio.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace {

class TemporizadorQt : public Temporizador {
 public:
  explicit TemporizadorQt(QObject* dono) : Temporizador(dono) {
    connect(&_t, &QTimer::timeout, this, [this] {
      // Stopped before the signal, so a slot sees ativo() false and may call iniciar() again
      // without that restart being undone.
      if (unico()) _t.stop();
      Q_EMIT disparou();
    });
  }
  void iniciar(int ms) override { _t.start(ms); }
  void parar() override { _t.stop(); }
  bool ativo() const override { return _t.isActive(); }

 private:
  QTimer _t;
};

Relogio g_sistema;
Relogio* g_atual = nullptr;

}  // namespace

Relogio& Relogio::i() { return g_atual ? *g_atual : g_sistema; }
void Relogio::definir(Relogio* relogio) { g_atual = relogio; }

QDateTime Relogio::agoraUtc() const { return QDateTime::currentDateTimeUtc(); }

qint64 Relogio::monotonicoMs() const {
  // Counts from the first call, so only differences between results mean anything.
  static QElapsedTimer inicio = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return inicio.elapsed();
}

Temporizador* Relogio::criarTemporizador(QObject* dono) { return new TemporizadorQt(dono); }

QString Relogio::iso(const QDateTime& utc) {
  // The suffix is fixed text, so the value must be UTC first. Three zeros pad milliseconds to
  // microseconds: .250 becomes .250000.
  const QDateTime u = utc.toUTC();
  return u.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

QString Relogio::agoraIso() const { return iso(agoraUtc()); }

Temporizador* depoisDe(QObject* contexto, int ms, std::function<void()> f) {
  Temporizador* t = Relogio::i().criarTemporizador(contexto);
  t->definirUnico(true);
  QObject::connect(t, &Temporizador::disparou, contexto, [t, f = std::move(f)] {
    // Scheduled before `f`, which may destroy `contexto` and the timer with it; `t` must not be
    // touched afterwards.
    t->deleteLater();
    f();
  });
  t->iniciar(ms);
  return t;
}

namespace {
// Resumes on the timer's tick or when the context dies, whichever comes first.
struct EsperaTemporizador {
  QPointer<QObject> contexto;
  int ms;
  bool disparou = false;
  bool await_ready() const noexcept { return !contexto; }
  void await_suspend(std::coroutine_handle<> h) {
    Temporizador* t = Relogio::i().criarTemporizador(contexto);
    t->definirUnico(true);
    // The tick and the timer's later destruction both call `retomar`, but a coroutine may be
    // resumed only once. The flag is shared because the awaiter may be gone by the second call.
    auto feito = std::make_shared<bool>(false);
    auto retomar = [h, feito] {
      if (*feito) return;
      *feito = true;
      h.resume();
    };
    QObject::connect(t, &Temporizador::disparou, t, [this, t, retomar] {
      disparou = true;
      t->deleteLater();
      retomar();
    });
    QObject::connect(t, &QObject::destroyed, [retomar] { retomar(); });
    t->iniciar(ms);
  }
  bool await_resume() const noexcept { return disparou; }
};
}  // namespace

QCoro::Task<bool> esperar(QObject* contexto, int ms) {
  QPointer<QObject> vivo = contexto;
  // Named, not built inside the co_await: GCC 12 destroys such temporaries twice.
  EsperaTemporizador espera{contexto, ms};
  const bool disparou = co_await espera;
  co_return disparou && vivo;
}
