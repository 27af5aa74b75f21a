/*
 * Paints a two-line notice with a coloured bar on its left and derives its height from the width
 * it is given. heightForWidth() and resizeEvent() do the same sums, so a change to one must be
 * made in the other or the text no longer fits.
 */
#include "app/screens/shell/faixa_sem_conexao.h"

#include <QPainter>
#include <algorithm>

#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/texto.h"

namespace shell {

namespace {
constexpr int kMargemX = 16;
constexpr int kMargemY = 8;
constexpr int kBarra = 3;
constexpr int kEntre = 2;
}  // namespace

FaixaSemConexao::FaixaSemConexao(QWidget* pai) : QWidget(pai) {
  setObjectName(QStringLiteral("FaixaSemConexao"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _titulo = new Rotulo(QStringLiteral("Sem conexão"), [] { return Tx::corpo(13, T::tinta(), 600); }, this);
  _texto = new Dica(QStringLiteral("O Ondrel não conseguiu falar com o servidor. Tentando de novo a cada 5 segundos…"), this);
  setAccessibleName(_titulo->texto());
  setAccessibleDescription(_texto->texto());
}

QString FaixaSemConexao::titulo() const { return _titulo->texto(); }
QString FaixaSemConexao::texto() const { return _texto->texto(); }

int FaixaSemConexao::heightForWidth(int largura) const {
  // A width of 400 leaves 400 - 32 - 3 = 365 px for the text. The floor of 1 keeps the labels from
  // being measured at zero or less.
  const int w = std::max(1, largura - 2 * kMargemX - kBarra);
  return kMargemY + _titulo->heightForWidth(w) + kEntre + _texto->heightForWidth(w) + kMargemY;
}

void FaixaSemConexao::resizeEvent(QResizeEvent*) {
  const int x = kBarra + kMargemX;
  const int w = std::max(1, width() - x - kMargemX);
  const int ht = _titulo->heightForWidth(w);
  _titulo->setGeometry(x, kMargemY, w, ht);
  _texto->setGeometry(x, kMargemY + ht + kEntre, w, _texto->heightForWidth(w));
}

void FaixaSemConexao::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The bar and the bottom line are painted over this fill, so it comes first.
  p.fillRect(rect(), T::card());
  p.fillRect(QRect(0, 0, kBarra, height()), T::destrutivo());
  p.fillRect(QRectF(0, height() - 1, width(), 1), T::tinta15());
}

}  // namespace shell
