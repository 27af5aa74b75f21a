#pragma once
// The postgres_changes feed: LISTENs for the queue's notification, takes the queued row changes
// on a worker of its own (in order, one batch at a time), matches them against the bindings of
// the joined channels, asks the database which subscribers may read each row (under their own
// role and claims) and hands the frames back to the service's thread.
#include <QByteArray>
#include <QObject>
#include <memory>

struct pg_conn;
class QSocketNotifier;

namespace banco {
class Pool;
}

namespace realtime {

class ServicoRealtime;

class AlimentadorMudancas : public QObject {
  Q_OBJECT
 public:
  // `chat`: also produce the chat's broadcast form ("mensagem", "reacao" on "chat:<canal>").
  AlimentadorMudancas(ServicoRealtime* servico, QByteArray conninfo, bool chat);
  ~AlimentadorMudancas() override;

  bool iniciar(QString* erro);
  void parar();
  // After the database server restarted: listen on a new connection and deliver what was missed.
  bool reescutar(QString* erro);

  struct Cache;  // per-table column lists, kept by the worker

 private:
  bool escutar(QString* erro);
  void notificado();
  void drenar();

  ServicoRealtime* _servico;
  QByteArray _conninfo;
  bool _chat;
  pg_conn* _escuta = nullptr;
  QSocketNotifier* _notificador = nullptr;
  std::unique_ptr<banco::Pool> _pool;
  std::shared_ptr<Cache> _cache;  // touched only on the worker
  bool _drenando = false;
  bool _denovo = false;
};

}  // namespace realtime
