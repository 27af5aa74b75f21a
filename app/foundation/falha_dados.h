#pragma once
// What the data writes share beyond `Resultado`: the refusal tests, and the exception of the few
// writes that let failures other than refusals reach their caller.
#include <QJsonArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "app/foundation/resultado.h"
#include "supabase/consulta.h"

// No network, an unreadable answer: a failure that is not the backend's refusal.
struct FalhaDados : std::runtime_error {
  explicit FalhaDados(supabase::Erro e) : std::runtime_error(e.texto().toStdString()), erro(std::move(e)) {}
  supabase::Erro erro;
};

namespace dados {

// The backend answered with an error code of its own (a rule, a constraint, a procedure).
bool recusado(const supabase::Resposta& r);
bool recusadoCom(const supabase::Resposta& r, QLatin1String codigo);
// Throws FalhaDados when `r` failed without a refusal.
void exigirRecusa(const supabase::Resposta& r);
// The success constant, or the failure with `texto`.
Resultado resultadoDe(const supabase::Resposta& r, const QString& texto);
// The same for a change of one named row, asked with `contar()`: touching no row means the row is
// not there or not the user's to see, so the change did not happen.
Resultado resultadoDaMudanca(const supabase::Resposta& r, const QString& texto);

// The values of `chave` in the rows that hold it as text, in order.
QStringList textosDe(const QJsonArray& linhas, QLatin1String chave);
// The signed-in user's id; empty without a session.
QString meuIdDaSessao();
// An ISO-8601 time as the backend writes it (microseconds allowed), in epoch milliseconds.
std::optional<qint64> instanteMs(const QString& texto);
}  // namespace dados
