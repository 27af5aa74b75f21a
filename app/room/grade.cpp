/*
 * Tries each column count from 1 to n, keeps the one that gives the widest 16:9 tile, and derives
 * rows, centring insets and scroll height from that width. tile() only reads those finished
 * fields, so it needs a LayoutGrade that layoutGrade() has filled.
 */
#include "app/room/grade.h"

#include <algorithm>
#include <cmath>

namespace room {

QRectF LayoutGrade::tile(int i) const {
  const int c = i % colunas, r = i / colunas;
  return {insetX + kVao + c * (largura + kVao), insetY + kVao + r * (altura + kVao), largura, altura};
}

LayoutGrade layoutGrade(double W, double H, int n, double reserva) {
  LayoutGrade g;
  g.n = std::max(0, n);
  // The 24 is kVao on the left and right; the height gives up one kVao at the top plus the
  // reserve.
  const double c = W - 24, d = H - 12 - reserva;
  g.alturaArea = std::max(0.0, H);
  if (!(c > 0) || !(d > 0)) return g;
  g.vazio = false;
  // Equal candidates keep the smaller column count; the tolerance absorbs rounding, so two
  // counts that are equal on paper never swap places by the last bit of a double.
  double melhor = 0;
  int colunas = 1;
  for (int k = 1; k <= g.n; ++k) {
    const int r = (g.n + k - 1) / k;
    const double porColunas = (c - (k - 1) * LayoutGrade::kVao) / k;
    const double porLinhas = (d - (r - 1) * LayoutGrade::kVao) / r * 16.0 / 9.0;
    const double candidato = std::min(porColunas, porLinhas);
    if (candidato > melhor + 1e-9) {
      melhor = candidato;
      colunas = k;
    }
  }
  g.largura = std::max(LayoutGrade::kLarguraMin, std::floor(melhor));
  g.altura = g.largura * 9.0 / 16.0;
  // The minimum width can leave room for fewer columns than chosen: with c = 300 and 120 px tiles,
  // 312 / 132 gives 2. The upper clamp stops rounding down from adding a column.
  const int cabem = int(std::floor((c + LayoutGrade::kVao) / (g.largura + LayoutGrade::kVao)));
  g.colunas = std::clamp(cabem, 1, std::max(1, colunas));
  g.linhas = (g.n + g.colunas - 1) / g.colunas;
  g.insetX = std::max(0.0, (c - (g.colunas * g.largura + (g.colunas - 1) * LayoutGrade::kVao)) / 2);
  g.alturaConteudo = g.linhas * g.altura + std::max(0, g.linhas - 1) * LayoutGrade::kVao;
  g.insetY = std::max(0.0, (d - g.alturaConteudo) / 2);
  g.alturaArea = std::max(H, g.alturaConteudo + 12 + reserva);
  return g;
}

}  // namespace room
