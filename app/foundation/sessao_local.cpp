#include "app/foundation/sessao_local.h"

#include <QHash>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

using Resultado = ChaveiroPlataforma::Resultado;

// A keychain that does not answer within this time counts as absent.
constexpr std::chrono::milliseconds kLimite{5000};

// Runs a job and tells its outcome; the caller then deletes it unless it gave `semResposta`: a
// job that does not finish in time is left to delete itself whenever it ends.
QCoro::Task<Resultado> rodar(QKeychain::Job* job) {
  job->setAutoDelete(false);
  job->start();
  const auto fim = co_await qCoro(job, &QKeychain::Job::finished, kLimite);
  if (!fim) {
    job->setAutoDelete(true);
    co_return Resultado::semResposta;
  }
  switch (job->error()) {
    case QKeychain::NoError: co_return Resultado::ok;
    case QKeychain::EntryNotFound: co_return Resultado::ausente;
    default: co_return Resultado::falha;
  }
}

class QtKeychain : public ChaveiroPlataforma {
 public:
  QCoro::Task<Leitura> ler(QString servico, QString chave) override {
    auto* job = new QKeychain::ReadPasswordJob(servico);
    job->setKey(chave);
    Leitura l;
    l.resultado = co_await rodar(job);
    if (l.resultado == Resultado::semResposta) co_return l;
    if (l.resultado == Resultado::ok) l.valor = job->textData();
    delete job;
    co_return l;
  }
  QCoro::Task<Resultado> gravar(QString servico, QString chave, QString valor) override {
    auto* job = new QKeychain::WritePasswordJob(servico);
    job->setKey(chave);
    job->setTextData(valor);
    const Resultado r = co_await rodar(job);
    if (r != Resultado::semResposta) delete job;
    co_return r;
  }
  QCoro::Task<Resultado> remover(QString servico, QString chave) override {
    auto* job = new QKeychain::DeletePasswordJob(servico);
    job->setKey(chave);
    const Resultado r = co_await rodar(job);
    if (r != Resultado::semResposta) delete job;
    co_return r;
  }
};

QString textoDo(Resultado r) { return r == Resultado::semResposta ? QStringLiteral("sem resposta") : QStringLiteral("erro"); }

}  // namespace

std::shared_ptr<ChaveiroPlataforma> chaveiroQtKeychain() { return std::make_shared<QtKeychain>(); }

struct ChaveiroSistema::Estado {
  QString servico;
  std::shared_ptr<ChaveiroPlataforma> plataforma;
  std::function<void()> aoNaoPersistir;
  bool soMemoria = false;
  bool avisado = false;
  bool trabalhando = false;
  // What this run wrote or removed (nullopt: removed); it answers reads before the keychain.
  QHash<QString, std::optional<QString>> conhecidas;
  // Writes not yet sent, the latest per key, in the order first asked.
  QHash<QString, std::optional<QString>> pendentes;
  QStringList ordem;

  void cairParaMemoria(const QString& motivo) {
    if (soMemoria) return;
    soMemoria = true;
    pendentes.clear();
    ordem.clear();
    // The reason holds no secret.
    qWarning("[warn] Chaveiro do sistema indisponível; a sessão fica só na memória (%s)", qPrintable(motivo));
  }
  void avisar() {
    if (avisado) return;
    avisado = true;
    if (aoNaoPersistir) aoNaoPersistir();
  }
};

namespace {

// Drains the pending writes one at a time; it holds the state alive until it ends.
QCoro::Task<void> escrever(std::shared_ptr<ChaveiroSistema::Estado> e) {
  e->trabalhando = true;
  while (!e->soMemoria && !e->ordem.isEmpty()) {
    const QString chave = e->ordem.takeFirst();
    const std::optional<QString> valor = e->pendentes.take(chave);
    const Resultado r = valor ? co_await e->plataforma->gravar(e->servico, chave, *valor)
                              : co_await e->plataforma->remover(e->servico, chave);
    if (r == Resultado::ok || (!valor && r == Resultado::ausente)) continue;
    e->cairParaMemoria((valor ? QStringLiteral("gravar: ") : QStringLiteral("remover: ")) + textoDo(r));
    if (valor) e->avisar();
  }
  e->trabalhando = false;
}

}  // namespace

ChaveiroSistema::ChaveiroSistema(QString servico, std::shared_ptr<ChaveiroPlataforma> plataforma, std::function<void()> aoNaoPersistir)
    : _e(std::make_shared<Estado>()) {
  _e->servico = std::move(servico);
  _e->plataforma = plataforma ? std::move(plataforma) : chaveiroQtKeychain();
  _e->aoNaoPersistir = std::move(aoNaoPersistir);
}

bool ChaveiroSistema::persistente() const { return !_e->soMemoria; }
bool ChaveiroSistema::ocupado() const { return _e->trabalhando; }

void ChaveiroSistema::pedir(const QString& chave, std::optional<QString> valor) {
  _e->conhecidas.insert(chave, valor);
  if (_e->soMemoria) {
    if (valor) _e->avisar();
    return;
  }
  if (!_e->pendentes.contains(chave)) _e->ordem.append(chave);
  _e->pendentes.insert(chave, std::move(valor));
  if (!_e->trabalhando) escrever(_e);
}

QCoro::Task<std::optional<QString>> ChaveiroSistema::ler(QString chave) {
  std::shared_ptr<Estado> e = _e;
  if (e->conhecidas.contains(chave)) co_return e->conhecidas.value(chave);
  if (e->soMemoria) co_return std::nullopt;
  const ChaveiroPlataforma::Leitura l = co_await e->plataforma->ler(e->servico, chave);
  // A write of this run, made while the keychain was read, is newer than what it gave.
  if (e->conhecidas.contains(chave)) co_return e->conhecidas.value(chave);
  if (l.resultado == Resultado::ok) co_return l.valor;
  if (l.resultado != Resultado::ausente) e->cairParaMemoria(QStringLiteral("ler: ") + textoDo(l.resultado));
  co_return std::nullopt;
}

QCoro::Task<void> ChaveiroSistema::gravar(QString chave, QString valor) {
  pedir(chave, std::move(valor));
  co_return;
}

QCoro::Task<void> ChaveiroSistema::remover(QString chave) {
  pedir(chave, std::nullopt);
  co_return;
}

SessaoLocal::SessaoLocal(std::shared_ptr<supabase::ArmazemSessao> cofre, std::function<bool()> persistir)
    : _cofre(std::move(cofre)), _persistir(std::move(persistir)) {}

QCoro::Task<std::optional<QString>> SessaoLocal::ler(QString chave) { co_return co_await _cofre->ler(chave); }

QCoro::Task<void> SessaoLocal::gravar(QString chave, QString valor) {
  if (_persistir())
    co_await _cofre->gravar(chave, valor);
  else
    co_await _cofre->remover(chave);
}

QCoro::Task<void> SessaoLocal::remover(QString chave) { co_await _cofre->remover(chave); }
