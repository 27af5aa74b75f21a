#pragma once
// POST /sfu: the product's SFU control protocol translated onto Janus's VideoRoom. One Janus
// handle per /sfu session (send session = publisher whose feed id is the session id, receive
// session = subscriber), the room = the request's "sala".
//
// Every session is signed: "assinatura" = HMAC-SHA256 over (id, user, sala) with a secret in
// <data>/sfu-secret (0600); each request on a session must come from its owner's token with the
// matching signature, for a room the owner may still enter (the room channel's rule), and may
// only pull send sessions of that same room. Janus never sees a request that fails these.
//
// Janus cannot answer a subscriber's own offer, so "fechar" stops the closed mids at Janus
// (`configure` send:false) and the site writes the answer from Janus's latest offer.
//
// With the settings key "sfuTeste" the service also answers /sfu/teste (service key): a log of
// the requests received (actions and items, never signatures), the count of requests that
// reached Janus, the sessions Janus hung up, and injected faults (a session forgotten: 410; a session's connection hung
// up at Janus, as Janus does when its path dies; a role refused with an "errorCode").
//
// `atender` runs on workers of its own (it blocks on Janus); start and stop on the main thread.
#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <memory>
#include <mutex>

#include "site/banco/conexao.h"
#include "site/contexto.h"
#include "site/http/mensagem_http.h"
#include "site/sfu/processo_janus.h"

namespace sfu {

class ClienteJanus;
struct Estado;

class ServicoSfu : public QObject {
  Q_OBJECT
 public:
  explicit ServicoSfu(const Contexto& ctx, QObject* pai = nullptr);
  ~ServicoSfu() override;

  // Starts Janus; false with *erro when it could not (then /sfu answers 503).
  bool iniciar(QString* erro);
  void parar();

  http::Resposta atender(const http::Pedido& p, banco::Conexao& c);

  static QByteArray assinar(const QByteArray& segredo, const QString& id, const QString& usuario, const QString& sala);

 private:
  http::Resposta atenderTeste(const http::Pedido& p);
  void janusCaiu();

  const Contexto& _ctx;
  ProcessoJanus _janus;
  QByteArray _segredo;
  std::unique_ptr<Estado> _estado;
};

}  // namespace sfu
