/*
 * Gathers each connection's bytes until the headers are complete, logs the target, sends the
 * answer set for its path and closes. It all runs in the event loop of the object's thread, so
 * that loop must turn while a client waits.
 */
#include "tests/support/servidor_http_teste.h"

#include <QTcpSocket>
#include <QUrl>

ServidorHttpTeste::ServidorHttpTeste(QObject* pai) : QObject(pai) {
  connect(&_servidor, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = _servidor.nextPendingConnection()) {
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QTcpSocket::readyRead, this, [this, s] {
        // Bytes of an unfinished header wait in a property of the socket itself, so connections
        // don't mix.
        QByteArray dados = s->property("dados").toByteArray() + s->readAll();
        const qsizetype fimCabecalho = dados.indexOf("\r\n\r\n");
        if (fimCabecalho < 0) {
          s->setProperty("dados", dados);
          return;
        }
        s->setProperty("dados", QByteArray());
        // From "GET /a?x=1 HTTP/1.1" the log keeps "/a?x=1", while the answer is looked up under
        // "/a".
        const QList<QByteArray> linha = dados.left(dados.indexOf("\r\n")).split(' ');
        const QString alvo = linha.size() > 1 ? QString::fromUtf8(linha[1]) : QString();
        _pedidos << alvo;
        const QString caminho = QUrl(alvo).path();
        auto it = _respostas.constFind(caminho);
        RespostaHttpTeste r = it != _respostas.cend() ? *it : RespostaHttpTeste{404, "nao encontrado", "text/plain"};
        // The request is already logged, so contagem counts it even though no answer goes out.
        if (r.silenciar) return;
        QByteArray saida = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.tipo +
                           "\r\nContent-Length: " + QByteArray::number(r.corpo.size()) + "\r\nConnection: close\r\n\r\n" + r.corpo;
        s->write(saida);
        // Closes only after the pending bytes are written.
        s->disconnectFromHost();
      });
    }
  });
}

bool ServidorHttpTeste::iniciar() { return _servidor.listen(QHostAddress::LocalHost, 0); }
void ServidorHttpTeste::parar() { _servidor.close(); }
QString ServidorHttpTeste::origem() const { return QStringLiteral("http://127.0.0.1:%1").arg(_servidor.serverPort()); }
void ServidorHttpTeste::definir(const QString& caminho, RespostaHttpTeste resposta) { _respostas.insert(caminho, std::move(resposta)); }

int ServidorHttpTeste::contagem(const QString& caminho) const {
  int n = 0;
  for (const QString& p : _pedidos)
    if (QUrl(p).path() == caminho) ++n;
  return n;
}
