/*
 * Provides pane sizes that outlive a session and the thin bar that changes them. A MedidaSalva
 * takes its starting number from the local store and from then on is an observable held in memory.
 * A Divisoria knows nothing of sizes: it turns pointer movement into deltas for one callback and
 * reports the end of the drag to another, which suits somar and salvar, so the store need not be
 * written on each mouse move.
 */
#include "app/ui/divisoria.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/foundation/armazem_local.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"

namespace {
// Without a store or a usable number the default is returned as given, unclamped; a stored 900 for
// a size limited to 420 comes back as 420.
double lerGuardado(const QString& chave, double padrao, double minimo, double maximo) {
  const ArmazemLocal* a = dados::prefsLocais();
  if (!a) return padrao;
  const std::optional<double> v = a->numero(chave);
  // A non-finite number would pass every comparison and come back on every start.
  if (!v || !std::isfinite(*v)) return padrao;
  return limitar(*v, minimo, maximo);
}
}  // namespace

// The base is built before the members, so lerGuardado reads `chave` while it is still intact and
// only then is it moved into _chave.
MedidaSalva::MedidaSalva(QString chave, double padrao, double minimo, double maximo)
    : Observavel<double>(lerGuardado(chave, padrao, minimo, maximo)), _chave(std::move(chave)), _minimo(minimo), _maximo(maximo) {}

double MedidaSalva::somar(double delta) {
  // Movement beyond a limit is dropped, not remembered: with a maximum of 420, 410 plus 30 stops
  // at 420, and a following -30 gives 390 rather than 410.
  if (std::isfinite(delta)) definir(limitar(valor() + delta, _minimo, _maximo));
  return valor();
}

void MedidaSalva::salvar() const {
  if (ArmazemLocal* a = dados::prefsLocais()) a->gravar(_chave, valor());
}

namespace medidas {
MedidaSalva& larguraChatChamada() {
  static MedidaSalva m(QStringLiteral("nativo:largura-chat-chamada"), 340, 260, 640);
  return m;
}
MedidaSalva& alturaFaixaTeatro() {
  static MedidaSalva m(QStringLiteral("nativo:altura-faixa-teatro"), 106.875, 72, 240);
  return m;
}
MedidaSalva& larguraMembros() {
  static MedidaSalva m(QStringLiteral("nativo:largura-membros"), 240, 200, 420);
  return m;
}
MedidaSalva& larguraCanais() {
  static MedidaSalva m(QStringLiteral("nativo:largura-canais"), 240, 180, 380);
  return m;
}
MedidaSalva& larguraPipTeatro() {
  // A fraction, so a drag in pixels has to be divided by the theater's width before it reaches
  // somar; a raw delta of 5 would jump straight to 0.6.
  static MedidaSalva m(QStringLiteral("nativo:largura-pip-teatro"), 0.18, 0.1, 0.6);
  return m;
}
}  // namespace medidas

namespace divisoria {
Observavel<bool>& ocultarCanais() {
  static Observavel<bool> o(false);
  return o;
}
}  // namespace divisoria

Divisoria::Divisoria(bool vertical, std::function<void(double)> aoArrastar, std::function<void()> aoSoltar, QWidget* pai)
    : QWidget(pai),
      _vertical(vertical),
      _aoArrastar(std::move(aoArrastar)),
      _aoSoltar(std::move(aoSoltar)),
      _linha(new Animacao(this, 150, &curvas::easeOut)) {
  setCursor(vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
  if (vertical) {
    setFixedWidth(6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

QSize Divisoria::sizeHint() const { return _vertical ? QSize(6, 40) : QSize(40, 6); }

QColor Divisoria::corDaLinha() const { return comAlfa(T::roxo(), T::roxo().alphaF() * _linha->v()); }

// Hover and drag both keep the line lit, so ending one of them does not fade it while the other
// lasts.
void Divisoria::realcar() { _linha->irPara(_hover || _arrastando ? 1 : 0); }

void Divisoria::enterEvent(QEnterEvent*) {
  _hover = true;
  realcar();
}

void Divisoria::leaveEvent(QEvent*) {
  _hover = false;
  realcar();
}

void Divisoria::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  _arrastando = true;
  // Global positions: the pane being resized moves this widget under the pointer.
  _ultimo = _vertical ? e->globalPosition().x() : e->globalPosition().y();
  realcar();
}

void Divisoria::mouseMoveEvent(QMouseEvent* e) {
  if (!_arrastando) return;
  const double agora = _vertical ? e->globalPosition().x() : e->globalPosition().y();
  const double delta = agora - _ultimo;
  // Moving the reference point on every event makes each delta cover only the latest stretch, so
  // the deltas add up to the whole movement.
  _ultimo = agora;
  if (delta != 0 && _aoArrastar) {
    // Calling a copy keeps the function object alive even if the callback destroys this divider;
    // no member is read after the call.
    auto f = _aoArrastar;
    f(delta);
  }
}

void Divisoria::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !_arrastando) return;
  _arrastando = false;
  realcar();
  if (_aoSoltar) {
    auto f = _aoSoltar;
    f();
  }
}

void Divisoria::paintEvent(QPaintEvent*) {
  const QColor c = corDaLinha();
  if (c.alpha() == 0) return;
  QPainter p(this);
  // On a bar 6 wide the line covers x = 2 to 4; the rest only gives the pointer something to
  // catch.
  if (_vertical) p.fillRect(QRectF(width() / 2.0 - 1, 0, 2, height()), c);
  else p.fillRect(QRectF(0, height() / 2.0 - 1, width(), 2), c);
}
