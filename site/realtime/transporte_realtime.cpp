#include "site/realtime/transporte_realtime.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>
#include <cstdio>

#include <sys/socket.h>

#include "site/realtime/conexao_realtime.h"
#include "site/realtime/protocolo_v2.h"

namespace realtime {

namespace {
// Phoenix drops a socket that stays silent this long (clients beat every 25-30 s).
constexpr int kOciosoMs = 60000;
// What may wait for a socket that does not read; past it the consumer is too slow and is
// dropped, so one such socket cannot grow the site's memory without bound.
constexpr qint64 kPendenteMaximo = 4 << 20;
}  // namespace

TransporteRealtime::TransporteRealtime(QWebSocket* ws, QTcpSocket* bruto, bool v2)
    : _ws(ws), _bruto(bruto), _v2(v2) {
  ws->setParent(this);
  // The TCP socket goes along: under the WebSocket when it owns it, else under this.
  if (bruto && bruto->parent() != ws) bruto->setParent(this);
  ws->setMaxAllowedIncomingMessageSize(1 << 20);
  connect(ws, &QWebSocket::textMessageReceived, this, &TransporteRealtime::receber);
  if (v2) connect(ws, &QWebSocket::binaryMessageReceived, this, &TransporteRealtime::receberBinario);
  connect(ws, &QWebSocket::disconnected, this, &TransporteRealtime::terminou);
  _ocioso.setParent(this);
  _ocioso.setSingleShot(true);
  connect(&_ocioso, &QTimer::timeout, this, &TransporteRealtime::fechar);
}

void TransporteRealtime::comecar(QThread* fio) {
  moveToThread(fio);
  QMetaObject::invokeMethod(this, [this] { _ocioso.start(kOciosoMs); }, Qt::QueuedConnection);
}

void TransporteRealtime::receber(const QString& texto) {
  _ocioso.start(kOciosoMs);
  if (_v2) {
    if (const auto q = v2::lerTexto(texto.toUtf8())) tratar(*q);
    return;
  }
  const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8());
  if (d.isObject()) tratar(d.object());
}

void TransporteRealtime::receberBinario(const QByteArray& dados) {
  _ocioso.start(kOciosoMs);
  QString erro;
  if (const auto q = v2::lerBinario(dados, &erro)) return tratar(*q);
  std::fprintf(stderr, "ondrel-site: realtime: %s\n", qPrintable(erro));
}

void TransporteRealtime::tratar(const QJsonObject& q) {
  if (q.value(QStringLiteral("topic")).toString() != QStringLiteral("phoenix")) {
    Q_EMIT recebido(q);
    return;
  }
  if (q.value(QStringLiteral("event")).toString() != QStringLiteral("heartbeat")) return;
  const QJsonObject resposta{{QStringLiteral("topic"), QStringLiteral("phoenix")},
                             {QStringLiteral("event"), QStringLiteral("phx_reply")},
                             {QStringLiteral("payload"), QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                                                     {QStringLiteral("response"), QJsonObject()}}},
                             {QStringLiteral("ref"), q.value(QStringLiteral("ref"))}};
  escrever(codificarUtf8(_v2 ? v2::escrever(resposta) : QJsonDocument(resposta).toJson(QJsonDocument::Compact)));
}

void TransporteRealtime::escrever(const QByteArray& quadroWs) {
  if (_ws->state() != QAbstractSocket::ConnectedState) return;
  // QWebSocket writes each of its frames whole and at once into this same socket, so frames
  // written here keep their order with its own.
  if (_bruto) {
    // Nothing of its own waiting: straight to the kernel, without the socket's buffer. What does
    // not fit goes through the buffer, after which every frame does until it drains.
    qsizetype feitos = 0;
    if (_bruto->bytesToWrite() == 0) {
      const ssize_t n = ::send(int(_bruto->socketDescriptor()), quadroWs.constData(), size_t(quadroWs.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) feitos = n;
      if (feitos == quadroWs.size()) return;
    }
    _bruto->write(quadroWs.constData() + feitos, quadroWs.size() - feitos);
    _bruto->flush();
    conferirAtraso();
    return;
  }
  const char n = quadroWs.at(1);
  _ws->sendTextMessage(QString::fromUtf8(quadroWs.mid(n == char(126) ? 4 : n == char(127) ? 10 : 2)));
  conferirAtraso();
}

void TransporteRealtime::conferirAtraso() {
  const qint64 pendente = _bruto ? _bruto->bytesToWrite() : _ws->bytesToWrite();
  if (pendente <= kPendenteMaximo || _lento) return;
  _lento = true;
  std::fprintf(stderr, "ondrel-site: realtime: dropping a slow consumer (%lld bytes waiting)\n", (long long)pendente);
  // Nothing more can go out to it, not even a close frame.
  if (_bruto) _bruto->abort();
  _ws->abort();
}

void TransporteRealtime::fechar() { _ws->close(); }

FiosRealtime::FiosRealtime(int n) {
  for (int i = 0; i < n; ++i) {
    auto* t = new QThread;
    t->setObjectName(QStringLiteral("realtime"));
    auto* d = new QObject;
    d->moveToThread(t);
    t->start();
    _fios.push_back(t);
    _donos.push_back(d);
  }
}

FiosRealtime::~FiosRealtime() {
  for (size_t i = 0; i < _fios.size(); ++i) {
    QObject* d = _donos[i];
    // Runs after the deletions posted before it.
    QMetaObject::invokeMethod(d, [d] { delete d; }, Qt::BlockingQueuedConnection);
    _fios[i]->quit();
    _fios[i]->wait();
    delete _fios[i];
  }
}

QThread* FiosRealtime::proximo() { return _fios[_proximo++ % _fios.size()]; }

QObject* FiosRealtime::dono(QThread* fio) const {
  for (size_t i = 0; i < _fios.size(); ++i)
    if (_fios[i] == fio) return _donos[i];
  return nullptr;
}

}  // namespace realtime
