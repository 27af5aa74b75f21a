#pragma once
// One running site: database cluster, migrations, worker pool, HTTP server and routes.
#include <QObject>
#include <memory>
#include <vector>

#include "site/banco/cluster_postgres.h"
#include "site/banco/pool.h"
#include "site/banco/vigia_banco.h"
#include "site/contexto.h"
#include "site/http/servidor_http.h"
#include "site/realtime/servico_realtime.h"
#include "site/roteador.h"
#include "site/sfu/servico_sfu.h"
#include "site/turn/servico_turn.h"
#include "site/trava_dados.h"

class Site : public QObject {
  Q_OBJECT
 public:
  explicit Site(Configuracao cfg, QObject* pai = nullptr);
  ~Site() override;

  // Starts everything; on success the site is serving. Demo accounts (new folder) are written
  // to `demo` as text lines for the operator.
  bool iniciar(QString* erro, QStringList* demo);
  void parar();

  QString origem() const { return _ctx.cfg.origem; }
  QByteArray anonKey() const { return _ctx.chaves.anon; }
  http::ServidorHttp& http() { return *_http; }
  realtime::ServicoRealtime& realtime() { return *_realtime; }

 private:
  Contexto _ctx;
  TravaDados _trava;
  std::unique_ptr<banco::ClusterPostgres> _cluster;
  // One per HTTP thread, which runs its connections' requests on it.
  std::vector<std::unique_ptr<banco::Conexao>> _conexoesHttp;
  std::unique_ptr<banco::Pool> _poolEsperas;
  std::unique_ptr<banco::Pool> _poolSenhas;
  std::unique_ptr<Roteador> _roteador;
  std::unique_ptr<http::ServidorHttp> _http;
  std::unique_ptr<realtime::ServicoRealtime> _realtime;
  turn::ServicoTurn _turn;
  std::unique_ptr<sfu::ServicoSfu> _sfu;
  std::unique_ptr<banco::VigiaBanco> _vigia;
};
