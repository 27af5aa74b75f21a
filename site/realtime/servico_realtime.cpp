/*
 * Runs the realtime channels: upgrades HTTP requests to sockets, checks tokens, joins channels and
 * passes broadcasts, presence and row changes between them. Channel state is touched only on the
 * service's thread. Database checks run on the pool and post their answers back with the channel's
 * number, which is looked up again because the channel may be gone by then. Each connection owns
 * its channels; `_canais` and `_grupos` hold raw pointers that descartar() removes before the
 * channel is freed. Outgoing frames are encoded once and handed to the I/O threads in batches.
 */
#include "site/realtime/servico_realtime.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include "site/banco/conexao.h"
#include "site/banco/pool.h"
#include "site/jwt.h"
#include "site/realtime/alimentador_mudancas.h"
#include "site/realtime/conexao_realtime.h"
#include "site/realtime/transporte_realtime.h"

namespace realtime {

namespace {

const QString kPrefixo = QStringLiteral("realtime:");

// Clients may send flags as booleans, as "true"/"false" in any case, or as numbers, where nonzero
// is true. Anything else, including an absent field, gives the default.
bool lerBool(const QJsonValue& v, bool padrao) {
  if (v.isBool()) return v.toBool();
  if (v.isString()) {
    const QString s = v.toString().toLower();
    if (s == QStringLiteral("true")) return true;
    if (s == QStringLiteral("false")) return false;
  }
  if (v.isDouble()) return v.toDouble() != 0;
  return padrao;
}

// Identical bindings get the same id, in every process.
qint64 idLigacao(const LigacaoMudancas& l) {
  // The hash covers the normalised event, schema and table, so these must be filled in before the
  // call; two equal bindings in one join share an id. Masking to 31 bits keeps it positive and
  // exact when the join reply sends it as a double.
  const QByteArray h = QCryptographicHash::hash(
      (l.evento + QLatin1Char('|') + l.esquema + QLatin1Char('|') + l.tabela + QLatin1Char('|') +
       l.pedido.value(QStringLiteral("filter")).toString())
          .toUtf8(),
      QCryptographicHash::Sha1);
  return qint64((quint32(quint8(h[0])) << 24 | quint32(quint8(h[1])) << 16 | quint32(quint8(h[2])) << 8 |
                 quint32(quint8(h[3]))) &
                0x7fffffff);
}

QString motivoLeitura(const QString& sub) {
  // Deliberately not the hosted "Unauthorized: ... do not have permissions ..." wording: clients
  // read that as a token problem and refresh; a refusal by the rules is final.
  return QStringLiteral("Forbidden: You may not read from this Channel topic: %1").arg(sub);
}

// Decides whether the identity checks below apply at all: "sala:x" and "presenca:x" are subject to
// them, while a topic such as "chat:x" passes all three unchecked.
bool topicoDeIdentidade(const QString& sub) {
  return sub.startsWith(QStringLiteral("sala:")) || sub.startsWith(QStringLiteral("presenca:"));
}

// On room and presence topics a sender speaks only for its own presence key (and, on presence
// topics, its own user). Fields are looked for flat (beside "type"/"event"), in the message's
// payload and in the room kinds' wrapped form ({"payload": {"payload": {...}}}).
bool remetenteLegitimo(const Canal& c, const QJsonObject& payload) {
  if (!topicoDeIdentidade(c.subTopico)) return true;
  const bool presenca = c.subTopico.startsWith(QStringLiteral("presenca:"));
  const QJsonObject dentro = payload.value(QStringLiteral("payload")).toObject();
  // An absent field is accepted, but one that is present must match. A value that is not a string
  // reads as "" and so differs from the key, which entrar() never leaves empty.
  for (const QJsonObject& o : {payload, dentro, dentro.value(QStringLiteral("payload")).toObject()}) {
    for (const char* campo : {"from", "peer"}) {
      const QJsonValue v = o.value(QLatin1String(campo));
      if (!v.isUndefined() && v.toString() != c.chave) return false;
    }
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (presenca && !id.isUndefined() && id.toString() != c.id.sub) return false;
  }
  return true;
}

// A room entry names its user in "userId", a presence entry in "id": it must be the token's.
bool entradaLegitima(const Canal& c, const QJsonObject& meta) {
  if (!topicoDeIdentidade(c.subTopico)) return true;
  const QString exigido = c.subTopico.startsWith(QStringLiteral("sala:")) ? QStringLiteral("userId") : QStringLiteral("id");
  // The required field must be there and equal the token's user, and a token without a user can
  // track nothing here. The loop after it also refuses an entry whose other field names someone
  // else.
  if (meta.value(exigido).toString() != c.id.sub || c.id.sub.isEmpty()) return false;
  for (const char* campo : {"userId", "id"}) {
    const QJsonValue v = meta.value(QLatin1String(campo));
    if (!v.isUndefined() && v.toString() != c.id.sub) return false;
  }
  return true;
}

// On room and presence topics a presence key belongs to the account of the first channel that
// holds it, for as long as one of that account's channels does: the same account may hold it
// again (a second session), nobody else may join, track or broadcast under it.
bool chaveDeOutraConta(const Canal& c, const QSet<Canal*>& grupo) {
  if (!topicoDeIdentidade(c.subTopico)) return false;
  for (const Canal* o : grupo)
    if (o != &c && o->chave == c.chave && o->id.sub != c.id.sub) return true;
  return false;
}

QString motivoChave(const Canal& c) {
  return QStringLiteral("Forbidden: the presence key %1 is held by another account on this topic").arg(c.chave);
}

QJsonObject sistema(const QString& extensao, bool ok, const QString& mensagem, const QString& sub) {
  return {{QStringLiteral("extension"), extensao},
          {QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
          {QStringLiteral("message"), mensagem},
          {QStringLiteral("channel"), sub}};
}

QJsonObject metas(const QString& chave, const QJsonObject& meta) {
  return {{chave, QJsonObject{{QStringLiteral("metas"), QJsonArray{meta}}}}};
}

void responderHttp(QObject* dono, QTcpSocket* s, int status, const QString& erro) {
  const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("error"), erro}}).toJson(QJsonDocument::Compact);
  // The socket is taken over from the HTTP side. The deleteLater connection has to exist before
  // disconnectFromHost(), which may report the disconnection at once; otherwise the bytes written
  // are still flushed before closing.
  s->setParent(dono);
  QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  s->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + http::frase(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(corpo.size()) +
           "\r\nConnection: close\r\n\r\n" + corpo);
  s->disconnectFromHost();
}

// The access check of a private channel, as the caller: its role and claims for one
// read-only transaction.
struct Acesso {
  bool ler = false;
  bool escrever = false;
  QString erro;
};
// Opens the transaction under the caller's identity, so the database evaluates the rules for that
// user. Both rights start as false: an error, or a result that is not exactly one row, grants
// nothing. The transaction is ended on the query's failure path too, so the pooled connection goes
// back without it.
Acesso consultarAcesso(banco::Conexao& c, const Identidade& id, const QString& sub) {
  Acesso a;
  if (auto e = transacao::abrirComo(c, id, http::Pedido{}, QStringLiteral("public"), true)) {
    a.erro = e->mensagem;
    return a;
  }
  auto r = c.executar("select ler, escrever from realtime.acesso($1)", {sub.toUtf8()});
  if (!r.ok()) {
    a.erro = r.erro().mensagem;
  } else if (r.linhas() == 1) {
    a.ler = r.valor(0, 0) == "t";
    a.escrever = r.valor(0, 1) == "t";
  }
  transacao::concluir(c, false);
  return a;
}

}  // namespace

ServicoRealtime::ServicoRealtime(const Contexto& ctx, QByteArray conninfo, QObject* pai)
    : QObject(pai), _ctx(ctx), _conninfo(std::move(conninfo)), _agoraS([] { return agoraS(); }) {}

ServicoRealtime::~ServicoRealtime() { parar(); }

// On failure it returns at once and leaves the parts already made for parar(), which copes with
// those that are missing. The number of I/O threads is a third of the cores, held between 2 and 6:
// 4 cores give 2, 12 give 4 and 32 give 6.
bool ServicoRealtime::iniciar(QString* erro) {
  _ws = new QWebSocketServer(QStringLiteral("ondrel-site"), QWebSocketServer::NonSecureMode, this);
  connect(_ws, &QWebSocketServer::newConnection, this, &ServicoRealtime::aceitar);
  _pool = std::make_unique<banco::Pool>(_conninfo, 2);
  if (!_pool->iniciar(erro)) return false;
  const bool chat = _ctx.cfg.configJs.value(QStringLiteral("chatBroadcast")).toBool();
  _mudancas = std::make_unique<AlimentadorMudancas>(this, _conninfo, chat);
  if (!_mudancas->iniciar(erro)) return false;
  _fios = std::make_unique<FiosRealtime>(qBound(2, QThread::idealThreadCount() / 3, 6));
  connect(&_tokens, &QTimer::timeout, this, &ServicoRealtime::conferirTokens);
  _tokens.start(1000);
  return true;
}

// Without a feed there is nothing to listen to again, which counts as success.
bool ServicoRealtime::bancoVoltou(QString* erro) { return !_mudancas || _mudancas->reescutar(erro); }

// Can be called more than once, as the destructor calls it again. The feed and the pool stop first
// so that no worker produces new answers. The raw pointers are cleared before the connections that
// own the channels are deleted, and the I/O threads go last because deleting a connection still
// posts its transport's deletion to one of them.
void ServicoRealtime::parar() {
  if (_parado) return;
  _parado = true;
  _tokens.stop();
  if (_mudancas) _mudancas->parar();
  if (_pool) _pool->parar();
  _canais.clear();
  _grupos.clear();
  for (ConexaoRealtime* c : findChildren<ConexaoRealtime*>(Qt::FindDirectChildrenOnly)) delete c;
  _fios.reset();
}

// Channels whose join has not been answered yet are not counted.
int ServicoRealtime::canaisAbertos() const {
  int n = 0;
  for (const Canal* c : _canais) n += c->pronto ? 1 : 0;
  return n;
}

void ServicoRealtime::listarTopicos(const http::Pedido& p, QTcpSocket* s) {
  // Who listens to what is the operator's business only: the service key, never a user's.
  if (p.cabecalho("apikey") != _ctx.chaves.servico) {
    responderHttp(this, s, 401, QStringLiteral("service key required"));
    return;
  }
  QJsonArray topicos;
  for (const Canal* c : std::as_const(_canais))
    if (c->pronto) topicos << QJsonObject{{QStringLiteral("topico"), c->subTopico}, {QStringLiteral("usuario"), c->id.sub}};
  const QByteArray corpo = QJsonDocument(topicos).toJson(QJsonDocument::Compact);
  s->setParent(this);
  QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(corpo.size()) +
           "\r\nConnection: close\r\n\r\n" + corpo);
  s->disconnectFromHost();
}

// Returns true when the request was dealt with, whether by an upgrade or by an error answer, and
// false when the path is not handled here or the service has stopped. On true the socket no longer
// belongs to the caller. Trailing slashes in the path are ignored.
bool ServicoRealtime::elevar(const http::Pedido& p, QTcpSocket* s) {
  QByteArray caminho = p.caminho;
  while (caminho.endsWith('/')) caminho.chop(1);
  if (!_parado && caminho == "/realtime/v1/api/topicos") {
    listarTopicos(p, s);
    return true;
  }
  if (_parado || caminho != "/realtime/v1/websocket") return false;
  const QUrlQuery q(QString::fromLatin1(p.consulta));
  const QString vsn = q.queryItemValue(QStringLiteral("vsn"), QUrl::FullyDecoded);
  // No version, any "1." version and exactly "2.0.0" pass. aceitar() treats everything but "2.0.0"
  // as vsn 1.
  if (!vsn.isEmpty() && !vsn.startsWith(QStringLiteral("1.")) && vsn != QStringLiteral("2.0.0")) {
    responderHttp(this, s, 400, QStringLiteral("Protocol version %1 is not supported: connect with vsn=1.0.0 or 2.0.0").arg(vsn));
    return true;
  }
  QByteArray chave = q.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
  if (chave.isEmpty()) chave = p.cabecalho("x-api-key");
  if (chave.isEmpty()) {
    responderHttp(this, s, 401, QStringLiteral("API key is missing"));
    return true;
  }
  // The key is verified before the upgrade so that a refusal can still be a plain HTTP answer. It
  // matters later as well: it becomes the token of joins that bring none of their own.
  const auto v = jwt::verificar(chave, _ctx.chaves.segredo, _agoraS());
  QString erro;
  if (v.expirado)
    erro = QStringLiteral("Token has expired");
  else if (!v.valido())
    erro = v.erro == QStringLiteral("signature is invalid") ? QStringLiteral("Failed to validate JWT signature")
                                                            : QStringLiteral("The token provided is not a valid JWT");
  else if (!v.claims.contains(QStringLiteral("role")) || !v.claims.contains(QStringLiteral("exp")))
    erro = QStringLiteral("Fields `role` and `exp` are required in JWT");
  if (!erro.isEmpty()) {
    responderHttp(this, s, 401, erro);
    return true;
  }
  // Handshakes that never complete leave entries whose socket is gone; they are swept once the map
  // has more than 256.
  if (_brutos.size() > 256) _brutos.removeIf([](const auto& e) { return e.value().isNull(); });
  // Has to be stored before the handshake starts, because aceitar() finds the raw socket by the
  // same "address port" key.
  _brutos.insert(s->peerAddress().toString() + QLatin1Char(' ') + QString::number(s->peerPort()), s);
  _ws->handleConnection(s);
  return true;
}

void ServicoRealtime::aceitar() {
  while (_ws->hasPendingConnections()) {
    QWebSocket* w = _ws->nextPendingConnection();
    QByteArray chave = QUrlQuery(w->requestUrl()).queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
    if (chave.isEmpty()) chave = w->request().rawHeader("x-api-key");
    // take() also removes the entry, so a later connection from the same address and port cannot
    // pick up this socket. The result may be null.
    QPointer<QTcpSocket> bruto = _brutos.take(w->peerAddress().toString() + QLatin1Char(' ') + QString::number(w->peerPort()));
    const bool v2 = QUrlQuery(w->requestUrl()).queryItemValue(QStringLiteral("vsn")) == QStringLiteral("2.0.0");
    // Its I/O goes to a realtime thread; its channels stay here.
    w->setParent(nullptr);
    auto* t = new TransporteRealtime(w, bruto.data(), v2);
    // Not stored anywhere: it is a child of the service and deletes itself when its transport
    // ends. It is created before comecar() so that its signal connections exist when the first
    // frame is read.
    new ConexaoRealtime(this, t, chave, _ctx.cfg.limites.broadcastsPorSegundo, v2);
    t->comecar(_fios->proximo());
  }
}

// Gives either an identity with its expiry or a reason. `motivo` is the bare text for system
// messages, and `erro` the same text with the prefix used in join replies; an empty `erro` means
// the token was accepted.
ServicoRealtime::LeituraToken ServicoRealtime::lerToken(const QByteArray& token) const {
  LeituraToken r;
  const qint64 agora = _agoraS();
  const auto v = jwt::verificar(token, _ctx.chaves.segredo, agora);
  const QJsonValue exp = v.claims.value(QStringLiteral("exp"));
  if (v.expirado) {
    // With exp 1000 and the clock at 1030 the text says 30 seconds ago; qMax keeps it from going
    // negative.
    r.motivo = QStringLiteral("Token has expired %1 seconds ago").arg(qMax<qint64>(0, agora - qint64(exp.toDouble())));
  } else if (v.erro == QStringLiteral("token has no expiry")) {
    r.motivo = QStringLiteral("Fields `role` and `exp` are required in JWT");
  } else if (!v.valido()) {
    r.motivo = v.erro == QStringLiteral("signature is invalid") ? QStringLiteral("Failed to validate JWT signature")
                                                                : QStringLiteral("The token provided is not a valid JWT");
  } else if (!v.claims.contains(QStringLiteral("role")) || !exp.isDouble()) {
    r.motivo = QStringLiteral("Fields `role` and `exp` are required in JWT");
  } else {
    const QString papel = v.claims.value(QStringLiteral("role")).toString();
    if (papel != QStringLiteral("anon") && papel != QStringLiteral("authenticated") &&
        papel != QStringLiteral("service_role")) {
      r.motivo = QStringLiteral("The role %1 is not allowed").arg(papel);
    } else {
      r.id.papel = papel;
      r.id.claims = v.claims;
      r.id.claimsJson = QJsonDocument(v.claims).toJson(QJsonDocument::Compact);
      r.id.sub = v.claims.value(QStringLiteral("sub")).toString();
      r.expira = qint64(exp.toDouble());
    }
  }
  if (!r.motivo.isEmpty()) r.erro = QStringLiteral("InvalidJWTToken: ") + r.motivo;
  return r;
}

// Handles phx_join in two halves. This one reads the options, checks the token and registers the
// channel; concluirEntrada() answers the client, at once for a public channel without bindings and
// after the database checks otherwise. Bad bindings do not refuse the join: they collect in
// `erros` and are reported once it is answered.
void ServicoRealtime::entrar(ConexaoRealtime* cx, const QJsonObject& q) {
  const QString topico = q.value(QStringLiteral("topic")).toString();
  const QJsonValue ref = q.value(QStringLiteral("ref"));
  const QJsonObject payload = q.value(QStringLiteral("payload")).toObject();
  if (!topico.startsWith(kPrefixo) || topico.size() == kPrefixo.size()) {
    cx->responder(topico, ref, false, {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
    return;
  }
  if (Canal* anterior = cx->canal(topico)) {
    // A second join of a topic on one socket closes the first, under its own join ref.
    cx->enviar(topico, QStringLiteral("phx_close"), {}, anterior->joinRef);
    // The old channel goes before the new token is checked, so a rejoin that fails leaves the
    // socket without a channel on this topic. A rejoin skips the channel limit, since it replaces
    // one. A limit of 0 or less means no limit.
    descartar(anterior);
  } else if (const int maximo = _ctx.cfg.limites.canaisPorSocket; maximo > 0 && cx->canais().size() >= maximo) {
    cx->responder(topico, ref, false, {{QStringLiteral("reason"), QStringLiteral("ChannelRateLimitReached: Too many channels")}});
    return;
  }

  auto c = std::make_unique<Canal>();
  c->numero = _proximo++;
  c->conexao = cx;
  c->topico = topico;
  c->subTopico = topico.mid(kPrefixo.size());
  c->refEntrada = ref;
  // Vsn 1 clients may send no join_ref; their join's ref then serves as the one phx_close will
  // carry.
  c->joinRef = q.contains(QStringLiteral("join_ref")) && !q.value(QStringLiteral("join_ref")).isNull()
                   ? q.value(QStringLiteral("join_ref"))
                   : ref;
  const QJsonObject cfg = payload.value(QStringLiteral("config")).toObject();
  const QJsonObject bc = cfg.value(QStringLiteral("broadcast")).toObject();
  c->self = lerBool(bc.value(QStringLiteral("self")), false);
  c->ack = lerBool(bc.value(QStringLiteral("ack")), false);
  const QJsonObject pr = cfg.value(QStringLiteral("presence")).toObject();
  c->chave = pr.value(QStringLiteral("key")).toString();
  // A client that names no presence key gets a random one, so unnamed clients do not share an
  // entry.
  if (c->chave.isEmpty()) c->chave = QUuid::createUuid().toString(QUuid::WithoutBraces);
  c->presenca = lerBool(pr.value(QStringLiteral("enabled")), true);
  c->privado = lerBool(cfg.value(QStringLiteral("private")), false);

  QStringList erros;
  for (const QJsonValue& v : cfg.value(QStringLiteral("postgres_changes")).toArray()) {
    LigacaoMudancas l;
    l.pedido = v.toObject();
    l.evento = l.pedido.value(QStringLiteral("event")).toString(QStringLiteral("*")).toUpper();
    l.esquema = l.pedido.value(QStringLiteral("schema")).toString(QStringLiteral("public"));
    l.tabela = l.pedido.value(QStringLiteral("table")).toString(QStringLiteral("*"));
    QString erro;
    if (auto f = Filtro::ler(l.pedido.value(QStringLiteral("filter")).toString(), &erro))
      l.filtro = *f;
    else
      erros << erro;
    if (!QStringList{QStringLiteral("*"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}
             .contains(l.evento))
      erros << QStringLiteral("Error parsing `event` params: %1").arg(l.evento);
    // Computed even for a bad binding, because the join reply echoes every binding with its id.
    l.id = idLigacao(l);
    c->ligacoes << l;
  }

  QJsonValue at = payload.value(QStringLiteral("access_token"));
  if (!at.isString()) at = payload.value(QStringLiteral("user_token"));
  QByteArray token = at.toString().toUtf8();
  // Without a token, or with one starting "sb_", which is not read as a JWT here, the join uses
  // the key the socket connected with.
  if (token.isEmpty() || token.startsWith("sb_")) token = cx->chave();
  const LeituraToken lt = lerToken(token);
  if (!lt.erro.isEmpty()) {
    cx->responder(topico, ref, false, {{QStringLiteral("reason"), lt.erro}});
    return;
  }
  c->id = lt.id;
  c->token = token;
  c->expira = lt.expira;

  // Registered before the checks finish, so that frames the client sends in the meantime find the
  // channel and wait in `espera` instead of being answered "unmatched topic".
  Canal* p = cx->adotar(std::move(c));
  _canais.insert(p->numero, p);
  if (!p->privado && p->ligacoes.isEmpty()) {
    concluirEntrada(p->numero, true, true, erros, {});
    return;
  }
  struct Tabela {
    QString esquema, tabela, coluna;
  };
  QList<Tabela> tabelas;
  for (const LigacaoMudancas& l : p->ligacoes) tabelas << Tabela{l.esquema, l.tabela, l.filtro.coluna};
  // The job runs on another thread, so it takes copies and the channel's number, never the Canal
  // pointer.
  _pool->enfileirar([this, numero = p->numero, privado = p->privado, sub = p->subTopico, id = p->id, tabelas,
                     erros](banco::Conexao& c) mutable {
    Acesso a{true, true, {}};
    for (const Tabela& t : tabelas) {
      if (t.tabela == QStringLiteral("*")) continue;
      // No row means the table does not exist; a row holding 0 means it exists without that
      // column. For a binding without a filter the column name is empty and the count is ignored.
      auto r = c.executar(
          "select (select count(*) from pg_attribute a where a.attrelid = k.oid and a.attname = $3"
          " and a.attnum > 0 and not a.attisdropped) from pg_class k join pg_namespace n on n.oid = k.relnamespace"
          " where n.nspname = $1 and k.relname = $2",
          {t.esquema.toUtf8(), t.tabela.toUtf8(), t.coluna.toUtf8()});
      if (!r.ok() || r.linhas() == 0)
        erros << QStringLiteral("Unable to subscribe to changes with given parameters: table %1.%2 not found")
                     .arg(t.esquema, t.tabela);
      else if (!t.coluna.isEmpty() && r.valor(0, 0) == "0")
        erros << QStringLiteral("Error parsing `filter` params: column %1 not found in %2.%3")
                     .arg(t.coluna, t.esquema, t.tabela);
    }
    // A public channel keeps the full rights `a` began with; only a private one asks the rules.
    if (privado) a = consultarAcesso(c, id, sub);
    QMetaObject::invokeMethod(
        this, [this, numero, a, erros] { concluirEntrada(numero, a.ler, a.escrever, erros, a.erro); },
        Qt::QueuedConnection);
  });
}

// Second half of a join, back on the service's thread. The key's owner is checked here and not in
// entrar(), because another account may have taken the key while the database was working.
void ServicoRealtime::concluirEntrada(quint64 numero, bool ler, bool escrever, QStringList erros, QString erroBanco) {
  Canal* c = _canais.value(numero);
  if (!c) return;
  ConexaoRealtime* cx = c->conexao;
  QString recusa;
  if (!erroBanco.isEmpty())
    recusa = QStringLiteral("UnableToConnectToProject: ") + erroBanco;
  else if (c->privado && !ler)
    recusa = motivoLeitura(c->subTopico);
  else if (chaveDeOutraConta(*c, _grupos.value(c->grupo())))
    recusa = motivoChave(*c);
  if (!recusa.isEmpty()) {
    // Answer first: descartar() frees the channel whose topic and ref the reply needs.
    cx->responder(c->topico, c->refEntrada, false, {{QStringLiteral("reason"), recusa}});
    descartar(c);
    return;
  }
  c->escrever = escrever;
  // The channel enters its group only now, so before this point it got no broadcasts and no
  // presence diffs. The client then sees the join reply, the presence state, the system message
  // and last the effects of its own waiting frames.
  c->pronto = true;
  _grupos[c->grupo()].insert(c);

  QJsonArray ligacoes;
  for (const LigacaoMudancas& l : c->ligacoes) {
    QJsonObject o = l.pedido;
    o.insert(QStringLiteral("id"), double(l.id));
    ligacoes << o;
  }
  cx->responder(c->topico, c->refEntrada, true, {{QStringLiteral("postgres_changes"), ligacoes}});
  if (c->presenca)
    cx->enviar(c->topico, QStringLiteral("presence_state"), estadoPresenca(c->grupo()), QJsonValue::Null);
  if (!erros.isEmpty()) {
    // The reply above still echoed what was asked, so the client's binding check passes; the
    // reason travels in the system message and no rows flow.
    c->ligacoes.clear();
    cx->enviar(c->topico, QStringLiteral("system"),
               sistema(QStringLiteral("postgres_changes"), false, erros.join(QStringLiteral("; ")), c->subTopico),
               QJsonValue::Null);
  } else if (!c->ligacoes.isEmpty()) {
    cx->enviar(c->topico, QStringLiteral("system"),
               sistema(QStringLiteral("postgres_changes"), true, QStringLiteral("Subscribed to PostgreSQL"), c->subTopico),
               QJsonValue::Null);
  }
  // Passed by number because one of the waiting frames may be a phx_leave that frees `c`.
  repassarEspera(numero);
}

// Runs only for a channel that is joined and not suspended. An event not named here is dropped
// without a reply. `c` may be freed when this returns, as leaving or a bad token discards it.
void ServicoRealtime::tratar(Canal* c, const QJsonObject& q) {
  const QString evento = q.value(QStringLiteral("event")).toString();
  const QJsonValue ref = q.value(QStringLiteral("ref"));
  const QJsonObject payload = q.value(QStringLiteral("payload")).toObject();
  if (evento == QStringLiteral("phx_leave"))
    sair(c, ref);
  else if (evento == QStringLiteral("broadcast"))
    difundir(c, payload, ref);
  else if (evento == QStringLiteral("presence"))
    presenca(c, payload, ref);
  else if (evento == QStringLiteral("access_token"))
    novoToken(c, payload);
}

void ServicoRealtime::sair(Canal* c, const QJsonValue& ref) {
  ConexaoRealtime* cx = c->conexao;
  // Copied out because descartar() frees the channel. The reply and the close are sent afterwards,
  // from the connection, which outlives it.
  const QString topico = c->topico;
  const QJsonValue joinRef = c->joinRef;
  descartar(c);
  cx->responder(topico, ref, true, {});
  cx->enviar(topico, QStringLiteral("phx_close"), {}, joinRef);
}

void ServicoRealtime::difundir(Canal* c, const QJsonObject& payload, const QJsonValue& ref) {
  // A private channel's write rule drops the message without a word, as the hosted service does.
  if (c->privado && !c->escrever) return;
  // The budget belongs to the socket, so all its channels draw on it. A message refused below for
  // its sender has already used its share, while one dropped by the write rule above has not.
  // Refusals are told only to clients that asked for acks.
  if (!c->conexao->permitirBroadcast()) {
    if (c->ack)
      c->conexao->responder(c->topico, ref, false,
                            {{QStringLiteral("reason"), QStringLiteral("MessagePerSecondRateLimitReached: Too many messages per second")}});
    return;
  }
  // Checked again although the join did so, because novoToken() can change the account behind a
  // channel that is already joined.
  const bool chaveAlheia = chaveDeOutraConta(*c, _grupos.value(c->grupo()));
  if (chaveAlheia || !remetenteLegitimo(*c, payload)) {
    if (c->ack)
      c->conexao->responder(c->topico, ref, false,
                            {{QStringLiteral("reason"), chaveAlheia ? motivoChave(*c)
                                                                    : QStringLiteral("Forbidden: the sender is not this socket's presence")}});
    return;
  }
  // Encoded once, and the same bytes go to every subscriber of the group.
  const QByteArray ws = codificar(quadro(c->topico, QStringLiteral("broadcast"), payload, QJsonValue::Null));
  QList<ConexaoRealtime*> para;
  // The `self` test comes before entregavel(), which stores the frame for a suspended channel: the
  // other way round, a sender that did not ask for its own messages could still get them later.
  for (Canal* o : _grupos.value(c->grupo()))
    if ((o != c || c->self) && entregavel(o, ws)) para << o->conexao;
  enviarAVarios(ws, para);
  if (c->ack) c->conexao->responder(c->topico, ref, true, {});
}

void ServicoRealtime::presenca(Canal* c, const QJsonObject& payload, const QJsonValue& ref) {
  ConexaoRealtime* cx = c->conexao;
  auto recusar = [&](const QString& motivo) { cx->responder(c->topico, ref, false, {{QStringLiteral("reason"), motivo}}); };
  if (c->privado && !c->escrever)
    return recusar(QStringLiteral("Forbidden: You may not track presence on this Channel topic: %1").arg(c->subTopico));
  const QString evento = payload.value(QStringLiteral("event")).toString();
  QJsonObject saidas;
  // Taken before the entry changes, as this is what the others must remove. Replacing an entry
  // sends one diff with the new entry in joins and the old one in leaves.
  if (c->meta) saidas = metas(c->chave, *c->meta);
  if (evento == QStringLiteral("track")) {
    QJsonObject meta = payload.value(QStringLiteral("payload")).toObject();
    if (!entradaLegitima(*c, meta))
      return recusar(QStringLiteral("Forbidden: a presence entry must name the token's own user"));
    if (chaveDeOutraConta(*c, _grupos.value(c->grupo()))) return recusar(motivoChave(*c));
    // A phx_ref_prev sent by the client is discarded; it is set only from the entry being
    // replaced. The phx_ref inserted next likewise overwrites any the client supplied.
    meta.remove(QStringLiteral("phx_ref_prev"));
    if (c->meta) meta.insert(QStringLiteral("phx_ref_prev"), c->meta->value(QStringLiteral("phx_ref")));
    meta.insert(QStringLiteral("phx_ref"), QString::fromLatin1(aleatorio(20)));
    c->meta = meta;
    cx->responder(c->topico, ref, true, {});
    difundirPresenca(c->grupo(), metas(c->chave, meta), saidas);
  } else if (evento == QStringLiteral("untrack")) {
    c->meta.reset();
    cx->responder(c->topico, ref, true, {});
    // Untracking without an entry is still answered ok, but there is nothing to announce.
    if (!saidas.isEmpty()) difundirPresenca(c->grupo(), {}, saidas);
  } else {
    recusar(QStringLiteral("unknown presence event"));
  }
}

void ServicoRealtime::novoToken(Canal* c, const QJsonObject& payload) {
  const QJsonValue v = payload.value(QStringLiteral("access_token"));
  const QByteArray token = v.toString().toUtf8();
  // Ignored without a reply: no token, the one already in use, or an "sb_" key. A token that is
  // read and found invalid closes the channel.
  if (!v.isString() || token.isEmpty() || token == c->token || token.startsWith("sb_")) return;
  const LeituraToken lt = lerToken(token);
  if (!lt.erro.isEmpty()) return encerrar(c, lt.motivo);
  // Shared by both paths: called directly for a public channel, and after the access check for a
  // private one. Until it runs, the channel keeps its old identity, expiry and write right.
  auto aplicar = [this, numero = c->numero, lt, token](const Acesso& a) {
    Canal* c = _canais.value(numero);
    if (!c) return;
    // A database error counts as a refusal, so the channel never goes on with rights that could
    // not be confirmed.
    if (!a.erro.isEmpty() || (c->privado && !a.ler)) return encerrar(c, motivoLeitura(c->subTopico));
    c->id = lt.id;
    c->token = token;
    c->expira = lt.expira;
    c->escrever = a.escrever;
  };
  if (!c->privado) return aplicar(Acesso{true, true, {}});
  _pool->enfileirar([this, aplicar, id = lt.id, sub = c->subTopico](banco::Conexao& conexao) {
    const Acesso a = consultarAcesso(conexao, id, sub);
    QMetaObject::invokeMethod(this, [aplicar, a] { aplicar(a); }, Qt::QueuedConnection);
  });
}

// Closes a channel from the server's side: a system message with the reason, then phx_close under
// the join's ref. As in sair(), everything needed is copied before descartar() frees the channel,
// so callers must not use `c` afterwards.
void ServicoRealtime::encerrar(Canal* c, const QString& motivo) {
  ConexaoRealtime* cx = c->conexao;
  const QString topico = c->topico;
  const QJsonValue joinRef = c->joinRef;
  const QJsonObject aviso = sistema(QStringLiteral("system"), false, motivo, c->subTopico);
  descartar(c);
  cx->enviar(topico, QStringLiteral("system"), aviso, QJsonValue::Null);
  cx->enviar(topico, QStringLiteral("phx_close"), {}, joinRef);
}

void ServicoRealtime::conferirTokens() {
  const qint64 agora = _agoraS();
  // values() gives a copy, needed because encerrar() removes channels from the map during the
  // loop. A channel still joining is left alone; if its token runs out meanwhile, a later tick
  // closes it once it is joined. An expiry of 0 never matches.
  for (Canal* c : _canais.values())
    if (_canais.contains(c->numero) && c->pronto && c->expira > 0 && agora >= c->expira)
      encerrar(c, QStringLiteral("Token has expired %1 seconds ago").arg(agora - c->expira));
}

// The one way a single channel is removed; on return `c` is freed. It tells the client nothing,
// which is up to the caller, but announces the loss of a presence entry to the rest of the group.
void ServicoRealtime::descartar(Canal* c) {
  const QString grupo = c->grupo();
  // False for a channel whose join never completed: it was not in the group, so nobody has to be
  // told. Empty groups are dropped so that the map does not grow with every topic ever used.
  const bool estava = _grupos.contains(grupo) && _grupos[grupo].remove(c);
  if (estava && _grupos[grupo].isEmpty()) _grupos.remove(grupo);
  _canais.remove(c->numero);
  const std::optional<QJsonObject> meta = c->meta;
  const QString chave = c->chave;
  // `dono` keeps the channel alive to the end of this function. The diff comes after the removal,
  // so the leaving channel is not among its receivers.
  auto dono = c->conexao->soltar(c->topico);
  if (estava && meta) difundirPresenca(grupo, {}, metas(chave, *meta));
}

void ServicoRealtime::conexaoTerminou(ConexaoRealtime* cx) {
  // canais() returns a list of its own, so discarding while looping is fine. The connection is
  // already marked closed, so diffs reach only the other sockets.
  for (Canal* c : cx->canais()) descartar(c);
  _devolucao.terminou();
}

// Channels sharing a key are merged under it: two sessions with key "ana" give {"ana": {"metas":
// [first, second]}}. Channels that track nothing do not appear.
QJsonObject ServicoRealtime::estadoPresenca(const QString& grupo) const {
  QHash<QString, QJsonArray> porChave;
  for (const Canal* c : _grupos.value(grupo))
    if (c->meta) porChave[c->chave].append(*c->meta);
  QJsonObject r;
  for (auto it = porChave.begin(); it != porChave.end(); ++it)
    r.insert(it.key(), QJsonObject{{QStringLiteral("metas"), it.value()}});
  return r;
}

void ServicoRealtime::difundirPresenca(const QString& grupo, const QJsonObject& entradas, const QJsonObject& saidas) {
  const QSet<Canal*> membros = _grupos.value(grupo);
  if (membros.isEmpty()) return;
  // Any member's topic will do: a group holds channels of one sub-topic, all under the same
  // prefix, so one encoded frame fits them all.
  const QString texto = quadro((*membros.begin())->topico, QStringLiteral("presence_diff"),
                               {{QStringLiteral("joins"), entradas}, {QStringLiteral("leaves"), saidas}}, QJsonValue::Null);
  const QByteArray ws = codificar(texto);
  QList<ConexaoRealtime*> para;
  for (Canal* o : membros)
    if (o->presenca && entregavel(o, ws)) para << o->conexao;
  enviarAVarios(ws, para);
}

// Not a plain test: for a suspended channel it stores the frame in `retidos`. Call it once per
// frame, and only for a channel that is meant to receive it.
bool ServicoRealtime::entregavel(Canal* c, const QByteArray& quadroWs) {
  if (!c->suspenso) return true;
  c->retidos << quadroWs;
  return false;
}

// Row changes were each checked against the subscriber's own row rules: they go out even to a
// channel whose right is being checked again (the change that ended a call still reaches its
// caller).
void ServicoRealtime::entregarMudancas(const QList<QPair<quint64, QByteArray>>& entregas) {
  // The channels are named by number because they may have left since the list was made; frames
  // for one that is gone or not yet joined are dropped.
  QList<QPair<ConexaoRealtime*, QByteArray>> para;
  for (const auto& [numero, q] : entregas) {
    Canal* c = _canais.value(numero);
    if (c && c->pronto) para.append({c->conexao, q});
  }
  escreverNosFios(para);
}

// `grupo` is the prefixed name from Canal::grupo(), "p:" or "u:" before the sub-topic, so a frame
// for the private channels does not reach public ones of the same name.
void ServicoRealtime::entregarAoGrupo(const QString& grupo, const QByteArray& quadroWs) {
  QList<ConexaoRealtime*> para;
  for (Canal* o : _grupos.value(grupo))
    if (entregavel(o, quadroWs)) para << o->conexao;
  enviarAVarios(quadroWs, para);
}

void ServicoRealtime::repassarEspera(quint64 numero) {
  Canal* c = _canais.value(numero);
  if (!c) return;
  // The list is emptied first, so that a frame put back below lands in a fresh list and keeps its
  // order. The channel is looked up again for each frame because the one before may have closed
  // it.
  const QList<QJsonObject> espera = std::exchange(c->espera, {});
  for (const QJsonObject& q : espera) {
    Canal* ainda = _canais.value(numero);
    if (!ainda) break;
    // Suspended again by one of these frames' effects: the rest waits for that answer.
    if (ainda->suspenso) {
      ainda->espera << q;
      continue;
    }
    tratar(ainda, q);
  }
}

// Rechecks the joined private channels of these users. The loop only marks channels and queues
// jobs; the answers arrive later through the event loop, so `_canais` does not change under it.
void ServicoRealtime::reconferirAcesso(const QSet<QString>& usuarios) {
  for (Canal* c : std::as_const(_canais)) {
    if (!c->privado || !c->pronto || c->suspenso || !usuarios.contains(c->id.sub)) continue;
    // Set before the query is queued, so nothing sent between now and the answer gets past the
    // check.
    c->suspenso = true;
    _pool->enfileirar([this, numero = c->numero, id = c->id, sub = c->subTopico](banco::Conexao& conexao) {
      const Acesso a = consultarAcesso(conexao, id, sub);
      QMetaObject::invokeMethod(this, [this, numero, a] {
        Canal* c = _canais.value(numero);
        if (!c) return;
        // Closing also discards what was held in `retidos`: a client that lost its right never
        // sees it.
        if (!a.erro.isEmpty() || !a.ler) return encerrar(c, motivoLeitura(c->subTopico));
        c->escrever = a.escrever;
        // Cleared before the waiting frames run, or repassarEspera() would put each of them
        // straight back. Held frames go out first, as they are older than anything those frames
        // may cause.
        c->suspenso = false;
        for (const QByteArray& q : std::exchange(c->retidos, {})) c->conexao->enviarCodificado(q);
        repassarEspera(numero);
      }, Qt::QueuedConnection);
    });
  }
}

void ServicoRealtime::enviarAVarios(const QByteArray& quadroWs, const QList<ConexaoRealtime*>& conexoes) {
  QList<QPair<ConexaoRealtime*, QByteArray>> para;
  para.reserve(conexoes.size());
  for (ConexaoRealtime* cx : conexoes) para.append({cx, quadroWs});
  escreverNosFios(para);
}

void ServicoRealtime::escreverNosFios(const QList<QPair<ConexaoRealtime*, QByteArray>>& para) {
  // One piece of work per realtime thread, its sockets' frames in the order given; that thread
  // runs it after whatever was posted to it before, so each socket's frames keep their order.
  QHash<QThread*, std::vector<std::pair<TransporteRealtime*, QByteArray>>> porFio;
  // Grouping cuts the hand-overs: 300 sockets on 4 threads take 4 posted calls instead of 300.
  // Closed connections are skipped, and the conversion for vsn 2 happens here, on the service's
  // thread, where the cached translation serves all the sockets in a row.
  for (const auto& [cx, q] : para) {
    if (!cx->aberta()) continue;
    porFio[cx->transporte()->thread()].emplace_back(cx->transporte(), cx->comoEsteSoquete(q));
  }
  for (auto it = porFio.begin(); it != porFio.end(); ++it)
    QMetaObject::invokeMethod(_fios->dono(it.key()), [lote = std::move(it.value())] {
      // The raw transport pointers hold because a connection's destructor posts its transport's
      // deletion from the service's thread, and so behind this batch.
      for (const auto& [t, q] : lote) t->escrever(q);
    }, Qt::QueuedConnection);
}

}  // namespace realtime
