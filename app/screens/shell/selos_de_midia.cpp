/*
 * Turns a person's media flags into an ordered list of badges and paints them as a row of icons.
 * selosDeMidia() is the rule; definir() applies it to new flags and relayouts only when the
 * resulting list differs. Size, painting and tooltip lookup all use the same 16 px step (3.2
 * before the icon, 12.8 for it), so they must change together.
 */
#include "app/screens/shell/selos_de_midia.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "app/ui/icone.h"
#include "app/ui/paleta.h"

namespace shell {

namespace {
constexpr qreal kIcone = 12.8;
constexpr qreal kAntes = 3.2;
}  // namespace

// With voz and tela set, the normal mode gives "tela", "microfone"; with modoMicDesligado the same
// flags give just "tela". That mode can return an empty list, the other cannot.
QList<Selo> selosDeMidia(const MidiaDaPessoa& m, bool modoMicDesligado) {
  QList<Selo> r;
  if (m.tela) r << Selo{QStringLiteral("tela"), QStringLiteral("Compartilhando a tela")};
  if (m.camera) r << Selo{QStringLiteral("camera"), QStringLiteral("Câmera ligada")};
  if (m.voz && !modoMicDesligado) r << Selo{QStringLiteral("microfone"), QStringLiteral("Microfone ligado")};
  if (!m.voz && modoMicDesligado) r << Selo{QStringLiteral("microfoneDesligado"), QStringLiteral("Microfone desligado")};
  if (m.surdo) r << Selo{QStringLiteral("foneDesligado"), QStringLiteral("Áudio desligado (ensurdecido)")};
  if (!modoMicDesligado && r.isEmpty()) r << Selo{QStringLiteral("fone"), QStringLiteral("Só ouvindo")};
  return r;
}

SelosDeMidia::SelosDeMidia(MidiaDaPessoa m, bool modoMicDesligado, QWidget* pai) : QWidget(pai), _modo(modoMicDesligado) {
  setAttribute(Qt::WA_TranslucentBackground);
  definir(m);
  _selos = selosDeMidia(_m, _modo);
  updateGeometry();
}

void SelosDeMidia::definir(const MidiaDaPessoa& m) {
  // The empty check lets the first call through even when the flags equal the default ones.
  if (m == _m && !_selos.isEmpty()) return;
  _m = m;
  const QList<Selo> novos = selosDeMidia(_m, _modo);
  if (novos == _selos) return;
  _selos = novos;
  QStringList dicas;
  for (const Selo& s : _selos) dicas << s.dica;
  // The icons are painted, not child widgets, so their tips are joined here for screen readers.
  setAccessibleDescription(dicas.join(QStringLiteral(", ")));
  updateGeometry();
  update();
}

QSize SelosDeMidia::sizeHint() const { return {int(std::ceil(_selos.size() * (kIcone + kAntes))), int(std::ceil(kIcone))}; }

void SelosDeMidia::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal y = (height() - kIcone) / 2;
  for (int i = 0; i < _selos.size(); ++i)
    icones::pintar(p, QRectF(i * (kIcone + kAntes) + kAntes, y, kIcone, kIcone), _selos.at(i).icone, T::tinta70());
}

bool SelosDeMidia::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    // x = 20 gives 20 / 16 = 1, the second badge; the gap before an icon counts as part of it.
    const int i = int(h->pos().x() / (kIcone + kAntes));
    if (i >= 0 && i < _selos.size())
      QToolTip::showText(h->globalPos(), _selos.at(i).dica.toHtmlEscaped(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace shell
