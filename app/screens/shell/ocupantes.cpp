/*
 * Merges the peers of the user's active call into the occupant list of that call's room. The map
 * comes in by value, so the caller's copy stays as it was and the early exits hand it back
 * untouched.
 */
#include "app/screens/shell/ocupantes.h"

#include "app/state/sala_do_lobby.h"

namespace shell {

MapaOrdenado<QList<OcupanteSala>> comMinhaChamada(const std::optional<ChamadaAtiva>& chamada, const SalaDoLobby* sala,
                                                  MapaOrdenado<QList<OcupanteSala>> porSala) {
  if (!chamada || chamada->salaSlug.isEmpty() || !sala) return porSala;
  const QList<ParDaSala> pares = sala->pares();
  if (pares.isEmpty()) return porSala;
  QList<OcupanteSala> lista = porSala.valor(chamada->salaSlug);
  for (const ParDaSala& p : pares) {
    if (!p.conta || p.conta->isEmpty()) continue;
    // The test runs against the growing list, so an account with two peers is added once, from its
    // first peer.
    const bool listado = std::any_of(lista.cbegin(), lista.cend(), [&p](const OcupanteSala& o) { return o.id == *p.conta; });
    if (listado) continue;
    OcupanteSala o;
    o.id = *p.conta;
    o.apelido = p.nome;
    if (const std::optional<QJsonObject> perfil = sala->perfilDaConta(*p.conta)) {
      const QJsonValue a = perfil->value(QLatin1String("avatar_url"));
      if (a.isString()) o.avatarUrl = a.toString();
    }
    o.voz = p.voz;
    o.camera = p.camera;
    o.tela = p.tela;
    o.surdo = p.surdo;
    lista << o;
  }
  porSala[chamada->salaSlug] = lista;
  return porSala;
}

}  // namespace shell
