#include "site/http/servidor_http.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http {

namespace {
constexpr int kOciosoMs = 120000;
constexpr qsizetype kBloco = 64 * 1024;
// A head that arrives in pieces is peeked again after 1, 2, 4 … 32 ms; then it is read as a
// plain request (an upgrade handshake comes in one piece).
constexpr int kEspiadasMax = 6;

bool deNovo() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

QByteArray enderecoDe(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&a)).toString().toLatin1();
}

bool pedeElevacao(const Pedido& p) {
  return p.cabecalho("upgrade").toLower().contains("websocket") || p.caminho.startsWith("/realtime/v1/api/");
}
}  // namespace

// One accepted descriptor, read and written directly, on the thread of its parent.
class ConexaoHttp : public QObject {
  Q_OBJECT
 public:
  // `inicio`: bytes already read from the descriptor; `semElevar`: its first request was
  // offered to the upgrade handler already.
  ConexaoHttp(ServidorHttp* servidor, int fd, QObject* dono, QByteArray inicio, bool semElevar)
      : QObject(dono),
        _srv(servidor),
        _fd(fd),
        _cliente(enderecoDe(fd)),
        _leitura(fd, QSocketNotifier::Read),
        _escrita(fd, QSocketNotifier::Write),
        _buffer(std::move(inicio)),
        _semElevar(semElevar) {
    _direta->fd = fd;
    _escrita.setEnabled(false);
    connect(&_leitura, &QSocketNotifier::activated, this, [this] { ler(); });
    connect(&_escrita, &QSocketNotifier::activated, this, [this] { escoar(); });
    _ocioso.setSingleShot(true);
    _ocioso.setInterval(kOciosoMs);
    connect(&_ocioso, &QTimer::timeout, this, [this] {
      if (ocupada()) _ocioso.start();
      else encerrar();
    });
    _ocioso.start();
    // Not per byte: a head sent a byte at a time would otherwise hold its place for ever.
    _prazoCabeca.setSingleShot(true);
    _prazoCabeca.setInterval(_srv->_limites.prazoCabecaMs);
    connect(&_prazoCabeca, &QTimer::timeout, this, [this] {
      if (!_cabecaLida && !_emAndamento && !_fechando) falhar(408);
    });
    _prazoCabeca.start();
    ler();
  }

  ~ConexaoHttp() override { soltar(); }

  // An answer made on this thread (a refusal of the parser's).
  void responder(Resposta r) {
    if (!_emAndamento || _fd < 0) return;
    enviar(serializar(r, _metodo == "HEAD", _manter));
    concluido();
  }

  // After an answer written elsewhere: what it could not write yet (`resto`), or the peer gone.
  void respondido(QByteArray resto, bool quebrada) {
    if (!_emAndamento || _fd < 0) return;
    if (quebrada) return quebrou();
    if (!resto.isEmpty()) enviar(resto);
    concluido();
  }

 private:
  void concluido() {
    _emAndamento = false;
    {
      std::lock_guard l(_direta->m);
      _direta->emAndamento = false;
      _direta->avisar = false;
    }
    if (!_manter || _fimDoPar) {
      encerrar();
      return;
    }
    _ocioso.start();
    _leitura.setEnabled(true);
    if (!_buffer.isEmpty()) QTimer::singleShot(0, this, [this] { ler(); });
  }

  // Whether a request is still being answered. One whose answer a worker wrote in full ended
  // there, without a word to this thread; it is only noticed here.
  bool ocupada() {
    if (!_emAndamento) return false;
    std::lock_guard l(_direta->m);
    if (_direta->emAndamento) return true;
    _emAndamento = false;
    return false;
  }

  // Closes the descriptor (if still ours) and gives its place back.
  void soltar() {
    _leitura.setEnabled(false);
    _escrita.setEnabled(false);
    if (_fd < 0) return;
    {
      std::lock_guard l(_direta->m);
      _direta->fd = -1;
    }
    ::close(std::exchange(_fd, -1));
    _srv->liberarVaga(_cliente);
  }

  static QByteArray serializar(const Resposta& r, bool semCorpo, bool manter) {
    QByteArray cab;
    cab.reserve(256 + r.corpo.size());
    cab += "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + frase(r.status) + "\r\n";
    for (const auto& [n, v] : r.cabecalhos) cab += n + ": " + v + "\r\n";
    const bool corpoProibido = r.status == 204 || r.status == 304 || r.status < 200;
    if (!corpoProibido) cab += "Content-Length: " + QByteArray::number(r.corpo.size()) + "\r\n";
    if (!manter) cab += "Connection: close\r\n";
    cab += "\r\n";
    if (!semCorpo && !corpoProibido) cab += r.corpo;
    return cab;
  }

  // Writes without waiting; how much went out, or -1 when the peer is gone.
  static qsizetype enviarSemEsperar(int fd, const QByteArray& bytes) {
    qsizetype feitos = 0;
    while (feitos < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.constData() + feitos, size_t(bytes.size() - feitos), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) feitos += n;
      else if (n < 0 && errno == EINTR) continue;
      else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      else return -1;
    }
    return feitos;
  }

  void enviar(const QByteArray& bytes) {
    if (_fd < 0 || _quebrada) return;
    if (!_saida.isEmpty()) {
      _saida += bytes;
      return;
    }
    const qsizetype feitos = enviarSemEsperar(_fd, bytes);
    if (feitos < 0) return quebrou();
    if (feitos == bytes.size()) return;
    _saida = bytes.mid(feitos);
    _escrita.setEnabled(true);
  }

  void escoar() {
    while (!_saida.isEmpty()) {
      const ssize_t n = ::send(_fd, _saida.constData(), size_t(_saida.size()), MSG_NOSIGNAL);
      if (n > 0) {
        _saida.remove(0, n);
        continue;
      }
      if (n < 0 && deNovo()) return;
      return quebrou();
    }
    _escrita.setEnabled(false);
    if (_fechando) terminar();
  }

  // The peer is gone: nothing more to say.
  void quebrou() {
    _quebrada = true;
    _saida.clear();
    _fechando = true;
    soltar();
    deleteLater();
  }

  // Closes once what was written has gone out.
  void encerrar() {
    if (_fd < 0) return;
    _fechando = true;
    _leitura.setEnabled(false);
    _ocioso.stop();
    if (_saida.isEmpty()) terminar();
  }

  void terminar() {
    if (_fd >= 0) {
      ::shutdown(_fd, SHUT_WR);
      // What the peer sent and we will not read would turn the close into a reset that can
      // destroy the answer on its way: read it away first.
      char lixo[4096];
      for (int i = 0; i < 64 && ::recv(_fd, lixo, sizeof lixo, MSG_DONTWAIT) > 0; ++i) {
      }
    }
    soltar();
    deleteLater();
  }

  void falhar(int status) {
    _manter = false;
    _emAndamento = true;
    _metodo.clear();
    responder(Resposta::json(status, "{\"message\":\"" + frase(status) + "\"}"));
  }

  // Looks at the head of the next request without reading it: true when it went to the
  // upgrade handler (this object is then done), or the head is not all here yet.
  bool espiar() {
    const Limites& lim = _srv->_limites;
    // Every request on a kept-alive connection is looked at: the buffer is the thread's own.
    thread_local QByteArray espiado;
    espiado.resize(lim.cabeca + 4);
    const ssize_t n = ::recv(_fd, espiado.data(), size_t(espiado.size()), MSG_PEEK | MSG_DONTWAIT);
    // Nothing yet: wait for it (reading now could take a head that arrived meanwhile). The
    // read below sees an end or an error.
    if (n < 0 && deNovo()) return true;
    if (n <= 0) return false;
    espiado.truncate(n);
    const qsizetype fim = espiado.indexOf("\r\n\r\n");
    if (fim < 0) {
      if (n > lim.cabeca || _espiadas >= kEspiadasMax) return false;
      // Not yet: look again shortly, without spinning on a socket that stays readable.
      _leitura.setEnabled(false);
      QTimer::singleShot(1 << _espiadas++, this, [this] {
        if (_fechando || _emAndamento) return;
        _leitura.setEnabled(true);
        ler();
      });
      return true;
    }
    // Without either word the head cannot ask for an upgrade: no need to parse it twice.
    const QByteArray cabeca = espiado.left(fim);
    if (!cabeca.contains("/realtime/v1/api/") && !cabeca.toLower().contains("upgrade")) return false;
    Pedido p;
    if (analisarCabeca(cabeca, p) || !pedeElevacao(p)) return false;
    // Offered on the server's thread; the descriptor is its from here on.
    _leitura.setEnabled(false);
    _fechando = true;
    _ocioso.stop();
    {
      std::lock_guard l(_direta->m);
      _direta->fd = -1;
    }
    const int fd = std::exchange(_fd, -1);
    ServidorHttp* srv = _srv;
    QMetaObject::invokeMethod(srv, [srv, p = std::move(p), fd] { srv->oferecer(p, fd); }, Qt::QueuedConnection);
    deleteLater();
    return true;
  }

  // Reads what is there; false when the peer is gone.
  bool receber() {
    for (;;) {
      const qsizetype antes = _buffer.size();
      _buffer.resize(antes + kBloco);
      const ssize_t n = ::recv(_fd, _buffer.data() + antes, size_t(kBloco), MSG_DONTWAIT);
      _buffer.resize(antes + qMax<ssize_t>(n, 0));
      if (n == kBloco) continue;
      if (n > 0) return true;
      if (n == 0) {
        _fimDoPar = true;
        return true;
      }
      if (errno == EINTR) continue;
      return deNovo();
    }
  }

  void ler() {
    if (_fechando || _fd < 0) return;
    if (_emAndamento) {
      // Bytes (the next request, or the end) while this one is answered: they wait in the
      // kernel, and whoever ends this request is told to call back.
      std::unique_lock l(_direta->m);
      if (_direta->emAndamento) {
        _direta->avisar = true;
        l.unlock();
        _leitura.setEnabled(false);
        return;
      }
      l.unlock();
      _emAndamento = false;
    }
    const Limites& lim = _srv->_limites;
    if (_buffer.isEmpty() && !_cabecaLida && !_semElevar && _srv->_elevar && espiar()) return;
    _semElevar = false;
    _espiadas = 0;
    if (!receber()) return quebrou();
    _ocioso.start();
    if (!_cabecaLida && !_buffer.isEmpty() && !_prazoCabeca.isActive()) _prazoCabeca.start();
    if (!_cabecaLida) {
      const qsizetype fim = _buffer.indexOf("\r\n\r\n");
      if (fim < 0) {
        if (_buffer.size() > lim.cabeca) return falhar(431);
        if (_fimDoPar) terminar();
        return;
      }
      if (fim > lim.cabeca) return falhar(431);
      _pedido = Pedido{};
      if (auto erro = analisarCabeca(_buffer.left(fim), _pedido)) return falhar(*erro);
      _buffer.remove(0, fim + 4);
      _enq = Enquadramento{};
      if (auto erro = enquadramento(_pedido, lim, _enq)) return falhar(*erro);
      _cabecaLida = true;
      _prazoCabeca.stop();
      if (_pedido.cabecalho("expect").toLower() == "100-continue" && (_enq.fragmentado || _enq.tamanho > 0))
        enviar("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (_enq.fragmentado) {
      const qsizetype usados = decodificarFragmentos(_buffer, lim, _pedido.corpo);
      if (usados < 0) return falhar(int(-usados));
      if (usados == 0) {
        if (_fimDoPar) terminar();
        return;
      }
      _buffer.remove(0, usados);
    } else {
      if (_buffer.size() < _enq.tamanho) {
        if (_fimDoPar) terminar();
        return;
      }
      _pedido.corpo = _buffer.left(_enq.tamanho);
      _buffer.remove(0, _enq.tamanho);
    }
    _cabecaLida = false;
    const bool http10 = _pedido.cabecalho(":versao") == "HTTP/1.0";
    _pedido.cabecalhos.remove(":versao");
    _manter = manterAberta(_pedido, http10);
    _pedido.cliente = _cliente;
    _metodo = _pedido.metodo;
    _emAndamento = true;
    {
      // Bytes already read past this request, or a connection to close after it: this thread
      // has to act once it is answered.
      std::lock_guard l(_direta->m);
      _direta->emAndamento = true;
      _direta->avisar = !_buffer.isEmpty() || !_manter || _fimDoPar;
    }
    // The answer is written by whoever makes it, on its own thread: the client need not wait
    // for this thread to wake up. Nothing else writes to the socket meanwhile (one request at a
    // time; whatever is still queued here goes first, so then this thread writes it all). An
    // answer written in full ends the request there: reading stays on, and this thread hears
    // of it only when it asked to (see ler).
    QPointer<ConexaoHttp> eu(this);
    QObject* dono = parent();
    std::shared_ptr<Direta> direta = _direta;
    const bool escreve = _saida.isEmpty();
    const bool semCorpo = _metodo == "HEAD", manter = _manter;
    _srv->_atender(std::move(_pedido), [eu, dono, direta, escreve, semCorpo, manter](Resposta r) {
      QByteArray bytes = serializar(r, semCorpo, manter);
      qsizetype feitos = 0;
      {
        std::lock_guard l(direta->m);
        if (escreve && direta->fd >= 0) feitos = enviarSemEsperar(direta->fd, bytes);
        if (feitos == bytes.size() && !direta->avisar) {
          direta->emAndamento = false;
          return;
        }
      }
      const bool quebrada = feitos < 0;
      if (feitos > 0) bytes.remove(0, feitos);
      QMetaObject::invokeMethod(
          dono, [eu, bytes = std::move(bytes), quebrada]() mutable { if (eu) eu->respondido(std::move(bytes), quebrada); },
          Qt::QueuedConnection);
    });
  }

  // The descriptor as a worker answering a request may write to it; -1 once it is not ours.
  struct Direta {
    std::mutex m;
    int fd = -1;
    bool emAndamento = false;  // a request is being answered
    bool avisar = false;       // its end must be posted to this connection's thread
  };

  ServidorHttp* _srv;
  int _fd;
  std::shared_ptr<Direta> _direta = std::make_shared<Direta>();
  QByteArray _cliente;
  QSocketNotifier _leitura;
  QSocketNotifier _escrita;
  QByteArray _buffer;
  QByteArray _saida;
  Pedido _pedido;
  Enquadramento _enq;
  QByteArray _metodo;
  QTimer _ocioso;
  QTimer _prazoCabeca;
  int _espiadas = 0;
  bool _semElevar;
  bool _cabecaLida = false;
  bool _emAndamento = false;
  bool _manter = true;
  bool _fechando = false;
  bool _fimDoPar = false;
  bool _quebrada = false;
};

namespace {
// Hands each accepted descriptor on, so that its connection can be made on the thread serving it.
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
  fechar();
  // Kept until now: workers may still post answers to them after fechar().
  for (QObject* d : _donos) delete d;
  for (QThread* t : _fios) delete t;
}

void ServidorHttp::definirFios(int n, std::function<void(int)> inicio) {
  for (int i = 0; i < n; ++i) {
    auto* t = new QThread;
    t->setObjectName(QStringLiteral("http"));
    auto* dono = new QObject;
    dono->moveToThread(t);
    // Queued before any connection is, so it comes first.
    if (inicio) QMetaObject::invokeMethod(dono, [inicio, i] { inicio(i); }, Qt::QueuedConnection);
    t->start();
    _fios.push_back(t);
    _donos.push_back(dono);
  }
}

void ServidorHttp::aceitar(qintptr descritor) {
  const int fd = int(descritor);
  const QByteArray endereco = enderecoDe(fd);
  bool cheio = _fechado || (_limites.conexoes > 0 && _abertas >= _limites.conexoes);
  if (!cheio) {
    std::lock_guard l(_mEnderecos);
    int& n = _porEndereco[endereco];
    cheio = _limites.conexoesPorEndereco > 0 && n >= _limites.conexoesPorEndereco;
    if (!cheio) ++n;
    else if (n == 0) _porEndereco.remove(endereco);
  }
  if (cheio) {
    auto* s = new QTcpSocket(this);
    if (!s->setSocketDescriptor(descritor)) {
      ::close(fd);
      delete s;
      return;
    }
    recusarConexao(s);
    return;
  }
  const int um = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ++_abertas;
  servir(fd, {}, false);
}

void ServidorHttp::servir(int fd, QByteArray inicio, bool semElevar) {
  QObject* dono = _donos.empty() ? static_cast<QObject*>(this) : _donos[_proximo++ % _donos.size()];
  if (_fechado) {
    liberarVaga(enderecoDe(fd));
    ::close(fd);
    return;
  }
  if (dono == this) {
    new ConexaoHttp(this, fd, dono, std::move(inicio), semElevar);
    return;
  }
  QMetaObject::invokeMethod(
      dono, [this, fd, dono, inicio = std::move(inicio), semElevar] { new ConexaoHttp(this, fd, dono, inicio, semElevar); },
      Qt::QueuedConnection);
}

void ServidorHttp::oferecer(const Pedido& p, int fd) {
  // The handler gets a socket of its own on a copy of the descriptor, with the request read
  // into it as a socket of this thread would have it. One it declines is dropped (closing a
  // copy leaves the connection open) and the original goes on with what was read.
  const int copia = _fechado ? -1 : ::dup(fd);
  auto* s = copia < 0 ? nullptr : new QTcpSocket;
  if (!s || !s->setSocketDescriptor(copia)) {
    delete s;
    if (copia >= 0) ::close(copia);
    liberarVaga(enderecoDe(fd));
    ::close(fd);
    return;
  }
  s->waitForReadyRead(0);
  // Upgraded, it counts no more (the handler bounds its sockets itself).
  const QByteArray endereco = enderecoDe(fd);
  if (_elevar(p, s)) {
    ::close(fd);
    liberarVaga(endereco);
    return;
  }
  QByteArray lidos = s->readAll();
  delete s;
  servir(fd, std::move(lidos), true);
}

void ServidorHttp::liberarVaga(const QByteArray& endereco) {
  {
    std::lock_guard l(_mEnderecos);
    auto it = _porEndereco.find(endereco);
    if (it != _porEndereco.end() && --*it <= 0) _porEndereco.erase(it);
  }
  --_abertas;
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
  // Room for a crowd connecting at once (a channel's subscribers after a restart): a full
  // queue drops handshakes, which then wait for TCP to retry.
  _servidor->setListenBacklogSize(1024);
  if (_servidor->listen(endereco, porta)) return true;
  *erro = _servidor->errorString();
  return false;
}

quint16 ServidorHttp::porta() const { return _servidor->serverPort(); }

void ServidorHttp::pararFios() {
  for (size_t i = 0; i < _fios.size(); ++i) {
    if (!_fios[i]->isRunning()) continue;
    QObject* dono = _donos[i];
    QMetaObject::invokeMethod(dono, [dono] { qDeleteAll(dono->findChildren<ConexaoHttp*>(Qt::FindDirectChildrenOnly)); },
                              Qt::BlockingQueuedConnection);
    _fios[i]->quit();
    _fios[i]->wait();
  }
}

void ServidorHttp::fechar() {
  _servidor->close();
  _fechado = true;
  qDeleteAll(findChildren<ConexaoHttp*>(Qt::FindDirectChildrenOnly));
  pararFios();
}

}  // namespace http

#include "servidor_http.moc"
