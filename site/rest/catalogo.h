#pragma once
// The schema cache: tables, columns, keys and functions of the exposed schemas, read from the
// catalogue. Every identifier a request names is looked up here before it reaches SQL.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace banco {
class Conexao;
}

namespace rest {

inline const QStringList& schemasExpostos() {
  static const QStringList s{QStringLiteral("public"), QStringLiteral("people"), QStringLiteral("waitlist")};
  return s;
}

struct Coluna {
  QString nome;
  QString tipo;  // format_type
  bool naoNula = false;
};

struct Tabela {
  QString schema;
  QString nome;
  QList<Coluna> colunas;
  QStringList chavePrimaria;
  QList<QStringList> unicas;  // primary key and unique constraints
  const Coluna* coluna(const QString& n) const;
  bool unica(const QStringList& cols) const;
  QString qualificado() const;  // "schema"."name", quoted
};

struct ChaveEstrangeira {
  QString nome;
  QString schemaOrigem, tabelaOrigem;
  QStringList colunasOrigem;
  QString schemaDestino, tabelaDestino;
  QStringList colunasDestino;
};

struct Argumento {
  QString nome;
  QString tipo;
  bool temPadrao = false;
};

struct Funcao {
  enum Retorno { Vazio, Escalar, Composto };
  QString schema, nome;
  QList<Argumento> entradas;  // named input arguments, in order
  bool conjunto = false;      // SETOF / TABLE
  Retorno retorno = Escalar;
  QStringList colunas;        // result columns of a composite result, when known
  bool volatil = true;
  QString qualificado() const;
};

class Catalogo {
 public:
  static std::shared_ptr<const Catalogo> carregar(banco::Conexao& c, QString* erro);
  // A catalogue made by hand (tests and fuzzing, without a database).
  static std::shared_ptr<const Catalogo> de(const QList<Tabela>& tabelas, const QList<ChaveEstrangeira>& fks);

  const Tabela* tabela(const QString& schema, const QString& nome) const;
  QList<const Funcao*> funcoes(const QString& schema, const QString& nome) const;
  const QList<ChaveEstrangeira>& estrangeiras() const { return _fks; }

 private:
  QHash<QString, Tabela> _tabelas;
  QMultiHash<QString, Funcao> _funcoes;
  QList<ChaveEstrangeira> _fks;
};

// The current cache, shared by the worker threads; reloaded when a request names something it
// does not know (tables created after start), at most once per request.
class CacheCatalogo {
 public:
  // `lido` (when given) says whether the database answered; the previous cache is kept when not.
  std::shared_ptr<const Catalogo> atual(banco::Conexao& c, bool* lido = nullptr);
  std::shared_ptr<const Catalogo> recarregar(banco::Conexao& c, bool* lido = nullptr);

 private:
  std::mutex _m;
  std::shared_ptr<const Catalogo> _atual;
};

QString aspas(const QString& identificador);

}  // namespace rest
