#pragma once
// What a participant tile shows, decided from its snapshot alone (pure, so it is tested as a table).
#include <QString>
#include <optional>

#include "app/room/sala_vista.h"

namespace room {

enum class ConteudoTile { assistir, aoVivo, camera, avatar };

struct Imagem {
  bool camera = false;  // else the screen
  bool espelhar = false;
  bool preencher = false;
  bool operator==(const Imagem&) const = default;
};

struct PlanoTile {
  ConteudoTile conteudo = ConteudoTile::avatar;
  std::optional<Imagem> principal;  // live screen, camera
  std::optional<Imagem> quadrinho;  // the corner picture
  bool botaoTelaCheia = false;      // the camera's "Tela cheia" veil button (grid only)
};

// `faixa`: the theater's strip (else the grid); `trocado`: the id is in the swapped set.
PlanoTile planoDoTile(const InfoTile& t, bool faixa, bool soQuemAssiste, bool trocado);

// The name label's icon: "foneDesligado" (deafened wins) or "microfoneDesligado", with its tooltip.
struct IconeEtiqueta {
  QString icone;
  QString tooltip;
  bool operator==(const IconeEtiqueta&) const = default;
};
std::optional<IconeEtiqueta> iconeDaEtiqueta(const InfoTile& t);
// The connection pill's text, none while the link is "ok".
std::optional<QString> textoDaConexao(const QString& enlace);

// The avatar's diameter: 40 in the strip, else 0.28 × width within 44..112.
double tamanhoDoAvatar(double largura, bool faixa);

}  // namespace room
