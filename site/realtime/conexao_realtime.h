#pragma once
// One realtime WebSocket (Phoenix protocol, vsn 1.0.0 JSON frames): heartbeats, idle timeout,
// and the channels joined on it. Channel events go to the service.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <unordered_map>

#include "site/limite_taxa.h"
#include "site/realtime/canal_realtime.h"

class QTcpSocket;
class QWebSocket;

namespace realtime {

class ServicoRealtime;

class ConexaoRealtime : public QObject {
  Q_OBJECT
 public:
  // `bruto`: the TCP socket under `ws` (frames encoded once are written to it), or null.
  // `v2`: the socket speaks protocol vsn 2.0.0 (array frames), else 1.0.0 (object frames).
  ConexaoRealtime(ServicoRealtime* servico, QWebSocket* ws, QTcpSocket* bruto, QByteArray chave, int broadcastsPorSegundo,
                  bool v2 = false);
  ~ConexaoRealtime() override;

  // The key the socket connected with: the token of joins that bring none.
  const QByteArray& chave() const { return _chave; }

  void enviar(const QString& topico, const QString& evento, const QJsonObject& payload, const QJsonValue& ref);
  // A text frame already encoded by codificar(): the same bytes for every socket.
  void enviarCodificado(const QByteArray& quadroWs);
  // The descriptor a frame may be written to from another thread while this one waits (the
  // socket is open and has nothing of its own waiting), or -1; completar() then queues the
  // bytes that did not go out (`feitos` -1: none, the peer is gone).
  int descritorLivre() const;
  void completar(const QByteArray& quadroWs, qsizetype feitos);
  void responder(const QString& topico, const QJsonValue& ref, bool ok, const QJsonObject& resposta);
  void fechar();
  // Takes one broadcast from this socket's budget per second; false when it is spent.
  bool permitirBroadcast() { return _broadcasts.permitir({}); }

  Canal* canal(const QString& topico) const;
  Canal* adotar(std::unique_ptr<Canal> c);
  std::unique_ptr<Canal> soltar(const QString& topico);
  QList<Canal*> canais() const;

 private:
  void receber(const QString& texto);
  void receberBinario(const QByteArray& dados);
  void tratarQuadro(const QJsonObject& q);
  QJsonObject comJoinRef(QJsonObject q) const;
  void conferirAtraso();

  ServicoRealtime* _servico;
  QWebSocket* _ws;
  QPointer<QTcpSocket> _bruto;
  QByteArray _chave;
  std::unordered_map<QString, std::unique_ptr<Canal>> _canais;
  QTimer _ocioso;
  LimiteTaxa _broadcasts;
  bool _lento = false;
  bool _v2 = false;
};

// A frame as text: {"topic","event","payload","ref"}.
QString quadro(const QString& topico, const QString& evento, const QJsonObject& payload, const QJsonValue& ref);
// The server's WebSocket text frame (unmasked, one fragment) carrying `texto`.
QByteArray codificar(const QString& texto);
QByteArray codificarUtf8(const QByteArray& utf8);
// `texto` as a JSON string, quoted, written as QJsonDocument writes it.
QByteArray textoJson(const QString& texto);

}  // namespace realtime
