/*
 * Shows a short message card at the bottom right of the root overlay, fades it in and out, and
 * deletes it. Timers started in the constructor drive its whole life, so the creator keeps no
 * pointer. Width is settled first, then wrapped height, card size and position; painting repeats
 * the same measurements, so the drawn card fits the geometry set by ancorar().
 */
#include "app/ui/toast.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include "app/foundation/relogio.h"
#include "app/ui/camadas.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {
constexpr qreal kMargem = 20;
constexpr qreal kPadH = 16, kPadV = 11.2;
constexpr qreal kIcone = 18, kEspaco = 8;
constexpr qreal kSombra = 4, kSubida = 8;
// The exit time counts from construction, so the 240 ms entrance is part of the 2600 ms.
constexpr int kEntradaMs = 240, kSaidaInicioMs = 2600, kSaidaMs = 200;

constexpr qreal kLarguraMax = 420;

QFont fonteTexto() { return fontePx(14.4, 600); }
QFont fonteDetalhe() { return fontePx(11.5); }

qreal alturaQuebrada(const QFont& f, qreal largura, const QString& t) {
  // The huge height leaves only the width to limit the text, so the result is its full wrapped
  // height.
  return QFontMetricsF(f).boundingRect(QRectF(0, 0, largura, 1e6), Qt::TextWordWrap, t).height();
}
}  // namespace

void mostrarToast(const QString& texto, const OpcoesToast& op) {
  QWidget* overlay = camadas::overlayRaiz();
  // Without a root overlay the message is dropped.
  if (!overlay) return;
  auto* t = new Toast(overlay, texto, op);
  camadas::mostrar(t);
}

Toast::Toast(QWidget* overlay, QString texto, OpcoesToast op)
    : QWidget(overlay), _texto(std::move(texto)), _op(std::move(op)), _v(new Animacao(this, kEntradaMs, &curvas::easeOut)) {
  setObjectName(QStringLiteral("toast"));
  // A screen reader reads the toast's words.
  setAccessibleName(_texto);
  setAccessibleDescription(_op.detalhe);
  // Follows the overlay's resizes, since no layout places the toast.
  overlay->installEventFilter(this);
  ancorar();
  _v->irPara(1, movimentoReduzido().valor());
  depoisDe(this, kSaidaInicioMs, [this] {
    _saindo = true;
    // The whole fade fits before the layer goes, or the toast vanishes mid-fade.
    _v->definirDuracao(kSaidaMs);
    _v->irPara(0, movimentoReduzido().valor());
  });
  // Also counted from construction: the fade starts at 2600 ms and the widget goes at 2800.
  depoisDe(this, kSaidaInicioMs + kSaidaMs, [this] {
    hide();
    // Deletion waits for the event loop because this callback belongs to the toast itself.
    deleteLater();
  });
}

// The text column's width: the longer line, up to what the card may take in the window; longer
// lines wrap inside the card.
qreal Toast::larguraDosTextos() const {
  const QFontMetricsF ft(fonteTexto()), fd(fonteDetalhe());
  qreal w = ft.horizontalAdvance(_texto);
  if (!_op.detalhe.isEmpty()) w = std::max(w, fd.horizontalAdvance(_op.detalhe));
  const qreal janela = parentWidget() ? parentWidget()->width() - 2 * kMargem - kSombra : kLarguraMax;
  // In a 320 px window the card may take 320 - 40 - 4 = 276, which leaves 218 for text after 32 of
  // padding and 26 for the icon. Errors have no icon and keep those 26.
  const qreal maxima = std::min(kLarguraMax, janela) - 2 * kPadH - (_op.erro ? 0 : kIcone + kEspaco);
  // Rounding up avoids a wrap caused by a fraction of a pixel, and the floor of 1 keeps a tiny
  // window from giving a negative width.
  return std::max<qreal>(1, std::min(std::ceil(w), maxima));
}

QSizeF Toast::tamanhoDoCartao() const {
  qreal w = larguraDosTextos();
  qreal h = alturaQuebrada(fonteTexto(), w, _texto);
  if (!_op.detalhe.isEmpty()) h += alturaQuebrada(fonteDetalhe(), w, _op.detalhe);
  if (!_op.erro) {
    w += kIcone + kEspaco;
    // The icon sets a minimum height when the text is shorter.
    h = std::max(h, kIcone);
  }
  return {w + 2 * kPadH, h + 2 * kPadV};
}

QSize Toast::sizeHint() const {
  const QSizeF c = tamanhoDoCartao();
  // The widget is larger than the card: room for the shadow at the right and below, plus the
  // distance the card travels while fading.
  return {qCeil(c.width() + kSombra), qCeil(c.height() + kSombra + kSubida)};
}

void Toast::ancorar() {
  const QSize s = sizeHint();
  const QWidget* o = parentWidget();
  const QSizeF c = tamanhoDoCartao();
  // Anchored by the card, not the widget, so the card's edge sits 20 px from the overlay's: a 300
  // px card in a 1000 px overlay starts at 680.
  setGeometry(qRound(o->width() - kMargem - c.width()), qRound(o->height() - kMargem - c.height()), s.width(), s.height());
}

bool Toast::eventFilter(QObject* o, QEvent* e) {
  if (o == parent() && e->type() == QEvent::Resize) ancorar();
  return QWidget::eventFilter(o, e);
}

void Toast::paintEvent(QPaintEvent*) {
  const qreal v = _v->v();
  if (v <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(std::clamp(v, 0.0, 1.0));
  // At v = 0.25 the card is a quarter opaque and 6 px low; it rises on entry and sinks the same
  // way on exit.
  p.translate(0, (1 - v) * kSubida);
  const QSizeF tam = tamanhoDoCartao();
  const QRectF caixa(0, 0, tam.width(), tam.height());
  decoracao::pintar(p, caixa, {T::secundario(), 10, 1, _op.erro ? T::destrutivo() : T::tinta15(), {kSombra, kSombra}, T::noite()});
  qreal x = kPadH;
  if (!_op.erro) {
    icones::pintar(p, QRectF(x, (tam.height() - kIcone) / 2, kIcone, kIcone), QStringLiteral("check"), T::acento(), 3);
    x += kIcone + kEspaco;
  }
  const qreal w = larguraDosTextos();
  const qreal hTexto = alturaQuebrada(fonteTexto(), w, _texto);
  const qreal hDetalhe = _op.detalhe.isEmpty() ? 0 : alturaQuebrada(fonteDetalhe(), w, _op.detalhe);
  // Centres both texts as one block, which matters when the icon is taller: 16 px of text in a
  // 40.4 px card starts at 12.2.
  const qreal y = (tam.height() - hTexto - hDetalhe) / 2;
  p.setFont(fonteTexto());
  p.setPen(T::tinta());
  p.drawText(QRectF(x, y, w, hTexto), Qt::TextWordWrap, _texto);
  if (!_op.detalhe.isEmpty()) {
    p.setFont(fonteDetalhe());
    p.setPen(T::tinta70());
    p.drawText(QRectF(x, y + hTexto, w, hDetalhe), Qt::TextWordWrap, _op.detalhe);
  }
}
