#include <QPointer>

#include "app/foundation/convites.h"
#include "app/state/entrada_por_convite.h"
#include "app/state/lobby.h"

namespace {
// A reload that a newer one overtook answers before the list is filled: the join's own
// realtime change starts one right after the join.
constexpr int kRecargas = 3;

bool listada(const QList<QJsonObject>& comunidades, const QString& id) {
  for (const QJsonObject& c : comunidades)
    if (c.value(QLatin1String("id")).toString() == id) return true;
  return false;
}
}  // namespace

QCoro::Task<Resultado> entrarPorConvite(Lobby* lobby, QString codigo) {
  QPointer<Lobby> l(lobby);
  const auto vivo = [&l] { return l && !l->descartado(); };
  if (!vivo()) co_return Resultado::sucesso();
  const ResultadoEntradaConvite r = co_await dados::entrarPorConviteLink(codigo);
  if (!vivo()) co_return Resultado::sucesso();
  if (!r.comunidadeId) co_return Resultado::falha(r.erro.value_or(QStringLiteral("Não foi possível entrar na comunidade.")));
  const QString id = *r.comunidadeId;
  for (int i = 0; i < kRecargas && !listada(l->comunidades(), id); ++i) {
    co_await l->recarregarComunidades();
    if (!vivo()) co_return Resultado::sucesso();
  }
  // Joined: should the list still not hold it, the next reload brings it to the rail.
  if (listada(l->comunidades(), id)) co_await l->selecionarComunidade(id);
  co_return Resultado::sucesso();
}
