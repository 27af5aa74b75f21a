#pragma once
// Stand-ins for the hotkey and notification services, at the platform seam.
#include <QKeySequence>
#include <QObject>
#include <QSet>
#include <QStringList>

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

  QCoro::Task<bool> registrar(const QString& id, Qt::Key tecla, Qt::KeyboardModifiers mods, std::function<void()> f) override {
    log << QStringLiteral("+") + QKeySequence(tecla).toString();
    if (recusadas.contains(tecla) || mods != (Qt::ControlModifier | Qt::ShiftModifier)) co_return false;
    ativos.insert(id, {tecla, std::move(f)});
    co_return true;
  }
  QCoro::Task<> cancelar(const QString& id) override {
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
  QCoro::Task<bool> mostrar(const QString& titulo, const QString& corpo, std::function<void()> aoClicar) override {
    avisos.append({titulo, corpo, std::move(aoClicar)});
    co_return true;
  }
};

}  // namespace teste
