#pragma once
// The realtime service on the site's HTTP port (/realtime/v1/websocket): Phoenix channels with
// broadcast, presence, postgres_changes and private channels, as the hosted backend has them.
//
// Joins verify the token (HS256, role and exp); private channels ask the database's rules
// (realtime.acesso) with the caller's claims. Every row change reaches only subscribers whose
// row rules let them read it. On room and presence topics nobody speaks for someone else: a
// presence entry's "userId"/"id" must be the token's user, a broadcast's "from"/"peer" the
// sender's presence key (and on presence topics its "id" the token's user).
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

#include "site/contexto.h"
#include "site/devolucao_memoria.h"
#include "site/http/mensagem_http.h"
#include "site/realtime/canal_realtime.h"

class QTcpSocket;
class QWebSocketServer;

namespace banco {
class Pool;
}

namespace realtime {

class ConexaoRealtime;
class AlimentadorMudancas;
class FiosRealtime;

class ServicoRealtime : public QObject {
  Q_OBJECT
 public:
  // `conninfo`: the database login of the site's services (authenticator).
  ServicoRealtime(const Contexto& ctx, QByteArray conninfo, QObject* pai = nullptr);
  ~ServicoRealtime() override;

  bool iniciar(QString* erro);
  void parar();
  // The database server came back after it stopped: the change feed listens again.
  bool bancoVoltou(QString* erro);

  // The HTTP server's upgrade hook: takes /realtime/v1/websocket (answering a bad key or
  // protocol version itself), leaves every other path alone.
  bool elevar(const http::Pedido& p, QTcpSocket* s);

  // Clock of token expiry (epoch s); the system clock unless replaced (tests).
  void definirRelogio(std::function<qint64()> agoraS) { _agoraS = std::move(agoraS); }
  // Closes the channels whose token has expired; runs every second on its own.
  void conferirTokens();
  // The private channels of these users ask the rules again (a membership, call participant or
  // friendship row of theirs changed); those refused now are closed. Meanwhile nothing reaches
  // them or leaves them.
  void reconferirAcesso(const QSet<QString>& usuarios);
  // Channels joined and answered, over all sockets.
  int canaisAbertos() const;
  // GET /realtime/v1/api/topicos with the service key: the joined topics and their users.
  void listarTopicos(const http::Pedido& p, QTcpSocket* s);

  // From the sockets.
  void entrar(ConexaoRealtime* c, const QJsonObject& quadro);
  void tratar(Canal* canal, const QJsonObject& quadro);
  void conexaoTerminou(ConexaoRealtime* c);

 private:
  friend class AlimentadorMudancas;
  struct LeituraToken {
    Identidade id;
    qint64 expira = 0;
    QString erro;     // empty when valid
    QString motivo;   // the channel-close message
  };
  LeituraToken lerToken(const QByteArray& token) const;
  // Handles, in order, the frames a channel sent before its join was answered or while it was
  // suspended.
  void repassarEspera(quint64 numero);
  void concluirEntrada(quint64 numero, bool ler, bool escrever, QStringList errosLigacoes, QString erroBanco);
  void sair(Canal* c, const QJsonValue& ref);
  void difundir(Canal* c, const QJsonObject& payload, const QJsonValue& ref);
  void presenca(Canal* c, const QJsonObject& payload, const QJsonValue& ref);
  void novoToken(Canal* c, const QJsonObject& payload);
  // Ends a channel from the server's side: a system error with `motivo`, then phx_close.
  void encerrar(Canal* c, const QString& motivo);
  // Forgets a channel: presence leave for the others, out of its group and of the socket.
  void descartar(Canal* c);
  void difundirPresenca(const QString& grupo, const QJsonObject& entradas, const QJsonObject& saidas);
  QJsonObject estadoPresenca(const QString& grupo) const;
  void aceitar();
  // Frames encoded once (codificar) for every socket they go to.
  // Row changes, each to one channel, in order: a socket's frames keep their order, sockets are
  // written in parallel.
  void entregarMudancas(const QList<QPair<quint64, QByteArray>>& entregas);
  void entregarAoGrupo(const QString& grupo, const QByteArray& quadroWs);
  // Frames to many sockets, written by the realtime threads in parallel.
  void enviarAVarios(const QByteArray& quadroWs, const QList<ConexaoRealtime*>& conexoes);
  void escreverNosFios(const QList<QPair<ConexaoRealtime*, QByteArray>>& para);
  // Whether `c` may be handed a frame now; a suspended channel keeps it for later.
  static bool entregavel(Canal* c, const QByteArray& quadroWs);

  const Contexto& _ctx;
  QByteArray _conninfo;
  QWebSocketServer* _ws = nullptr;
  std::unique_ptr<banco::Pool> _pool;
  std::unique_ptr<AlimentadorMudancas> _mudancas;
  std::unique_ptr<FiosRealtime> _fios;
  QHash<quint64, Canal*> _canais;
  QHash<QString, QSet<Canal*>> _grupos;
  QHash<QString, QPointer<QTcpSocket>> _brutos;  // sockets in their handshake, by peer address and port
  quint64 _proximo = 1;
  std::function<qint64()> _agoraS;
  QTimer _tokens;
  DevolucaoMemoria _devolucao;
  bool _parado = false;
};

}  // namespace realtime
