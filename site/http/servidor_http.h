#pragma once
// HTTP/1.1 server on QTcpServer: keep-alive, one request at a time per connection (pipelined
// requests wait their turn), size limits, idle timeout. Requests go to `Atender`, whose
// `Responder` may be called from any thread, exactly once.
//
// WebSocket: a request asking to upgrade is offered to the upgrade handler *before* any of its
// bytes are consumed, so the handler can pass the socket to QWebSocketServer::handleConnection.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <functional>

#include "site/http/analisador_http.h"
#include "site/http/mensagem_http.h"

class QTcpServer;
class QTcpSocket;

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
  // Stops accepting; open connections are closed.
  void fechar();

 private:
  friend class ConexaoHttp;
  void recusarConexao(QTcpSocket* s);
  QTcpServer* _servidor;
  Atender _atender;
  Elevar _elevar;
  Limites _limites;
  int _abertas = 0;
};

}  // namespace http
