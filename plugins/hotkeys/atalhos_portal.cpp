/*
 * Keeps one AtalhoPortal per id in _registros and turns its signals into the coroutine results
 * callers await. The entry is inserted before the desktop answers, so a second request for the
 * same id is refused meanwhile.
 */
#include "plugins/hotkeys/atalhos_portal.h"

#include <QKeySequence>
#include <qcoro/qcorosignal.h>

namespace plugins {

AtalhosPortal::AtalhosPortal(QDBusConnection barramento, QObject* pai) : QObject(pai), _bus(std::move(barramento)) {}

QCoro::Task<bool> AtalhosPortal::registrar(QString id, Qt::Key tecla, Qt::KeyboardModifiers mods,
                                           std::function<void()> aoPressionar) {
  if (_registros.contains(id)) co_return false;
  QString nome = QKeySequence(tecla).toString();
  if (nome.size() == 1) nome = nome.toLower();  // keysym names: "m", "F1"
  if (nome.isEmpty()) co_return false;
  // Either object may be destroyed while the coroutine is suspended, so both are checked again
  // after the wait.
  QPointer<AtalhosPortal> eu(this);
  QPointer<AtalhoPortal> a = new AtalhoPortal(_bus, id, id, this);
  connect(a, &AtalhoPortal::mudou, this, [aoPressionar](bool apertado) {
    if (apertado && aoPressionar) aoPressionar();
  });
  _registros.insert(id, a);
  a->vincular(AtalhoPortal::gatilho(nome, mods & Qt::ControlModifier, mods & Qt::ShiftModifier, mods & Qt::AltModifier));
  auto fim = qCoro(a.data(), &AtalhoPortal::terminou);
  const bool ok = co_await std::move(fim);
  if (!eu || !a) co_return false;
  // The id may have been cancelled and registered anew during the wait; the comparison keeps this
  // failure from removing the newer entry.
  if (!ok && _registros.value(id) == a) {
    _registros.remove(id);
    a->deleteLater();
  }
  co_return ok;
}

QCoro::Task<> AtalhosPortal::cancelar(QString id) {
  if (QPointer<AtalhoPortal> a = _registros.take(id)) {
    a->fechar();
    a->deleteLater();
  }
  co_return;
}

}  // namespace plugins
