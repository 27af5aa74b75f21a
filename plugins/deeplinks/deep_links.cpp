/*
 * Takes links from a local socket and from the process's own arguments and passes both through
 * entregar, which emits linkRecebido or, while nobody has ever connected to it, keeps the link in
 * _pendentes. Connecting does not replay kept links, so the listener has to call tomarPendentes
 * for them. A socket request is gathered until it ends in a blank line, answered with "ok" and
 * then parsed by linksDoPedido.
 */
#include "plugins/deeplinks/deep_links.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>

#include "plugins/deeplinks/instancia_unica.h"
#include "plugins/deeplinks/pedido_links.h"

namespace plugins {

namespace {
constexpr qsizetype kMaxPedido = 64 * 1024;
}

DeepLinks::DeepLinks(QObject* pai) : QObject(pai) {}

DeepLinks::~DeepLinks() {
  if (_servidor) _servidor->close();
}

bool DeepLinks::escutar() {
  if (_servidor) return true;
  const QString caminho = instancia::caminhoSocket();
  if (caminho.isEmpty()) return false;
  auto* s = new QLocalServer(this);
  s->setSocketOptions(QLocalServer::UserAccessOption);
  if (!s->listen(caminho)) {
    // A stale socket from a crashed run: remove it only when nobody answers on it.
    QLocalSocket sonda;
    sonda.connectToServer(caminho);
    if (sonda.waitForConnected(200)) {
      delete s;
      return false;
    }
    QLocalServer::removeServer(caminho);
    if (!s->listen(caminho)) {
      delete s;
      return false;
    }
  }
  connect(s, &QLocalServer::newConnection, this, [this, s] {
    while (QLocalSocket* c = s->nextPendingConnection()) {
      connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
      connect(c, &QLocalSocket::readyRead, this, [this, c] {
        // A request may arrive in several reads, so the bytes so far are kept as a property of the
        // connection and go away with it.
        QByteArray dados = c->property("dados").toByteArray() + c->readAll();
        if (dados.size() > kMaxPedido) {
          c->abort();
          return;
        }
        c->setProperty("dados", dados);
        if (!dados.endsWith("\n\n")) return;
        // The answer is sent before the links are delivered, so the launch waiting for it is not
        // held up by whatever the slots of linkRecebido do.
        c->write("ok\n");
        c->flush();
        c->disconnectFromServer();
        for (const QUrl& link : linksDoPedido(dados)) entregar(link);
      });
    }
  });
  _servidor = s;
  return true;
}

void DeepLinks::receberArgumentos(const QStringList& argumentos) {
  for (const QString& a : argumentos)
    if (ehLinkOndrel(a)) entregar(QUrl(a));
}

QList<QUrl> DeepLinks::tomarPendentes() {
  QList<QUrl> r;
  r.swap(_pendentes);
  return r;
}

void DeepLinks::connectNotify(const QMetaMethod& sinal) {
  if (sinal == QMetaMethod::fromSignal(&DeepLinks::linkRecebido)) _temOuvinte = true;
}

void DeepLinks::entregar(const QUrl& link) {
  if (!link.isValid()) return;
  if (_temOuvinte)
    Q_EMIT linkRecebido(link);
  else
    _pendentes.append(link);
}

}  // namespace plugins

#include "plugins/deeplinks/plugin.h"
namespace plugins::deeplinks {
QObject* criar(const engine::ContextoPlugin&) { return new DeepLinks; }
}  // namespace plugins::deeplinks
