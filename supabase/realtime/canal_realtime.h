#pragma once
// One realtime channel (Phoenix protocol vsn 1.0.0): broadcast, presence and row-change feeds
// of one topic, joined and re-joined by its `Realtime` client.
//
// Statuses reported to the `assinar` callback: "subscribed" (again after every re-join),
// "timedOut" (no join answer in time), "channelError" with a text — the server's reason, or for
// a dropped transport "socket closed" / "channel error: transport failure" — and "closed"
// (left, removed, or closed by the server; not re-joined). After "timedOut" and "channelError"
// the channel keeps re-joining (1, 2, 5, then every 10 s) until it is removed.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include <qcoro/qcorotask.h>

#include "supabase/realtime/futuro.h"

namespace supabase {

class Realtime;

enum class StatusCanal { subscribed, timedOut, channelError, closed };
// "subscribed", "timedOut", "channelError", "closed".
QString nomeDoStatus(StatusCanal s);

enum class ResultadoEnvio { ok, timedOut, error };

struct OpcoesCanal {
  bool privado = false;
  QString chavePresenca;  // empty: the server makes one up
  bool broadcastSelf = false;
  bool broadcastAck = false;
};

struct FiltroMudancas {
  QString evento = QStringLiteral("*");  // "*", "INSERT", "UPDATE", "DELETE"
  QString esquema = QStringLiteral("public");
  QString tabela;
  QString filtro;  // "coluna=eq.valor", "coluna=in.(a,b)"...; empty = every row
};

struct MudancaLinha {
  QString esquema;
  QString tabela;
  QString tipo;  // "INSERT", "UPDATE", "DELETE"
  QString commitTimestamp;
  QJsonObject novo;   // {} for deletes
  QJsonObject velho;  // {} for inserts (and where the old row is hidden)
};

// Presence entries per key, without the protocol's phx_ref fields.
using EstadoPresenca = QHash<QString, QList<QJsonObject>>;

class CanalRealtime : public QObject {
  Q_OBJECT
 public:
  enum class Estado { fechado, entrando, juntado, errado, saindo };

  const QString& nome() const { return _nome; }
  QString topico() const { return QStringLiteral("realtime:") + _nome; }
  Estado estado() const { return _estado; }
  const OpcoesCanal& opcoes() const { return _opcoes; }

  // Listeners, before `assinar`. Broadcast events match case-insensitively, "*" matches all;
  // the listener gets the whole message ({"type", "event", "payload"?, flat fields...}).
  CanalRealtime& aoBroadcast(const QString& evento, std::function<void(const QJsonObject&)> f);
  CanalRealtime& aoSincronizarPresenca(std::function<void()> f);
  // (key, entries now, entries that joined / left)
  using OuvintePresenca = std::function<void(const QString&, const QList<QJsonObject>&, const QList<QJsonObject>&)>;
  CanalRealtime& aoEntrarPresenca(OuvintePresenca f);
  CanalRealtime& aoSairPresenca(OuvintePresenca f);
  CanalRealtime& aoMudar(const FiltroMudancas& filtro, std::function<void(const MudancaLinha&)> f);

  using OuvinteStatus = std::function<void(StatusCanal, const QString& erro)>;
  void assinar(OuvinteStatus status, int limiteMs = 10000);

  // With ack off the result is "ok" at once and failures are ignored, as the hosted client does.
  QCoro::Task<ResultadoEnvio> enviarBroadcast(QString evento, QJsonObject campos);
  QCoro::Task<ResultadoEnvio> rastrear(QJsonObject entrada, int limiteMs = 10000);
  QCoro::Task<ResultadoEnvio> desrastrear();
  const EstadoPresenca& estadoPresenca() const { return _presencaPublica; }

 private:
  friend class Realtime;
  CanalRealtime(Realtime* rt, QString nome, OpcoesCanal opcoes);

  struct Ligacao {
    FiltroMudancas filtro;
    std::function<void(const MudancaLinha&)> f;
    qint64 id = -1;
  };
  struct OuvinteBroadcast {
    QString evento;
    std::function<void(const QJsonObject&)> f;
  };

  void entrar();
  void receber(const QString& evento, const QJsonObject& payload, const QJsonValue& ref);
  void respostaDaEntrada(const QString& ref, const QString& status, const QJsonObject& resposta);
  void falhou(StatusCanal s, const QString& erro);
  void programarReentrada();
  void socketAbriu();
  void socketCaiu(const QString& erro);
  void fechou();
  void avisar(StatusCanal s, const QString& erro = {});
  Futuro<ResultadoEnvio> empurrar(const QString& evento, const QJsonObject& payload, int limiteMs);
  void enviarPendentes();
  struct MudancaPresenca {
    QString chave;
    QList<QJsonObject> atuais;  // the key's entries after the change
    QList<QJsonObject> metas;   // those that came or went
  };
  void aplicarEstado(const QJsonObject& estado);
  void aplicarDiferenca(const QJsonObject& entradas, const QJsonObject& saidas);
  void avisarPresenca(const QList<MudancaPresenca>& entradas, const QList<MudancaPresenca>& saidas);

  QPointer<Realtime> _rt;
  QString _nome;
  OpcoesCanal _opcoes;
  Estado _estado = Estado::fechado;
  bool _assinado = false;
  int _limiteMs = 10000;
  QString _joinRef;
  int _tentativas = 0;
  QPointer<QObject> _temporizadorEntrada;
  QPointer<QObject> _temporizadorReentrada;
  OuvinteStatus _status;
  QList<OuvinteBroadcast> _broadcast;
  QList<std::function<void()>> _sincronizar;
  QList<OuvintePresenca> _entrar, _sair;
  QList<Ligacao> _ligacoes;
  struct Pendente {
    QString evento;
    QJsonObject payload;
    int limiteMs;
    Futuro<ResultadoEnvio> futuro;
  };
  QList<Pendente> _pendentes;  // pushes made before the join completed (at most 100)
  QHash<QString, QList<QJsonObject>> _presenca;  // with phx_ref
  EstadoPresenca _presencaPublica;
};

}  // namespace supabase
