/*
 * Lets tests watch and steer hotkeys and notices without touching the desktop. Calls made through
 * the plugin interfaces are recorded in public fields, which a test reads afterwards; other
 * fields, set beforehand, choose refusals and delays. The test then plays the user, with
 * pressionar for a key or the stored clique for a click.
 */
#pragma once
// Stand-ins for the hotkey and notification services, at the platform seam.
#include <QKeySequence>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "plugins/hotkeys/atalhos_globais.h"
#include "plugins/notifications/notificacoes.h"

namespace teste {

class AtalhosFalsos : public QObject, public plugins::AtalhosGlobais {
  Q_OBJECT
  Q_INTERFACES(plugins::AtalhosGlobais)
 public:
  QSet<Qt::Key> recusadas;
  QStringList log;  // "+M", "-<id>"...
  QHash<QString, std::pair<Qt::Key, std::function<void()>>> ativos;

  QCoro::Task<bool> registrar(QString id, Qt::Key tecla, Qt::KeyboardModifiers mods, std::function<void()> f) override {
    log << QStringLiteral("+") + QKeySequence(tecla).toString();
    // The attempt is already logged, so a refused key shows in the log but never in ativos.
    if (recusadas.contains(tecla) || mods != (Qt::ControlModifier | Qt::ShiftModifier)) co_return false;
    ativos.insert(id, {tecla, std::move(f)});
    co_return true;
  }
  QCoro::Task<> cancelar(QString id) override {
    // The key has to be read before the entry is removed.
    log << QStringLiteral("-") + QKeySequence(ativos.value(id).first).toString();
    ativos.remove(id);
    co_return;
  }
  void pressionar(Qt::Key tecla) {
    for (const auto& [k, f] : std::as_const(ativos))
      if (k == tecla) f();
  }
};

class NotificacoesFalsas : public QObject, public plugins::Notificacoes {
  Q_OBJECT
  Q_INTERFACES(plugins::Notificacoes)
 public:
  struct Aviso {
    QString titulo, corpo;
    std::function<void()> clique;
  };
  QList<Aviso> avisos;
  // Like a D-Bus service: answers only after a turn of the event loop.
  bool demorar = false;
  bool aceitar = true;
  QCoro::Task<bool> mostrar(QString titulo, QString corpo, std::function<void()> aoClicar) override {
    if (demorar) {
      // The timer lives in the coroutine frame across the suspension, as do the texts, which are
      // taken by value.
      QTimer t;
      t.setSingleShot(true);
      t.start(0);
      co_await t;
    }
    avisos.append({titulo, corpo, std::move(aoClicar)});
    co_return aceitar;
  }
};

}  // namespace teste
