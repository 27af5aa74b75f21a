/*
 * Decides whether a role may do an action by looking up the action's lowest role and comparing the
 * levels of the two. Both tables are constant and built on first use.
 */
#include "app/foundation/cargos.h"

namespace dados {

const QHash<QString, Cargo>& tabelaCargos() {
  static const QHash<QString, Cargo> t{
      {QStringLiteral("dono"), {4, QStringLiteral("Dono"), QStringLiteral("coroa")}},
      {QStringLiteral("admin"), {3, QStringLiteral("Administrador"), QStringLiteral("escudo")}},
      {QStringLiteral("moderador"), {2, QStringLiteral("Moderador"), QStringLiteral("martelo")}},
      {QStringLiteral("membro"), {1, QStringLiteral("Membro"), QStringLiteral("pessoa")}},
  };
  return t;
}

const QHash<QString, QString>& cargoMinimo() {
  static const QHash<QString, QString> t{
      {QStringLiteral("criar-canal"), QStringLiteral("admin")},
      {QStringLiteral("editar-comunidade"), QStringLiteral("admin")},
      {QStringLiteral("remover-membros"), QStringLiteral("moderador")},
      {QStringLiteral("mudar-cargo"), QStringLiteral("admin")},
      {QStringLiteral("gerenciar-mensagens"), QStringLiteral("moderador")},
      {QStringLiteral("gerenciar-sons"), QStringLiteral("moderador")},
      {QStringLiteral("convidar"), QStringLiteral("membro")},
      {QStringLiteral("gerenciar-plugins"), QStringLiteral("admin")},
      {QStringLiteral("convidar-link"), QStringLiteral("admin")},
  };
  return t;
}

int nivelCargo(const std::optional<QString>& cargo) {
  if (!cargo) return 0;
  auto it = tabelaCargos().constFind(*cargo);
  return it == tabelaCargos().constEnd() ? 0 : it->nivel;
}

// The minimum must be a key of tabelaCargos: an unknown one has level 0, which any role reaches,
// and so does having no role.
bool peloMenos(const std::optional<QString>& cargo, const QString& minimo) { return nivelCargo(cargo) >= nivelCargo(minimo); }

// For "criar-canal" the minimum is "admin", level 3, so "moderador" with 2 is turned down; for
// "gerenciar-sons" 2 against 2 is enough. Without a role even "convidar" fails, 0 against 1.
bool pode(const std::optional<QString>& cargo, const QString& acao) {
  auto it = cargoMinimo().constFind(acao);
  return it != cargoMinimo().constEnd() && peloMenos(cargo, *it);
}

}  // namespace dados
