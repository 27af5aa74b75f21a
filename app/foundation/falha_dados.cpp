/*
 * Sorts backend answers into success, refusal and other failure, and turns them into a `Resultado`
 * or an exception. A refusal needs both the error's own verdict and a non-empty code;
 * `recusadoCom` and `exigirRecusa` build on that one test.
 */
#include "app/foundation/falha_dados.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/foundation/datas.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

bool recusado(const supabase::Resposta& r) { return r.erro && r.erro->recusa() && !r.erro->codigo.isEmpty(); }

bool recusadoCom(const supabase::Resposta& r, QLatin1String codigo) { return recusado(r) && r.erro->codigo == codigo; }

void exigirRecusa(const supabase::Resposta& r) {
  // Returns quietly on success and on a refusal, so the caller must still look at `r` afterwards.
  if (r.erro && !recusado(r)) throw FalhaDados(*r.erro);
}

Resultado resultadoDe(const supabase::Resposta& r, const QString& texto) {
  return r.ok() ? Resultado::sucesso() : Resultado::falha(texto);
}

Resultado resultadoDaMudanca(const supabase::Resposta& r, const QString& texto) {
  // An answer without error that touched 0 rows becomes a failure.
  return r.ok() && r.afetadas != 0 ? Resultado::sucesso() : Resultado::falha(texto);
}

QStringList textosDe(const QJsonArray& linhas, QLatin1String chave) {
  QStringList r;
  for (const QJsonValue& v : linhas) {
    const QJsonValue x = v.toObject().value(chave);
    if (x.isString()) r << x.toString();
  }
  return r;
}

QString meuIdDaSessao() {
  if (!sbIniciado() || !sb().auth().sessao()) return {};
  return sb().auth().sessao()->usuarioId();
}

std::optional<qint64> instanteMs(const QString& texto) {
  const std::optional<QDateTime> d = datas::instante(texto);
  if (!d) return std::nullopt;
  return d->toMSecsSinceEpoch();
}

}  // namespace dados
