#pragma once
// The realtime client: one WebSocket to <backend>/realtime/v1/websocket (vsn 1.0.0 JSON frames)
// carrying every channel. Heartbeats every 25 s (a missed answer closes the socket); a socket
// that drops reconnects after 1, 2, 5, then every 10 s, and its channels join again.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <memory>
#include <functional>

#include <qcoro/qcorotask.h>

#include "supabase/realtime/agenda.h"
#include "supabase/realtime/canal_realtime.h"

namespace supabase {

struct OpcoesRealtime {
  Agendar agendar;  // agendarQt when empty
  int batimentoMs = 25000;
  int limitePushMs = 10000;
  QList<int> esperasReconexaoMs{1000, 2000, 5000, 10000};
  QList<int> esperasReentradaMs{1000, 2000, 5000, 10000};
};

class Realtime : public QObject {
  Q_OBJECT
 public:
  enum class EstadoSocket { fechado, conectando, aberto, fechando };

  // `urlBase`: the backend's http(s) origin; `chave`: its public key.
  Realtime(const QString& urlBase, QByteArray chave, OpcoesRealtime opcoes = {}, QObject* pai = nullptr);
  ~Realtime() override;
  // Replaces the timings and timers (tests); takes effect for timers started afterwards.
  void configurar(OpcoesRealtime opcoes);

  // The channel of that name: the existing one unless it is leaving, else a new one.
  CanalRealtime* canal(const QString& nome, const OpcoesCanal& opcoes = {});
  QList<CanalRealtime*> canais() const;
  // Leaves (phx_leave, up to the push time-out), reports "closed" and deletes the channel.
  // The socket stays open.
  QCoro::Task<void> removerCanal(CanalRealtime* canal);

  // The user's access token for joins and, at once, for every joined channel (empty: none).
  void definirToken(const QString& token);
  const QString& token() const { return _token; }

  // Idempotent: nothing while open or connecting.
  void conectar();
  void desconectar();
  EstadoSocket estadoSocket() const;
  bool abertoOuConectando() const;

 Q_SIGNALS:
  void abriu();
  void caiu();

 private:
  friend class CanalRealtime;
  QString novoRef();
  void enviar(const QString& topico, const QString& evento, const QJsonObject& payload, const QString& ref,
              const QString& joinRef);
  // Waits for the phx_reply of `ref`: ("ok"|"error"|"timeout", response).
  using Resposta = std::function<void(const QString& status, const QJsonObject& resposta)>;
  void aguardar(const QString& ref, int limiteMs, Resposta r);
  void receber(const QString& texto);
  void aoAbrir();
  void aoCair(const QString& erro);
  void bater();
  void programarReconexao();
  QObject* agendar(QObject* dono, int ms, std::function<void()> f) { return _opcoes.agendar(dono, ms, std::move(f)); }
  void esquecer(CanalRealtime* c);
  QWebSocket& socket();
  QAbstractSocket::SocketState estadoWs() const;

  QString _url;
  OpcoesRealtime _opcoes;
  std::unique_ptr<QWebSocket> _ws;  // socket()
  QString _token;
  quint64 _ref = 0;
  QList<QPointer<CanalRealtime>> _canais;
  struct Espera {
    Resposta r;
    QPointer<QObject> temporizador;
  };
  QHash<QString, Espera> _aguardando;
  QString _batimentoPendente;
  QPointer<QObject> _temporizadorBatimento;
  QPointer<QObject> _temporizadorReconexao;
  int _tentativas = 0;
  bool _querAberto = false;
  bool _caido = true;  // the drop of the current socket was handled
};

}  // namespace supabase
