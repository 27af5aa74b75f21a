/*
 * Paints the small widgets laid over a participant's tile. The label and the connection pill get
 * their text through definir, which measures it, resizes the widget and asks for a repaint, so
 * painting only draws. The clickable pieces derive from Clicavel and draw themselves from the
 * hover and focus state given to pintar. Live badges share one pulse clock and listen to it only
 * while shown.
 */
#include "app/room/pecas_tile.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/room/movimento_do_sistema.h"
#include "app/room/video_de.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"

namespace room {

namespace {
// One clock for all badges keeps their dots in step. It is never deleted, so it can't be destroyed
// at exit before a badge that still holds a subscription.
RelogioDePulso& pulsoAoVivo() {
  static auto* r = new RelogioDePulso(1600, 24);
  return *r;
}
const QColor kVeu(0, 0, 0);
}  // namespace

// ---- SeloAoVivo

SeloAoVivo::SeloAoVivo(QWidget* pai) : QWidget(pai) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QStringLiteral("AO VIVO"));
  resize(sizeHint());
}

QSize SeloAoVivo::sizeHint() const {
  QFont f = fontePx(10.4, 700, 0.8);
  // Margin 8, dot 6, gap 5, text, margin 9. paintEvent starts the text at 19 = 8 + 6 + 5 with the
  // same font, so the two must change together.
  return QSize(int(std::ceil(8 + 6 + 5 + QFontMetricsF(f).horizontalAdvance(QStringLiteral("AO VIVO")) + 9)), 20);
}

void SeloAoVivo::showEvent(QShowEvent*) {
  if (!semAnimacoes()) _pulso = pulsoAoVivo().assinar([this] { update(); });
}
// Overwriting the subscription with an empty one lets go of the clock, so a hidden badge asks for
// no repaints.
void SeloAoVivo::hideEvent(QHideEvent*) { _pulso = Assinatura(); }

void SeloAoVivo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  p.setPen(Qt::NoPen);
  p.setBrush(T::acento());
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const double onda = semAnimacoes() ? 0 : pulsoAoVivo().onda();
  QColor ponto = T::sobreAcento();
  ponto.setAlphaF(opacidadeDoPonto(onda));
  p.setBrush(ponto);
  p.drawEllipse(QRectF(8, r.height() / 2 - 3, 6, 6));
  p.setPen(T::sobreAcento());
  _texto.preparar(QStringLiteral("AO VIVO"), fontePx(10.4, 700, 0.8), -1);
  _texto.pintar(p, QRectF(19, 0, r.width() - 19, r.height()));
}

// ---- EtiquetaDoTile

EtiquetaDoTile::EtiquetaDoTile(QWidget* pai) : QWidget(pai) {
  _icone = new Icone(QStringLiteral("microfoneDesligado"), 14, T::destrutivo(), 2, true, this);
  _icone->hide();
}

std::optional<QString> EtiquetaDoTile::icone() const {
  // isHidden reads the icon's own flag; isVisible would also be false whenever the tile isn't on
  // screen.
  if (_icone->isHidden()) return std::nullopt;
  return _icone->pintor().nome();
}

void EtiquetaDoTile::definir(const QString& nome, const std::optional<IconeEtiqueta>& icone, int larguraMax) {
  _nome = nome;
  _larguraMax = larguraMax;
  setAccessibleName(nome);
  if (icone) {
    _icone->definirNome(icone->icone);
    _icone->definirCor(T::destrutivo());
    _icone->setToolTip(icone->tooltip);
    _icone->setAccessibleName(icone->tooltip);
    _icone->show();
  } else {
    _icone->hide();
  }
  const QFont f = fontePx(12.8, 600);
  const double antes = 8 + (icone ? 14 + 5 : 0);
  // With larguraMax 120 and an icon, 27 px go before the text and 9 after, leaving 84; a 50.3 px
  // name then gives a width of 87. The limits at 0 cover a tile narrower than the margins.
  const double livre = std::max(0.0, larguraMax - antes - 9);
  _linha.preparar(nome, f, livre);
  const int w = std::min(larguraMax, int(std::ceil(antes + _linha.largura() + 9)));
  resize(std::max(0, w), 24);
  _icone->setGeometry(8, 5, 14, 14);
  update();
}

// Painted once per text and size into a picture: a camera frame repaints the label 30 times a second.
void EtiquetaDoTile::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // The pixel ratio is in the key because it can change when the window moves to another screen.
  // The icon is a child that paints itself; here it only shifts the text.
  const ChaveFoto chave{_linha.exibido(), size(), dpr, T::tinta().rgba(), !_icone->isHidden()};
  if (!(chave == _chaveFoto)) {
    _chaveFoto = chave;
    _foto = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    _foto.setDevicePixelRatio(dpr);
    _foto.fill(Qt::transparent);
    QPainter q(&_foto);
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(Qt::NoPen);
    q.setBrush(comAlfa(kVeu, 0.55));
    q.drawRoundedRect(QRectF(rect()), 8, 8);
    q.setPen(T::tinta());
    const double x = 8 + (_icone->isHidden() ? 0 : 14 + 5);
    _linha.pintar(q, QRectF(x, 0, width() - x - 9, height()));
  }
  QPainter p(this);
  p.drawImage(QPointF(0, 0), _foto);
}

// ---- PilulaConexao

PilulaConexao::PilulaConexao(QWidget* pai) : QWidget(pai) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void PilulaConexao::definir(const QString& texto, bool perdida) {
  _texto = texto;
  _perdida = perdida;
  setAccessibleName(texto);
  // Must come before the resize, because sizeHint reads the width of the prepared line.
  _linha.preparar(texto, fontePx(12, 600), -1);
  resize(sizeHint());
  update();
}

QSize PilulaConexao::sizeHint() const { return QSize(int(std::ceil(_linha.largura() + 24)), 24); }

void PilulaConexao::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(comAlfa(kVeu, 0.72));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.setPen(_perdida ? T::destrutivo() : T::aviso());
  _linha.pintar(p, QRectF(12, 0, width() - 24, height()));
}

// ---- BotaoVeu

BotaoVeu::BotaoVeu(const QString& icone, const QString& tooltip, QWidget* pai) : Clicavel(pai), _icone(icone) {
  definirTooltip(tooltip);
  setAccessibleName(tooltip);
  resize(32, 32);
}

void BotaoVeu::definirVisivel(bool v) {
  if (v == _visivel) return;
  _visivel = v;
  update();
}

void BotaoVeu::pintar(QPainter& p, const EstadoClique& e) {
  // Skips only the drawing: the widget stays shown, so the keyboard can still reach it, and focus
  // makes it appear.
  if (!_visivel && !e.foco) return;
  p.setPen(Qt::NoPen);
  p.setBrush(comAlfa(kVeu, e.hover || e.foco ? 0.92 : 0.72));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  icones::pintar(p, QRectF(8, 8, 16, 16), _icone, T::tinta());
}

// ---- CantosArredondados

CantosArredondados::CantosArredondados(QWidget* pai) : QWidget(pai) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void CantosArredondados::definir(double raio, QColor cor, QColor borda) {
  if (raio == _raio && cor == _cor && borda == _borda) return;
  _raio = raio;
  _cor = cor;
  _borda = borda;
  _pintados.definir(raio, cor, borda);
  update();
}

void CantosArredondados::paintEvent(QPaintEvent*) {
  QPainter p(this);
  _pintados.pintar(p, QSizeF(size()), devicePixelRatioF());
}

// ---- Quadrinho

Quadrinho::Quadrinho(QWidget* pai) : QWidget(pai) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _video = new VideoDe(nullptr, false, true, std::nullopt, this);
  // Made after the video, so it is stacked above it and its border shows over the picture.
  _cantos = new CantosArredondados(this);
}

void Quadrinho::definir(webrtc::MediaStream* stream, bool espelhar, bool preencher, double raio) {
  _raio = raio;
  _video->definir(stream, espelhar, preencher);
  // The box is masked to its rounded shape (it is small), so the corners need no paint.
  _cantos->definir(raio, Qt::transparent, comAlfa(QColor(255, 255, 255), 0.12));
}

void Quadrinho::resizeEvent(QResizeEvent*) {
  _video->setGeometry(rect());
  _cantos->setGeometry(rect());
  QPainterPath forma;
  forma.addRoundedRect(QRectF(rect()), _raio, _raio);
  // The mask works in whole pixels and clips the child widgets too, which is what rounds the
  // video.
  setMask(QRegion(forma.toFillPolygon().toPolygon()));
}

void Quadrinho::paintEvent(QPaintEvent*) {}

// ---- CartaoAssistir

CartaoAssistir::CartaoAssistir(QWidget* pai) : Clicavel(pai) { setAccessibleName(QStringLiteral("Assistir")); }

void CartaoAssistir::pintar(QPainter& p, const EstadoClique& e) {
  // The veil needs the pointer or focus; the icon and the word are drawn either way.
  if (e.hover || e.foco) {
    p.setPen(Qt::NoPen);
    p.setBrush(comAlfa(kVeu, 0.45));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
  }
  const QFont f = fontePx(13.6, 600);
  _texto.preparar(QStringLiteral("Assistir"), f, width());
  // Icon, gap and text are centred as one block: at height 90 with 18 px text, the block is 50
  // tall and starts at 20, the text at 52.
  const double alto = 26 + 6 + QFontMetricsF(f).height();
  const double y = (height() - alto) / 2;
  icones::pintar(p, QRectF((width() - 26) / 2.0, y, 26, 26), QStringLiteral("telaCheia"), T::tinta());
  p.setPen(T::tinta());
  _texto.pintar(p, QRectF((width() - _texto.largura()) / 2, y + 32, _texto.largura() + 1, QFontMetricsF(f).height()));
}

}  // namespace room
