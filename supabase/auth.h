#pragma once
// The auth service (/auth/v1): password sign-in and sign-up, PKCE for the browser flows and
// identity linking, refresh, sign-out and the user record. The session is kept here and in
// the given storage; `mudouEstado` tells every change.
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <optional>

#include <qcoro/qcorotask.h>

#include "supabase/contexto.h"
#include "supabase/erro.h"
#include "supabase/sessao.h"

namespace supabase {

enum class EventoAuth { sessaoInicial, entrou, tokenRenovado, usuarioAtualizado, saiu };

enum class EscopoSaida { global, local, outras };

struct ResultadoAuth {
  std::optional<Sessao> sessao;
  QJsonObject usuario;  // the user object, also when there is no session (sign-up awaiting confirmation)
  std::optional<Erro> erro;
  bool ok() const { return !erro; }
};

struct ResultadoUrl {
  QUrl url;
  std::optional<Erro> erro;
};

class Auth : public QObject {
  Q_OBJECT
 public:
  // Refresh when less than this is left before a token is used, and at the periodic check.
  static constexpr qint64 kMargemMs = 90'000;
  static constexpr qint64 kMargemTiqueMs = 120'000;
  static constexpr int kTiqueMs = 30'000;

  Auth(Contexto* contexto, std::shared_ptr<ArmazemSessao> armazem, QString chaveArmazem, QObject* pai = nullptr);

  // Loads the stored session (refreshing it when it is about to expire) and announces it.
  QCoro::Task<void> recuperarSessao();
  // The session as it stands, without touching the network.
  const std::optional<Sessao>& sessao() const { return _sessao; }
  // The session with an access token good for at least `kMargemMs` (refreshed when needed).
  QCoro::Task<std::optional<Sessao>> sessaoValida();

  QCoro::Task<ResultadoAuth> entrarComSenha(QString email, QString senha, QString captcha = {});
  QCoro::Task<ResultadoAuth> cadastrar(QString email, QString senha, QJsonObject dados = {}, QString captcha = {});

  // The browser URL of an OAuth sign-in. Starts a PKCE flow of kind `tipo` whose verifier only
  // this object knows; a later flow replaces it.
  QUrl urlOAuth(const QString& provedor, const QString& redirecionar, const QString& tipo,
                const QString& escopos = {}, const QUrlQuery& extras = {});
  // Identity linking for the signed-in user: the provider URL to open (PKCE flow of kind `tipo`).
  QCoro::Task<ResultadoUrl> urlVincularIdentidade(QString provedor, QString redirecionar, QString tipo);
  // Whether a flow of that kind waits for its code.
  bool fluxoPendente(const QString& tipo) const { return _fluxo && _fluxo->tipo == tipo; }
  // Exchanges a code of a flow of kind `tipo`; without such a flow nothing is sent. The verifier
  // is forgotten once the server has answered.
  QCoro::Task<ResultadoAuth> trocarCodigo(QString codigo, QString tipo);

  // One refresh at a time: callers during a refresh share its result.
  QCoro::Task<ResultadoAuth> renovar();
  // Ends the session. For global and local scope the local session is removed and `saiu`
  // emitted even when the request fails (the error is still returned).
  QCoro::Task<std::optional<Erro>> sair(EscopoSaida escopo = EscopoSaida::global);

  QCoro::Task<ResultadoAuth> usuario();
  // PUT /user with `campos` (email, password, data...); the session's user is replaced.
  QCoro::Task<ResultadoAuth> atualizarUsuario(QJsonObject campos);

  // The 30 s check that refreshes before expiry; on by default once the session is recovered.
  void definirRenovacaoAutomatica(bool ligada);
  QCoro::Task<void> verificarRenovacao();

  const QString& chaveArmazem() const { return _chaveArmazem; }

 Q_SIGNALS:
  void mudouEstado(supabase::EventoAuth evento);
  void renovacaoTerminou();

 private:
  struct Fluxo {
    QString verificador;
    QString tipo;
  };
  // A request with the session's access token; `erro` without a session or on a failed answer.
  struct Chamada {
    std::optional<Sessao> sessao;
    RespostaHttp resposta;
    std::optional<Erro> erro;
  };
  QCoro::Task<Chamada> comSessao(QByteArray metodo, QUrl url, std::optional<QJsonObject> corpo = std::nullopt);
  QCoro::Task<ResultadoAuth> pedirSessao(QString grantType, QJsonObject corpo, EventoAuth evento);
  QCoro::Task<ResultadoAuth> renovarAgora();
  QCoro::Task<void> guardar(Sessao sessao, EventoAuth evento);
  QCoro::Task<void> esquecer();
  QPair<QString, QString> novoFluxo(const QString& tipo);
  qint64 agoraMs() const { return _ctx->agoraMs(); }

  Contexto* _ctx;
  std::shared_ptr<ArmazemSessao> _armazem;
  QString _chaveArmazem;
  std::optional<Sessao> _sessao;
  std::optional<Fluxo> _fluxo;
  bool _renovando = false;
  ResultadoAuth _ultimaRenovacao;
  QTimer _tique;
};

// Reads an auth error answer (both shapes of the service).
Erro erroDeAuth(const RespostaHttp& r);

}  // namespace supabase
