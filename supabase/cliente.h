#pragma once
// One backend client: auth, REST and storage against one project URL and public key.
// The realtime client joins these as a fourth member and follows `auth()`'s token changes.
#include <QObject>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "supabase/auth.h"
#include "supabase/consulta.h"
#include "supabase/contexto.h"
#include "supabase/realtime/realtime.h"
#include "supabase/storage.h"

namespace supabase {

struct OpcoesCliente {
  std::shared_ptr<Transporte> transporte;       // TransporteQt when empty
  std::shared_ptr<ArmazemSessao> armazem;       // memory when empty
  QString chaveArmazem;                         // chaveDeSessao(url) when empty
  std::function<qint64()> agoraMs;              // the system clock when empty
};

class Cliente : public QObject {
  Q_OBJECT
 public:
  Cliente(const QString& url, const QString& chave, OpcoesCliente opcoes = {}, QObject* pai = nullptr);
  ~Cliente() override;

  // "sb-" + the first label of the URL's host + "-auth-token".
  static QString chaveDeSessao(const QString& url);

  Auth& auth() { return *_auth; }
  Storage& storage() { return _storage; }
  Realtime& realtime() { return *_realtime; }
  const Contexto& contexto() const { return _ctx; }

  // A table or view of the default schema (`.schema()` chooses another).
  Consulta from(const QString& tabela) { return Consulta(this, tabela); }
  // A stored procedure with named parameters.
  Consulta rpc(const QString& funcao, const QJsonObject& parametros = {});

  // The bearer for a request: a valid access token, or the public key without a session.
  QCoro::Task<QByteArray> tokenParaPedido();
  // The same without waiting, when no refresh is due (the usual case); nothing otherwise.
  std::optional<QByteArray> tokenSemEspera() const;

 private:
  Contexto _ctx;
  std::unique_ptr<Auth> _auth;
  Storage _storage;
  std::unique_ptr<Realtime> _realtime;
};

}  // namespace supabase
