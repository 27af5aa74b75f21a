/*
 * Polls the database server from a separate thread and restarts it when it is gone. VigiaBanco, on
 * the owner's side, owns the thread; Vigia lives on that thread and does the work from a timer.
 * Each tick either finds the server alive or tries reiniciar and then the caller's check, and once
 * both succeed the owner's callback is queued to the owner's thread.
 */
#include "site/banco/vigia_banco.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "site/banco/cluster_postgres.h"

namespace banco {

namespace {

// Lives on the watch's thread.
class Vigia : public QObject {
 public:
  Vigia(ClusterPostgres* cluster, VigiaBanco::Conferir conferir, std::function<void()> voltou, int intervaloMs)
      : _cluster(cluster), _conferir(std::move(conferir)), _voltou(std::move(voltou)), _intervaloMs(intervaloMs) {}

  // Has to run on the watch's thread, since a QTimer must be started in the thread it belongs to;
  // the constructor therefore queues this call.
  void comecar(QObject* dono) {
    _dono = dono;
    _timer = new QTimer(this);
    _timer->setInterval(_intervaloMs);
    connect(_timer, &QTimer::timeout, this, [this] { olhar(); });
    _timer->start();
  }

 private:
  void olhar() {
    // While _fora is set a live server is not enough: the restart may have worked and _conferir
    // failed, so both are tried again on the next tick.
    if (!_fora && _cluster->vivo()) return;
    if (!_fora) {
      _fora = true;
      qWarning("ondrel-site: the database server stopped; starting it again");
    }
    QString erro;
    bool ok = _cluster->reiniciar();
    if (!ok) erro = _cluster->erro();
    if (ok && _conferir) ok = _conferir(&erro);
    if (!ok) {
      // A killed server's backends may still hold its shared memory for a moment: try again,
      // but say so at most every 10 s.
      const qint64 agora = QDateTime::currentMSecsSinceEpoch();
      // _avisouEm starts at 0, so the first failure is reported at once; at 500 ms per tick,
      // around twenty attempts can then pass before the next warning.
      if (agora - _avisouEm >= 10000) {
        qWarning("ondrel-site: the database server did not start again: %s", qPrintable(erro));
        _avisouEm = agora;
      }
      return;
    }
    _fora = false;
    // Lets the first failure of a later outage be reported without waiting out the 10 s.
    _avisouEm = 0;
    qWarning("ondrel-site: the database server is back");
    if (_dono && _voltou) QMetaObject::invokeMethod(_dono, _voltou, Qt::QueuedConnection);
  }

  ClusterPostgres* _cluster;
  VigiaBanco::Conferir _conferir;
  std::function<void()> _voltou;
  int _intervaloMs;
  QPointer<QObject> _dono;
  QTimer* _timer = nullptr;
  bool _fora = false;
  qint64 _avisouEm = 0;
};

}  // namespace

VigiaBanco::VigiaBanco(ClusterPostgres* cluster, Conferir conferir, std::function<void()> voltou, int intervaloMs,
                       QObject* pai)
    : QObject(pai), _fio(new QThread) {
  _fio->setObjectName(QStringLiteral("vigia-banco"));
  // Created without a parent, because moveToThread refuses an object that has one; the finished
  // connection below deletes it instead.
  auto* v = new Vigia(cluster, std::move(conferir), std::move(voltou), intervaloMs);
  v->moveToThread(_fio);
  connect(_fio, &QThread::finished, v, &QObject::deleteLater);
  _fio->start();
  QMetaObject::invokeMethod(v, [v, dono = this] { v->comecar(dono); }, Qt::QueuedConnection);
}

VigiaBanco::~VigiaBanco() {
  // quit takes effect when the current tick returns, and wait blocks until then, so no tick can
  // use the cluster or this object after the destructor.
  _fio->quit();
  _fio->wait();
  delete _fio;
}

}  // namespace banco
