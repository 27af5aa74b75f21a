/*
 * Wraps one libpq connection: runs commands singly, as a script, or batched in pipeline mode, and
 * turns each answer into a Resultado. Failures are not thrown but travel in the Resultado; a null
 * PGresult stands for a lost connection. lote() puts all its commands under one sync point, while
 * segmentos() sets one after each segment, so that a failure stays within it. Both fill up missing
 * answers, so results match commands by position. _preparados and _ordemPreparados mirror what
 * lote() prepared in the current session and must change together.
 */
#include "site/banco/conexao.h"

#include <poll.h>

#include <libpq-fe.h>

#include <optional>
#include <vector>

namespace banco {

namespace {
QString campo(const PGresult* r, int qual) {
  const char* v = PQresultErrorField(r, qual);
  return v ? QString::fromUtf8(v) : QString();
}

// A command's parameters as libpq takes them: a null is a null pointer.
struct Valores {
  // Keeps pointers into params, not copies, so the list must outlive the libpq call that uses
  // them.
  explicit Valores(const Parametros& params) {
    dados.reserve(params.size());
    tamanhos.reserve(params.size());
    for (const auto& p : params) {
      dados.push_back(p ? p->constData() : nullptr);
      tamanhos.push_back(p ? int(p->size()) : 0);
    }
  }
  std::vector<const char*> dados;
  std::vector<int> tamanhos;
};
}  // namespace

// Takes ownership of r, which may be null.
Resultado::Resultado(PGresult* r) : _r(r, PQclear) {
  const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE) return;
  ErroBanco e;
  // Such a result carries no error fields of its own, so it gets the code PostgreSQL uses for
  // commands in a failed transaction.
  if (st == PGRES_PIPELINE_ABORTED) {
    _erro = ErroBanco{"25P02", QStringLiteral("current transaction is aborted"), {}, {}};
    return;
  }
  if (r) {
    const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    // Errors raised by libpq itself have no SQLSTATE and are treated as a connection failure.
    e.sqlstate = s ? QByteArray(s) : QByteArray("08006");
    e.mensagem = campo(r, PG_DIAG_MESSAGE_PRIMARY);
    if (e.mensagem.isEmpty()) e.mensagem = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    e.detalhe = campo(r, PG_DIAG_MESSAGE_DETAIL);
    e.dica = campo(r, PG_DIAG_MESSAGE_HINT);
  } else {
    e.sqlstate = "08006";
    e.mensagem = QStringLiteral("connection to the database lost");
  }
  _erro = e;
}

int Resultado::linhas() const { return _r ? PQntuples(_r.get()) : 0; }
int Resultado::colunas() const { return _r ? PQnfields(_r.get()) : 0; }
bool Resultado::nulo(int l, int c) const { return PQgetisnull(_r.get(), l, c); }
QByteArray Resultado::valor(int l, int c) const {
  // Null, an empty value and a cell past the end all give an empty array; nulo() tells the first
  // two apart.
  if (!_r || l >= linhas() || c >= colunas() || nulo(l, c)) return {};
  return QByteArray(PQgetvalue(_r.get(), l, c), PQgetlength(_r.get(), l, c));
}
QByteArray Resultado::nomeColuna(int c) const { return QByteArray(PQfname(_r.get(), c)); }
unsigned Resultado::tipoColuna(int c) const { return PQftype(_r.get(), c); }
// Points into the result's own memory, so it is valid only as long as the result lives.
const char* Resultado::bruto(int l, int c) const { return PQgetvalue(_r.get(), l, c); }
int Resultado::tamanho(int l, int c) const { return PQgetlength(_r.get(), l, c); }
int Resultado::afetadas() const {
  const char* n = _r ? PQcmdTuples(_r.get()) : "";
  // The count comes as text, "3" for an update of three rows, and is empty for commands that have
  // none, such as CREATE TABLE.
  return n && *n ? atoi(n) : 0;
}

Conexao::Conexao(const QByteArray& conninfo) : _c(PQconnectdb(conninfo.constData())) {}
Conexao::~Conexao() { PQfinish(_c); }

bool Conexao::aberta() const { return _c && PQstatus(_c) == CONNECTION_OK; }
bool Conexao::emTransacao() const {
  const auto st = PQtransactionStatus(_c);
  // A failed transaction counts as well: it stays open until it is rolled back.
  return st == PQTRANS_INTRANS || st == PQTRANS_INERROR;
}

QString Conexao::erroConexao() const { return QString::fromUtf8(PQerrorMessage(_c)).trimmed(); }

namespace {
bool legivel(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // A timeout of 0 makes poll return at once. Hang-up and error count as readable, since they too
  // mean the connection has ended.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}
}  // namespace

bool Conexao::garantir() {
  // An idle connection whose server went away still says CONNECTION_OK until it is read from.
  // An idle connection has nothing to read, so a readable socket holds the server's farewell
  // and then its end: reading until the end (never blocking) marks it lost before a request
  // fails on it.
  for (int i = 0; i < 4 && aberta() && legivel(PQsocket(_c)); ++i)
    if (!PQconsumeInput(_c)) break;
  if (aberta()) return true;
  // Connects again with the same parameters and waits for the outcome. An open transaction and
  // session settings are lost.
  PQreset(_c);
  // A new session: nothing is prepared on it.
  _preparados.clear();
  _ordemPreparados.clear();
  return aberta();
}

Resultado Conexao::executar(const QByteArray& sql, const Parametros& params) {
  const Valores v(params);
  return Resultado(PQexecParams(_c, sql.constData(), int(params.size()), nullptr, v.dados.data(),
                                v.tamanhos.data(), nullptr, 0));
}

// Unlike executar(), takes several statements in one text but no parameters. Only the last result
// comes back, or the error that stopped the script.
Resultado Conexao::script(const QByteArray& sql) { return Resultado(PQexec(_c, sql.constData())); }

namespace {
constexpr int kMaxPreparados = 200;
// What each result of a pipeline answers: a command, or a step of our own to leave out.
enum class Passo { Comando, Preparo, Liberacao };
}  // namespace

QList<Resultado> Conexao::lote(const QList<Comando>& comandos) {
  QList<Resultado> rs;
  // When pipeline mode is refused the commands run one by one, so outside a transaction each
  // commits by itself.
  if (PQenterPipelineMode(_c) != 1) {
    for (const auto& c : comandos) rs << executar(c.sql, c.params);
    return rs;
  }
  std::vector<Passo> passos;
  std::vector<QByteArray> nomes;  // per command: its prepared name, or empty
  for (const auto& c : comandos) {
    const Valores v(c.params);
    QByteArray nome = c.preparar ? _preparados.value(c.sql) : QByteArray();
    if (c.preparar && nome.isEmpty()) {
      if (_ordemPreparados.size() >= kMaxPreparados) {
        // The statement prepared first goes, however recently it was used.
        const QByteArray velho = _ordemPreparados.takeFirst();
        PQsendQueryParams(_c, "deallocate " + _preparados.take(velho), 0, nullptr, nullptr, nullptr, nullptr, 0);
        passos.push_back(Passo::Liberacao);
      }
      nome = "ondrel_" + QByteArray::number(++_proximoPreparado);
      PQsendPrepare(_c, nome.constData(), c.sql.constData(), int(c.params.size()), nullptr);
      passos.push_back(Passo::Preparo);
      // Recorded before the server confirms it, so the same SQL later in this batch reuses the
      // name. A prepare that fails is taken out again when its result is read.
      _preparados.insert(c.sql, nome);
      _ordemPreparados << c.sql;
    }
    const int ok = nome.isEmpty() ? PQsendQueryParams(_c, c.sql.constData(), int(c.params.size()), nullptr, v.dados.data(),
                                                      v.tamanhos.data(), nullptr, 0)
                                  : PQsendQueryPrepared(_c, nome.constData(), int(c.params.size()), v.dados.data(),
                                                        v.tamanhos.data(), nullptr, 0);
    passos.push_back(Passo::Comando);
    nomes.push_back(nome);
    if (ok != 1) break;
  }
  PQpipelineSync(_c);
  // One result per step, each followed by a NULL; the sync point ends the batch. A failed
  // prepare stands for its command (whose own result is then only "aborted").
  size_t passo = 0;
  std::optional<Resultado> falhaPreparo;
  for (;;) {
    PGresult* r = PQgetResult(_c);
    if (!r) {
      // A NULL is only a separator unless the connection is gone; then the sync point will not
      // arrive and the loop must end here.
      if (PQstatus(_c) != CONNECTION_OK) break;
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    const Passo p = passo < passos.size() ? passos[passo] : Passo::Comando;
    ++passo;
    Resultado res(r);
    if (p == Passo::Liberacao) continue;
    // Steps of our own add nothing to rs, so its size is the index of the command being answered.
    const QByteArray& sql = comandos.value(rs.size()).sql;
    if (p == Passo::Preparo) {
      if (!res.ok()) {
        falhaPreparo = res;
        _ordemPreparados.removeAll(sql);
        _preparados.remove(sql);
      }
      continue;
    }
    // A table changed under a prepared statement: prepared afresh next time.
    if (!res.ok() && res.erro().sqlstate == "0A000" && size_t(rs.size()) < nomes.size() && !nomes[size_t(rs.size())].isEmpty()) {
      // Only the local record goes. The next use prepares under a new number, which cannot clash
      // with the name the server still holds.
      _ordemPreparados.removeAll(sql);
      _preparados.remove(sql);
    }
    // If a prepare fails with 42601, its command answers 25P02 and is given the 42601 instead. The
    // exchange empties the holder, so later commands keep their own result.
    rs << (falhaPreparo ? *std::exchange(falhaPreparo, std::nullopt) : res);
  }
  PQexitPipelineMode(_c);
  while (rs.size() < comandos.size()) rs << Resultado(nullptr);
  return rs;
}

QList<QList<Resultado>> Conexao::segmentos(const QList<QList<Comando>>& segmentos) {
  QList<QList<Resultado>> rs;
  this->segmentos(segmentos, [&](int, QList<Resultado> r) { rs << std::move(r); });
  return rs;
}

// Sends all segments first, then calls cadaUm in order as each sync point arrives. During those
// calls the connection is still in pipeline mode, so cadaUm must not run executar() or script() on
// it.
void Conexao::segmentos(const QList<QList<Comando>>& segmentos, const std::function<void(int, QList<Resultado>)>& cadaUm) {
  int feitos = 0;
  // A segment the connection could not answer: one empty result per command.
  auto semResposta = [&](int k) {
    QList<Resultado> vazio;
    for (qsizetype i = 0; i < segmentos[k].size(); ++i) vazio << Resultado(nullptr);
    return vazio;
  };
  if (PQenterPipelineMode(_c) == 1) {
    for (const auto& seg : segmentos) {
      for (const auto& c : seg) {
        const Valores v(c.params);
        PQsendQueryParams(_c, c.sql.constData(), int(c.params.size()), nullptr, v.dados.data(), v.tamanhos.data(), nullptr, 0);
      }
      // With segments {A, B} and {C}, a failing A makes B "aborted", while C still runs.
      PQpipelineSync(_c);
    }
    QList<Resultado> atual;
    while (feitos < segmentos.size()) {
      PGresult* r = PQgetResult(_c);
      if (!r) {
        // Results gathered for the unfinished segment are dropped; the last loop reports all its
        // commands as lost.
        if (PQstatus(_c) != CONNECTION_OK) break;
        continue;
      }
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        while (atual.size() < segmentos[feitos].size()) atual << Resultado(nullptr);
        cadaUm(feitos, std::exchange(atual, {}));
        ++feitos;
        continue;
      }
      atual << Resultado(r);
    }
    PQexitPipelineMode(_c);
  }
  // Also serves a refused pipeline mode: nothing was sent, and each segment gets lost-connection
  // results.
  for (; feitos < segmentos.size(); ++feitos) cadaUm(feitos, semResposta(feitos));
}

}  // namespace banco
