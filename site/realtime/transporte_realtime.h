#pragma once
// The I/O of one realtime socket, on one of the realtime threads (FiosRealtime): it reads and
// parses the client's frames, answers heartbeats itself (so a busy service thread never makes a
// socket look dead), keeps the idle timeout and the slow-consumer cap, and writes the frames the
// service sends, in the order it sent them. Everything else goes to the service's thread.
//
// Lifetime: only its ConexaoRealtime deletes it (deleteLater from the service's thread, queued
// after whatever that thread posted to it before).
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace realtime {

class TransporteRealtime : public QObject {
  Q_OBJECT
 public:
  // Made on the thread that accepted the socket. `bruto`: the TCP socket under `ws`
  // (pre-encoded frames are written to it), or null.
  TransporteRealtime(QWebSocket* ws, QTcpSocket* bruto, bool v2);
  // Once its signals are connected: moves itself, `ws` and `bruto` to `fio`, where it reads.
  void comecar(QThread* fio);

  // On its own thread: a WebSocket frame already encoded (codificarUtf8).
  void escrever(const QByteArray& quadroWs);
  void fechar();

 Q_SIGNALS:
  // A client frame other than a heartbeat, in object form.
  void recebido(const QJsonObject& quadro);
  void terminou();

 private:
  void receber(const QString& texto);
  void receberBinario(const QByteArray& dados);
  void tratar(const QJsonObject& q);
  void conferirAtraso();

  QWebSocket* _ws;
  QPointer<QTcpSocket> _bruto;
  QTimer _ocioso;
  bool _v2;
  bool _lento = false;
};

// The realtime threads: each socket's transport lives on one, given round-robin.
class FiosRealtime {
 public:
  explicit FiosRealtime(int n);
  ~FiosRealtime();  // ends the threads, after the deletions already posted to them
  QThread* proximo();
  // An object living on thread `fio`: what is posted to it runs there, in order with whatever
  // else was posted to that thread's objects.
  QObject* dono(QThread* fio) const;

 private:
  std::vector<QThread*> _fios;
  std::vector<QObject*> _donos;
  size_t _proximo = 0;
};

}  // namespace realtime
