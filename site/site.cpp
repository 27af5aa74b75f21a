/*
 * Brings the whole site up in dependency order and takes it down again. The data folder's lock and
 * keys come first, then the Postgres cluster and its migrations, the connections and pools, the
 * router with its optional relay and SFU, and last the HTTP server and realtime. A request is
 * normally answered on the HTTP thread that read it, on that thread's own connection; password
 * work and long waits move to two pools. A required step that fails ends the start with a message
 * in *erro and leaves the cleanup to parar.
 */
#include "site/site.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include "site/banco/conexao.h"
#include "site/banco/dimensionamento.h"
#include "site/banco/migracoes.h"
#include "site/demo/mundo_demo.h"

namespace {
// prepararModelo goes to the cluster as a plain function and can capture nothing, so iniciar must
// set this before it calls the cluster.
QString g_pastaSql;
// The database connection of the HTTP thread this runs on (none on other threads).
thread_local banco::Conexao* t_conexao = nullptr;

bool prepararModelo(const QByteArray& conninfo, QString* erro) {
  banco::Conexao c(conninfo);
  if (!c.aberta()) {
    *erro = c.erroConexao();
    return false;
  }
  return banco::migracoes::aplicar(c, g_pastaSql, erro);
}
}  // namespace

Site::Site(Configuracao cfg, QObject* pai) : QObject(pai) { _ctx.cfg = std::move(cfg); }

// Also cleans up after an iniciar that failed half way, so parar must cope with members that were
// never created.
Site::~Site() { parar(); }

namespace {
// The switches the rules read (ondrel_site.configuracao), copied from this start's settings.
bool gravarAjustesDasRegras(banco::Conexao& su, const Configuracao& cfg, QString* erro) {
  // Only a JSON true counts: a missing key, the string "true" or the number 1 all store "false".
  const QByteArray sfu = cfg.configJs.value(QStringLiteral("sfuAtivo")) == QJsonValue(true) ? "true" : "false";
  const auto r = su.executar(
      "insert into ondrel_site.configuracao (chave, valor) values ('sfu_ativo', $1), ('url_publica', $2)"
      " on conflict (chave) do update set valor = excluded.valor",
      {sfu, cfg.origem.toUtf8()});
  if (!r.ok()) *erro = QStringLiteral("configuracao: ") + r.erro().mensagem;
  return r.ok();
}
}  // namespace

bool Site::iniciar(QString* erro, QStringList* demo) {
  if (!QDir().mkpath(_ctx.cfg.dados)) {
    *erro = QStringLiteral("cannot create %1").arg(_ctx.cfg.dados);
    return false;
  }
  QFile::setPermissions(_ctx.cfg.dados, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Taken before the keys are loaded and the cluster is touched, so a failure here leaves both as
  // they were.
  if (!_trava.tomar(_ctx.cfg.dados, erro)) return false;
  if (!carregarChaves(_ctx.cfg.dados, _ctx.chaves, erro)) return false;

  const QString sql = banco::migracoes::pasta(_ctx.cfg.pastaSql);
  g_pastaSql = sql;
  banco::ClusterPostgres::Opcoes o{_ctx.cfg.dados + QStringLiteral("/pg"), _ctx.cfg.modeloPg,
                                   QString::fromLatin1(banco::migracoes::chave(sql)), _ctx.cfg.rapido};
  _cluster = std::make_unique<banco::ClusterPostgres>(o);
  // The model is prepared only for a folder that has no database yet; an existing one goes
  // straight to the start.
  if (!QFileInfo::exists(o.pastaDados) && !_cluster->prepararModelo(&prepararModelo)) {
    *erro = _cluster->erro();
    return false;
  }
  if (!_cluster->iniciar()) {
    *erro = _cluster->erro();
    return false;
  }
  {
    banco::Conexao su(_cluster->conninfo(QStringLiteral("postgres")));
    if (!su.aberta()) {
      *erro = su.erroConexao();
      return false;
    }
    // Run on the started server in both cases, since an existing folder skipped the model and may
    // lack newer migrations.
    if (!banco::migracoes::aplicar(su, sql, erro)) return false;
  }

  banco::Dimensoes dim{};
  {
    banco::Conexao su(_cluster->conninfo(QStringLiteral("postgres")));
    const auto mc = su.executar("select current_setting('max_connections')::int");
    // Falls back to 100, the Postgres default, when the limit cannot be read.
    dim = banco::dimensionar(QThread::idealThreadCount(), mc.ok() ? mc.valor(0, 0).toInt() : 100);
  }
  // A positive setting replaces only the number of HTTP threads; both pools keep their computed
  // sizes.
  if (_ctx.cfg.trabalhadores > 0) dim.trabalhadores = _ctx.cfg.trabalhadores;
  _ctx.ajustes = std::make_shared<AjustesVivos>(_ctx.cfg.dados + QStringLiteral("/ondrel-site.json"), _ctx.cfg.configJs,
                                                _cluster->conninfo(QStringLiteral("postgres")));
  for (int i = 0; i < dim.trabalhadores; ++i) {
    auto c = std::make_unique<banco::Conexao>(_cluster->conninfo(QStringLiteral("authenticator")));
    if (!c->aberta()) {
      *erro = c->erroConexao();
      return false;
    }
    _conexoesHttp.push_back(std::move(c));
  }
  // Waits and password work get separate pools, so many requests of one kind cannot occupy the
  // connections of the other.
  _poolEsperas = std::make_unique<banco::Pool>(_cluster->conninfo(QStringLiteral("authenticator")), dim.esperas);
  if (!_poolEsperas->iniciar(erro)) return false;
  _poolSenhas = std::make_unique<banco::Pool>(_cluster->conninfo(QStringLiteral("authenticator")), dim.senhas);
  if (!_poolSenhas->iniciar(erro)) return false;
  _roteador = std::make_unique<Roteador>(_ctx);
  QString erroTurn;
  // A relay that does not start is only logged, and the router gets the pointer either way.
  if (_ctx.cfg.turn && !_turn.iniciar(_ctx.cfg.dados, _ctx.cfg.endereco, &erroTurn)) qWarning("ondrel-site: no TURN relay: %s", qPrintable(erroTurn));
  _roteador->definirTurn(&_turn);
  // The SFU runs only when the site switches rooms to it; without Janus /sfu answers 503.
  if (_ctx.cfg.configJs.value(QStringLiteral("sfuAtivo")) == QJsonValue(true)) {
    auto sfu = std::make_unique<sfu::ServicoSfu>(_ctx);
    QString erroSfu;
    if (sfu->iniciar(&erroSfu)) {
      // Kept, and shown to the router, only after a successful start; otherwise the object dies at
      // the end of this block.
      _sfu = std::move(sfu);
      _roteador->definirSfu(_sfu.get());
    } else {
      qWarning("ondrel-site: no SFU: %s", qPrintable(erroSfu));
    }
  }

  Roteador* rot = _roteador.get();
  banco::Pool* esperas = _poolEsperas.get();
  banco::Pool* senhas = _poolSenhas.get();
  _http = std::make_unique<http::ServidorHttp>([rot, esperas, senhas](http::Pedido&& p, http::Responder responder) {
    // Answered on the thread that read it: handing each request to another thread cost more
    // than the rest of the site's work (see bench/site_rest). Only what must not hold up the
    // thread's other connections goes elsewhere.
    banco::Pool* alvo = Roteador::calculaSenha(p) ? senhas : Roteador::esperaFora(p) || !t_conexao ? esperas : nullptr;
    // Password requests are picked out first, even if they would also wait; a thread without a
    // connection of its own falls back to the waiting pool.
    if (!alvo) {
      banco::Pool::executar(*t_conexao, [&](banco::Conexao& c) { responder(rot->atender(p, c)); });
      return;
    }
    // The handler returns before a pool worker runs this, so request and responder move into the
    // job; `alvo` had to be chosen before that move.
    alvo->enfileirar([rot, p = std::move(p), responder = std::move(responder)](banco::Conexao& c) {
      responder(rot->atender(p, c));
    });
  });
  http::Limites limitesHttp;
  limitesHttp.conexoes = _ctx.cfg.limites.conexoesHttp;
  limitesHttp.conexoesPorEndereco = _ctx.cfg.limites.conexoesPorEndereco;
  limitesHttp.prazoCabecaMs = _ctx.cfg.limites.prazoCabecaMs;
  _http->definirLimites(limitesHttp);
  // There are as many threads as connections, so each index has its own; the vector must not
  // change until fechar().
  _http->definirFios(int(_conexoesHttp.size()), [this](int i) { t_conexao = _conexoesHttp[size_t(i)].get(); });
  _realtime = std::make_unique<realtime::ServicoRealtime>(_ctx, _cluster->conninfo(QStringLiteral("authenticator")));
  if (!_realtime->iniciar(erro)) return false;
  _http->aoElevar([rt = _realtime.get()](const http::Pedido& p, QTcpSocket* s) { return rt->elevar(p, s); });
  if (!_http->ouvir(_ctx.cfg.endereco, _ctx.cfg.porta, erro)) return false;
  const QString host = _ctx.cfg.endereco.protocol() == QAbstractSocket::IPv6Protocol
                           ? QLatin1Char('[') + _ctx.cfg.endereco.toString() + QLatin1Char(']')
                           : _ctx.cfg.endereco.toString();
  _ctx.cfg.origem = QStringLiteral("http://%1:%2").arg(host).arg(_http->porta());

  banco::Conexao su(_cluster->conninfo(QStringLiteral("postgres")));
  // Stores the origin as url_publica, so it must come after the line that sets it.
  if (!gravarAjustesDasRegras(su, _ctx.cfg, erro)) return false;
  if (_cluster->novo() && !_ctx.cfg.semDemo && !demo::semear(su, _ctx.cfg, _ctx.cfg.dados, demo, erro)) return false;

  // Requests reconnect on their own once the server is back; the change feed is told.
  const QByteArray superusuario = _cluster->conninfo(QStringLiteral("postgres"));
  const Configuracao cfg = _ctx.cfg;
  // Runs long after iniciar has returned, hence the copies; cfg was copied once the origin was
  // final.
  auto conferir = [superusuario, cfg, sql](QString* e) {
    banco::Conexao c(superusuario);
    if (!c.aberta()) {
      *e = c.erroConexao();
      return false;
    }
    return banco::migracoes::aplicar(c, sql, e) && gravarAjustesDasRegras(c, cfg, e);
  };
  _vigia = std::make_unique<banco::VigiaBanco>(_cluster.get(), conferir, [this] {
    QString e;
    if (_realtime && !_realtime->bancoVoltou(&e)) qWarning("ondrel-site: the change feed did not listen again: %s", qPrintable(e));
  });
  return true;
}

void Site::parar() {
  _vigia.reset();  // before the cluster: no restart behind the stop
  if (_http) _http->fechar();
  if (_realtime) _realtime->parar();
  _turn.parar();
  if (_sfu) _sfu->parar();
  if (_poolEsperas) _poolEsperas->parar();
  if (_poolSenhas) _poolSenhas->parar();
  _poolEsperas.reset();
  _poolSenhas.reset();
  // After fechar(): the HTTP threads that used them are gone.
  _conexoesHttp.clear();
  if (_cluster) _cluster->parar();
  // Before the realtime service, since the server's upgrade hook holds a raw pointer to it.
  _http.reset();
  _realtime.reset();
}
