#include "plugins/screen/telas_qt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "plugins/screen/plugin.h"

namespace plugins {

TelasQt::TelasQt(QObject* pai) : QObject(pai) {
  if (!qGuiApp) return;
  for (QScreen* t : QGuiApplication::screens()) _seguir(t);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* t) {
    _seguir(t);
    _agendar();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TelasQt::_agendar);
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &TelasQt::_agendar);
}

void TelasQt::_seguir(QScreen* tela) {
  connect(tela, &QScreen::geometryChanged, this, &TelasQt::_agendar);
  // The scale follows the logical DPI on every platform Qt supports.
  connect(tela, &QScreen::logicalDotsPerInchChanged, this, &TelasQt::_agendar);
}

QList<InfoTela> TelasQt::telas() const {
  QList<InfoTela> r;
  if (!qGuiApp) return r;
  const QScreen* primaria = QGuiApplication::primaryScreen();
  for (const QScreen* t : QGuiApplication::screens()) {
    InfoTela i{t->name(), t->geometry(), t->devicePixelRatio(), t == primaria};
    if (i.principal) r.prepend(i);
    else r.append(i);
  }
  return r;
}

int TelasQt::observar(std::function<void()> aoMudar) {
  const int id = _proximoId++;
  _observadores.insert(id, std::move(aoMudar));
  return id;
}

void TelasQt::deixarDeObservar(int id) { _observadores.remove(id); }

// One notice per burst: adding a screen also moves the others and may change the primary.
void TelasQt::_agendar() {
  if (_agendado) return;
  _agendado = true;
  QTimer::singleShot(0, this, &TelasQt::_avisar);
}

void TelasQt::_avisar() {
  _agendado = false;
  // By id: a callback may stop observing or start, its own or another's.
  for (const int id : _observadores.keys()) {
    const auto f = _observadores.value(id);
    if (f) f();
  }
}

}  // namespace plugins

namespace plugins::screen {
QObject* criar(const engine::ContextoPlugin&) { return new TelasQt; }
}  // namespace plugins::screen
