#pragma once
// Worker threads, each with its own database connection, so that blocking libpq calls never
// hold up the HTTP event loop. Tasks run in arrival order on the first free worker.
#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace banco {

class Conexao;

class Pool {
 public:
  using Tarefa = std::function<void(Conexao&)>;
  Pool(QByteArray conninfo, int trabalhadores);
  ~Pool();

  bool iniciar(QString* erro);
  void enfileirar(Tarefa t);
  // Finishes the queued tasks, then joins the workers and closes their connections.
  void parar();

  // Runs one task on `c` as a worker does: reconnected if lost, its transaction ended after.
  static void executar(Conexao& c, const Tarefa& t);

 private:
  void laco(Conexao& c);

  QByteArray _conninfo;
  int _n;
  std::mutex _m;
  std::condition_variable _cv;
  std::deque<Tarefa> _fila;
  bool _parando = false;
  QList<QThread*> _threads;
  std::vector<std::unique_ptr<Conexao>> _conexoes;
};

}  // namespace banco
