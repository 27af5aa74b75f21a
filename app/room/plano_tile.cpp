/*
 * Turns a participant's snapshot into what its tile shows: a plan of pictures, plus the label's
 * icon, the connection text and the avatar's size. The functions share no state, so they can be
 * called in any order.
 */
#include "app/room/plano_tile.h"

#include <algorithm>

namespace room {

PlanoTile planoDoTile(const InfoTile& t, bool faixa, bool soQuemAssiste, bool trocado) {
  PlanoTile p;
  const bool eu = t.id == QStringLiteral("self");
  const Imagem camera{true, eu, true};
  const Imagem tela{false, false, false};
  // The strip offers watching only when screens go to watchers alone and the tile isn't the user's
  // own; the grid offers it for every sharer.
  if (t.sharing && (!faixa || (soQuemAssiste && !eu))) {
    p.conteudo = ConteudoTile::assistir;
    if (t.cameraOn) p.quadrinho = camera;
    return p;
  }
  if (t.sharing) {
    p.conteudo = ConteudoTile::aoVivo;
    const bool troca = t.cameraOn && trocado;
    p.principal = troca ? camera : tela;
    if (t.cameraOn) p.quadrinho = troca ? tela : camera;
    return p;
  }
  if (t.cameraOn) {
    p.conteudo = ConteudoTile::camera;
    p.principal = camera;
    p.botaoTelaCheia = !faixa;
    return p;
  }
  return p;
}

std::optional<IconeEtiqueta> iconeDaEtiqueta(const InfoTile& t) {
  if (t.deafened) return IconeEtiqueta{QStringLiteral("foneDesligado"), QStringLiteral("Ensurdecido")};
  if (!t.micOn) return IconeEtiqueta{QStringLiteral("microfoneDesligado"), QStringLiteral("Microfone desligado")};
  return std::nullopt;
}

std::optional<QString> textoDaConexao(const QString& enlace) {
  if (enlace == QStringLiteral("ok")) return std::nullopt;
  if (enlace == QStringLiteral("lost")) return QStringLiteral("Conexão instável");
  return QStringLiteral("Reconectando…");
}

// Width 200 gives 56, 100 gives 44 and 500 gives 112.
double tamanhoDoAvatar(double largura, bool faixa) { return faixa ? 40 : std::clamp(0.28 * largura, 44.0, 112.0); }

}  // namespace room
