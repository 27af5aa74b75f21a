/*
 * Answers the plug-in addresses: the demo's pages come from embedded Qt resources, while two API
 * routes turn a signed-in user into a plug-in token and that token back into a user. sessao reads
 * the caller's bearer identity, asks the database about the plug-in and signs a token bound to its
 * id; eu later verifies that token and reads the profile as its user. Both use the signing secret
 * in _ctx, so the role claim is what tells a plug-in token from an ordinary one.
 */
#include "site/plugins/servico_plugins.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include "site/jwt.h"

// Q_INIT_RESOURCE declares the resource's initialiser in the enclosing scope, so this function
// must stay outside any namespace or the link fails.
static void registrarPaginasDePlugins() { Q_INIT_RESOURCE(plugins_demo); }

namespace plugins_site {

namespace {
// The role the REST gateway never accepts: a plug-in token opens nothing but /api/eu.
const QString kPapelPlugin = QStringLiteral("ondrel_plugin");

http::Resposta recusa(int status, const char* erro) {
  return http::Resposta::json(status, QJsonDocument(QJsonObject{{QStringLiteral("erro"), QLatin1String(erro)}}));
}

http::Resposta arquivo(const QString& recurso, const QByteArray& tipo) {
  QFile f(recurso);
  if (!f.open(QIODevice::ReadOnly)) return http::Resposta::vazia(404);
  http::Resposta r{200, {{"Content-Type", tipo}, {"Cache-Control", "no-cache"}}, f.readAll()};
  // The site's pages are never framed by another origin (an activity page cannot frame a page
  // that is signed in).
  r.com("Content-Security-Policy", "frame-ancestors 'self'");
  return r;
}
}  // namespace

ServicoPlugins::ServicoPlugins(Contexto& ctx) : _ctx(ctx) {
  static const bool feito = (registrarPaginasDePlugins(), true);
  Q_UNUSED(feito);
}

bool ServicoPlugins::idValido(const QString& id) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(id).hasMatch();
}

QString ServicoPlugins::origemDeAtividades(const QString& origem) {
  QUrl u(origem);
  if (u.host() == QLatin1String("127.0.0.1"))
    u.setHost(QStringLiteral("localhost"));
  else if (u.host() == QLatin1String("localhost"))
    u.setHost(QStringLiteral("127.0.0.1"));
  return u.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

std::optional<http::Resposta> ServicoPlugins::atender(const http::Pedido& p, banco::Conexao& c) {
  const QByteArray& cam = p.caminho;
  const bool get = p.metodo == "GET" || p.metodo == "HEAD";
  if (cam == "/plugin-demo.html" && get)
    return arquivo(QStringLiteral(":/ondrel-site/plugins/plugin-demo.html"), "text/html; charset=utf-8");
  if (cam == "/plugins/demo/icone.svg" && get)
    return arquivo(QStringLiteral(":/ondrel-site/plugins/icone.svg"), "image/svg+xml");
  if (cam.startsWith("/plugins/demo/ativ/") && get) {
    static const QRegularExpression sala(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // 19 is the length of "/plugins/demo/ativ/"; an empty room name gets 404.
    if (!sala.match(QString::fromUtf8(cam.mid(19))).hasMatch()) return http::Resposta::vazia(404);
    return arquivo(QStringLiteral(":/ondrel-site/plugins/atividade-demo.html"), "text/html; charset=utf-8");
  }
  if (!cam.startsWith("/plugins/")) return std::nullopt;
  // The id is checked as sent, before any decoding: "..", "%2e%2e" or "a%2Fb" never pass.
  const QByteArray resto = cam.mid(9);
  // For "/plugins/abc/api/eu" the id is "abc" and the route "/api/eu". The route is settled first,
  // so an unknown one returns nullopt whatever its id, while a bad id on a known route gets 400.
  const int barra = resto.indexOf('/');
  if (barra < 0) return std::nullopt;
  const QString id = QString::fromUtf8(resto.left(barra));
  const QByteArray rota = resto.mid(barra);
  if (rota != "/api/sessao" && rota != "/api/eu") return std::nullopt;
  if (!idValido(id)) return recusa(400, "plugin invalido");
  if (p.metodo != "GET") return http::Resposta::vazia(405);
  return rota == "/api/sessao" ? sessao(p, id, c) : eu(p, id, c);
}

http::Resposta ServicoPlugins::sessao(const http::Pedido& p, const QString& id, banco::Conexao& c) {
  const LeituraToken t = lerPortador(p, _ctx.chaves.segredo);
  // A token with no user behind it is refused too, because eu needs a sub to look up.
  if (t.falha != LeituraToken::Nenhuma || t.id.anonimo() || t.id.sub.isEmpty()) return recusa(401, "sessao invalida");
  QList<banco::Resultado> rs;
  if (transacao::executarComo(c, t.id, p, QStringLiteral("public"), true,
                              {{"select ondrel_site.plugin_sessao($1)::text", {id.toUtf8()}}}, true, &rs) ||
      rs.isEmpty() || !rs.first().ok())
    return recusa(500, "falha");
  // An answer that does not parse to a non-empty JSON object leaves linha empty, which counts as
  // no access.
  const QJsonObject linha = QJsonDocument::fromJson(rs.first().valor(0, 0)).object();
  if (linha.isEmpty()) return recusa(403, "sem acesso");
  QString url = linha.value(QStringLiteral("url")).toString();
  if (url.startsWith(QLatin1Char('/'))) url = origemDeAtividades(_ctx.cfg.origem) + url;
  const qint64 agora = agoraS();
  // eu reads role, sub and plugin back by these names, so both methods must change together.
  const QByteArray token = jwt::assinar({{QStringLiteral("role"), kPapelPlugin},
                                         {QStringLiteral("sub"), t.id.sub},
                                         {QStringLiteral("plugin"), id},
                                         {QStringLiteral("iat"), double(agora)},
                                         {QStringLiteral("exp"), double(agora + validadeTokenS)}},
                                        _ctx.chaves.segredo);
  auto r = http::Resposta::json(200, QJsonDocument(QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)},
                                                               {QStringLiteral("url"), url}}));
  r.com("Cache-Control", "no-store");
  return r;
}

http::Resposta ServicoPlugins::eu(const http::Pedido& p, const QString& id, banco::Conexao& c) {
  const QByteArray cab = p.cabecalho("authorization");
  if (!cab.startsWith("Bearer ")) return recusa(401, "token invalido");
  const jwt::Verificado v = jwt::verificar(cab.mid(7).trimmed(), _ctx.chaves.segredo, agoraS());
  // The plugin claim must equal the id in the path: a token issued for "abc" gets 401 under
  // "/plugins/xyz/" even with a good signature.
  if (!v.valido() || v.claims.value(QStringLiteral("role")).toString() != kPapelPlugin ||
      v.claims.value(QStringLiteral("plugin")).toString() != id)
    return recusa(401, "token invalido");
  const QString sub = v.claims.value(QStringLiteral("sub")).toString();
  // The query below casts sub to uuid; a value of the wrong shape would make it fail and turn a
  // bad token into a 500.
  static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F-]{36}$"));
  if (!uuid.match(sub).hasMatch()) return recusa(401, "token invalido");
  // Read as that user, under the same rules as their own requests.
  Identidade quem;
  quem.papel = QStringLiteral("authenticated");
  quem.sub = sub;
  quem.claims = QJsonObject{{QStringLiteral("role"), quem.papel}, {QStringLiteral("sub"), sub}};
  QList<banco::Resultado> rs;
  if (transacao::executarComo(c, quem, p, QStringLiteral("public"), true,
                              {{"select apelido from people.profiles where id = $1::uuid", {sub.toUtf8()}}}, true, &rs) ||
      rs.isEmpty() || !rs.first().ok())
    return recusa(500, "falha");
  const banco::Resultado& r = rs.first();
  // No row means the profile is missing or hidden from this user; a failed query has already been
  // answered with 500.
  if (r.linhas() == 0) return recusa(404, "sem perfil");
  auto resposta = http::Resposta::json(200, QJsonDocument(QJsonObject{{QStringLiteral("id"), sub},
                                                                      {QStringLiteral("apelido"), r.texto(0, 0)}}));
  resposta.com("Cache-Control", "no-store");
  return resposta;
}

}  // namespace plugins_site
