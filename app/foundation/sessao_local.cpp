#include "app/foundation/sessao_local.h"

#include <QtGlobal>
#include <chrono>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

// A keychain that does not answer within this time counts as absent.
constexpr std::chrono::milliseconds kLimite{5000};

// Runs a job and tells its error; the caller then deletes it. A job that does not finish in
// time gives nothing and is left to delete itself whenever it ends.
QCoro::Task<std::optional<QKeychain::Error>> rodar(QKeychain::Job* job) {
  job->setAutoDelete(false);
  job->start();
  const auto fim = co_await qCoro(job, &QKeychain::Job::finished, kLimite);
  if (!fim) {
    job->setAutoDelete(true);
    co_return std::nullopt;
  }
  co_return job->error();
}

QString textoDoErro(const std::optional<QKeychain::Error>& e) {
  return e ? QString::number(int(*e)) : QStringLiteral("sem resposta");
}

}  // namespace

ChaveiroSistema::ChaveiroSistema(QString servico) : _servico(std::move(servico)) {}

void ChaveiroSistema::cairParaMemoria(const QString& motivo) {
  if (_soMemoria) return;
  _soMemoria = true;
  // The reason comes from the keychain library and holds no secret.
  qWarning("[warn] Chaveiro do sistema indisponível; a sessão fica só na memória (%s)", qPrintable(motivo));
}

QCoro::Task<std::optional<QString>> ChaveiroSistema::ler(QString chave) {
  if (!_soMemoria) {
    auto* job = new QKeychain::ReadPasswordJob(_servico);
    job->setKey(chave);
    const auto e = co_await rodar(job);
    if (e == QKeychain::NoError || e == QKeychain::EntryNotFound) {
      std::optional<QString> valor;
      if (e == QKeychain::NoError) valor = job->textData();
      delete job;
      co_return valor;
    }
    if (e) delete job;
    cairParaMemoria(QStringLiteral("ler: ") + textoDoErro(e));
  }
  co_return co_await _memoria.ler(chave);
}

QCoro::Task<void> ChaveiroSistema::gravar(QString chave, QString valor) {
  if (!_soMemoria) {
    auto* job = new QKeychain::WritePasswordJob(_servico);
    job->setKey(chave);
    job->setTextData(valor);
    const auto e = co_await rodar(job);
    if (e) delete job;
    if (e == QKeychain::NoError) co_return;
    cairParaMemoria(QStringLiteral("gravar: ") + textoDoErro(e));
  }
  co_await _memoria.gravar(chave, valor);
}

QCoro::Task<void> ChaveiroSistema::remover(QString chave) {
  co_await _memoria.remover(chave);
  if (_soMemoria) co_return;
  auto* job = new QKeychain::DeletePasswordJob(_servico);
  job->setKey(chave);
  const auto e = co_await rodar(job);
  if (e) delete job;
  if (e != QKeychain::NoError && e != QKeychain::EntryNotFound) cairParaMemoria(QStringLiteral("remover: ") + textoDoErro(e));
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
