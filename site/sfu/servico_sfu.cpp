/*
 * Answers the clients' media requests by translating them into Janus VideoRoom messages, and keeps
 * a Janus process and its HTTP client running. atender checks the token, the session, its
 * signature and access to the room, then a Tradutor works on one Sessao. A pull returns Janus's
 * offer, and the client's answer must come back through renegociar before Janus takes another
 * change. Estado is shared by the requests under its own mutex, and each Sessao has a second one
 * held for a whole request; where both are needed, the session's is taken first. When Janus ends,
 * the sessions are dropped and the next start opens a new epoch.
 */
#include "site/sfu/servico_sfu.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QTimer>
#include <atomic>

#include "site/processo_filho.h"
#include "site/sfu/cliente_janus.h"
#include "site/sfu/sdp_janus.h"

namespace sfu {

namespace {

// Names ending in "Video" also get a key frame request after a pull, so a new video role must keep
// that ending.
const QSet<QString> kPapeis{QStringLiteral("mic"), QStringLiteral("cameraVideo"), QStringLiteral("screenVideo"),
                            QStringLiteral("screenAudio")};
// Actions beginning with "nova" create a session and the rest need an existing one. A new action
// needs both an entry here and a branch in atender.
const QSet<QString> kAcoes{QStringLiteral("nova"),          QStringLiteral("nova-e-publicar"), QStringLiteral("nova-e-puxar"),
                           QStringLiteral("trilhas"),       QStringLiteral("renegociar"),      QStringLiteral("fechar")};
// Past this many m-lines on a receive connection (each close and re-pull adds one) the session
// is dropped, so the client rebuilds it from nothing.
constexpr int kMaxLinhas = 64;
constexpr int kSessoesPorUsuario = 16;

http::Resposta erro(int status, const QString& texto) {
  return http::Resposta::json(status, QJsonDocument(QJsonObject{{QStringLiteral("erro"), texto}}));
}
http::Resposta ok(const QJsonObject& o) { return http::Resposta::json(200, QJsonDocument(o)); }
// Such refusals travel with status 200, so code that inspects an answer must look at errorCode as
// well as at the status.
http::Resposta codigo(const QString& c) { return ok({{QStringLiteral("errorCode"), c}}); }

// A mid may arrive as "2" or as 2 and is compared as text; other kinds of value give an empty
// string, which publicar refuses.
QString comoTexto(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return QString::number(v.toInteger());
  return {};
}

}  // namespace

struct Sessao {
  enum Tipo { Nova, Envio, Recebimento };
  QString id, usuario, sala;
  // Becomes Envio or Recebimento with the first publish or pull that Janus accepts; from then on
  // the other direction is refused with 400.
  Tipo tipo = Nova;
  // Which start of Janus the session belongs to: its handle means nothing to a later one.
  int epoca = 0;
  qint64 criadaEm = 0;
  quint64 handle = 0;
  // Set once Janus has accepted the publisher's join; later publishes on the handle use configure
  // instead.
  bool juntou = false;
  // Atomic because the poll thread and janusCaiu set it without holding the session's mutex.
  std::atomic<bool> morta{false};
  QHash<QString, QString> trilhas;  // send: trackName → mid
  struct Origem {
    QString sessao, trackName;
  };
  QHash<QString, Origem> ativos;  // receive: mid → what it carries
  // Mids that Janus last reported as inactive. puxar refreshes the set and masks the offer with
  // it; renegociar needs the same set to undo that in the answer.
  QSet<QString> mascarados;
  // Janus's latest offer, before masking; fechar builds its answer from it.
  QString ultimaOferta;
  int linhas = 0;
  QSet<QString> esperamQuadroChave;  // publishers of video pulled since the last answer
  std::mutex m;  // one request per session at a time
};

struct Estado {
  std::mutex m;
  std::shared_ptr<ClienteJanus> janus;
  int epoca = 0;
  QHash<QString, std::shared_ptr<Sessao>> sessoes;
  QSet<QString> salas;
  std::atomic<quint64> cruzadas{0};
  // Tests only.
  bool teste = false;
  QJsonArray registro;
  QHash<QString, QString> recusas;  // trackName → errorCode
  QSet<QString> desconhecidas;      // actions answered as unknown, like an older site

  // The copied pointer keeps the client alive for the whole request, even if janusCaiu takes it
  // out of Estado meanwhile.
  std::shared_ptr<ClienteJanus> cliente() {
    std::lock_guard g(m);
    return janus;
  }
  std::shared_ptr<Sessao> sessao(const QString& id) {
    std::lock_guard g(m);
    return sessoes.value(id);
  }
  void guardar(const std::shared_ptr<Sessao>& s) {
    std::shared_ptr<Sessao> velha;
    {
      std::lock_guard g(m);
      sessoes.insert(s->id, s);
      // A client that vanishes leaves its sessions behind, and one that drops its receive side
      // (its last pull released, a failed pull) leaves that session: past the limit the dead
      // go first, then receive sessions, then the oldest, so a live send session stays.
      const auto ordem = [](const Sessao& o) { return o.morta ? 0 : o.tipo != Sessao::Envio ? 1 : 2; };
      int n = 0;
      for (const auto& o : std::as_const(sessoes))
        if (o->usuario == s->usuario && o != s) {
          ++n;
          if (!velha || ordem(*o) < ordem(*velha) || (ordem(*o) == ordem(*velha) && o->criadaEm < velha->criadaEm)) velha = o;
        }
      // n counts the user's other sessions. With 15 of them the new one is the sixteenth and the
      // candidate is spared; with 16 the candidate goes. One removal is enough, since a call adds
      // one session at most.
      if (n + 1 <= kSessoesPorUsuario) velha.reset();
      else sessoes.remove(velha->id);
    }
    if (velha && janus) janus->soltar(velha->handle);
  }
  void esquecer(const QString& id) {
    std::shared_ptr<Sessao> s;
    std::shared_ptr<ClienteJanus> j;
    {
      std::lock_guard g(m);
      s = sessoes.take(id);
      j = janus;
    }
    if (s) {
      // Reaches a request that already holds the pointer and is waiting for the session's mutex.
      s->morta = true;
      // A handle number from an earlier Janus could belong to someone else in the current one, so
      // it is released only within its own epoch.
      if (j && s->epoca == epoca) j->soltar(s->handle);
    }
  }
};

ServicoSfu::ServicoSfu(const Contexto& ctx, QObject* pai) : QObject(pai), _ctx(ctx), _estado(std::make_unique<Estado>()) {
  _estado->teste = ctx.cfg.sfuTeste;
}

ServicoSfu::~ServicoSfu() { parar(); }

QByteArray ServicoSfu::assinar(const QByteArray& segredo, const QString& id, const QString& usuario, const QString& sala) {
  // HMAC-SHA256 written as 64 hex characters. It ties a session to its user and room, and the
  // newlines keep the fields apart, so "ab" with "c" signs differently from "a" with "bc".
  return QMessageAuthenticationCode::hash((id + QLatin1Char('\n') + usuario + QLatin1Char('\n') + sala).toUtf8(), segredo,
                                          QCryptographicHash::Sha256)
      .toHex();
}

bool ServicoSfu::iniciar(QString* erro) {
  if (_segredo.isEmpty()) {
    const QString caminho = _ctx.cfg.dados + QStringLiteral("/sfu-secret");
    QFile f(caminho);
    if (f.open(QIODevice::ReadOnly)) _segredo = f.readAll().trimmed();
    f.close();
    // Also true when the file is missing, since _segredo is then still empty. Clearing it after a
    // failed write makes the next iniciar start over instead of signing with a secret that was not
    // stored.
    if (_segredo.size() < 32) {
      _segredo = aleatorio(48);
      if (!filho::gravarPrivado(caminho, _segredo, erro)) {
        _segredo.clear();
        return false;
      }
    }
  }
  // Janus's HTTP port is picked free and bound by Janus a moment later: with many programs starting
  // at once another can take it in between, so a Janus that does not answer is started again.
  std::shared_ptr<ClienteJanus> cliente;
  for (int tentativa = 0; tentativa < 3 && !cliente; ++tentativa) {
    if (!_janus.iniciar(_ctx.cfg.dados, _ctx.cfg.endereco.toString(), erro)) continue;
    cliente = std::make_shared<ClienteJanus>(_janus.porta(), _janus.segredoApi());
    if (!cliente->iniciar(erro)) {
      cliente.reset();
      _janus.parar();
    }
  }
  if (!cliente) return false;
  Estado* e = _estado.get();
  // The raw pointer is only compared, never followed: a late hang-up from an older client must not
  // end a session of the current one that has the same handle number. Capturing the shared pointer
  // would make the client own itself and never be freed.
  cliente->aoDesligar = [e, c = cliente.get()](quint64 handle) {
    std::shared_ptr<Sessao> s;
    {
      std::lock_guard g(e->m);
      for (const auto& o : std::as_const(e->sessoes))
        if (o->handle == handle && e->janus.get() == c) s = o;
    }
    // Janus hung the connection up (ICE failed, DTLS alert): the next request on it gets 410.
    if (s) s->morta = true;
  };
  {
    std::lock_guard g(_estado->m);
    _estado->janus = std::move(cliente);
    // From here on, sessions made under an earlier Janus differ in epoch, including one whose
    // creation is still in progress.
    ++_estado->epoca;
  }
  // Connected again at each start because lancar creates a new QProcess. Queued, so that janusCaiu
  // does not stop the process from inside that process's own signal.
  connect(_janus.processo(), &QProcess::finished, this, &ServicoSfu::janusCaiu, Qt::QueuedConnection);
  return true;
}

void ServicoSfu::janusCaiu() {
  std::shared_ptr<ClienteJanus> velho;
  {
    std::lock_guard g(_estado->m);
    // With the client gone, atender answers 503 until iniciar succeeds. Sessions are marked dead
    // before the map is cleared because running requests may still hold them, and the rooms are
    // forgotten because they ended with Janus.
    velho = std::move(_estado->janus);
    for (const auto& s : std::as_const(_estado->sessoes)) s->morta = true;
    _estado->sessoes.clear();
    _estado->salas.clear();
  }
  // Outside the lock, because the poll thread takes the same mutex in aoDesligar: waiting for that
  // thread with it held could block forever.
  if (velho) velho->parar();
  _janus.parar();
  qWarning("ondrel-site: Janus ended; starting it again");
  // Having this as its context, the timer does nothing once the service has been destroyed.
  QTimer::singleShot(1000, this, [this] {
    QString erro;
    if (!iniciar(&erro)) qWarning("ondrel-site: no SFU: %s", qPrintable(erro));
  });
}

void ServicoSfu::parar() {
  std::shared_ptr<ClienteJanus> j;
  {
    std::lock_guard g(_estado->m);
    j = std::move(_estado->janus);
    _estado->sessoes.clear();
  }
  if (j) j->parar();
  _janus.parar();
}

namespace {

// Asks the database, under the token's identity, whether the room's topic may be read: room "r1"
// is checked as "sala:r1". Anything but exactly one row holding true counts as no. Once opened,
// the transaction is ended before returning, after a failed query too, so the connection can be
// used again.
bool podeEntrar(banco::Conexao& c, const Identidade& id, const http::Pedido& p, const QString& sala) {
  if (transacao::abrirComo(c, id, p, QStringLiteral("public"), true)) return false;
  const auto r = c.executar("select ler from realtime.acesso($1)", {(QStringLiteral("sala:") + sala).toUtf8()});
  const bool pode = r.ok() && r.linhas() == 1 && r.valor(0, 0) == "t";
  transacao::concluir(c, false);
  return pode;
}

// A failed Janus request as the client's answer: a lost session or handle is a 410.
http::Resposta falhaJanus(const RespostaJanus& r, Sessao& s) {
  if (r.codigo == 458 || r.codigo == 459) {
    s.morta = true;
    return erro(410, QStringLiteral("sessao desconhecida"));
  }
  // Code 0 means that no answer came. Other codes reach the client by number, so 436 becomes
  // "janus-436" with status 200.
  if (r.codigo == 0) return erro(502, QStringLiteral("o SFU nao respondeu"));
  return codigo(QStringLiteral("janus-%1").arg(r.codigo));
}

// Carries out one request against Janus. It owns nothing: what its references point to must
// outlive it, and the caller must hold the mutex of the Sessao it passes in.
struct Tradutor {
  Estado& e;
  ClienteJanus& janus;
  const QByteArray& chaveAdmin;

  bool garantirSala(const QString& sala, quint64 handle) {
    {
      std::lock_guard g(e.m);
      if (e.salas.contains(sala)) return true;
    }
    // The lock is not held while Janus answers, so two requests may both try to create the room;
    // the later one gets 427, which counts as success.
    const RespostaJanus r = janus.mensagem(handle, {{QStringLiteral("request"), QStringLiteral("create")},
                                                    {QStringLiteral("room"), sala},
                                                    {QStringLiteral("admin_key"), QString::fromLatin1(chaveAdmin)},
                                                    {QStringLiteral("publishers"), 32},
                                                    {QStringLiteral("audiocodec"), QStringLiteral("opus")},
                                                    {QStringLiteral("videocodec"), QStringLiteral("vp8,h264,vp9")},
                                                    {QStringLiteral("permanent"), false}});
    if (!r.ok && r.codigo != 427) return false;  // 427: it exists already
    std::lock_guard g(e.m);
    e.salas.insert(sala);
    return true;
  }

  bool anexar(Sessao& s) {
    // Attached at first need and then reused. After a failure the handle is still 0, so the next
    // request tries again.
    if (!s.handle) s.handle = janus.anexar();
    return s.handle != 0;
  }

  http::Resposta publicar(Sessao& s, const QJsonObject& o) {
    if (s.tipo == Sessao::Recebimento) return erro(400, QStringLiteral("sessao de recebimento"));
    const QJsonObject d = o.value(QStringLiteral("descricao")).toObject();
    if (d.value(QStringLiteral("type")).toString() != QLatin1String("offer") || !d.value(QStringLiteral("sdp")).isString())
      return erro(400, QStringLiteral("descricao invalida"));
    QJsonArray descricoes;
    QHash<QString, QString> novas;
    for (const QJsonValue& v : o.value(QStringLiteral("trilhas")).toArray()) {
      const QJsonObject it = v.toObject();
      const QString papel = it.value(QStringLiteral("trackName")).toString(), mid = comoTexto(it.value(QStringLiteral("mid")));
      if (it.value(QStringLiteral("location")).toString() != QLatin1String("local") || !kPapeis.contains(papel) || mid.isEmpty())
        return erro(400, QStringLiteral("trilhas invalidas"));
      novas.insert(papel, mid);
      descricoes.append(QJsonObject{{QStringLiteral("mid"), mid}, {QStringLiteral("description"), papel}});
    }
    if (descricoes.isEmpty()) return erro(400, QStringLiteral("trilhas invalidas"));
    if (!anexar(s)) return erro(502, QStringLiteral("o SFU nao respondeu"));
    if (!garantirSala(s.sala, s.handle)) return erro(502, QStringLiteral("o SFU recusou a sala"));
    // The id given on joining is the session id, which makes it the feed name that puxar
    // subscribes to.
    QJsonObject corpo = s.juntou ? QJsonObject{{QStringLiteral("request"), QStringLiteral("configure")}}
                                 : QJsonObject{{QStringLiteral("request"), QStringLiteral("joinandconfigure")},
                                               {QStringLiteral("ptype"), QStringLiteral("publisher")},
                                               {QStringLiteral("room"), s.sala},
                                               {QStringLiteral("id"), s.id}};
    corpo.insert(QStringLiteral("descriptions"), descricoes);
    const RespostaJanus r = janus.mensagem(s.handle, corpo,
                                           {{QStringLiteral("type"), QStringLiteral("offer")},
                                            {QStringLiteral("sdp"), d.value(QStringLiteral("sdp"))},
                                            {QStringLiteral("trickle"), false}});
    if (!r.ok) return falhaJanus(r, s);
    // Recorded before the streams are checked: Janus has let the publisher in even when a track
    // turns out refused, and a second join on the handle would fail.
    s.juntou = true;
    s.tipo = Sessao::Envio;
    // Janus disables an m-line it has no codec for without an error: each item must be live.
    for (auto it = novas.cbegin(); it != novas.cend(); ++it) {
      bool vivo = false;
      for (const QJsonValue& v : r.dados.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject st = v.toObject();
        if (st.value(QStringLiteral("mid")).toString() == it.value() && st.contains(QStringLiteral("codec")) &&
            !st.value(QStringLiteral("disabled")).toBool())
          vivo = true;
      }
      if (!vivo) return codigo(QStringLiteral("trilha-recusada"));
    }
    const QString sdp = r.jsep.value(QStringLiteral("sdp")).toString();
    if (sdp.isEmpty()) return codigo(QStringLiteral("sem-resposta"));
    // Reached only when every track is live and an answer exists, so a partly refused publish adds
    // nothing that others could pull.
    for (auto it = novas.cbegin(); it != novas.cend(); ++it) s.trilhas.insert(it.key(), it.value());
    return ok({{QStringLiteral("sessionDescription"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), sdp}}}});
  }

  http::Resposta puxar(Sessao& s, const QJsonObject& o) {
    if (s.tipo == Sessao::Envio) return erro(400, QStringLiteral("sessao de envio"));
    // An empty erro means that the item is still on course. mid first holds the publisher's mid
    // and is later replaced by the one on the receive connection.
    struct Item {
      QString sessao, papel, mid, erro, cruzada;
    };
    QList<Item> itens;
    for (const QJsonValue& v : o.value(QStringLiteral("trilhas")).toArray()) {
      const QJsonObject it = v.toObject();
      Item i{it.value(QStringLiteral("sessionId")).toString(), it.value(QStringLiteral("trackName")).toString(), {}, {}, {}};
      if (it.value(QStringLiteral("location")).toString() != QLatin1String("remote") || !kPapeis.contains(i.papel) ||
          i.sessao.isEmpty())
        return erro(400, QStringLiteral("trilhas invalidas"));
      itens << i;
    }
    if (itens.isEmpty()) return erro(400, QStringLiteral("trilhas invalidas"));
    {
      std::lock_guard g(e.m);
      for (Item& i : itens) {
        const auto r = e.sessoes.value(i.sessao);
        // Session ids are broadcast in the room's state: only a session of this room may be pulled.
        if (r && r->sala != s.sala) return erro(403, QStringLiteral("sessao de outra sala"));
        // These errors stay with their item and the other tracks go on, whereas a session of
        // another room ends the whole request.
        if (!r || r->morta || r->tipo != Sessao::Envio) i.erro = QStringLiteral("sessao-desconhecida");
        else if (!r->trilhas.contains(i.papel)) i.erro = QStringLiteral("trilha-nao-publicada");
        else if (e.recusas.contains(i.papel)) i.erro = e.recusas.value(i.papel);
        else {
          i.mid = r->trilhas.value(i.papel);
          // A tag such as "x12", new for each item, that Janus returns with the stream. It tells
          // which item a stream answers even when the same track is pulled twice.
          i.cruzada = QStringLiteral("x%1").arg(++e.cruzadas);
        }
      }
    }
    QJsonArray fluxos;
    for (const Item& i : itens)
      if (i.erro.isEmpty())
        fluxos.append(QJsonObject{{QStringLiteral("feed"), i.sessao}, {QStringLiteral("mid"), i.mid}, {QStringLiteral("crossrefid"), i.cruzada}});
    RespostaJanus r;
    // When no item is left, Janus is not called and r stays empty; the answer is still a 200, with
    // an errorCode for each track.
    if (!fluxos.isEmpty()) {
      // With 60 m-lines in use, four more tracks make 64 and pass; five make 65, which marks the
      // session dead and gives 410.
      if (s.linhas + fluxos.size() > kMaxLinhas) {
        s.morta = true;
        return erro(410, QStringLiteral("sessao desconhecida"));
      }
      if (!anexar(s)) return erro(502, QStringLiteral("o SFU nao respondeu"));
      // The first pull joins as a subscriber and later ones add streams to that subscription. With
      // autoupdate off, offers come as replies to pulls, not whenever a publisher changes.
      const QJsonObject corpo = s.tipo == Sessao::Recebimento
                                    ? QJsonObject{{QStringLiteral("request"), QStringLiteral("subscribe")}, {QStringLiteral("streams"), fluxos}}
                                    : QJsonObject{{QStringLiteral("request"), QStringLiteral("join")},
                                                  {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                                                  {QStringLiteral("room"), s.sala},
                                                  {QStringLiteral("autoupdate"), false},
                                                  {QStringLiteral("streams"), fluxos}};
      r = janus.mensagem(s.handle, corpo);
      if (!r.ok && r.codigo == 428) {
        // A publisher left between the check and Janus: the whole subscription was refused.
        for (Item& i : itens)
          if (i.erro.isEmpty()) i.erro = QStringLiteral("trilha-indisponivel");
        // A refused join leaves a handle without a subscription, so it is given back and zeroed
        // for the next pull to attach anew. A running subscription keeps its handle.
        if (s.tipo != Sessao::Recebimento) {
          janus.soltar(s.handle);
          s.handle = 0;
        }
      } else if (!r.ok) {
        return falhaJanus(r, s);
      } else if (r.dados.value(QStringLiteral("videoroom")).toString() == QLatin1String("updating")) {
        // An offer of Janus is still unanswered: only a rebuild of the receive side mends it.
        s.morta = true;
        return erro(410, QStringLiteral("sessao desconhecida"));
      } else {
        s.tipo = Sessao::Recebimento;
      }
    }
    const QJsonArray fluxosJanus = r.dados.value(QStringLiteral("streams")).toArray();
    // Without a stream list, as when Janus was not asked, the last known count stands.
    if (!fluxosJanus.isEmpty()) s.linhas = int(fluxosJanus.size());
    for (const QJsonValue& v : fluxosJanus) {
      const QJsonObject st = v.toObject();
      const QString tipo = st.value(QStringLiteral("type")).toString(), mid = comoTexto(st.value(QStringLiteral("mid")));
      if (tipo != QLatin1String("audio") && tipo != QLatin1String("video")) continue;
      // A stream without "active" counts as active. A mid can move both ways, so an m-line that
      // Janus puts to use again loses its mask.
      if (st.value(QStringLiteral("active")).toBool(true)) s.mascarados.remove(mid);
      else s.mascarados.insert(mid);
    }
    QJsonArray faixas;
    for (Item& i : itens) {
      if (i.erro.isEmpty()) {
        // A stream Janus skipped without a word (a disabled publisher stream) is missing here.
        bool achou = false;
        for (const QJsonValue& v : fluxosJanus)
          if (v.toObject().value(QStringLiteral("crossrefid")).toString() == i.cruzada) {
            i.mid = comoTexto(v.toObject().value(QStringLiteral("mid")));
            achou = true;
          }
        if (!achou) i.erro = QStringLiteral("trilha-indisponivel");
      }
      QJsonObject f{{QStringLiteral("trackName"), i.papel}};
      if (i.erro.isEmpty()) {
        f.insert(QStringLiteral("mid"), i.mid);
        s.ativos.insert(i.mid, {i.sessao, i.papel});
        if (i.papel.endsWith(QLatin1String("Video"))) s.esperamQuadroChave.insert(i.sessao);
      } else {
        f.insert(QStringLiteral("mid"), QJsonValue::Null);
        f.insert(QStringLiteral("errorCode"), i.erro);
      }
      faixas.append(f);
    }
    QJsonObject resposta{{QStringLiteral("tracks"), faixas}};
    const QString oferta = r.jsep.value(QStringLiteral("sdp")).toString();
    // True tells the client that an offer comes along, whose answer must be sent back with
    // renegociar.
    resposta.insert(QStringLiteral("requiresImmediateRenegotiation"), !oferta.isEmpty());
    if (!oferta.isEmpty()) {
      s.ultimaOferta = oferta;
      resposta.insert(QStringLiteral("sessionDescription"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")},
                                  {QStringLiteral("sdp"), sdp::mascararOferta(oferta, s.mascarados)}});
    }
    return ok(resposta);
  }

  http::Resposta renegociar(Sessao& s, const QJsonObject& o) {
    if (s.tipo != Sessao::Recebimento || !s.handle) return erro(400, QStringLiteral("sessao sem recebimento"));
    const QJsonObject d = o.value(QStringLiteral("descricao")).toObject();
    if (d.value(QStringLiteral("type")).toString() != QLatin1String("answer") || !d.value(QStringLiteral("sdp")).isString())
      return erro(400, QStringLiteral("descricao invalida"));
    const RespostaJanus r = janus.mensagem(
        s.handle, {{QStringLiteral("request"), QStringLiteral("start")}},
        {{QStringLiteral("type"), QStringLiteral("answer")},
         {QStringLiteral("sdp"), sdp::desmascararResposta(d.value(QStringLiteral("sdp")).toString(), s.mascarados)}});
    if (!r.ok) return falhaJanus(r, s);
    // Janus asks a publisher for a key frame only when a subscriber's connection comes up: a
    // video added to a running one would wait for the encoder's next periodic key frame.
    for (const QString& id : std::exchange(s.esperamQuadroChave, {})) {
      // The exchange empties the set, so a publisher is asked once per answer, not again at the
      // next one. One that has left keeps 0 here and is skipped. The result is ignored, because
      // Janus has already accepted the client's answer.
      quint64 handle = 0;
      {
        std::lock_guard g(e.m);
        if (const auto p = e.sessoes.value(id)) handle = p->handle;
      }
      if (handle)
        janus.mensagem(handle, {{QStringLiteral("request"), QStringLiteral("configure")}, {QStringLiteral("keyframe"), true}}, {}, 3000);
    }
    return ok({});
  }

  // Stops tracks without a negotiation in Janus: the client's offer is answered by this code from
  // ultimaOferta, and Janus is only told to stop sending on those mids.
  http::Resposta fechar(Sessao& s, const QJsonObject& o) {
    if (s.tipo != Sessao::Recebimento || !s.handle) return erro(400, QStringLiteral("sessao sem recebimento"));
    const QJsonObject d = o.value(QStringLiteral("descricao")).toObject();
    if (d.value(QStringLiteral("type")).toString() != QLatin1String("offer") || !d.value(QStringLiteral("sdp")).isString())
      return erro(400, QStringLiteral("descricao invalida"));
    QStringList mids;
    QJsonArray fluxos;
    for (const QJsonValue& v : o.value(QStringLiteral("mids")).toArray()) {
      const QString mid = comoTexto(v);
      if (!s.ativos.contains(mid)) return erro(400, QStringLiteral("mid desconhecido"));
      mids << mid;
      fluxos.append(QJsonObject{{QStringLiteral("mid"), mid}, {QStringLiteral("send"), false}});
    }
    if (mids.isEmpty()) return erro(400, QStringLiteral("mids ausentes"));
    // Built before Janus is told anything, so an offer that cannot be read leaves the subscription
    // and ativos unchanged.
    const QString resposta = sdp::respostaAOfertaDoCliente(d.value(QStringLiteral("sdp")).toString(), s.ultimaOferta);
    if (resposta.isEmpty()) return erro(400, QStringLiteral("descricao invalida"));
    const RespostaJanus r =
        janus.mensagem(s.handle, {{QStringLiteral("request"), QStringLiteral("configure")}, {QStringLiteral("streams"), fluxos}});
    if (!r.ok) return falhaJanus(r, s);
    // Janus never reuses a stopped m-line that is still bound: a re-pull gets a new mid.
    for (const QString& mid : mids) s.ativos.remove(mid);
    return ok({{QStringLiteral("sessionDescription"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), resposta}}}});
  }
};

// What the test log keeps of a request: never the signature nor descriptions.
QJsonObject registroDe(const QJsonObject& o) {
  QJsonObject r{{QStringLiteral("acao"), o.value(QStringLiteral("acao"))}, {QStringLiteral("sessionId"), o.value(QStringLiteral("sessionId"))}};
  if (o.contains(QStringLiteral("trilhas"))) r.insert(QStringLiteral("trilhas"), o.value(QStringLiteral("trilhas")));
  if (o.contains(QStringLiteral("mids"))) r.insert(QStringLiteral("mids"), o.value(QStringLiteral("mids")));
  if (o.contains(QStringLiteral("sala"))) r.insert(QStringLiteral("sala"), o.value(QStringLiteral("sala")));
  return r;
}

}  // namespace

http::Resposta ServicoSfu::atenderTeste(const http::Pedido& p) {
  QByteArray chave = p.cabecalho("apikey");
  if (chave != _ctx.chaves.servico) return erro(401, QStringLiteral("nao autenticado"));
  const auto j = _estado->cliente();
  if (p.metodo == "GET") {
    std::lock_guard g(_estado->m);
    QJsonArray mortas;
    for (const auto& s : std::as_const(_estado->sessoes))
      if (s->morta) mortas.append(s->id);
    return ok({{QStringLiteral("pedidos"), _estado->registro}, {QStringLiteral("janus"), j ? j->pedidos() : 0},
               {QStringLiteral("mortas"), mortas}});
  }
  const QJsonObject o = QJsonDocument::fromJson(p.corpo).object();
  // Must run before the lock taken below: esquecer and sessao lock the same mutex, which is not
  // recursive.
  if (o.contains(QStringLiteral("perder"))) _estado->esquecer(o.value(QStringLiteral("perder")).toString());
  if (o.contains(QStringLiteral("desligar")) && j)
    if (const auto s = _estado->sessao(o.value(QStringLiteral("desligar")).toString())) j->desligar(s->handle);
  std::lock_guard g(_estado->m);
  if (o.contains(QStringLiteral("recusar"))) {
    // The new list replaces the earlier one, so an empty object lifts every refusal.
    _estado->recusas.clear();
    const QJsonObject r = o.value(QStringLiteral("recusar")).toObject();
    for (auto it = r.begin(); it != r.end(); ++it) _estado->recusas.insert(it.key(), it.value().toString());
  }
  if (o.contains(QStringLiteral("desconhecer"))) {
    _estado->desconhecidas.clear();
    for (const QJsonValue& v : o.value(QStringLiteral("desconhecer")).toArray()) _estado->desconhecidas.insert(v.toString());
  }
  if (o.value(QStringLiteral("limparRegistro")).toBool()) _estado->registro = {};
  return ok({});
}

http::Resposta ServicoSfu::atender(const http::Pedido& p, banco::Conexao& c) {
  if (p.caminho == "/sfu/teste") return _estado->teste ? atenderTeste(p) : erro(404, QStringLiteral("nao encontrado"));
  if (p.metodo != "POST") return erro(405, QStringLiteral("use POST"));
  const std::shared_ptr<ClienteJanus> janus = _estado->cliente();
  if (!janus) return erro(503, QStringLiteral("sfu indisponivel"));
  const LeituraToken t = lerPortador(p, _ctx.chaves.segredo);
  if (t.falha != LeituraToken::Nenhuma || t.id.anonimo() || t.id.sub.isEmpty())
    return erro(401, QStringLiteral("nao autenticado"));
  QJsonParseError falha{};
  const QJsonDocument doc = QJsonDocument::fromJson(p.corpo, &falha);
  if (falha.error != QJsonParseError::NoError || !doc.isObject()) return erro(400, QStringLiteral("corpo invalido"));
  const QJsonObject o = doc.object();
  const QString acao = o.value(QStringLiteral("acao")).toString();
  bool desconhecida = !kAcoes.contains(acao);
  if (_estado->teste) {
    std::lock_guard g(_estado->m);
    _estado->registro.append(registroDe(o));
    desconhecida = desconhecida || _estado->desconhecidas.contains(acao);
  }
  if (desconhecida) return erro(400, QStringLiteral("acao desconhecida"));
  // The braces matter: chaveAdmin() returns a temporary, and brace initialization of an aggregate
  // keeps it alive as long as tr, which parentheses would not do.
  Tradutor tr{*_estado, *janus, _janus.chaveAdmin()};

  if (acao.startsWith(QLatin1String("nova"))) {
    // The key must be present with a JSON null. A missing key reads as undefined, for which
    // isNull() is false, so it is refused like a real id.
    if (!o.value(QStringLiteral("sessionId")).isNull()) return erro(400, QStringLiteral("sessao nao esperada"));
    const QString sala = o.value(QStringLiteral("sala")).toString();
    if (sala.isEmpty()) return erro(400, QStringLiteral("sala ausente"));
    if (!podeEntrar(c, t.id, p, sala)) return erro(403, QStringLiteral("sem acesso a sala"));
    const QString app = o.value(QStringLiteral("app")).toString();
    auto s = std::make_shared<Sessao>();
    s->id = (app.isEmpty() ? QString() : app + QLatin1Char('.')) + QString::fromLatin1(aleatorio(24));
    s->usuario = t.id.sub;
    s->sala = sala;
    s->criadaEm = QDateTime::currentMSecsSinceEpoch();
    {
      // Read before any Janus request, so if Janus restarts during the publish or pull, the
      // session keeps the old epoch and its next request gets 410.
      std::lock_guard g(_estado->m);
      s->epoca = _estado->epoca;
    }
    const QJsonObject sessao{{QStringLiteral("sessionId"), s->id},
                             {QStringLiteral("assinatura"), QString::fromLatin1(assinar(_segredo, s->id, s->usuario, sala))}};
    // Stored without a handle; the first request with tracks attaches one and decides the
    // direction.
    if (acao == QLatin1String("nova")) {
      _estado->guardar(s);
      return ok(sessao);
    }
    std::lock_guard g(s->m);
    http::Resposta r = acao == QLatin1String("nova-e-publicar") ? tr.publicar(*s, o) : tr.puxar(*s, o);
    QJsonObject corpo = QJsonDocument::fromJson(r.corpo).object();
    // A failed session is never stored, so its handle has to be given back here. Errors of single
    // tracks sit inside "tracks" and do not count: such a session is kept, and the client can pull
    // again on it.
    if (r.status != 200 || corpo.contains(QStringLiteral("errorCode"))) {
      janus->soltar(s->handle);
      return r;
    }
    _estado->guardar(s);
    for (auto it = sessao.begin(); it != sessao.end(); ++it) corpo.insert(it.key(), it.value());
    return ok(corpo);
  }

  const QString id = o.value(QStringLiteral("sessionId")).toString();
  const QByteArray assinatura = o.value(QStringLiteral("assinatura")).toString().toLatin1();
  if (id.isEmpty() || assinatura.isEmpty()) return erro(400, QStringLiteral("sessao ausente"));
  const std::shared_ptr<Sessao> s = _estado->sessao(id);
  if (!s) return erro(410, QStringLiteral("sessao desconhecida"));
  if (s->usuario != t.id.sub) return erro(403, QStringLiteral("sessao de outro usuario"));
  const QByteArray esperada = assinar(_segredo, s->id, s->usuario, s->sala);
  // Compared in constant time: the signature is the session's only secret.
  unsigned char dif = esperada.size() == assinatura.size() ? 0 : 1;
  // A difference in length has already set dif, and qMin keeps both reads in range. The loop does
  // not stop at the first difference; dif stays 0 only when every pair of bytes is equal.
  for (qsizetype i = 0; i < qMin(esperada.size(), assinatura.size()); ++i) dif |= esperada[i] ^ assinatura[i];
  if (dif) return erro(403, QStringLiteral("assinatura invalida"));
  // Access is asked for again on each request, so a user who has lost the room is stopped although
  // the signature still matches.
  if (!podeEntrar(c, t.id, p, s->sala)) return erro(403, QStringLiteral("sem acesso a sala"));

  std::lock_guard g(s->m);
  // Checked once the session's mutex is held, because the request waited for may have ended the
  // session.
  if (s->morta || s->epoca != _estado->epoca) {
    _estado->esquecer(id);
    return erro(410, QStringLiteral("sessao desconhecida"));
  }
  http::Resposta r;
  if (acao == QLatin1String("trilhas")) {
    const QJsonArray itens = o.value(QStringLiteral("trilhas")).toArray();
    // The first item alone chooses the direction. The chosen method checks every item, so a mixed
    // list gets 400, and so does an empty one, which goes to puxar.
    const QString lugar = itens.first().toObject().value(QStringLiteral("location")).toString();
    r = lugar == QLatin1String("local") ? tr.publicar(*s, o) : tr.puxar(*s, o);
  } else if (acao == QLatin1String("renegociar")) {
    r = tr.renegociar(*s, o);
  } else if (acao == QLatin1String("fechar")) {
    r = tr.fechar(*s, o);
  } else {
    // Reached only by an action that is listed in kAcoes but has no branch above.
    r = erro(400, QStringLiteral("sessao nao esperada"));
  }
  // The methods only mark the session or report its loss; taking it out of the map and releasing
  // its handle happens here.
  if (r.status == 410) _estado->esquecer(id);
  return r;
}

}  // namespace sfu
