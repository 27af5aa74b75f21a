#pragma once
// The room codes (entry verdicts and join failures) as the joining overlay explains them, and
// the join steps in their fixed order.
#include <QList>
#include <QString>
#include <QStringList>

namespace room {

struct Resultado {
  int numero = 0;
  QString codigo;
  QString titulo;
  QString mensagem;
};

// The twenty rows, in order (the number is the position).
const QList<Resultado>& tabelaDeCodigos();
// The row of a code; a code outside the table gets the row "desconhecido".
const Resultado& resultadoDe(const QString& codigo);
bool codigoConhecido(const QString& codigo);
// "CÓDIGO 6 · VOZ-SEM-RESPOSTA"; an unknown code reads as row 10 "desconhecido".
QString linhaDoCodigo(const QString& codigo);

struct Passo {
  QString chave;
  QString rotulo;
};
const QList<Passo>& passosDeEntrada();
// The first step not done, with "…"; "Entrando na chamada…" once all are done.
QString textoDoPasso(const QStringList& feitos);

// A step's look on the failure card: "ok" done, "falhou" the first not done, "" after it.
QStringList estadosDosPassos(const QStringList& feitos);

}  // namespace room
