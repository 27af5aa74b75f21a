#pragma once
// Keeps the site's database server running: when the server started by the site exits (killed,
// crashed, out of memory), it is started again on the same socket, checked as at the site's own
// start, and the owner is told so that what holds a long-lived connection reconnects.
//
// Threads: the watch and the restart run on a thread of their own, so HTTP and realtime keep
// serving what needs no database meanwhile. That thread lives as long as the watch: a server's
// parent-death signal follows the thread that started it. `voltou` runs on the owner's thread.
#include <QObject>
#include <QString>
#include <functional>

class QThread;

namespace banco {

class ClusterPostgres;

class VigiaBanco : public QObject {
 public:
  using Conferir = std::function<bool(QString* erro)>;
  // `conferir` runs on the watch's thread after a restart (migrations, the rules' settings).
  VigiaBanco(ClusterPostgres* cluster, Conferir conferir, std::function<void()> voltou, int intervaloMs = 500,
             QObject* pai = nullptr);
  ~VigiaBanco() override;  // stops the watch, waiting for a restart under way

 private:
  QThread* _fio;
};

}  // namespace banco
