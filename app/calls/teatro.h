#pragma once
// The stage's theater view as the room engine keeps it (so it survives the screen's rebuilds):
// its subject, zoom and pan, picture-in-picture and strip, and the operations on it. Pure; the
// direct call's cover rule sits beside it.
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

struct EstadoTeatro {
  QString layout = QStringLiteral("grid");  // or "theater"
  std::optional<QString> theaterId;
  bool faixaOculta = false;
  QSet<QString> pipTrocados;
  bool pipOculto = false;
  double zoom = 1.0;  // 1..4
  QPointF pan;        // in the view's logical pixels
};

namespace teatro {

inline constexpr double kZoomMinimo = 1.0;
inline constexpr double kZoomMaximo = 4.0;

void entrar(EstadoTeatro& t, const QString& id);
void sair(EstadoTeatro& t);
void selecionar(EstadoTeatro& t, const QString& id);
// Moves among `sharers` by `passo`; a subject not among them counts as index −1. False (nothing
// changed) with fewer than two sharers.
bool ciclar(EstadoTeatro& t, const QStringList& sharers, int passo);
// Zoom clamped to 1..4; at 1 the pan resets, otherwise it is clamped to `caixa` when given.
void definirZoom(EstadoTeatro& t, double valor, std::optional<QSizeF> caixa);
// Each axis within ± size × (zoom − 1) / 2 of `caixa`.
void moverPan(EstadoTeatro& t, QPointF delta, QSizeF caixa);
void alternarPipTrocado(EstadoTeatro& t, const QString& id);

enum class Acerto { nada, anunciar, saiu };
// After sharing changed: a subject that no longer shares gives way to the first sharer; with
// none left the theater closes. Only in the theater layout (else `nada`).
Acerto acertar(EstadoTeatro& t, const QStringList& sharers);

// What the direct call's cover depends on.
struct Capa {
  bool ligacao = false;                // the room is a direct call
  std::optional<QString> estado;       // the call's phase; none: no state holder
  int linhas = 0;                      // participant rows
  bool alguemComVideo = false;         // the user or a peer has the camera on or shares
};
// Whether the stage shows the direct call's cover instead of the tiles.
bool usaCapa(const Capa& c);

}  // namespace teatro
