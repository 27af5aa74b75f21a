#pragma once
// A blocking client of Janus's HTTP API (one Janus session) for the SFU's request workers: plug-in
// messages wait for their event on the long poll, which one thread of its own reads. Hang-ups
// and detaches of a handle are reported through `aoDesligar` on that thread.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace sfu {

struct RespostaJanus {
  bool ok = false;
  int codigo = 0;   // Janus or plug-in error code; 0 when the transport failed
  QString razao;
  QJsonObject dados;  // plugindata.data
  QJsonObject jsep;
};

class ClienteJanus {
 public:
  ClienteJanus(quint16 porta, QByteArray segredoApi);
  ~ClienteJanus();

  // Creates the Janus session and starts the long poll.
  bool iniciar(QString* erro);
  void parar();

  // A new VideoRoom handle, 0 when Janus refused.
  quint64 anexar();
  void soltar(quint64 handle);
  // Ends the handle's PeerConnection and keeps the handle (Janus then reports the hang-up).
  void desligar(quint64 handle);
  // A VideoRoom request: synchronous ones answer in the POST, the others on the long poll.
  RespostaJanus mensagem(quint64 handle, const QJsonObject& corpo, const QJsonObject& jsep = {}, int esperaMs = 10000);

  // Requests that reached Janus (tests count them).
  int pedidos() const { return _pedidos.load(); }
  // Called on the poll thread with the handle Janus hung up or detached.
  std::function<void(quint64)> aoDesligar;

 private:
  QJsonObject postar(const QByteArray& caminho, QJsonObject corpo, int esperaMs);
  void ouvir();

  const quint16 _porta;
  const QByteArray _segredo;
  quint64 _sessao = 0;
  std::atomic<bool> _parar{false};
  std::atomic<int> _pedidos{0};
  std::atomic<quint64> _transacao{0};
  std::thread _escuta;
  std::mutex _m;
  std::condition_variable _cv;
  std::map<QString, QJsonObject> _eventos;  // transaction → event; an empty object while awaited
};

// One HTTP/1.1 request to 127.0.0.1:porta with Connection: close. False when no answer came.
bool requisitarLocal(quint16 porta, const QByteArray& metodo, const QByteArray& caminho, const QByteArray& corpo,
                     int esperaMs, const std::atomic<bool>* parar, int* status, QByteArray* resposta);

}  // namespace sfu
