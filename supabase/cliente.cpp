/*
 * Wires one context into auth, realtime and queries, and supplies their bearer. Queries first try
 * tokenSemEspera and fall back to the coroutine tokenParaPedido only when a refresh is due. Auth
 * keeps a pointer to `_ctx`, so `_ctx` has to stay declared before it and be destroyed after it.
 */
#include "supabase/cliente.h"

#include <QDateTime>
#include <QJsonDocument>

namespace supabase {

Cliente::Cliente(const QString& url, const QString& chave, OpcoesCliente opcoes, QObject* pai)
    : QObject(pai), _storage(this) {
  // Trailing slashes go because the paths appended later begin with one.
  _ctx.urlBase = url;
  while (_ctx.urlBase.endsWith(QLatin1Char('/'))) _ctx.urlBase.chop(1);
  _ctx.chave = chave.toUtf8();
  _ctx.transporte = opcoes.transporte ? opcoes.transporte : std::make_shared<TransporteQt>();
  _ctx.agoraMs = opcoes.agoraMs ? opcoes.agoraMs : [] { return QDateTime::currentMSecsSinceEpoch(); };
  auto armazem = opcoes.armazem ? opcoes.armazem : std::make_shared<ArmazemSessaoMemoria>();
  const QString chaveArmazem = opcoes.chaveArmazem.isEmpty() ? chaveDeSessao(url) : opcoes.chaveArmazem;
  _auth = std::make_unique<Auth>(&_ctx, std::move(armazem), chaveArmazem);
  _realtime = std::make_unique<Realtime>(_ctx.urlBase, _ctx.chave);
  // Runs on every auth event; after a sign-out the token is an empty string.
  connect(_auth.get(), &Auth::mudouEstado, _realtime.get(), [this] {
    _realtime->definirToken(_auth->sessao() ? _auth->sessao()->accessToken() : QString());
  });
}

Cliente::~Cliente() = default;

QString Cliente::chaveDeSessao(const QString& url) {
  const QString host = QUrl(url).host();
  return QStringLiteral("sb-") + host.section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

Consulta Cliente::rpc(const QString& funcao, const QJsonObject& parametros) {
  Consulta c(this, funcao, Consulta::Metodo::rpc);
  c._corpo = QJsonDocument(parametros).toJson(QJsonDocument::Compact);
  return c;
}

// Empty bytes mean no session, which is a final answer; nullopt means a refresh is due and the
// caller has to wait.
std::optional<QByteArray> Cliente::tokenSemEspera() const {
  const std::optional<Sessao>& s = _auth->sessao();
  if (!s) return QByteArray();
  if (s->expiraEm() * 1000 - _ctx.agoraMs() < Auth::kMargemMs) return std::nullopt;
  return s->accessToken().toUtf8();
}

QCoro::Task<QByteArray> Cliente::tokenParaPedido() {
  const std::optional<Sessao> s = co_await _auth->sessaoValida();
  co_return s ? s->accessToken().toUtf8() : QByteArray();
}

}  // namespace supabase
