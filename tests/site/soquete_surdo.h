#pragma once
// A raw realtime socket that joins a topic and then never reads: the slow consumer the site must
// bound and drop, written by hand because a QWebSocket always drains its socket.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace teste {

// A client frame: text, masked as a client must.
inline QByteArray quadroCliente(const QByteArray& dados) {
  QByteArray q;
  q += char(0x81);
  const quint64 n = quint64(dados.size());
  if (n < 126) q += char(0x80 | n);
  else if (n <= 0xffff) q += char(0x80 | 126), q += char(n >> 8), q += char(n & 0xff);
  else {
    q += char(0x80 | 127);
    for (int i = 7; i >= 0; --i) q += char((n >> (8 * i)) & 0xff);
  }
  const char mascara[4] = {0x11, 0x22, 0x33, 0x44};
  q.append(mascara, 4);
  for (qsizetype i = 0; i < dados.size(); ++i) q += char(dados[i] ^ mascara[i % 4]);
  return q;
}

// Upgrades a socket on the site at `porta` and sends the `juntar` frame; null when the site refused.
inline std::unique_ptr<QTcpSocket> soqueteSurdo(quint16 porta, const QByteArray& anon, const QByteArray& juntar) {
  auto s = std::make_unique<QTcpSocket>();
  s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  s->setReadBufferSize(4096);
  s->connectToHost(QHostAddress::LocalHost, porta);
  if (!s->waitForConnected(5000)) return nullptr;
  s->write("GET /realtime/v1/websocket?vsn=1.0.0&apikey=" + anon +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  if (!s->waitForReadyRead(5000) || !s->read(12).startsWith("HTTP/1.1 101")) return nullptr;
  s->write(quadroCliente(juntar));
  s->flush();
  return s;
}

}  // namespace teste
