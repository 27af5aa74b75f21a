#pragma once
// Notifications through org.freedesktop.Notifications on the session bus. The body is
// escaped, since servers may read it as markup; a click arrives as ActionInvoked "default".
#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include "plugins/notifications/notificacoes.h"

namespace plugins {

class NotificacoesDBus : public QObject, public Notificacoes {
  Q_OBJECT
  Q_INTERFACES(plugins::Notificacoes)
 public:
  explicit NotificacoesDBus(QDBusConnection conexao = QDBusConnection::sessionBus(), QObject* pai = nullptr);

  QCoro::Task<bool> mostrar(QString titulo, QString corpo, std::function<void()> aoClicar) override;

 private Q_SLOTS:
  void _acao(uint id, const QString& chave);
  void _fechada(uint id, uint motivo);

 private:
  QDBusConnection _conexao;
  QHash<uint, std::function<void()>> _cliques;
};

}  // namespace plugins
