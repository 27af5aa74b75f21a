#pragma once
// A REST query string parsed into its parts: select list, filters (incl. or/and trees and
// filters on embedded resources), order, limit/offset, on_conflict, columns.
// Only the shape is checked here; names are checked against the catalogue when SQL is built.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "site/rest/erro_rest.h"

namespace rest {

struct Condicao {
  enum Tipo { Folha, E, Ou };
  Tipo tipo = Folha;
  bool negada = false;
  // Folha: column, operator and value (`lista` for in).
  QString coluna;
  QString operador;  // eq neq gt gte lt lte like ilike is in
  QString valor;
  QStringList lista;
  QList<Condicao> filhas;
};

struct ItemSelecao {
  bool estrela = false;
  bool embutido = false;
  QString nome;    // column, or embedded relation
  QString alias;   // output name; empty = nome
  QString dica;    // !hint naming the foreign key (constraint or column)
  bool interno = false;  // !inner
  QList<ItemSelecao> filhos;
  QString saida() const { return alias.isEmpty() ? nome : alias; }
};

struct Ordem {
  QString coluna;
  bool desc = false;
  std::optional<bool> nulosPrimeiro;
};

struct Consulta {
  QList<ItemSelecao> selecao;  // empty = *
  // Filters by path: "" = the root, "rel" or "rel.sub" = an embedded resource (by output name).
  QHash<QString, QList<Condicao>> filtros;
  QList<Ordem> ordem;
  std::optional<qint64> limite, deslocamento;
  QStringList onConflict;
  QStringList colunas;
};

// Parses a raw query string (form-encoded, '+' is a space).
std::optional<ErroRest> analisarConsulta(const QByteArray& bruta, Consulta& c);
// One query-string key or value as text ('+' is a space).
QString decodificar(QByteArray v);

// Exposed for tests of the grammar.
std::optional<ErroRest> analisarSelecao(const QString& s, QList<ItemSelecao>& itens);
std::optional<ErroRest> analisarFiltro(const QString& coluna, const QString& valor, Condicao& c);
std::optional<ErroRest> analisarLogica(const QString& valor, bool ou, bool negada, Condicao& c);

}  // namespace rest
