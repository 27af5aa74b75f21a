/*
 * Answers a fixed set of paths: the generated config script and version file, the built-in pages,
 * the invitation page and the call-leaving endpoint. atender() tries them in turn and returns
 * nothing for a path it does not know, leaving the request to its caller. The two answers that
 * need the database go through _rest.chamar on the connection passed in: the invitation lookup
 * with an empty identity, leaving a call with the identity from the caller's token.
 */
#include "site/paginas/servico_paginas.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "site/paginas/pagina_convite.h"
#include "site/rest/servico_rest.h"

// The pages live in a static library: its resources are registered by hand.
static void registrarPaginas() { Q_INIT_RESOURCE(paginas); }

namespace paginas {

// Q_INIT_RESOURCE cannot be used inside a namespace, hence the global function. The static makes
// the registration run once, however many instances are built.
ServicoPaginas::ServicoPaginas(Contexto& ctx, rest::ServicoRest& rest) : _ctx(ctx), _rest(rest) {
  static const bool feito = (registrarPaginas(), true);
  Q_UNUSED(feito);
}

QByteArray ServicoPaginas::configJs() const {
  QJsonObject o{{QStringLiteral("supabaseUrl"), _ctx.cfg.origem},
                {QStringLiteral("supabaseKey"), QString::fromLatin1(_ctx.chaves.anon)},
                {QStringLiteral("iceServers"), QJsonArray()},
                {QStringLiteral("ehPreview"), false},
                {QStringLiteral("telaSoQuemAssiste"), false},
                {QStringLiteral("sfuAtivo"), false},
                {QStringLiteral("sfuMultiAtivo"), false},
                {QStringLiteral("chatBroadcast"), false},
                {QStringLiteral("presetsTesteIds"), QJsonArray()}};
  // Left out altogether when empty, so the script's reader sees no such key rather than a blank
  // one.
  if (!_ctx.cfg.turnstileSiteKey.isEmpty()) o.insert(QStringLiteral("turnstileSiteKey"), _ctx.cfg.turnstileSiteKey);
  const QJsonObject extras = _ctx.ajustes ? _ctx.ajustes->configJs() : _ctx.cfg.configJs;
  // insert() replaces, so a setting wins over the defaults above: {"chatBroadcast": true} turns
  // that false into true, and a name not listed there is added.
  for (auto it = extras.begin(); it != extras.end(); ++it) {
    // The backend address and key are the site's own, never settings.
    if (it.key() == QStringLiteral("supabaseUrl") || it.key() == QStringLiteral("supabaseKey")) continue;
    o.insert(it.key(), it.value());
  }
  // Strict JSON on one line: the reader takes everything up to the last "})".
  return "window.CONFIG = Object.freeze(" + QJsonDocument(o).toJson(QJsonDocument::Compact) + ");\n";
}

namespace {

http::Resposta pagina(const QString& recurso) {
  QFile f(recurso);
  if (!f.open(QIODevice::ReadOnly)) return http::Resposta::vazia(404);
  return http::Resposta{200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-cache"}}, f.readAll()};
}

}  // namespace

std::optional<http::Resposta> ServicoPaginas::atender(const http::Pedido& p, banco::Conexao& c) {
  const QByteArray& cam = p.caminho;
  // HEAD gets the same response object as GET, body included. Another method on these paths falls
  // through to the empty result at the end, except on /ligacao/sair, which answers 405.
  const bool get = p.metodo == "GET" || p.metodo == "HEAD";
  if (cam == "/config.js" && get)
    return http::Resposta{200,
                          {{"Content-Type", "application/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                          configJs()};
  if (cam == "/app/versao.json" && get) {
    QJsonObject v{{QStringLiteral("versao"), QStringLiteral(ONDREL_VERSAO)},
                  {QStringLiteral("minima"), QStringLiteral(ONDREL_VERSAO)}};
    // Configured entries replace the built-in ones; without them `minima` equals the version
    // compiled in.
    for (auto it = _ctx.cfg.versao.begin(); it != _ctx.cfg.versao.end(); ++it) v.insert(it.key(), it.value());
    auto r = http::Resposta::json(200, QJsonDocument(v));
    r.com("Cache-Control", "no-store");
    return r;
  }
  if (cam == "/ligacao/sair") {
    if (p.metodo != "POST") return http::Resposta::vazia(405);
    return sairDaLigacao(p, c);
  }
  if (cam == "/entrar.html" && get) {
    // The lambda holds c by reference, which is fine because paginaDoConvite calls it before
    // returning and does not keep it.
    return paginaDoConvite(p.consulta, [&](const QString& codigo) { return comunidadeDoConvite(codigo, c); });
  }
  // The path is looked up and never turned into a resource name, so only the pages listed here can
  // be reached.
  static const QHash<QByteArray, QString> paginas{{"/", QStringLiteral(":/ondrel-site/inicio.html")},
                                                  {"/terms", QStringLiteral(":/ondrel-site/termos.html")},
                                                  {"/privacy", QStringLiteral(":/ondrel-site/privacidade.html")},
                                                  {"/loja.html", QStringLiteral(":/ondrel-site/loja.html")}};
  if (get && paginas.contains(cam)) return pagina(paginas.value(cam));
  return std::nullopt;
}

std::optional<QJsonObject> ServicoPaginas::comunidadeDoConvite(const QString& codigo, banco::Conexao& c) {
  // As anyone who opens the page: the procedure itself decides what a code may show.
  http::Pedido rpc;
  // Built from scratch, so none of the visitor's headers, token included, reach the procedure.
  rpc.metodo = "POST";
  const QJsonObject args{{QStringLiteral("p_codigo"), codigo}};
  const http::Resposta r = _rest.chamar(rpc, Identidade{}, QStringLiteral("public"), QStringLiteral("convite_publico"),
                                        QJsonDocument(args).toJson(QJsonDocument::Compact), c);
  // A failed call looks the same to the visitor as a dead code: both end in the "não vale mais"
  // notice.
  if (r.status >= 300) return std::nullopt;
  const QJsonDocument d = QJsonDocument::fromJson(r.corpo);
  // A null or nameless answer also counts as no community, as the page needs a name to show.
  if (!d.isObject() || !d.object().value(QLatin1String("nome")).isString()) return std::nullopt;
  return d.object();
}

http::Resposta ServicoPaginas::sairDaLigacao(const http::Pedido& p, banco::Conexao& c) {
  const LeituraToken tok = lerPortador(p, _ctx.chaves.segredo);
  // A token that reads well but has no sub is refused too, since the procedure acts for a
  // particular user.
  if (tok.falha != LeituraToken::Nenhuma || tok.id.sub.isEmpty())
    return http::Resposta::json(401, QByteArray(R"({"erro":"sessao invalida"})"));
  // A body that is not a JSON object reads as an empty one: `ligacao` is then "" and gets the 400
  // below. A `perdida` that is missing or not a boolean counts as false.
  const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();
  const QString ligacao = corpo.value(QStringLiteral("ligacao")).toString();
  static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F-]{36}$"));
  if (!uuid.match(ligacao).hasMatch()) return http::Resposta::json(400, QByteArray(R"({"erro":"ligacao invalida"})"));
  // On the caller's behalf: a ringing call reported missed on quit, else leaving the call.
  const QJsonObject args{{QStringLiteral("p_ligacao"), ligacao},
                         {QStringLiteral("p_perdida"), corpo.value(QStringLiteral("perdida")).toBool()}};
  // A copy, so that the query and Accept header of this request can be dropped and have no say in
  // the procedure call; its arguments are passed separately.
  http::Pedido rpc = p;
  rpc.consulta.clear();
  rpc.cabecalhos.remove("accept");
  auto r = _rest.chamar(rpc, tok.id, QStringLiteral("public"), QStringLiteral("sair_ao_fechar"),
                        QJsonDocument(args).toJson(QJsonDocument::Compact), c);
  // Whatever the procedure returned on success is replaced by an empty 204, while other statuses
  // are passed on with their body.
  if (r.status < 300) return http::Resposta::vazia(204);
  return r;
}

}  // namespace paginas
