/*
 * Paints a pulsing green glow behind an avatar placed with a fixed margin on all sides. Every
 * instance subscribes to one shared clock, whose ticks request repaints and whose phase sets both
 * radius and opacity, so all avatars pulse in step.
 */
#include "app/ui/avatar_pulsando.h"

#include <QPainter>
#include <QRadialGradient>

#include "app/ui/avatar.h"

namespace {
RelogioDePulso& pulso() {
  // Allocated once and never deleted, so the clock outlives its subscribers even during shutdown.
  static auto* r = new RelogioDePulso(AvatarPulsando::kPeriodoMs, 24);
  return *r;
}
}  // namespace

AvatarPulsando::AvatarPulsando(std::optional<QJsonObject> perfil, qreal tamanho, QWidget* pai) : QWidget(pai), _tamanho(tamanho) {
  _avatar = new Avatar(std::move(perfil), tamanho, false, this);
  _avatar->move(int(kEspalhar), int(kEspalhar));
  setFixedSize(sizeHint());
  _pulso = pulso().assinar([this] { update(); });
}

double AvatarPulsando::fase() const { return pulso().onda(); }

QSize AvatarPulsando::sizeHint() const {
  const QSize a = _avatar->size();
  return {a.width() + int(2 * kEspalhar), a.height() + int(2 * kEspalhar)};
}

void AvatarPulsando::paintEvent(QPaintEvent*) {
  const double e = fase();
  // Phase 0 gives alpha 0.5 at the avatar's edge; phase 1 gives 0, and nothing is drawn.
  const qreal alfa = (1 - e) * 0.5;
  if (alfa <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF c = _avatar->circulo().translated(_avatar->pos());
  const qreal r = c.width() / 2;
  const qreal fora = r + e * kEspalhar;
  // A glow from the avatar's edge outwards.
  QRadialGradient g(c.center(), std::max<qreal>(fora, r + 0.5));
  QColor verde(0x4A, 0xEC, 0x7D);
  verde.setAlphaF(alfa);
  QColor fim = verde;
  fim.setAlphaF(0);
  g.setColorAt(0, verde);
  g.setColorAt(r / std::max<qreal>(fora, r + 0.5), verde);
  g.setColorAt(1, fim);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c.center(), fora, fora);
}
