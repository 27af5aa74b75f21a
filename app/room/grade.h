#pragma once
// The stage's grid: how many columns, how large the 16:9 tiles are and where each stands, from
// the area's size, the tile count and the room left free under the tiles for the control bar.
// Pure, so the stage and the joining skeleton lay out the same way.
#include <QRectF>

namespace room {

struct LayoutGrade {
  static constexpr double kVao = 12;         // between tiles and around the grid
  static constexpr double kLarguraMin = 120;  // tiles never get narrower

  bool vazio = true;  // no usable width or height: nothing is drawn
  int n = 0;
  int colunas = 1;
  int linhas = 0;
  double largura = 0;  // tile width (whole pixels)
  double altura = 0;   // tile height, 9/16 of the width
  double insetX = 0, insetY = 0;
  double alturaConteudo = 0;
  // The grid's scrollable height: the area's, or more when the rows do not fit.
  double alturaArea = 0;

  // Tile i's box inside the grid area (0-based, row-major).
  QRectF tile(int i) const;
};

LayoutGrade layoutGrade(double largura, double altura, int n, double reserva);

}  // namespace room
