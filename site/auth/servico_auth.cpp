/*
 * Answers the sign-in routes over the PostgreSQL connection it is given: atender picks a handler
 * by route and method. Sign-up and the password, refresh and PKCE grants end in emitir, which
 * writes the token rows, and in concluir, which commits or rolls back. The Google path takes three
 * requests joined by one row of auth.flow_state: autorizar creates it, google puts a user and a
 * one-time code on it, and the pkce grant deletes it in exchange for tokens. Routes that act on a
 * signed-in account go through exigirSessao, so there a deleted session stops working before its
 * access token expires.
 */
#include "site/auth/servico_auth.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "site/auth/captcha.h"
#include "site/jwt.h"

namespace auth {

namespace {

// Seconds an access token lives. emitir uses it for the exp claim, expires_in and expires_at
// alike, so the three agree: a token issued at second 1000 carries exp 4600.
constexpr int kValidadeAcesso = 3600;
// Seconds counted from the creation of the flow row, not from the issue of its code. google and
// the pkce grant both compare with ">", so an age of 300 passes and 301 is expired.
constexpr int kValidadeFluxo = 300;

// An error in the auth service's form; the new shape when the client names an API version.
http::Resposta erro(const http::Pedido& p, int status, const QString& codigo, const QString& mensagem,
                    const QJsonObject& extra = {}) {
  // This header picks the shape. For status 422 and code weak_password, a request without it gets
  // code 422, error_code "weak_password" and msg; one with it gets code "weak_password" and
  // message. The keys of extra go in first, so a standard key of the same name overwrites them.
  const QByteArray versao = p.cabecalho("x-supabase-api-version");
  QJsonObject o = extra;
  if (!versao.isEmpty()) {
    o.insert(QStringLiteral("code"), codigo);
    o.insert(QStringLiteral("message"), mensagem);
  } else {
    o.insert(QStringLiteral("code"), status);
    o.insert(QStringLiteral("error_code"), codigo);
    o.insert(QStringLiteral("msg"), mensagem);
  }
  auto r = http::Resposta::json(status, QJsonDocument(o));
  if (!versao.isEmpty()) r.com("X-Supabase-Api-Version", versao);
  r.com("x-sb-error-code", codigo.toUtf8());
  return r;
}

// Gives 64 lowercase hex characters, which the SQL turns back into 32 bytes with decode. The table
// holds this hash instead of the token, so issue and lookup must hash the same way or no refresh
// token would be found again.
QByteArray hashToken(const QByteArray& t) { return QCryptographicHash::hash(t, QCryptographicHash::Sha256).toHex(); }

// The user object as JSON text, for the token response and for /user. The providers list is built
// from auth.identities and, standing on the right of ||, replaces the stored one: a row that still
// says ["email"] comes out as ["email","google"] once a Google identity exists. A user without
// identities gets empty lists, not null.
const char* kUsuarioJson =
    "select json_build_object("
    " 'id', u.id, 'aud', u.aud, 'role', u.role, 'email', coalesce(u.email, ''),"
    " 'email_confirmed_at', u.email_confirmed_at, 'phone', '', 'confirmed_at', u.email_confirmed_at,"
    " 'last_sign_in_at', u.last_sign_in_at,"
    " 'app_metadata', u.raw_app_meta_data || jsonb_build_object('providers', coalesce("
    "    (select jsonb_agg(distinct i.provider) from auth.identities i where i.user_id = u.id), '[]'::jsonb)),"
    " 'user_metadata', u.raw_user_meta_data,"
    " 'identities', coalesce((select json_agg(json_build_object('identity_id', i.id, 'id', i.provider_id,"
    "    'user_id', i.user_id, 'identity_data', i.identity_data, 'provider', i.provider,"
    "    'last_sign_in_at', i.last_sign_in_at, 'created_at', i.created_at, 'updated_at', i.updated_at,"
    "    'email', i.email) order by i.created_at) from auth.identities i where i.user_id = u.id), '[]'::json),"
    " 'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', u.is_anonymous)::text"
    " from auth.users u where u.id = $1";

// What emitir returns: when falha is set, resposta is empty. The transaction is still open in both
// cases, and concluir ends it.
struct Emissao {
  QJsonObject resposta;
  std::optional<banco::ErroBanco> falha;
};

// Issues an access token and a new refresh token for a session (created when `sessao` is empty).
Emissao emitir(banco::Conexao& c, const Contexto& ctx, const QString& usuario, QString sessao, const QString& metodo,
               std::optional<qint64> pai) {
  Emissao e;
  // A refresh passes its existing session and skips this insert, so the metodo parameter matters
  // for new sessions alone.
  if (sessao.isEmpty()) {
    auto s = c.executar("insert into auth.sessions (user_id, metodo) values ($1, $2) returning id",
                        {usuario.toUtf8(), metodo.toUtf8()});
    if (!s.ok()) return {{}, s.erro()};
    sessao = s.texto(0, 0);
  }
  // Read back from the row because a refresh passes an empty metodo. The amr claim therefore keeps
  // the method and start time of the original sign-in through later renewals.
  auto s = c.executar("select metodo, extract(epoch from iniciada_em)::bigint from auth.sessions where id = $1",
                      {sessao.toUtf8()});
  if (!s.ok() || s.linhas() == 0) return {{}, s.ok() ? banco::ErroBanco{"P0002", QStringLiteral("session missing"), {}, {}} : s.erro()};
  // The plain token goes out in the response, while the insert below stores its hash. The parent
  // column points to the token this one replaces and is null for the first token of a session.
  const QByteArray refresh = aleatorio(40);
  auto rt = c.executar(
      "insert into auth.refresh_tokens (token_hash, user_id, session_id, parent) values (decode($1, 'hex'), $2, $3, $4)",
      {hashToken(refresh), usuario.toUtf8(), sessao.toUtf8(),
       pai ? banco::Parametro(QByteArray::number(*pai)) : banco::Parametro()});
  if (!rt.ok()) return {{}, rt.erro()};
  // Read in the caller's transaction and after its updates, so the response and the claims already
  // show a user inserted or a last_sign_in_at changed a moment ago.
  auto u = c.executar(kUsuarioJson, {usuario.toUtf8()});
  if (!u.ok() || u.linhas() == 0) return {{}, u.ok() ? banco::ErroBanco{"P0002", QStringLiteral("user missing"), {}, {}} : u.erro()};
  const QJsonObject user = QJsonDocument::fromJson(u.valor(0, 0)).object();
  const qint64 agora = agoraS();
  // The e-mail and metadata claims are copies made at issue. A later change to the user reaches
  // the access token at the next refresh.
  const QJsonObject claims{
      {QStringLiteral("iss"), ctx.cfg.origem + QStringLiteral("/auth/v1")},
      {QStringLiteral("sub"), usuario},
      {QStringLiteral("aud"), QStringLiteral("authenticated")},
      {QStringLiteral("exp"), double(agora + kValidadeAcesso)},
      {QStringLiteral("iat"), double(agora)},
      {QStringLiteral("email"), user.value(QStringLiteral("email"))},
      {QStringLiteral("phone"), QString()},
      {QStringLiteral("app_metadata"), user.value(QStringLiteral("app_metadata"))},
      {QStringLiteral("user_metadata"), user.value(QStringLiteral("user_metadata"))},
      {QStringLiteral("role"), QStringLiteral("authenticated")},
      {QStringLiteral("aal"), QStringLiteral("aal1")},
      {QStringLiteral("amr"), QJsonArray{QJsonObject{{QStringLiteral("method"), s.texto(0, 0)},
                                                     {QStringLiteral("timestamp"), double(s.valor(0, 1).toLongLong())}}}},
      {QStringLiteral("session_id"), sessao},
      {QStringLiteral("is_anonymous"), false}};
  // The secret must be the one exigirSessao verifies with, or the token would be refused on the
  // next request.
  e.resposta = {{QStringLiteral("access_token"), QString::fromLatin1(jwt::assinar(claims, ctx.chaves.segredo))},
                {QStringLiteral("token_type"), QStringLiteral("bearer")},
                {QStringLiteral("expires_in"), kValidadeAcesso},
                {QStringLiteral("expires_at"), double(agora + kValidadeAcesso)},
                {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)},
                {QStringLiteral("user"), user}};
  return e;
}

// The database's message and SQLSTATE go to stderr for the operator; the client gets a fixed text
// that tells nothing about the tables or the query.
http::Resposta falhaInterna(const http::Pedido& p, const banco::ErroBanco& e) {
  std::fprintf(stderr, "ondrel-site: auth: %s (%s)\n", qPrintable(e.mensagem), e.sqlstate.constData());
  return erro(p, 500, QStringLiteral("unexpected_failure"), QStringLiteral("Unexpected failure, please check server logs"));
}

// Every grant refuses a banned account, not only the password: a refresh token issued before the
// ban would otherwise keep minting access tokens.
std::optional<http::Resposta> banidoAgora(const http::Pedido& p, banco::Conexao& c, const QString& usuario) {
  // A null banned_until means no ban, and one in the past no longer counts. The query runs in the
  // caller's open transaction, which the caller must still end when a refusal comes back.
  auto b = c.executar("select coalesce(banned_until > now(), false) from auth.users where id = $1", {usuario.toUtf8()});
  if (!b.ok()) return falhaInterna(p, b.erro());
  // A user row that is gone is refused the same way as a banned one, so no token is issued for it.
  if (b.linhas() == 0 || b.valor(0, 0) == "t")
    return erro(p, 400, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
  return std::nullopt;
}

// Ends the transaction of a sign-in: the token response once committed, else rolled back.
http::Resposta concluir(const http::Pedido& p, banco::Conexao& c, const Emissao& e) {
  // The rollback undoes the whole request, not just the token rows: the new user of a sign-up
  // disappears, a refresh token marked as revoked is usable again, and a PKCE flow that was
  // deleted comes back.
  if (e.falha) {
    c.script("rollback");
    return falhaInterna(p, *e.falha);
  }
  c.script("commit");
  return http::Resposta::json(200, QJsonDocument(e.resposta));
}

// The captcha token of an auth request body, checked with the site's captcha setting.
std::optional<QString> conferirCaptcha(const Configuracao& cfg, const QJsonObject& corpo) {
  // A body without these keys yields an empty string, which captcha::conferir refuses when a
  // secret is set and lets pass when none is.
  return captcha::conferir(
      cfg, corpo.value(QStringLiteral("gotrue_meta_security")).toObject().value(QStringLiteral("captcha_token")).toString());
}

// The length is counted in UTF-16 units, so an accented letter usually counts as one and most
// emoji as two. With a minimum of 8, seven units are refused and eight pass. The reasons array
// lets a client tell the cause without reading the message.
std::optional<http::Resposta> conferirSenha(const http::Pedido& p, const Configuracao& cfg, const QString& senha) {
  if (senha.size() >= cfg.senhaMinima) return std::nullopt;
  return erro(p, 422, QStringLiteral("weak_password"),
              QStringLiteral("Password should be at least %1 characters.").arg(cfg.senhaMinima),
              {{QStringLiteral("weak_password"), QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}}}});
}

bool emailValido(const QString& e) {
  static const QRegularExpression forma(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return e.size() <= 254 && forma.match(e).hasMatch();
}

// Shared by cadastrar and google, so a closed sign-up reads the same on both paths.
QString textoConvite() { return QStringLiteral("Essa conta e por convite. Entre na lista de espera para pedir acesso."); }

// The access token of an authenticated route, checked against live sessions.
struct Sessao {
  QString usuario, sessao;
};
// The refusal is returned ready to send, so callers test for http::Resposta before they take the
// Sessao. They call this before opening a transaction, since a failed uuid cast would abort one in
// PostgreSQL.
std::variant<Sessao, http::Resposta> exigirSessao(const http::Pedido& p, const Contexto& ctx, banco::Conexao& c) {
  const LeituraToken t = lerPortador(p, ctx.chaves.segredo);
  if (t.falha == LeituraToken::Ausente)
    return erro(p, 401, QStringLiteral("no_authorization"), QStringLiteral("This endpoint requires a valid Bearer token"));
  if (t.falha != LeituraToken::Nenhuma)
    return erro(p, 403, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT: unable to parse or verify signature, %1").arg(t.mensagem));
  if (t.id.sub.isEmpty()) return erro(p, 403, QStringLiteral("bad_jwt"), QStringLiteral("invalid claim: missing sub claim"));
  const QString sessao = t.id.claims.value(QStringLiteral("session_id")).toString();
  // One query answers both questions, and the session must belong to the user in sub, not merely
  // exist. A missing session_id is replaced with a well-formed UUID: casting an empty string would
  // fail the statement and blame the sub claim instead.
  auto r = c.executar("select exists (select 1 from auth.users where id = $1::uuid),"
                      " exists (select 1 from auth.sessions where id = $2::uuid and user_id = $1::uuid)",
                      {t.id.sub.toUtf8(), sessao.isEmpty() ? QByteArray("00000000-0000-0000-0000-000000000000") : sessao.toUtf8()});
  if (!r.ok()) return erro(p, 403, QStringLiteral("bad_jwt"), QStringLiteral("invalid claim: sub claim must be a UUID"));
  if (r.valor(0, 0) != "t") return erro(p, 403, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"));
  // This is what makes a logout count at once on these routes: the token may still have most of
  // its 3600 seconds left, but its session row is gone.
  if (r.valor(0, 1) != "t")
    return erro(p, 403, QStringLiteral("session_not_found"), QStringLiteral("Session from session_id claim in JWT does not exist"));
  return Sessao{t.id.sub, sessao};
}

// no-store keeps caches from holding a Location that may carry a one-time code.
http::Resposta redirecionar(const QString& destino) {
  return http::Resposta{302, {{"Location", destino.toUtf8()}, {"Cache-Control", "no-store"}}, {}};
}

// An OAuth failure: to the target with the error in the query and in the fragment.
http::Resposta redirecionarErro(const QString& destino, const QString& erroCurto, const QString& codigo, const QString& descricao) {
  // Parameters the target already has in its query are kept and the error ones are added after
  // them; a fragment it already has is replaced.
  QUrl u(destino);
  QUrlQuery q(u);
  q.addQueryItem(QStringLiteral("error"), erroCurto);
  q.addQueryItem(QStringLiteral("error_code"), codigo);
  q.addQueryItem(QStringLiteral("error_description"), descricao);
  u.setQuery(q);
  QUrlQuery f;
  f.addQueryItem(QStringLiteral("error"), erroCurto);
  f.addQueryItem(QStringLiteral("error_code"), codigo);
  f.addQueryItem(QStringLiteral("error_description"), descricao);
  f.addQueryItem(QStringLiteral("sb"), QString());
  // The text is percent-encoded already, and StrictMode takes it as such.
  u.setFragment(f.toString(QUrl::FullyEncoded), QUrl::StrictMode);
  return redirecionar(u.toString(QUrl::FullyEncoded));
}

// After a true result, each way out of the caller must run commit or rollback, or the connection
// would go on with the transaction still open.
bool transacao(banco::Conexao& c) { return c.script("begin").ok(); }

}  // namespace

// Both limiters use the same window in seconds but different keys: _porEndereco is asked with the
// client address, _porEmail with the e-mail and address together.
ServicoAuth::ServicoAuth(Contexto& ctx)
    : _ctx(ctx),
      _porEmail(ctx.cfg.limites.entradasPorEmail, ctx.cfg.limites.janelaEntradasS),
      _porEndereco(ctx.cfg.limites.entradasPorEndereco, ctx.cfg.limites.janelaEntradasS) {}

// A bcrypt hash of a random value, made with the configured cost, for token to compare against
// when an account has no password of its own. It is made on first use and kept. The lock is held
// through the query so that concurrent first calls make it once; after a failed query it stays
// empty and the next call tries again.
QByteArray ServicoAuth::hashFicticio(banco::Conexao& c) {
  std::lock_guard l(_m);
  if (_hashFicticio.isEmpty()) {
    auto r = c.executar("select extensions.crypt(gen_random_uuid()::text, extensions.gen_salt('bf', $1::int))",
                        {QByteArray::number(_ctx.cfg.custoBcrypt)});
    if (r.ok()) _hashFicticio = r.valor(0, 0);
  }
  return _hashFicticio;
}

// Tells from the raw request, without parsing it, whether answering may involve password hashing.
// Changing a password can take three hashes: current password, comparison with the new one, and
// the new hash. The quotes are part of the search text, so the key "current_password" alone does
// not match.
bool ServicoAuth::calculaSenha(const http::Pedido& p, const QByteArray& rota) {
  if (rota == "/token") return p.metodo == "POST" && p.consulta.contains("grant_type=password");
  if (rota == "/signup") return p.metodo == "POST";
  return rota == "/user" && p.metodo == "PUT" && p.corpo.contains("\"password\"");
}

// Compares whole route names, so "/authorize" matches but "/user/identities/authorize" does not;
// that one needs a session, which autorizar checks.
bool ServicoAuth::rotaAberta(const QByteArray& rota) const {
  return rota == "/authorize" || rota == "/google-local" || rota == "/callback" || rota == "/verify" || rota == "/health";
}

// The file is read at each call, so a change to it takes effect without a restart, and it wins
// over the configured address. A file that exists but is empty gives an empty address, which turns
// the Google provider off even when the configuration names one.
QString ServicoAuth::emailGoogle() const {
  QFile f(_ctx.cfg.dados + QStringLiteral("/google-local"));
  if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll()).trimmed().toLower();
  return _ctx.cfg.googleEmail.trimmed().toLower();
}

// A permitted entry must match whole or be followed by "/" or "?". With an entry ending in "app",
// "app/x" and "app?x" pass, while "app2" does not, as a plain prefix test would allow. A target
// that is empty or not permitted is no error: the site's own origin takes its place.
QString ServicoAuth::redirecionamentoPermitido(const QString& pedido) const {
  if (!pedido.isEmpty()) {
    for (const QString& permitido : _ctx.cfg.redirecionamentos)
      if (pedido == permitido || pedido.startsWith(permitido + QLatin1Char('/')) || pedido.startsWith(permitido + QLatin1Char('?')))
        return pedido;
    if (pedido == _ctx.cfg.origem || pedido.startsWith(_ctx.cfg.origem + QLatin1Char('/'))) return pedido;
  }
  return _ctx.cfg.origem;
}

// A known route with the wrong method falls through to the 404 at the end, except /health, which
// answers to any method.
http::Resposta ServicoAuth::atender(const http::Pedido& p, const QByteArray& rota, banco::Conexao& c) {
  if (rota == "/signup" && p.metodo == "POST") return cadastrar(p, c);
  if (rota == "/token" && p.metodo == "POST") return token(p, c);
  if (rota == "/user" && (p.metodo == "GET" || p.metodo == "PUT")) return usuario(p, c);
  if (rota == "/logout" && p.metodo == "POST") return sair(p, c);
  if (rota == "/authorize" && p.metodo == "GET") return autorizar(p, c, false);
  if (rota == "/user/identities/authorize" && p.metodo == "GET") return autorizar(p, c, true);
  if (rota == "/google-local" && p.metodo == "GET") return google(p, c);
  if (rota == "/health") {
    // Healthy only while the database answers: everything auth does needs it.
    if (!c.executar("select 1").ok())
      return http::Resposta::json(503, QByteArray(R"({"name":"ondrel-site auth","erro":"database unavailable"})"))
          .com("Retry-After", "1");
    return http::Resposta::json(200, QByteArray(R"({"name":"ondrel-site auth"})"));
  }
  return erro(p, 404, QStringLiteral("not_found"), QStringLiteral("Not found"));
}

// The captcha comes first, then the checks that need no database, so a malformed request opens no
// transaction. A body that is not a JSON object reads as empty and is answered as an anonymous
// sign-up, which is disabled.
http::Resposta ServicoAuth::cadastrar(const http::Pedido& p, banco::Conexao& c) {
  const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();
  if (auto falha = conferirCaptcha(_ctx.cfg, corpo)) return erro(p, 400, QStringLiteral("captcha_failed"), *falha);
  const QString email = corpo.value(QStringLiteral("email")).toString().trimmed().toLower();
  const QString senha = corpo.value(QStringLiteral("password")).toString();
  if (email.isEmpty())
    return erro(p, 422, QStringLiteral("anonymous_provider_disabled"), QStringLiteral("Anonymous sign-ins are disabled"));
  if (!emailValido(email))
    return erro(p, 400, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
  if (auto fraca = conferirSenha(p, _ctx.cfg, senha)) return *fraca;
  const QJsonValue dados = corpo.value(QStringLiteral("data"));
  // Anything but an object under "data" is stored as {}, since later updates merge into this
  // column as an object.
  const QByteArray meta = QJsonDocument(dados.isObject() ? dados.toObject() : QJsonObject()).toJson(QJsonDocument::Compact);

  if (!transacao(c)) return falhaInterna(p, {"08006", QStringLiteral("no connection"), {}, {}});
  if (!_ctx.cfg.cadastroAberto) {
    auto ok = c.executar("select auth.cadastro_permitido($1)", {email.toUtf8()});
    // A query that fails counts as a no, so a closed site does not open up when the check cannot
    // run.
    if (!ok.ok() || ok.valor(0, 0) != "t") {
      c.script("rollback");
      return erro(p, 403, QStringLiteral("signup_disabled"), textoConvite());
    }
  }
  // The unique rule on the table decides whether the address is taken, not a select beforehand, so
  // two sign-ups at once cannot both succeed: the later one inserts nothing and returns no row.
  // The bcrypt cost is written into the hash, so changing the setting leaves existing passwords
  // valid.
  auto u = c.executar(
      "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data,"
      " last_sign_in_at)"
      " values ($1, extensions.crypt($2, extensions.gen_salt('bf', $3::int)), now(),"
      " '{\"provider\":\"email\",\"providers\":[\"email\"]}', $4::jsonb, now())"
      " on conflict do nothing returning id",
      {email.toUtf8(), senha.toUtf8(), QByteArray::number(_ctx.cfg.custoBcrypt), meta});
  if (!u.ok()) {
    c.script("rollback");
    return falhaInterna(p, u.erro());
  }
  if (u.linhas() == 0) {
    c.script("rollback");
    return erro(p, 422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
  }
  const QString id = u.texto(0, 0);
  // An e-mail identity uses the user's own id as provider_id, where a Google one uses the id made
  // in google. Without this row the user's providers and identities lists would come out empty.
  auto i = c.executar(
      "insert into auth.identities (user_id, provider, provider_id, identity_data, last_sign_in_at)"
      " values ($1::uuid, 'email', $1::text, jsonb_build_object('sub', $1::text, 'email', $2::text, 'email_verified', true,"
      " 'phone_verified', false), now())",
      {id.toUtf8(), email.toUtf8()});
  if (!i.ok()) {
    c.script("rollback");
    return falhaInterna(p, i.erro());
  }
  auto e = emitir(c, _ctx, id, {}, QStringLiteral("password"), std::nullopt);
  return concluir(p, c, e);
}

http::Resposta ServicoAuth::token(const http::Pedido& p, banco::Conexao& c) {
  // The grant type is read from the query string, while the credentials come from the JSON body.
  const QString tipo = QUrlQuery(QString::fromUtf8(p.consulta)).queryItemValue(QStringLiteral("grant_type"));
  const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();

  if (tipo == QStringLiteral("password")) {
    const QString email = corpo.value(QStringLiteral("email")).toString().trimmed();
    // The e-mail's budget counts failures from each address apart: wrong guesses from elsewhere
    // cannot keep its owner's right password out.
    const QByteArray falhas = email.toLower().toUtf8() + ' ' + p.cliente;
    // Both limits come before the captcha and the hash, so a refused request costs neither a call
    // to the verifier nor a bcrypt run. The e-mail budget is only looked at here; gastar charges
    // it further down, after wrong credentials.
    if (!_porEndereco.permitir(p.cliente) || !_porEmail.resta(falhas))
      return erro(p, 429, QStringLiteral("over_request_rate_limit"), QStringLiteral("Request rate limit reached"));
    if (auto falha = conferirCaptcha(_ctx.cfg, corpo)) return erro(p, 400, QStringLiteral("captcha_failed"), *falha);
    const QString senha = corpo.value(QStringLiteral("password")).toString();
    if (email.isEmpty() || senha.isEmpty())
      return erro(p, 400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    // Fetched before begin, because a failed statement inside the transaction would abort
    // everything after it.
    const QByteArray ficticio = hashFicticio(c);
    if (!transacao(c)) return falhaInterna(p, {"08006", QStringLiteral("no connection"), {}, {}});
    // Exactly one hash whether or not the e-mail exists (or has a password).
    auto u = c.executar(
        "select u.id, u.encrypted_password is not null and h.igual,"
        " u.email_confirmed_at is not null, coalesce(u.banned_until > now(), false)"
        " from (select) _ left join auth.users u on lower(u.email) = lower($1)"
        " cross join lateral (select extensions.crypt($2, coalesce(u.encrypted_password, $3))"
        "   = coalesce(u.encrypted_password, $3) as igual offset 0) h",
        {email.toUtf8(), senha.toUtf8(), ficticio});
    if (!u.ok()) {
      c.script("rollback");
      return falhaInterna(p, u.erro());
    }
    if (u.linhas() == 0 || u.nulo(0, 0) || u.valor(0, 1) != "t") {
      c.script("rollback");
      _porEmail.gastar(falhas);
      return erro(p, 400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    }
    // Reached only with the right password, so the state of an account, unconfirmed or banned, is
    // told to someone who knows it. Neither case spends the e-mail budget.
    if (u.valor(0, 2) != "t") {
      c.script("rollback");
      return erro(p, 400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
    }
    if (u.valor(0, 3) == "t") {
      c.script("rollback");
      return erro(p, 400, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
    }
    const QString id = u.texto(0, 0);
    // Runs before emitir so that the returned user shows the new time. If it fails, PostgreSQL
    // aborts the transaction, the first statement of emitir fails too, and concluir rolls back.
    c.executar("update auth.users set last_sign_in_at = now() where id = $1", {id.toUtf8()});
    auto e = emitir(c, _ctx, id, {}, QStringLiteral("password"), std::nullopt);
    return concluir(p, c, e);
  }

  if (tipo == QStringLiteral("refresh_token")) {
    const QByteArray rt = corpo.value(QStringLiteral("refresh_token")).toString().toUtf8();
    static const QRegularExpression forma(QStringLiteral("^[a-z0-9]{12,200}$"));
    // Text of another form is refused without touching the database. The tokens that emitir hands
    // out must fit this pattern, or they could not be renewed.
    if (!forma.match(QString::fromUtf8(rt)).hasMatch())
      return erro(p, 400, QStringLiteral("validation_failed"), QStringLiteral("Refresh token is not valid"));
    if (!transacao(c)) return falhaInterna(p, {"08006", QStringLiteral("no connection"), {}, {}});
    // "for update" makes two renewals with the same token take turns. Under the default isolation
    // level the second waits for the first to commit, then reads revoked as true and goes the way
    // of a reused token.
    auto r = c.executar(
        "select id, user_id, session_id, revoked from auth.refresh_tokens where token_hash = decode($1, 'hex') for update",
        {hashToken(rt)});
    if (!r.ok()) {
      c.script("rollback");
      return falhaInterna(p, r.erro());
    }
    if (r.linhas() == 0) {
      c.script("rollback");
      return erro(p, 400, QStringLiteral("refresh_token_not_found"), QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    }
    if (r.valor(0, 3) == "t") {
      // A rotated token used again: someone else may hold it. End the whole session.
      c.executar("delete from auth.sessions where id = $1", {r.valor(0, 2)});
      // Committed although the request is refused; a rollback here would bring the session back.
      c.script("commit");
      return erro(p, 400, QStringLiteral("refresh_token_already_used"), QStringLiteral("Invalid Refresh Token: Already Used"));
    }
    // Checked before the token is marked as revoked, and rolled back, so the token is not used up
    // and works again once the ban has run out.
    if (auto banido = banidoAgora(p, c, r.texto(0, 1))) {
      c.script("rollback");
      return *banido;
    }
    c.executar("update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1", {r.valor(0, 0)});
    c.executar("update auth.sessions set updated_at = now() where id = $1", {r.valor(0, 2)});
    // The session id is passed on, so no new session is made, and the old token's id becomes the
    // parent of the new one. Revoking and issuing share one transaction: the client never loses
    // the old token without a new one having been stored.
    auto e = emitir(c, _ctx, r.texto(0, 1), r.texto(0, 2), {}, r.valor(0, 0).toLongLong());
    return concluir(p, c, e);
  }

  if (tipo == QStringLiteral("pkce")) {
    const QString codigo = corpo.value(QStringLiteral("auth_code")).toString();
    const QString verificador = corpo.value(QStringLiteral("code_verifier")).toString();
    if (codigo.isEmpty() || verificador.isEmpty())
      return erro(p, 400, QStringLiteral("validation_failed"),
                  QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // A code that is not a UUID would make the cast in the statement fail, so it gets the same
    // "not found" answer here without a query.
    if (!uuid.match(codigo).hasMatch())
      return erro(p, 404, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state, no valid flow state found"));
    if (!transacao(c)) return falhaInterna(p, {"08006", QStringLiteral("no connection"), {}, {}});
    // Deleting and reading in one statement makes the code single-use: of two exchanges at once,
    // one gets the row and the other finds none. "user_id is not null" limits it to flows that
    // google has completed.
    auto f = c.executar(
        "delete from auth.flow_state where auth_code = $1::uuid and user_id is not null"
        " returning user_id, code_challenge, code_challenge_method, extract(epoch from now() - created_at)::int",
        {codigo.toUtf8()});
    if (!f.ok() || f.linhas() == 0) {
      c.script("rollback");
      return erro(p, 404, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state, no valid flow state found"));
    }
    if (f.valor(0, 3).toInt() > kValidadeFluxo) {
      c.script("commit");  // the expired flow stays deleted
      return erro(p, 422, QStringLiteral("flow_state_expired"), QStringLiteral("invalid flow state, flow state has expired"));
    }
    const QString desafio = f.texto(0, 1);
    // For s256 the challenge is the base64url form of the verifier's SHA-256: 32 bytes give 43
    // characters without padding, the shortest length autorizar accepts. The other method it
    // stores is plain, where verifier and challenge are the same text.
    const QString esperado = f.valor(0, 2) == "s256"
                                 ? QString::fromLatin1(jwt::base64Url(QCryptographicHash::hash(verificador.toUtf8(), QCryptographicHash::Sha256)))
                                 : verificador;
    if (esperado != desafio) {
      c.script("rollback");  // a wrong verifier does not burn the code
      return erro(p, 400, QStringLiteral("bad_code_verifier"),
                  QStringLiteral("code challenge does not match previously saved code verifier"));
    }
    if (auto banido = banidoAgora(p, c, f.texto(0, 0))) {
      c.script("commit");  // the used flow stays deleted
      return *banido;
    }
    // An empty session id asks emitir for a new session, recorded with the method "oauth", which
    // ends up in the amr claim.
    auto e = emitir(c, _ctx, f.texto(0, 0), {}, QStringLiteral("oauth"), std::nullopt);
    return concluir(p, c, e);
  }
  return erro(p, 400, QStringLiteral("invalid_credentials"), QStringLiteral("unsupported_grant_type"));
}

// GET goes straight to the read at the end. PUT first applies password, e-mail and data, whichever
// are present, in one transaction: a refused e-mail also undoes a password changed in the same
// request.
http::Resposta ServicoAuth::usuario(const http::Pedido& p, banco::Conexao& c) {
  auto s = exigirSessao(p, _ctx, c);
  if (auto* r = std::get_if<http::Resposta>(&s)) return *r;
  const Sessao ses = std::get<Sessao>(s);
  if (p.metodo == "PUT") {
    const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();
    if (!transacao(c)) return falhaInterna(p, {"08006", QStringLiteral("no connection"), {}, {}});
    if (corpo.contains(QStringLiteral("password"))) {
      const QString senha = corpo.value(QStringLiteral("password")).toString();
      // The length is checked before any bcrypt work is done.
      if (auto fraca = conferirSenha(p, _ctx.cfg, senha)) {
        c.script("rollback");
        return *fraca;
      }
      // A session alone does not change the password of an account that has one: whoever sits
      // at an unlocked computer would take the account over. The current password must come too.
      auto atual = c.executar(
          "select encrypted_password is not null, encrypted_password = extensions.crypt($2, encrypted_password)"
          " from auth.users where id = $1",
          {ses.usuario.toUtf8(), corpo.value(QStringLiteral("current_password")).toString().toUtf8()});
      // An account made through Google has no password, so this block is skipped and its first one
      // can be set with the session alone.
      if (atual.ok() && atual.linhas() > 0 && atual.valor(0, 0) == "t") {
        // A missing current password was compared as an empty string above. Testing for it before
        // the result lets the client tell "ask for it" from "it was wrong".
        if (!corpo.value(QStringLiteral("current_password")).isString()) {
          c.script("rollback");
          return erro(p, 400, QStringLiteral("current_password_required"), QStringLiteral("Current password required"));
        }
        if (atual.valor(0, 1) != "t") {
          c.script("rollback");
          return erro(p, 400, QStringLiteral("invalid_credentials"), QStringLiteral("Current password is incorrect"));
        }
      }
      // crypt takes the stored hash as its salt, so the same password gives the same hash again.
      // Without a stored password the comparison is null, not true, and the change goes on.
      auto igual = c.executar("select encrypted_password = extensions.crypt($2, encrypted_password) from auth.users where id = $1",
                              {ses.usuario.toUtf8(), senha.toUtf8()});
      if (igual.ok() && igual.valor(0, 0) == "t") {
        c.script("rollback");
        return erro(p, 422, QStringLiteral("same_password"), QStringLiteral("New password should be different from the old password."));
      }
      c.executar("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', $3::int)),"
                 " updated_at = now() where id = $1",
                 {ses.usuario.toUtf8(), senha.toUtf8(), QByteArray::number(_ctx.cfg.custoBcrypt)});
    }
    if (corpo.contains(QStringLiteral("email"))) {
      const QString email = corpo.value(QStringLiteral("email")).toString().trimmed().toLower();
      if (!emailValido(email)) {
        c.script("rollback");
        return erro(p, 400, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
      }
      // As in cadastrar, the table's unique rule decides whether the address is free. SQLSTATE
      // 23505 is PostgreSQL's unique violation and becomes an answer the user can act on; other
      // errors are internal.
      auto m = c.executar("update auth.users set email = $2, updated_at = now() where id = $1", {ses.usuario.toUtf8(), email.toUtf8()});
      if (!m.ok()) {
        c.script("rollback");
        if (m.erro().sqlstate == "23505")
          return erro(p, 422, QStringLiteral("email_exists"), QStringLiteral("A user with this email address has already been registered"));
        return falhaInterna(p, m.erro());
      }
    }
    // The merge works on top-level keys: {"a":1,"b":2} with {"b":null,"c":3} becomes
    // {"a":1,"c":3}. A nested object is replaced whole, not merged, and null fields inside nested
    // objects are dropped too.
    if (corpo.value(QStringLiteral("data")).isObject()) {
      // Keys set; a key given as null is removed.
      c.executar("update auth.users set raw_user_meta_data = jsonb_strip_nulls(raw_user_meta_data || $2::jsonb),"
                 " updated_at = now() where id = $1",
                 {ses.usuario.toUtf8(), QJsonDocument(corpo.value(QStringLiteral("data")).toObject()).toJson(QJsonDocument::Compact)});
    }
    c.script("commit");
  }
  // Read after the commit, so a PUT answers with the user as stored. The database's JSON text goes
  // out as it is.
  auto u = c.executar(kUsuarioJson, {ses.usuario.toUtf8()});
  if (!u.ok() || u.linhas() == 0) return erro(p, 403, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
  return http::Resposta::json(200, u.valor(0, 0));
}

// Ends sessions by deleting their rows: no scope or "global" ends those of the user, "local" the
// caller's own, and "others" the rest. An unknown scope is refused before the token is looked at.
http::Resposta ServicoAuth::sair(const http::Pedido& p, banco::Conexao& c) {
  const QString escopo = QUrlQuery(QString::fromUtf8(p.consulta)).queryItemValue(QStringLiteral("scope"));
  if (!escopo.isEmpty() && escopo != QStringLiteral("global") && escopo != QStringLiteral("local") && escopo != QStringLiteral("others"))
    return erro(p, 400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported logout scope \"%1\"").arg(escopo));
  auto s = exigirSessao(p, _ctx, c);
  if (auto* r = std::get_if<http::Resposta>(&s)) return *r;
  const Sessao ses = std::get<Sessao>(s);
  // The three statements take the same two parameters, which is why the global one mentions $2 in
  // a condition that always holds here: exigirSessao has already matched the session id to a row.
  const char* sql = escopo == QStringLiteral("local")    ? "delete from auth.sessions where user_id = $1 and id = $2::uuid"
                    : escopo == QStringLiteral("others") ? "delete from auth.sessions where user_id = $1 and id <> $2::uuid"
                                                         : "delete from auth.sessions where user_id = $1 and $2::uuid is not null";
  auto r = c.executar(sql, {ses.usuario.toUtf8(), ses.sessao.toUtf8()});
  if (!r.ok()) return falhaInterna(p, r.erro());
  return http::Resposta::vazia(204);
}

// First step of the Google path: stores the client's challenge and return target in a flow row and
// answers with the address of the next step. With vincular set, the flow adds an identity to the
// signed-in account instead of signing in.
http::Resposta ServicoAuth::autorizar(const http::Pedido& p, banco::Conexao& c, bool vincular) {
  const QUrlQuery q(QString::fromUtf8(p.consulta));
  const QString provedor = q.queryItemValue(QStringLiteral("provider"));
  // Filtered once here and stored; google takes the target from the row, not from its own request.
  // The value is fully decoded because the permitted list is compared as plain text.
  const QString destino = redirecionamentoPermitido(q.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
  const QString desafio = q.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
  const QString metodo = q.queryItemValue(QStringLiteral("code_challenge_method")).toLower();
  QString usuario;
  if (vincular) {
    auto s = exigirSessao(p, _ctx, c);
    if (auto* r = std::get_if<http::Resposta>(&s)) return *r;
    usuario = std::get<Sessao>(s).usuario;
  }
  if (provedor != QStringLiteral("google") || emailGoogle().isEmpty())
    return erro(p, 400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported provider: provider is not enabled"));
  static const QRegularExpression formaDesafio(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
  // A missing challenge or method is refused, so each flow has something the pkce grant can check.
  // The method is stored in lowercase, as that grant compares it with "s256".
  if (!formaDesafio.match(desafio).hasMatch() || (metodo != QStringLiteral("s256") && metodo != QStringLiteral("plain")))
    return erro(p, 400, QStringLiteral("validation_failed"),
                QStringLiteral("PKCE flow requires code_challenge (43-128 characters) and code_challenge_method s256 or plain"));
  // link_user_id stays null for a plain sign-in, and google tells the two kinds of flow apart by
  // it. A single statement needs no transaction.
  auto f = c.executar(
      "insert into auth.flow_state (provider_type, code_challenge, code_challenge_method, redirect_to, link_user_id)"
      " values ('google', $1, $2, $3, $4) returning id",
      {desafio.toUtf8(), metodo.toUtf8(), destino.toUtf8(), usuario.isEmpty() ? banco::Parametro() : usuario.toUtf8()});
  if (!f.ok()) return falhaInterna(p, f.erro());
  // The provider's page: here the local stand-in, which answers at once.
  const QString url = _ctx.cfg.origem + QStringLiteral("/auth/v1/google-local?fluxo=") + f.texto(0, 0);
  // A linking request always gets the address as JSON, since it comes with a bearer token from
  // script; a plain sign-in gets a redirect unless it asks otherwise.
  if (vincular || q.queryItemValue(QStringLiteral("skip_http_redirect")) == QStringLiteral("true"))
    return http::Resposta::json(200, QJsonDocument(QJsonObject{{QStringLiteral("url"), url}}));
  return redirecionar(url);
}

// Second step: settles which user the flow belongs to and gives it a code. Until the flow row is
// found there is no return target, so failures before that are plain error answers; refusals after
// it go back to the target as redirects, and database failures stay 500 answers.
http::Resposta ServicoAuth::google(const http::Pedido& p, banco::Conexao& c) {
  const QString fluxo = QUrlQuery(QString::fromUtf8(p.consulta)).queryItemValue(QStringLiteral("fluxo"));
  static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  if (!uuid.match(fluxo).hasMatch()) return erro(p, 404, QStringLiteral("flow_state_not_found"), QStringLiteral("Flow not found"));
  if (!transacao(c)) return falhaInterna(p, {"08006", QStringLiteral("no connection"), {}, {}});
  // "auth_code is null" lets a flow through once, and "for update" makes a second request for the
  // same flow wait and then find no matching row.
  auto f = c.executar(
      "select redirect_to, link_user_id, extract(epoch from now() - created_at)::int from auth.flow_state"
      " where id = $1 and auth_code is null for update",
      {fluxo.toUtf8()});
  if (!f.ok() || f.linhas() == 0) {
    c.script("rollback");
    return erro(p, 404, QStringLiteral("flow_state_not_found"), QStringLiteral("Flow not found"));
  }
  const QString destino = f.texto(0, 0);
  const QString vinculo = f.texto(0, 1);
  if (f.valor(0, 2).toInt() > kValidadeFluxo) {
    c.executar("delete from auth.flow_state where id = $1", {fluxo.toUtf8()});
    c.script("commit");
    return redirecionarErro(destino, QStringLiteral("invalid_request"), QStringLiteral("flow_state_expired"),
                            QStringLiteral("Flow state has expired"));
  }
  const QString email = emailGoogle();
  if (email.isEmpty()) {
    c.script("rollback");
    return redirecionarErro(destino, QStringLiteral("server_error"), QStringLiteral("provider_disabled"),
                            QStringLiteral("Unsupported provider: provider is not enabled"));
  }
  // The id is derived from the address, so the same e-mail finds the same identity on each
  // sign-in, and another address gives another one. It is "local-" plus the first 20 of 64 hex
  // characters, 26 in all.
  const QByteArray idGoogle = "local-" + QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
  // Used both as the identity's data and as the metadata of a new user. The name is the part of
  // the e-mail before the @.
  const QByteArray dados = QJsonDocument(QJsonObject{{QStringLiteral("sub"), QString::fromLatin1(idGoogle)},
                                                     {QStringLiteral("email"), email},
                                                     {QStringLiteral("email_verified"), true},
                                                     {QStringLiteral("name"), email.section(QLatin1Char('@'), 0, 0)},
                                                     {QStringLiteral("provider_id"), QString::fromLatin1(idGoogle)}})
                               .toJson(QJsonDocument::Compact);
  // Ends a refused flow for good: the row is deleted and the deletion committed, so the client
  // must start again at autorizar. Call it only before users or identities are written, because
  // the commit would keep those rows.
  auto falhar = [&](const QString& erroCurto, const QString& codigo, const QString& descricao) {
    c.executar("delete from auth.flow_state where id = $1", {fluxo.toUtf8()});
    c.script("commit");
    return redirecionarErro(destino, erroCurto, codigo, descricao);
  };

  auto existente = c.executar("select user_id from auth.identities where provider = 'google' and provider_id = $1", {idGoogle});
  QString usuario = existente.linhas() > 0 ? existente.texto(0, 0) : QString();
  // Three cases follow. A linking flow needs an identity nobody has yet, and even one already on
  // the same account is refused. A known identity signs in its own user. An unknown one falls back
  // to the e-mail.
  if (!vinculo.isEmpty()) {
    if (!usuario.isEmpty())
      return falhar(QStringLiteral("invalid_request"), QStringLiteral("identity_already_exists"),
                    usuario == vinculo ? QStringLiteral("Identity is already linked")
                                       : QStringLiteral("Identity is already linked to another user"));
    usuario = vinculo;
  } else if (usuario.isEmpty()) {
    // First Google sign-in of this address: the account with that e-mail, else a new one.
    auto porEmail = c.executar("select id from auth.users where lower(email) = $1", {email.toUtf8()});
    if (porEmail.linhas() > 0) {
      usuario = porEmail.texto(0, 0);
    } else {
      if (!_ctx.cfg.cadastroAberto) {
        auto ok = c.executar("select auth.cadastro_permitido($1)", {email.toUtf8()});
        if (!ok.ok() || ok.valor(0, 0) != "t")
          return falhar(QStringLiteral("access_denied"), QStringLiteral("signup_disabled"), textoConvite());
      }
      // No password is stored, so the password grant refuses this account until one is set through
      // /user.
      auto novo = c.executar(
          "insert into auth.users (email, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)"
          " values ($1, now(), '{\"provider\":\"google\",\"providers\":[\"google\"]}', $2::jsonb) returning id",
          {email.toUtf8(), dados});
      if (!novo.ok()) {
        c.script("rollback");
        return falhaInterna(p, novo.erro());
      }
      usuario = novo.texto(0, 0);
    }
  }
  // No identity row means a linking flow, an account found by e-mail or a new account; all three
  // gain the Google identity here. Otherwise just its sign-in time moves on.
  if (existente.linhas() == 0) {
    auto i = c.executar("insert into auth.identities (user_id, provider, provider_id, identity_data, last_sign_in_at)"
                        " values ($1, 'google', $2, $3::jsonb, now())",
                        {usuario.toUtf8(), idGoogle, dados});
    if (!i.ok()) {
      c.script("rollback");
      return falhaInterna(p, i.erro());
    }
  } else {
    c.executar("update auth.identities set last_sign_in_at = now() where provider = 'google' and provider_id = $1", {idGoogle});
  }
  c.executar("update auth.users set last_sign_in_at = now() where id = $1", {usuario.toUtf8()});
  // User and code are set in one update, which closes the flow for google and opens it for the
  // pkce grant. created_at is left alone, so the 300 seconds cover the whole path from autorizar
  // to the exchange. A ban is checked at that exchange.
  auto codigo = c.executar("update auth.flow_state set user_id = $2, auth_code = gen_random_uuid(), updated_at = now()"
                           " where id = $1 returning auth_code",
                           {fluxo.toUtf8(), usuario.toUtf8()});
  if (!codigo.ok()) {
    c.script("rollback");
    return falhaInterna(p, codigo.erro());
  }
  // Committed before the redirect is built, because the client may come back with the code at
  // once, on another connection.
  c.script("commit");
  QUrl u(destino);
  // The target's own parameters are kept: a target ending in "?a=1" becomes "?a=1&code=" and the
  // code.
  QUrlQuery q(u);
  q.addQueryItem(QStringLiteral("code"), codigo.texto(0, 0));
  u.setQuery(q);
  return redirecionar(u.toString(QUrl::FullyEncoded));
}

}  // namespace auth
