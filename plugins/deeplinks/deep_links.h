#pragma once
// Deep-link receiver for the "ondrel" URL scheme. Links come from this process's own
// arguments and from later launches handed over through the single-instance socket.
#include <QList>
#include <QObject>
#include <QUrl>

class QLocalServer;

namespace plugins {

class DeepLinks : public QObject {
  Q_OBJECT
 public:
  explicit DeepLinks(QObject* pai = nullptr);
  ~DeepLinks() override;

  // Starts listening for hand-offs from later launches; false when the socket cannot be made.
  bool escutar();
  // Links found among this process's arguments, in order.
  void receberArgumentos(const QStringList& argumentos);
  // Links received before anyone connected to `linkRecebido`, oldest first; taking them clears them.
  QList<QUrl> tomarPendentes();

 Q_SIGNALS:
  void linkRecebido(const QUrl& link);

 protected:
  void connectNotify(const QMetaMethod& sinal) override;

 private:
  void entregar(const QUrl& link);
  QLocalServer* _servidor = nullptr;
  QList<QUrl> _pendentes;
  bool _temOuvinte = false;
};

}  // namespace plugins
