#include "site/http/servidor_http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace http {

namespace {
constexpr int kOciosoMs = 120000;
}

// One accepted socket. Lives in the server's thread; responses come back through a queued call.
class ConexaoHttp : public QObject {
  Q_OBJECT
 public:
  // `dono`: the parent, on the thread this connection is served on.
  // The server counted it in `_abertas` already (on its own thread, before handing it on).
  ConexaoHttp(ServidorHttp* servidor, QTcpSocket* s, QObject* dono) : QObject(dono), _srv(servidor), _s(s) {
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
          p.cabecalho("upgrade").toLower().contains("websocket")) {
        QTcpSocket* s = _s;
        disconnect(s, nullptr, this, nullptr);
        s->setParent(nullptr);
        _s = nullptr;
        _fechando = true;
        if (thread() != _srv->thread()) {
          // The upgrade handler lives on the server's thread: the socket goes there, unread.
          ServidorHttp* srv = _srv;
          s->moveToThread(srv->thread());
          QMetaObject::invokeMethod(
              srv,
              [srv, p, s] {
                if (srv->_elevar(p, s)) return;
                ++srv->_abertas;
                new ConexaoHttp(srv, s, srv);
              },
              Qt::QueuedConnection);
          deleteLater();
          return;
        }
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
    // Answers come back through the parent, which lives on this connection's thread for as
    // long as the server runs; the guard is only read there.
    QPointer<ConexaoHttp> eu(this);
    QObject* dono = parent();
    _srv->_atender(std::move(_pedido), [eu, dono](Resposta r) {
      QMetaObject::invokeMethod(
          dono, [eu, r = std::move(r)]() mutable { if (eu) eu->responder(std::move(r)); },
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

namespace {
// Hands each accepted descriptor on, so that its socket can be made on the thread serving it.
class ServidorTcp : public QTcpServer {
 public:
  ServidorTcp(std::function<void(qintptr)> aceitar, QObject* pai) : QTcpServer(pai), _aceitar(std::move(aceitar)) {}

 protected:
  void incomingConnection(qintptr descritor) override { _aceitar(descritor); }

 private:
  std::function<void(qintptr)> _aceitar;
};
}  // namespace

ServidorHttp::ServidorHttp(Atender atender, QObject* pai)
    : QObject(pai), _servidor(new ServidorTcp([this](qintptr d) { aceitar(d); }, this)), _atender(std::move(atender)) {}

ServidorHttp::~ServidorHttp() {
  pararFios();
  // Kept until now: workers may still post answers to them after fechar().
  for (QObject* d : _donos) delete d;
  for (QThread* t : _fios) delete t;
}

void ServidorHttp::definirFios(int n) {
  for (int i = 0; i < n; ++i) {
    auto* t = new QThread;
    t->setObjectName(QStringLiteral("http"));
    auto* dono = new QObject;
    dono->moveToThread(t);
    t->start();
    _fios.push_back(t);
    _donos.push_back(dono);
  }
}

void ServidorHttp::aceitar(qintptr descritor) {
  if (_limites.conexoes > 0 && _abertas >= _limites.conexoes) {
    auto* s = new QTcpSocket(this);
    s->setSocketDescriptor(descritor);
    recusarConexao(s);
    return;
  }
  QObject* dono = _donos.empty() ? static_cast<QObject*>(this) : _donos[_proximoFio++ % _donos.size()];
  ++_abertas;
  auto criar = [this, descritor, dono] {
    auto* s = new QTcpSocket;
    if (!s->setSocketDescriptor(descritor)) {
      delete s;
      --_abertas;
      return;
    }
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    new ConexaoHttp(this, s, dono);
  };
  if (dono == this)
    criar();
  else
    QMetaObject::invokeMethod(dono, criar, Qt::QueuedConnection);
}

void ServidorHttp::pararFios() {
  for (size_t i = 0; i < _fios.size(); ++i) {
    if (!_fios[i]->isRunning()) continue;
    QObject* dono = _donos[i];
    QMetaObject::invokeMethod(dono, [dono] { qDeleteAll(dono->children()); }, Qt::BlockingQueuedConnection);
    _fios[i]->quit();
    _fios[i]->wait();
  }
}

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
  pararFios();
}

}  // namespace http

#include "servidor_http.moc"
