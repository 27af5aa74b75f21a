/*
 * Runs sign-in, refresh and sign-out as coroutines that interleave at every co_await. Password,
 * code and refresh grants go through pedirSessao, which hands the parsed session to guardar:
 * memory first, then storage, then the signal. esquecer clears in the same order. Identity linking
 * and the user record calls go through comSessao, which asks sessaoValida for a token and so may
 * wait for a refresh before sending. `vivo` tells a resumed coroutine whether the object still
 * exists, and state that may have changed during the wait is compared with a copy taken before it.
 */
#include "supabase/auth.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>

namespace supabase {

namespace {

// Sent as a request header and compared with the answer's header in erroDeAuth. Year-month-day
// text sorts by date, so a plain byte comparison is enough; another date format would break it.
const QByteArray kVersaoApi = "2024-01-01";

QByteArray jsonCompacto(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

void prepararJson(PedidoHttp& p, const QJsonObject& corpo) {
  p.definirCabecalho("Content-Type", "application/json;charset=UTF-8");
  p.corpo = jsonCompacto(corpo);
}

// Status 0 stands for "no answer" and falls outside the range, so a lost request takes the same
// error path as a refusal.
bool sucesso(const RespostaHttp& r) { return r.status >= 200 && r.status < 300; }

// No answer, or a gateway that could not reach the service: the session may still be good.
bool tentavel(const Erro& e) { return e.tipo == Erro::Tipo::rede || e.status == 502 || e.status == 503 || e.status == 504; }

QJsonObject comCaptcha(QJsonObject corpo, const QString& captcha) {
  if (!captcha.isEmpty())
    corpo.insert(QLatin1String("gotrue_meta_security"), QJsonObject{{QLatin1String("captcha_token"), captcha}});
  return corpo;
}

Erro semSessao() { return Erro{Erro::Tipo::recusa, 401, QStringLiteral("session_missing"), QStringLiteral("sem sessão"), {}, {}, 0}; }

}  // namespace

// A body that is not a JSON object is read as an empty one: the code stays empty and the message
// falls back to the status, so a 502 with an HTML page gives "HTTP 502".
Erro erroDeAuth(const RespostaHttp& r) {
  if (r.status == 0) return Erro::deRede(r.erroRede);
  Erro e;
  e.status = r.status;
  const auto v = lerJson(r.corpo);
  const QJsonObject o = v ? v->toObject() : QJsonObject{};
  // Only the newer error shape (announced by the version header) has a text "code".
  if (r.cabecalho("X-Supabase-Api-Version") >= kVersaoApi && o.value(QLatin1String("code")).isString())
    e.codigo = o.value(QLatin1String("code")).toString();
  else
    e.codigo = o.value(QLatin1String("error_code")).toString();
  // The first non-empty text wins, so the order matters: with both "error" and "error_description"
  // present, the description is kept and the short "error" is only the last resort.
  for (const char* k : {"msg", "message", "error_description", "error"}) {
    const QJsonValue m = o.value(QLatin1String(k));
    if (m.isString() && !m.toString().isEmpty()) {
      e.mensagem = m.toString();
      break;
    }
  }
  if (e.mensagem.isEmpty()) e.mensagem = QStringLiteral("HTTP %1").arg(r.status);
  return e;
}

// The context is held as a bare pointer and used by nearly every request, so it must outlive this
// object.
Auth::Auth(Contexto* contexto, std::shared_ptr<ArmazemSessao> armazem, QString chaveArmazem, QObject* pai)
    : QObject(pai), _ctx(contexto), _armazem(std::move(armazem)), _chaveArmazem(std::move(chaveArmazem)) {
  // Only configured here; the timer starts when definirRenovacaoAutomatica(true) is called, which
  // recuperarSessao does at its end.
  _tique.setInterval(kTiqueMs);
  connect(&_tique, &QTimer::timeout, this, [this] { verificarRenovacao(); });
}

QCoro::Task<void> Auth::recuperarSessao() {
  QPointer<Auth> vivo = this;
  const std::optional<QString> guardada = co_await _armazem->ler(_chaveArmazem);
  if (!vivo) co_return;
  if (guardada) {
    std::optional<Sessao> s = Sessao::doArmazenado(*guardada);
    // Stored text that cannot be read back is deleted, so the next start does not meet it again.
    if (!s) {
      co_await _armazem->remover(_chaveArmazem);
      if (!vivo) co_return;
    } else if (!_sessao) {
      // Reached only if no session appeared while the storage was being read; a sign-in completed
      // in that time wins over the stored session.
      _sessao = s;
      // expiraEm is in seconds and the clock in milliseconds. Expiry at 1000 s with the clock at
      // 920,000 ms leaves 80,000 ms, under the 90,000 margin, so it is refreshed before being
      // announced.
      if (_sessao->expiraEm() * 1000 - agoraMs() < kMargemMs) {
        co_await renovar();  // announces the refreshed session or the sign-out itself
        if (!vivo) co_return;
      } else {
        Q_EMIT mudouEstado(EventoAuth::entrou);
      }
    }
  }
  // Emitted with or without a session, and after `entrou` when there is one, so listeners can take
  // it as the end of the restore.
  Q_EMIT mudouEstado(EventoAuth::sessaoInicial);
  definirRenovacaoAutomatica(true);
}

// The refresh result is not looked at, only the session it leaves behind: a new one after success,
// none after a refusal, and the old one when the server could not be reached.
QCoro::Task<std::optional<Sessao>> Auth::sessaoValida() {
  if (_sessao && _sessao->expiraEm() * 1000 - agoraMs() < kMargemMs) co_await renovar();
  // A copy: QCoro's return_value moves from any lvalue it is given, members included.
  co_return std::optional<Sessao>(_sessao);
}

void Auth::definirRenovacaoAutomatica(bool ligada) {
  if (ligada)
    _tique.start();
  else
    _tique.stop();
}

// The margin here is the request margin plus one tick. A session with 121 s left is passed over,
// has 91 s at the next tick and is refreshed there, still before a request would have to wait for
// it. The `_renovando` test keeps ticks from queueing behind a running refresh.
QCoro::Task<void> Auth::verificarRenovacao() {
  if (_sessao && !_renovando && _sessao->expiraEm() * 1000 - agoraMs() < kMargemTiqueMs) co_await renovar();
}

QCoro::Task<ResultadoAuth> Auth::entrarComSenha(QString email, QString senha, QString captcha) {
  QJsonObject corpo{{QLatin1String("email"), email}, {QLatin1String("password"), senha}};
  co_return co_await pedirSessao(QStringLiteral("password"), comCaptcha(corpo, captcha), EventoAuth::entrou);
}

// Does not use pedirSessao, because there an answer without a session is an error, while here it
// is a normal outcome.
QCoro::Task<ResultadoAuth> Auth::cadastrar(QString email, QString senha, QJsonObject dados, QString captcha) {
  QPointer<Auth> vivo = this;
  QJsonObject corpo{{QLatin1String("email"), email},
                    {QLatin1String("password"), senha},
                    {QLatin1String("data"), dados},
                    {QLatin1String("code_challenge"), QJsonValue::Null},
                    {QLatin1String("code_challenge_method"), QJsonValue::Null}};
  PedidoHttp p = _ctx->pedido("POST", _ctx->url(QStringLiteral("/auth/v1/signup")));
  p.definirCabecalho("X-Supabase-Api-Version", kVersaoApi);
  prepararJson(p, comCaptcha(corpo, captcha));
  const RespostaHttp r = co_await _ctx->transporte->enviar(p);
  ResultadoAuth res;
  if (!vivo) co_return res;
  if (!sucesso(r)) {
    res.erro = erroDeAuth(r);
    co_return res;
  }
  const auto v = lerJson(r.corpo);
  if (!v || !v->isObject()) {
    res.erro = Erro{Erro::Tipo::resposta, r.status, {}, QStringLiteral("resposta ilegível"), {}, {}, 0};
    co_return res;
  }
  const QJsonObject o = v->toObject();
  // The clock is passed in seconds, the unit of expiraEm.
  res.sessao = Sessao::daResposta(o, agoraMs() / 1000);
  if (res.sessao) {
    res.usuario = res.sessao->usuario();
    // `res` is complete before this wait and nothing of the object is touched after it, so no
    // `vivo` test follows.
    co_await guardar(*res.sessao, EventoAuth::entrou);
  } else {
    // Confirmation required: the answer is the user alone.
    res.usuario = o.contains(QLatin1String("user")) ? o.value(QLatin1String("user")).toObject() : o;
  }
  co_return res;
}

// 56 random bytes become 112 hex characters, within the 43 to 128 that PKCE allows. The challenge
// hashes that hex text, not the raw bytes, because the text is what trocarCodigo later sends. Its
// 32 bytes give 43 base64url characters once the padding is dropped.
QPair<QString, QString> Auth::novoFluxo(const QString& tipo) {
  QByteArray bytes(56, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  const QString verificador = QString::fromLatin1(bytes.toHex());
  const QByteArray desafio = QCryptographicHash::hash(verificador.toUtf8(), QCryptographicHash::Sha256)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  _fluxo = Fluxo{verificador, tipo};
  return {verificador, QString::fromLatin1(desafio)};
}

QUrl Auth::urlOAuth(const QString& provedor, const QString& redirecionar, const QString& tipo, const QString& escopos,
                    const QUrlQuery& extras) {
  const auto [verificador, desafio] = novoFluxo(tipo);
  Q_UNUSED(verificador);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("provider"), provedor);
  if (!redirecionar.isEmpty()) q.addQueryItem(QStringLiteral("redirect_to"), redirecionar);
  if (!escopos.isEmpty()) q.addQueryItem(QStringLiteral("scopes"), escopos);
  q.addQueryItem(QStringLiteral("code_challenge"), desafio);
  q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
  // Appended, not merged: an extra named like one of the parameters above makes a second entry and
  // does not replace the first.
  for (const auto& [k, v] : extras.queryItems(QUrl::FullyDecoded)) q.addQueryItem(k, v);
  QUrl u = _ctx->url(QStringLiteral("/auth/v1/authorize"));
  // redirect_to carries "://" and "?": encode the values completely.
  QString texto;
  for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded)) {
    if (!texto.isEmpty()) texto += QLatin1Char('&');
    texto += QString::fromLatin1(QUrl::toPercentEncoding(k)) + QLatin1Char('=') +
             QString::fromLatin1(QUrl::toPercentEncoding(v));
  }
  // The text is already percent-encoded; StrictMode takes it as it is instead of trying to repair
  // it.
  u.setQuery(texto, QUrl::StrictMode);
  return u;
}

QCoro::Task<ResultadoUrl> Auth::urlVincularIdentidade(QString provedor, QString redirecionar, QString tipo) {
  QPointer<Auth> vivo = this;
  ResultadoUrl res;
  // Tested before novoFluxo, so a call without a session leaves a flow that is already pending
  // untouched.
  if (!_sessao) {
    res.erro = semSessao();
    co_return res;
  }
  const auto [verificador, desafio] = novoFluxo(tipo);
  Q_UNUSED(verificador);
  QString consulta = QStringLiteral("provider=") + QString::fromLatin1(QUrl::toPercentEncoding(provedor));
  if (!redirecionar.isEmpty())
    consulta += QStringLiteral("&redirect_to=") + QString::fromLatin1(QUrl::toPercentEncoding(redirecionar));
  // The challenge is base64url and needs no encoding. The last parameter asks for the provider URL
  // in a JSON body, which is read below, instead of a redirect.
  consulta += QStringLiteral("&code_challenge=") + desafio + QStringLiteral("&code_challenge_method=s256&skip_http_redirect=true");
  QUrl u = _ctx->url(QStringLiteral("/auth/v1/user/identities/authorize"));
  u.setQuery(consulta, QUrl::StrictMode);
  const Chamada ch = co_await comSessao("GET", u);
  if (!vivo) co_return res;
  if (ch.erro) {
    res.erro = ch.erro;
    co_return res;
  }
  const auto v = lerJson(ch.resposta.corpo);
  res.url = QUrl(v ? v->toObject().value(QLatin1String("url")).toString() : QString());
  if (!res.url.isValid() || res.url.isEmpty())
    res.erro = Erro{Erro::Tipo::resposta, ch.resposta.status, {}, QStringLiteral("resposta sem url"), {}, {}, 0};
  co_return res;
}

QCoro::Task<ResultadoAuth> Auth::trocarCodigo(QString codigo, QString tipo) {
  if (!fluxoPendente(tipo) || codigo.isEmpty()) {
    ResultadoAuth res;
    res.erro = Erro{Erro::Tipo::recusa, 0, QStringLiteral("flow_state_not_found"),
                    QStringLiteral("nenhum fluxo deste tipo pendente"), {}, {}, 0};
    co_return res;
  }
  // A copy, since `_fluxo` can be replaced or cleared during the request. Comparing verifiers
  // afterwards keeps a late answer to the old flow from dropping a newer one.
  const Fluxo fluxo = *_fluxo;
  QPointer<Auth> vivo = this;
  QJsonObject corpo;
  corpo.insert(QLatin1String("auth_code"), codigo);
  corpo.insert(QLatin1String("code_verifier"), fluxo.verificador);
  ResultadoAuth res = co_await pedirSessao(QStringLiteral("pkce"), corpo, EventoAuth::entrou);
  if (!vivo) co_return res;
  // Any answer of the server uses the code up; only a lost request may be tried again.
  if ((!res.erro || res.erro->tipo != Erro::Tipo::rede) && _fluxo && _fluxo->verificador == fluxo.verificador)
    _fluxo.reset();
  co_return res;
}

// On success the session is stored and announced before the caller gets its result. On any error
// the current session is left alone; renovarAgora decides whether it has to go.
QCoro::Task<ResultadoAuth> Auth::pedirSessao(QString grantType, QJsonObject corpo, EventoAuth evento) {
  QPointer<Auth> vivo = this;
  QUrl u = _ctx->url(QStringLiteral("/auth/v1/token"));
  u.setQuery(QStringLiteral("grant_type=") + grantType);
  PedidoHttp p = _ctx->pedido("POST", u);
  p.definirCabecalho("X-Supabase-Api-Version", kVersaoApi);
  prepararJson(p, corpo);
  const RespostaHttp r = co_await _ctx->transporte->enviar(p);
  ResultadoAuth res;
  if (!vivo) co_return res;
  if (!sucesso(r)) {
    res.erro = erroDeAuth(r);
    co_return res;
  }
  const auto v = lerJson(r.corpo);
  res.sessao = v ? Sessao::daResposta(v->toObject(), agoraMs() / 1000) : std::nullopt;
  if (!res.sessao) {
    res.erro = Erro{Erro::Tipo::resposta, r.status, {}, QStringLiteral("resposta sem sessão"), {}, {}, 0};
    co_return res;
  }
  res.usuario = res.sessao->usuario();
  co_await guardar(*res.sessao, evento);
  co_return res;
}

QCoro::Task<ResultadoAuth> Auth::renovar() {
  if (_renovando) {
    QPointer<Auth> vivo = this;
    // The running refresh announces its end with this signal, and waiting callers send no request
    // of their own.
    co_await qCoro(this, &Auth::renovacaoTerminou);
    if (!vivo) co_return ResultadoAuth{};
    // An explicit copy: co_return would move the member out, and the next waiter would find it
    // empty.
    co_return ResultadoAuth(_ultimaRenovacao);
  }
  // No co_await lies between the test and this line, so two callers on the object's thread cannot
  // both start. The flag is still set while guardar emits `tokenRenovado`, so a listener that
  // calls renovar then waits for this run.
  _renovando = true;
  QPointer<Auth> vivo = this;
  ResultadoAuth res = co_await renovarAgora();
  if (!vivo) co_return res;
  _renovando = false;
  // The flag and the result must be set before the signal, because waiters resume on it and read
  // `_ultimaRenovacao`; the other way round they would get the previous result.
  _ultimaRenovacao = res;
  Q_EMIT renovacaoTerminou();
  co_return res;
}

QCoro::Task<ResultadoAuth> Auth::renovarAgora() {
  ResultadoAuth res;
  if (!_sessao) {
    res.erro = semSessao();
    co_return res;
  }
  // Kept for the comparison after the request: if a new sign-in replaced the session meanwhile, a
  // refusal of the old token must not erase the new one. A 2xx answer without a readable session
  // counts as a refusal here too.
  const QString token = _sessao->refreshToken();
  QPointer<Auth> vivo = this;
  QJsonObject corpo;
  corpo.insert(QLatin1String("refresh_token"), token);
  res = co_await pedirSessao(QStringLiteral("refresh_token"), corpo, EventoAuth::tokenRenovado);
  if (!vivo) co_return res;
  // A refused refresh token ends the session; a lost request keeps it for the next try.
  if (res.erro && !tentavel(*res.erro) && _sessao && _sessao->refreshToken() == token) co_await esquecer();
  co_return res;
}

// Uses the access token as it stands, with no refresh first. Without a session no request is sent,
// but storage and any pending flow are still cleared unless the scope is `outras`.
QCoro::Task<std::optional<Erro>> Auth::sair(EscopoSaida escopo) {
  QPointer<Auth> vivo = this;
  std::optional<Erro> erro;
  if (_sessao) {
    const char* nome = escopo == EscopoSaida::global ? "global" : escopo == EscopoSaida::local ? "local" : "others";
    QUrl u = _ctx->url(QStringLiteral("/auth/v1/logout"));
    u.setQuery(QStringLiteral("scope=") + QLatin1String(nome));
    PedidoHttp p = _ctx->pedido("POST", u, _sessao->accessToken().toUtf8());
    p.definirCabecalho("X-Supabase-Api-Version", kVersaoApi);
    p.definirCabecalho("Content-Type", "application/json;charset=UTF-8");
    const RespostaHttp r = co_await _ctx->transporte->enviar(p);
    if (!vivo) co_return erro;
    // 401/403/404: the session is already gone on the server.
    if (!sucesso(r) && r.status != 401 && r.status != 403 && r.status != 404) erro = erroDeAuth(r);
  }
  if (escopo != EscopoSaida::outras) co_await esquecer();
  co_return erro;
}

// Parameters are taken by value because they must survive the wait for a refresh. `ch.sessao`
// records which session the request was sent with; when `erro` is empty it is set, and
// atualizarUsuario relies on that.
QCoro::Task<Auth::Chamada> Auth::comSessao(QByteArray metodo, QUrl url, std::optional<QJsonObject> corpo) {
  QPointer<Auth> vivo = this;
  Chamada ch;
  ch.sessao = co_await sessaoValida();
  if (!vivo) co_return ch;
  if (!ch.sessao) {
    ch.erro = semSessao();
    co_return ch;
  }
  PedidoHttp p = _ctx->pedido(metodo, url, ch.sessao->accessToken().toUtf8());
  p.definirCabecalho("X-Supabase-Api-Version", kVersaoApi);
  if (corpo) prepararJson(p, *corpo);
  ch.resposta = co_await _ctx->transporte->enviar(p);
  if (!sucesso(ch.resposta)) ch.erro = erroDeAuth(ch.resposta);
  co_return ch;
}

QCoro::Task<ResultadoAuth> Auth::usuario() {
  QPointer<Auth> vivo = this;
  const Chamada ch = co_await comSessao("GET", _ctx->url(QStringLiteral("/auth/v1/user")));
  ResultadoAuth res;
  if (!vivo) co_return res;
  if (ch.erro) {
    res.erro = ch.erro;
    // The server no longer knows the session, so it is dropped here as well; other errors leave it
    // in place.
    if (res.erro->codigo == QLatin1String("session_not_found")) co_await esquecer();
    co_return res;
  }
  const auto v = lerJson(ch.resposta.corpo);
  res.usuario = v ? v->toObject() : QJsonObject{};
  res.sessao = _sessao;
  co_return res;
}

QCoro::Task<ResultadoAuth> Auth::atualizarUsuario(QJsonObject campos) {
  QPointer<Auth> vivo = this;
  const Chamada ch = co_await comSessao("PUT", _ctx->url(QStringLiteral("/auth/v1/user")), campos);
  ResultadoAuth res;
  if (!vivo) co_return res;
  if (ch.erro) {
    res.erro = ch.erro;
    co_return res;
  }
  const auto v = lerJson(ch.resposta.corpo);
  res.usuario = v ? v->toObject() : QJsonObject{};
  // Only the session that sent the request gets the new user. If a sign-in or refresh changed the
  // token meanwhile, that session is not overwritten, though the caller still receives the updated
  // user.
  if (_sessao && _sessao->accessToken() == ch.sessao->accessToken()) {
    Sessao nova = *_sessao;
    nova.definirUsuario(res.usuario);
    co_await guardar(nova, EventoAuth::usuarioAtualizado);
    if (!vivo) co_return res;
  }
  res.sessao = _sessao;
  co_return res;
}

// Memory is set before the storage write, so code that runs during the wait already uses the new
// tokens. The signal comes last, when the write has ended.
QCoro::Task<void> Auth::guardar(Sessao sessao, EventoAuth evento) {
  _sessao = sessao;
  QPointer<Auth> vivo = this;
  co_await _armazem->gravar(_chaveArmazem, sessao.serializar());
  if (!vivo) co_return;
  Q_EMIT mudouEstado(evento);
}

QCoro::Task<void> Auth::esquecer() {
  // Read before the reset, so `saiu` is emitted only when there was a session to end. The pending
  // flow goes too, and trocarCodigo then refuses its code without a request.
  const bool tinha = _sessao.has_value();
  _sessao.reset();
  _fluxo.reset();
  QPointer<Auth> vivo = this;
  co_await _armazem->remover(_chaveArmazem);
  if (!vivo) co_return;
  if (tinha) Q_EMIT mudouEstado(EventoAuth::saiu);
}

}  // namespace supabase
