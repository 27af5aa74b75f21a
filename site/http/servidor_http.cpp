#include "site/http/servidor_http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace http {

namespace {
constexpr int kOciosoMs = 120000;
}

// One accepted socket. Lives in the server's thread; responses come back through a queued call.
class ConexaoHttp : public QObject {
  Q_OBJECT
 public:
  ConexaoHttp(ServidorHttp* servidor, QTcpSocket* s) : QObject(servidor), _srv(servidor), _s(s) {
    ++_srv->_abertas;
    s->setParent(this);
    _ocioso.setSingleShot(true);
    _ocioso.setInterval(kOciosoMs);
    connect(&_ocioso, &QTimer::timeout, this, [this] { encerrar(); });
    connect(s, &QTcpSocket::readyRead, this, &ConexaoHttp::ler);
    connect(s, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    _ocioso.start();
    ler();
  }

  ~ConexaoHttp() override { --_srv->_abertas; }

  void responder(Resposta r) {
    if (!_emAndamento) return;
    _emAndamento = false;
    escrever(r, _metodo == "HEAD");
    if (!_manter) {
      encerrar();
      return;
    }
    _ocioso.start();
    if (!_buffer.isEmpty() || _s->bytesAvailable() > 0) QTimer::singleShot(0, this, &ConexaoHttp::ler);
  }

 private:
  void escrever(const Resposta& r, bool semCorpo) {
    QByteArray cab = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + frase(r.status) + "\r\n";
    for (const auto& [n, v] : r.cabecalhos) cab += n + ": " + v + "\r\n";
    const bool corpoProibido = r.status == 204 || r.status == 304 || r.status < 200;
    if (!corpoProibido) cab += "Content-Length: " + QByteArray::number(r.corpo.size()) + "\r\n";
    if (!_manter) cab += "Connection: close\r\n";
    cab += "\r\n";
    if (!semCorpo && !corpoProibido) cab += r.corpo;
    _s->write(cab);
  }

  void falhar(int status) {
    _manter = false;
    _emAndamento = true;
    _metodo.clear();
    responder(Resposta::json(status, "{\"message\":\"" + frase(status) + "\"}"));
  }

  void encerrar() {
    _s->disconnectFromHost();
    if (_s->state() == QAbstractSocket::UnconnectedState) deleteLater();
  }

  void ler() {
    if (_emAndamento || _fechando) return;
    const Limites& lim = _srv->_limites;
    if (_buffer.isEmpty() && !_cabecaLida) {
      // Look without consuming: an upgrade must find the handshake still in the socket.
      const QByteArray espiado = _s->peek(qMin<qint64>(_s->bytesAvailable(), lim.cabeca + 4));
      const qsizetype fim = espiado.indexOf("\r\n\r\n");
      if (fim < 0) {
        if (espiado.size() > lim.cabeca) falhar(431);
        return;
      }
      Pedido p;
      if (!analisarCabeca(espiado.left(fim), p) && _srv->_elevar &&
          (p.cabecalho("upgrade").toLower().contains("websocket") || p.caminho.startsWith("/realtime/v1/api/"))) {
        QTcpSocket* s = _s;
        disconnect(s, nullptr, this, nullptr);
        s->setParent(nullptr);
        _s = nullptr;
        _fechando = true;
        if (_srv->_elevar(p, s)) {
          deleteLater();
          return;
        }
        // Not taken: carry on as a plain request.
        s->setParent(this);
        _s = s;
        _fechando = false;
        connect(s, &QTcpSocket::readyRead, this, &ConexaoHttp::ler);
        connect(s, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
      }
    }
    _buffer += _s->readAll();
    _ocioso.start();
    if (!_cabecaLida) {
      const qsizetype fim = _buffer.indexOf("\r\n\r\n");
      if (fim < 0) {
        if (_buffer.size() > lim.cabeca) falhar(431);
        return;
      }
      if (fim > lim.cabeca) return falhar(431);
      _pedido = Pedido{};
      if (auto erro = analisarCabeca(_buffer.left(fim), _pedido)) return falhar(*erro);
      _buffer.remove(0, fim + 4);
      _enq = Enquadramento{};
      if (auto erro = enquadramento(_pedido, lim, _enq)) return falhar(*erro);
      _cabecaLida = true;
      if (_pedido.cabecalho("expect").toLower() == "100-continue" && (_enq.fragmentado || _enq.tamanho > 0))
        _s->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (_enq.fragmentado) {
      const qsizetype usados = decodificarFragmentos(_buffer, lim, _pedido.corpo);
      if (usados < 0) return falhar(int(-usados));
      if (usados == 0) return;
      _buffer.remove(0, usados);
    } else {
      if (_buffer.size() < _enq.tamanho) return;
      _pedido.corpo = _buffer.left(_enq.tamanho);
      _buffer.remove(0, _enq.tamanho);
    }
    _cabecaLida = false;
    const bool http10 = _pedido.cabecalho(":versao") == "HTTP/1.0";
    _pedido.cabecalhos.remove(":versao");
    _manter = manterAberta(_pedido, http10);
    _pedido.cliente = _s->peerAddress().toString().toLatin1();
    _metodo = _pedido.metodo;
    _emAndamento = true;
    _ocioso.stop();
    QPointer<ConexaoHttp> eu(this);
    ServidorHttp* srv = _srv;
    _srv->_atender(std::move(_pedido), [eu, srv](Resposta r) {
      QMetaObject::invokeMethod(
          srv, [eu, r = std::move(r)]() mutable { if (eu) eu->responder(std::move(r)); },
          Qt::QueuedConnection);
    });
  }

  ServidorHttp* _srv;
  QTcpSocket* _s;
  QByteArray _buffer;
  Pedido _pedido;
  Enquadramento _enq;
  QByteArray _metodo;
  QTimer _ocioso;
  bool _cabecaLida = false;
  bool _emAndamento = false;
  bool _manter = true;
  bool _fechando = false;
};

ServidorHttp::ServidorHttp(Atender atender, QObject* pai)
    : QObject(pai), _servidor(new QTcpServer(this)), _atender(std::move(atender)) {
  connect(_servidor, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = _servidor->nextPendingConnection()) {
      if (_limites.conexoes > 0 && _abertas >= _limites.conexoes) {
        recusarConexao(s);
        continue;
      }
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      new ConexaoHttp(this, s);
    }
  });
}

ServidorHttp::~ServidorHttp() = default;

void ServidorHttp::recusarConexao(QTcpSocket* s) {
  // Over the cap: answered at once and closed, never read.
  const QByteArray corpo = R"({"message":"Too many connections"})";
  s->setParent(this);
  connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  s->write("HTTP/1.1 503 " + frase(503) + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(corpo.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + corpo);
  s->disconnectFromHost();
}

bool ServidorHttp::ouvir(const QHostAddress& endereco, quint16 porta, QString* erro) {
  if (_servidor->listen(endereco, porta)) return true;
  *erro = _servidor->errorString();
  return false;
}

quint16 ServidorHttp::porta() const { return _servidor->serverPort(); }

void ServidorHttp::fechar() {
  _servidor->close();
  for (auto* c : findChildren<ConexaoHttp*>()) delete c;
}

}  // namespace http

#include "servidor_http.moc"
