#pragma once
#include <mutex>
#include <QHash>
// HTTP/1.1 server: keep-alive, one request at a time per connection (pipelined requests wait
// their turn), size limits, idle timeout. Requests go to `Atender`, whose `Responder` may be
// called from any thread, exactly once.
//
// Threads: accepting stays on the server's thread; connections are served there, or, with
// definirFios(n), spread over n threads of their own, where `Atender` is then called (it may
// answer right there, before returning).
//
// WebSocket: a request asking to upgrade is offered to the upgrade handler on the server's
// thread *before* any of its bytes are read: a connection reads its socket itself (no
// QTcpSocket) and only peeks at a request's head, so the descriptor can be handed over with the
// handshake still in the kernel, and wrapped there in a QTcpSocket of that thread for
// QWebSocketServer::handleConnection (no socket changes threads). A declined upgrade is served
// as a plain request.
#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <functional>
#include <vector>

#include "site/http/analisador_http.h"
#include "site/http/mensagem_http.h"

class QTcpServer;
class QTcpSocket;
class QThread;

namespace http {

using Responder = std::function<void(Resposta)>;
using Atender = std::function<void(Pedido&&, Responder)>;
// Returns true when it took the socket (it then owns it).
using Elevar = std::function<bool(const Pedido&, QTcpSocket*)>;

class ServidorHttp : public QObject {
  Q_OBJECT
 public:
  explicit ServidorHttp(Atender atender, QObject* pai = nullptr);
  ~ServidorHttp() override;

  bool ouvir(const QHostAddress& endereco, quint16 porta, QString* erro);
  quint16 porta() const;
  void aoElevar(Elevar e) { _elevar = std::move(e); }
  void definirLimites(Limites l) { _limites = l; }
  // Before ouvir(): connections on n threads of their own (0: on this object's thread);
  // `inicio(i)` runs first on thread i (what that thread's requests use, e.g. its database
  // connection).
  void definirFios(int n, std::function<void(int)> inicio = {});
  // Stops accepting; open connections are closed.
  void fechar();

 private:
  friend class ConexaoHttp;
  void aceitar(qintptr descritor);
  // A connection's descriptor to serve on the next thread, with the bytes read from it so far;
  // `semElevar`: its first request was offered as an upgrade already.
  void servir(int fd, QByteArray inicio, bool semElevar);
  // On the server's thread: the upgrade handler takes the socket, or it is served as plain.
  void oferecer(const Pedido& p, int fd);
  void recusarConexao(QTcpSocket* s);
  // A place held by a connection of `endereco` is given back (any thread).
  void liberarVaga(const QByteArray& endereco);
  void pararFios();

  QTcpServer* _servidor;
  std::vector<QThread*> _fios;
  std::vector<QObject*> _donos;  // one per thread, living in it: parent of its connections
  size_t _proximo = 0;
  bool _fechado = false;
  Atender _atender;
  Elevar _elevar;
  Limites _limites;
  std::atomic<int> _abertas{0};  // descriptors held by connections (or on their way to one)
  std::mutex _mEnderecos;
  QHash<QByteArray, int> _porEndereco;  // of _abertas, by client address
};

}  // namespace http
