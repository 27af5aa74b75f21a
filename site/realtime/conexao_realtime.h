#pragma once
// One realtime WebSocket (Phoenix protocol) as the service sees it, on the service's thread: the
// channels joined on it and its broadcast budget. Its I/O (reading, heartbeats, idle timeout,
// writing) runs on a realtime thread, in its TransporteRealtime.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <unordered_map>

#include "site/limite_taxa.h"
#include "site/realtime/canal_realtime.h"

namespace realtime {

class ServicoRealtime;
class TransporteRealtime;

class ConexaoRealtime : public QObject {
  Q_OBJECT
 public:
  // `transporte`: the socket's I/O, on a realtime thread; owned (deleted) by this.
  // `v2`: the socket speaks protocol vsn 2.0.0 (array frames), else 1.0.0 (object frames).
  ConexaoRealtime(ServicoRealtime* servico, TransporteRealtime* transporte, QByteArray chave, int broadcastsPorSegundo,
                  bool v2 = false);
  ~ConexaoRealtime() override;

  // The key the socket connected with: the token of joins that bring none.
  const QByteArray& chave() const { return _chave; }

  void enviar(const QString& topico, const QString& evento, const QJsonObject& payload, const QJsonValue& ref);
  // A text frame already encoded by codificar(): the same bytes for every socket.
  void enviarCodificado(const QByteArray& quadroWs);
  // The bytes of a frame encoded by codificar() as this socket speaks it, and its I/O: what the
  // service writes to many sockets goes to each realtime thread in one piece.
  QByteArray comoEsteSoquete(const QByteArray& quadroWs) const;
  TransporteRealtime* transporte() const { return _transporte; }
  bool aberta() const { return _aberta; }
  void responder(const QString& topico, const QJsonValue& ref, bool ok, const QJsonObject& resposta);
  void fechar();
  // Takes one broadcast from this socket's budget per second; false when it is spent.
  bool permitirBroadcast() { return _broadcasts.permitir({}); }

  Canal* canal(const QString& topico) const;
  Canal* adotar(std::unique_ptr<Canal> c);
  std::unique_ptr<Canal> soltar(const QString& topico);
  QList<Canal*> canais() const;

 private:
  void tratarQuadro(const QJsonObject& q);
  // To the socket's thread, after what was posted before: these bytes as they stand.
  void postar(const QByteArray& quadroWs);
  QJsonObject comJoinRef(QJsonObject q) const;

  ServicoRealtime* _servico;
  TransporteRealtime* _transporte;
  QByteArray _chave;
  std::unordered_map<QString, std::unique_ptr<Canal>> _canais;
  LimiteTaxa _broadcasts;
  bool _v2 = false;
  bool _aberta = true;  // until the socket ends
};

// A frame as text: {"topic","event","payload","ref"}.
QString quadro(const QString& topico, const QString& evento, const QJsonObject& payload, const QJsonValue& ref);
// The server's WebSocket text frame (unmasked, one fragment) carrying `texto`.
QByteArray codificar(const QString& texto);
QByteArray codificarUtf8(const QByteArray& utf8);
// Appends to `q` the header of that frame for a payload of `tamanho` bytes, for frames written in
// place.
void cabecalhoTexto(QByteArray& q, quint64 tamanho);
// `texto` as a JSON string, quoted, written as QJsonDocument writes it.
QByteArray textoJson(const QString& texto);

}  // namespace realtime
