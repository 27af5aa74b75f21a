/*
 * Accepts connections on the owner's event loop, plain or TLS, and answers each complete request
 * from a table of routes. Every socket has its own buffer, because a request may arrive in pieces
 * and one connection may carry several. A request is recorded in pedidos before its route is
 * looked up, so unknown and unanswered paths show up there too. Routes are read at answer time, so
 * a test may change them between requests.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port 0) for tests: fixed answers per path, optional
// TLS with a throw-away certificate, and a record of what was asked.
#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

namespace teste {

class ServidorHttp : public QObject {
 public:
  struct Resposta {
    int status = 200;
    QByteArray corpo;
    QByteArray tipo = "application/octet-stream";
    bool pendurar = false;  // never answer (the connection stays open)
  };
  struct Pedido {
    QByteArray metodo, caminho, corpo;
    QHash<QByteArray, QByteArray> cabecalhos;  // names in lower case
  };

  // With `tls`, a self-signed certificate for 127.0.0.1 is made (openssl) and served; `ca()`
  // is what a client must trust.
  explicit ServidorHttp(bool tls = false) {
    if (tls) {
      auto* s = new QSslServer(this);
      QSslConfiguration c = QSslConfiguration::defaultConfiguration();
      // Fills _ca and _chave, so it has to run before the two lines that copy them into the
      // configuration.
      gerarCertificado();
      c.setLocalCertificate(_ca);
      c.setPrivateKey(_chave);
      c.setPeerVerifyMode(QSslSocket::VerifyNone);
      s->setSslConfiguration(c);
      _servidor.reset(s);
    } else {
      _servidor = std::make_unique<QTcpServer>();
    }
    // With TLS a socket joins the pending queue only after its handshake, and this signal follows
    // the queue, so atender gets sockets ready for HTTP.
    connect(_servidor.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* s = _servidor->nextPendingConnection()) atender(s);
    });
    // Listening starts in the constructor, so porta() and origem() give the chosen port as soon as
    // the object exists.
    _servidor->listen(QHostAddress::LocalHost, 0);
    _tls = tls;
  }

  quint16 porta() const { return _servidor->serverPort(); }
  QString origem() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(porta());
  }
  void rota(const QByteArray& caminho, Resposta r) { _rotas[caminho] = std::move(r); }
  // Extra header lines for a path's answer, each ending in "\r\n" (a redirect's Location).
  void cabecalhos(const QByteArray& caminho, QByteArray linhas) { _extras[caminho] = std::move(linhas); }
  // Stops listening (a "nothing answers" fixture from then on).
  void parar() { _servidor->close(); }
  // A null certificate when the server was made without tls.
  const QSslCertificate& ca() const { return _ca; }

  QList<Pedido> pedidos;
  int pedidosPara(const QByteArray& caminho) const {
    int n = 0;
    for (const Pedido& p : pedidos) n += p.caminho == caminho;
    return n;
  }

 private:
  // The key is written without a passphrase (-nodes) because QSslKey reads it back with none. The
  // address is also put in subjectAltName, where clients look when they check an IP host.
  void gerarCertificado() {
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
             _dir.filePath(QStringLiteral("k.pem")), QStringLiteral("-out"), _dir.filePath(QStringLiteral("c.pem"))});
    p.waitForFinished(20000);
    QFile c(_dir.filePath(QStringLiteral("c.pem"))), k(_dir.filePath(QStringLiteral("k.pem")));
    c.open(QIODevice::ReadOnly);
    k.open(QIODevice::ReadOnly);
    _ca = QSslCertificate(c.readAll());
    _chave = QSslKey(k.readAll(), QSsl::Ec);
  }

  void atender(QTcpSocket* s) {
    // Now a child of this object, the socket is deleted on disconnect or, at the latest, together
    // with this object.
    s->setParent(this);
    auto buf = std::make_shared<QByteArray>();
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
      buf->append(s->readAll());
      // Takes as many whole requests as the buffer holds; an incomplete one stays there for the
      // next readyRead.
      for (;;) {
        const int fim = buf->indexOf("\r\n\r\n");
        if (fim < 0) return;
        Pedido p;
        const QList<QByteArray> linhas = buf->left(fim).split('\n');
        const QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
        p.metodo = primeira.value(0);
        // The query is cut off, so "/a?x=1" is recorded and routed as "/a".
        p.caminho = primeira.value(1).split('?').value(0);
        for (int i = 1; i < linhas.size(); ++i) {
          const int dp = linhas[i].indexOf(':');
          if (dp > 0) p.cabecalhos[linhas[i].left(dp).trimmed().toLower()] = linhas[i].mid(dp + 1).trimmed();
        }
        const int tamanho = p.cabecalhos.value("content-length").toInt();
        // The 4 is the blank line's "\r\n\r\n". With fim 50 and a length of 10, 64 bytes are
        // needed; until then the buffer is left whole and the headers are parsed again on the next
        // read.
        if (buf->size() < fim + 4 + tamanho) return;
        p.corpo = buf->mid(fim + 4, tamanho);
        buf->remove(0, fim + 4 + tamanho);
        pedidos.append(p);
        const Resposta r = _rotas.value(p.caminho, Resposta{404, "nada", "text/plain"});
        if (r.pendurar) continue;
        // The connection stays open after an answer, so Content-Length is what tells the client
        // where the body ends. The extra lines bring their own "\r\n", and the last one here
        // closes the headers.
        QByteArray saida = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.tipo +
                           "\r\nContent-Length: " + QByteArray::number(r.corpo.size()) + "\r\n" + _extras.value(p.caminho) + "\r\n";
        s->write(saida + r.corpo);
      }
    });
  }

  std::unique_ptr<QTcpServer> _servidor;
  QHash<QByteArray, Resposta> _rotas;
  QHash<QByteArray, QByteArray> _extras;
  QTemporaryDir _dir;
  QSslCertificate _ca;
  QSslKey _chave;
  bool _tls = false;
};

}  // namespace teste
