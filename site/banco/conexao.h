#pragma once
// A libpq connection owned by one thread, with parameterised execution and error details.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace banco {

// One statement parameter in text form; nullopt is SQL NULL.
using Parametro = std::optional<QByteArray>;
using Parametros = QList<Parametro>;

// A failed statement as PostgreSQL reported it.
struct ErroBanco {
  QByteArray sqlstate;
  QString mensagem;
  QString detalhe;  // null when absent
  QString dica;     // null when absent
};

class Resultado {
 public:
  Resultado() = default;
  explicit Resultado(pg_result* r);
  bool ok() const { return !_erro.has_value(); }
  const ErroBanco& erro() const { return *_erro; }
  int linhas() const;
  int colunas() const;
  bool nulo(int linha, int coluna) const;
  QByteArray valor(int linha, int coluna) const;
  QString texto(int linha, int coluna) const { return QString::fromUtf8(valor(linha, coluna)); }
  QByteArray nomeColuna(int coluna) const;
  // The column's type (its OID) and a value's text in place (valid while this result lives).
  unsigned tipoColuna(int coluna) const;
  const char* bruto(int linha, int coluna) const;
  int tamanho(int linha, int coluna) const;
  // Rows touched by INSERT/UPDATE/DELETE.
  int afetadas() const;

 private:
  std::shared_ptr<pg_result> _r;
  std::optional<ErroBanco> _erro;
};

struct Comando {
  QByteArray sql;
  Parametros params;
  // Kept prepared on the connection (parsed and planned once): for statements sent again and
  // again, such as a request's opening.
  bool preparar = false;
};

class Conexao {
 public:
  explicit Conexao(const QByteArray& conninfo);
  ~Conexao();
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;

  bool aberta() const;
  // Inside a transaction block (also a failed one).
  bool emTransacao() const;
  QString erroConexao() const;
  // Reconnects when the server dropped the connection; returns whether it is usable.
  bool garantir();

  Resultado executar(const QByteArray& sql, const Parametros& params = {});
  // Several statements without parameters (migrations).
  Resultado script(const QByteArray& sql);
  // Statements sent together and answered in one round trip (pipeline); once one fails the
  // rest answer as aborted. One result per command, in order.
  QList<Resultado> lote(const QList<Comando>& comandos);
  // Segments sent together in one round trip, each its own implicit transaction (a failure
  // ends only its segment). One list of results per segment, in order.
  QList<QList<Resultado>> segmentos(const QList<QList<Comando>>& segmentos);
  // The same, each segment's results handed to `cadaUm` (its index, its results) as soon as they
  // arrive, while the server works on the next ones; every segment is answered once, in order.
  void segmentos(const QList<QList<Comando>>& segmentos, const std::function<void(int, QList<Resultado>)>& cadaUm);

 private:
  pg_conn* _c = nullptr;
  QHash<QByteArray, QByteArray> _preparados;  // SQL → statement name on this session
  QList<QByteArray> _ordemPreparados;         // oldest first, for eviction
  int _proximoPreparado = 0;
};

}  // namespace banco
