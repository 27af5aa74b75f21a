/*
 * Builds the pictures of people and communities from their JSON maps. An avatar first decides its
 * decoration, then creates the circle with photo or initial, and finally wraps it in a shop frame
 * or lays a ring over it, growing to make room. Its circle box is what the presence dot is
 * positioned against, whatever the decoration adds around it. The ring and the speaking glow draw
 * their blur from one shared cache of images. Community icons and level pills stand apart and fix
 * their content at construction.
 */
#include "app/ui/avatar.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/itens_loja.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {
struct Anel {
  QColor cor, brilho;
};
// Callers check that a code is in this table before taking its ring, since a lookup of an unknown
// code would return invalid colours.
const QHash<QString, Anel>& aneis() {
  static const QHash<QString, Anel> t{{QStringLiteral("broto"), {QColor(0xA3, 0xE6, 0x35), comAlfa(QColor(0xF5, 0xC5, 0x42), 0.55)}}};
  return t;
}

// Gives none for a missing profile, a missing key or a value that is not a string. An empty string
// still counts as a value, so callers that need content test for it.
std::optional<QString> texto(const std::optional<QJsonObject>& o, const char* chave) {
  if (!o) return std::nullopt;
  const QJsonValue v = o->value(QLatin1String(chave));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

// A soft circle: strokes of growing width and falling alpha stand in for a gaussian of sigma
// `sigma`. Cached by everything that shapes it; the glow never changes colour within a key.
QImage brilhoCircular(qreal r, qreal largura, qreal sigma, const QColor& cor) {
  static QHash<QString, QImage> cache;
  const QString k = QStringLiteral("%1|%2|%3|%4").arg(r).arg(largura).arg(sigma).arg(cor.rgba64().toArgb32());
  if (auto it = cache.find(k); it != cache.end()) return *it;
  // The image reaches three sigmas past the stroke. For a 40 px avatar with a ring of gap 2 and
  // width 3, the radius is 23.5, the glow width 7 and sigma 6, so the reach is 21.5 and the side
  // 90.
  const qreal alcance = largura / 2 + 3 * sigma;
  const int lado = qCeil(2 * (r + alcance));
  QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(lado / 2.0, lado / 2.0);
  const int passos = 8;
  // Runs from the widest, faintest stroke to the narrowest. The outermost has about 0.003 of the
  // colour's alpha and the innermost 0.25; because they overlap, the middle of the band adds up to
  // the strongest tone.
  for (int i = passos; i >= 0; --i) {
    const qreal extra = 3 * sigma * i / passos;
    const qreal a = std::exp(-(extra * extra) / (2 * sigma * sigma)) / (passos / 2.0);
    p.setPen(QPen(comAlfa(cor, cor.alphaF() * a), largura + 2 * extra));
    p.drawEllipse(c, r, r);
  }
  p.end();
  // The speaking animation asks for a new radius, width and alpha at each step, so keys pile up.
  // Dropping everything past 64 entries bounds the memory at the cost of redrawing.
  if (cache.size() > 64) cache.clear();
  cache.insert(k, img);
  return img;
}

// The circle itself: outline, photo or initial.
class CorpoAvatar : public QWidget {
 public:
  CorpoAvatar(const std::optional<QJsonObject>& perfil, qreal tamanho, bool contorno, QWidget* pai)
      : QWidget(pai), _tamanho(tamanho), _contorno(contorno) {
    const qreal lado = tamanho + (contorno ? 10 : 0);
    setFixedSize(qCeil(lado), qCeil(lado));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _inicial = dados::inicialDe(perfil);
    _cor = corDoPerfil(texto(perfil, "id"));
    if (const auto url = texto(perfil, "avatar_url"); url && !url->isEmpty()) {
      const qreal m = contorno ? 5 : 0;
      foto = new ImagemRede(*url, tamanho, tamanho, Qt::AlignCenter, this);
      foto->definirRaio(tamanho / 2);
      foto->move(qRound(m), qRound(m));
      // The initial is painted until the photo has an image, so a change in the photo must repaint
      // this widget too.
      connect(foto, &ImagemRede::mudou, this, [this] { update(); });
    }
  }
  QString _inicial;
  QColor _cor;
  ImagemRede* foto = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal m = _contorno ? 5 : 0;
    if (_contorno) {
      p.setBrush(T::card());
      p.drawEllipse(QRectF(0, 0, _tamanho + 10, _tamanho + 10));
    }
    if (foto && foto->temImagem()) return;
    const QRectF c(m, m, _tamanho, _tamanho);
    p.setBrush(_cor);
    p.drawEllipse(c);
    QFont f = fontePx(tamanhoInicial(_tamanho), 600);
    p.setFont(f);
    p.setPen(T::tinta());
    p.drawText(c, Qt::AlignCenter, _inicial);
  }

 private:
  qreal _tamanho;
  bool _contorno;
};

// The built-in ring with its glow, in front of the avatar.
class AnelMoldura : public QWidget {
 public:
  AnelMoldura(Anel anel, QRectF circulo, qreal folga, qreal largura, QWidget* pai)
      : QWidget(pai), _anel(anel), _circulo(circulo), _g(folga), _w(largura) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = _circulo.center();
    // Radius of the stroke's centre line: half the ring's width is added so that its inner edge
    // sits exactly the gap away from the circle.
    const qreal r = std::min(_circulo.width(), _circulo.height()) / 2 + _g + _w / 2;
    const QImage brilho = brilhoCircular(r, 4 + _w, 6, _anel.brilho);
    // The glow's far tail is cut on a circle, never on the widget's square edge.
    QPainterPath borda;
    borda.addEllipse(QRectF(rect()));
    p.save();
    p.setClipPath(borda);
    p.drawImage(QPointF(c.x() - brilho.width() / 2.0, c.y() - brilho.height() / 2.0), brilho);
    p.restore();
    p.setPen(QPen(_anel.cor, _w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
  }

 private:
  Anel _anel;
  QRectF _circulo;
  qreal _g, _w;
};
}  // namespace

// Unsigned arithmetic wraps by definition, which keeps colours stable across platforms. For "ab",
// 97 × 31 + 98 = 3105, and 3105 mod 360 gives hue 225.
quint32 hashDoPerfil(const QString& t) {
  quint32 h = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    char32_t c = t[i].unicode();
    // A pair counts as one code point; a lone surrogate as itself (toUcs4 would make it U+FFFD).
    if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(t[i], t[i + 1]);
      ++i;
    }
    h = h * 31u + quint32(c);
  }
  return h;
}

QColor corDoPerfil(const std::optional<QString>& t) { return cores::hsl(hashDoPerfil(t.value_or(QString())) % 360, 0.45, 0.42); }

// A shop frame wins over a ring, and a ring code missing from the table counts as no decoration.
std::optional<QString> codigoMoldura(const std::optional<QJsonObject>& perfil) {
  if (auto m = itensLoja(perfil).lojaMoldura) return m;
  if (auto m = texto(perfil, "moldura"); m && aneis().contains(*m)) return m;
  return std::nullopt;
}

qreal tamanhoInicial(qreal d) {
  if (d <= 20) return 10.4;
  if (d <= 32) return 13.6;
  if (d <= 36) return 14.4;
  if (d <= 40) return 16;
  // Between 40 and 56 the size is proportional, so 48 gives 17.28; above 56 it is fixed at 32.
  if (d <= 56) return 0.36 * d;
  return 32;
}

DecoracaoAvatar decoracaoAvatar(qreal tamanho, bool contorno, const std::optional<QString>& molduraLoja,
                                const std::optional<QString>& moldura) {
  DecoracaoAvatar d;
  // The dot's offset depends on having a code, not on what gets drawn. At size 20 a shop frame is
  // not drawn, yet the dot still moves to -3, and a known ring can take the frame's place.
  const bool temCodigo = molduraLoja || (moldura && aneis().contains(*moldura));
  d.deslocamentoPonto = !temCodigo ? -2 : (tamanho > 20 ? -5 : -3);
  if (tamanho > 20 && molduraLoja) {
    d.moldura = molduraLoja;
  } else if (moldura && aneis().contains(*moldura)) {
    d.anel = true;
    d.folga = contorno ? 0 : (tamanho > 20 ? 2 : 1);
    d.largura = contorno ? 4 : (tamanho > 20 ? 3 : 2);
  }
  return d;
}

// ---- Avatar

Avatar::Avatar(std::optional<QJsonObject> perfil, qreal tamanho, bool contorno, QWidget* pai)
    : QWidget(pai), _tamanho(tamanho), _contorno(contorno) {
  _decoracao = decoracaoAvatar(tamanho, contorno, itensLoja(perfil).lojaMoldura, texto(perfil, "moldura"));
  // Created without a parent: the plain and ring paths adopt it below, while the frame path passes
  // it to comMolduraLoja.
  auto* corpo = new CorpoAvatar(perfil, tamanho, contorno, nullptr);
  _foto = corpo->foto;
  _inicial = corpo->_inicial;
  _cor = corpo->_cor;
  const qreal lado = tamanho + (contorno ? 10 : 0);
  setAccessibleName(dados::nomeDe(perfil));
  if (_decoracao.moldura) {
    _corpo = comMolduraLoja(corpo, *_decoracao.moldura, lado, this);
    _margem = (_corpo->width() - lado) / 2;
    setFixedSize(_corpo->size());
    return;
  }
  // The ring and most of its glow lie outside the circle: the widget grows by them.
  if (_decoracao.anel) _margem = std::ceil(_decoracao.folga + _decoracao.largura + 10);
  const int s = qCeil(lado + 2 * _margem);
  setFixedSize(s, s);
  corpo->setParent(this);
  corpo->move(qRound(_margem), qRound(_margem));
  _corpo = corpo;
  if (_decoracao.anel) {
    // Dereferencing is valid here because the ring flag is set only when the profile's code was
    // present and found in the table.
    auto* a = new AnelMoldura(aneis().value(*texto(perfil, "moldura")), circulo(), _decoracao.folga, _decoracao.largura, this);
    a->setGeometry(rect());
    a->raise();
  }
}

QRectF Avatar::circulo() const {
  const qreal lado = _tamanho + (_contorno ? 10 : 0);
  // A frame is taken as 1.4 times the side, so a side of 40 starts 8 px in. Otherwise the margin
  // is rounded just as the body's position was, which keeps ring and body concentric.
  const qreal m = _decoracao.moldura ? std::round((1.4 * lado - lado) / 2) : std::round(_margem);
  return {m, m, lado, lado};
}

void Avatar::paintEvent(QPaintEvent*) {}

// ---- AvatarComStatus

AvatarComStatus::AvatarComStatus(std::optional<QJsonObject> perfil, QString status, qreal tamanho, std::optional<QColor> fundo,
                                 QWidget* pai)
    : QWidget(pai) {
  _avatar = new Avatar(perfil, tamanho, false, this);
  _ponto = new PontoStatus(status, false, fundo, false, this);
  const qreal d = _avatar->decoracao().deslocamentoPonto;
  const QRectF c = _avatar->circulo();
  const qreal lado = _ponto->diametro();
  // A negative offset pushes the dot past the circle. With a 40 px undecorated avatar, offset -2
  // and a 10 px dot, the corner is at 32 and the dot ends at 42, so the widget grows to 42 to
  // avoid clipping it.
  const QPointF canto(c.right() - d - lado, c.bottom() - d - lado);
  _ponto->move(canto.toPoint());
  const QSize s = _avatar->size().expandedTo(QSize(qCeil(canto.x() + lado), qCeil(canto.y() + lado)));
  setFixedSize(s);
}

// ---- AvatarFalando

AvatarFalando::AvatarFalando(bool falando, QWidget* filho, QWidget* pai)
    : QWidget(pai), _falando(falando), _filho(filho), _anim(new Animacao(this, 110, &curvas::easeOut)) {
  constexpr int m = 12;  // spread 2 and blur 10
  filho->setParent(this);
  filho->move(m, m);
  // Measured once, so the child must already have its final size when it is passed in.
  setFixedSize(filho->width() + 2 * m, filho->height() + 2 * m);
  _anim->irPara(falando ? 1 : 0, true);
}

void AvatarFalando::definirFalando(bool f) {
  if (f == _falando) return;
  _falando = f;
  // Read before the target changes, as the fade-out lasts in proportion to how far the glow had
  // come: stopping at 0.5 takes 190 ms. The lower bound keeps the duration at 1 ms or more.
  const double antes = _anim->linear();
  _anim->irPara(f ? 1 : 0);
  // Speech ends slowly: the same path back over 380 ms.
  if (!f && _anim->emCurso()) _anim->setDuration(std::max(1, int(380 * antes)));
}

void AvatarFalando::paintEvent(QPaintEvent*) {
  const qreal t = _anim->v();
  if (t <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF c = QRectF(_filho->geometry());
  const qreal r = c.width() / 2;
  const QImage brilho = brilhoCircular(r + 2 * t, 4 * t, 10 / 2.0, comAlfa(QColor(0x4A, 0xEC, 0x7D), 0.38 * t));
  p.drawImage(QPointF(c.center().x() - brilho.width() / 2.0, c.center().y() - brilho.height() / 2.0), brilho);
  p.setPen(Qt::NoPen);
  p.setBrush(comAlfa(T::acento(), T::acento().alphaF() * t));
  // The child paints over this disc, leaving a rim visible that is 2 px wide at full strength.
  p.drawEllipse(c.center(), r + 2 * t, r + 2 * t);
}

// ---- IconeComunidade

IconeComunidade::IconeComunidade(const QJsonObject& comunidade, qreal tamanho, qreal raio, qreal tamanhoEmoji, QWidget* pai)
    : QWidget(pai), _raio(raio) {
  setFixedSize(qCeil(tamanho), qCeil(tamanho));
  _cor = cores::corDeHex(comunidade.value(QLatin1String("cor")).toString(), T::mudo());
  setAccessibleName(comunidade.value(QLatin1String("nome")).toString());
  // A photo replaces the emoji entirely, so at most one of the two child pointers is set; the
  // coloured box is painted behind either.
  const QString url = comunidade.value(QLatin1String("avatar_url")).toString();
  if (!url.isEmpty()) {
    _foto = new ImagemRede(url, tamanho, tamanho, Qt::AlignCenter, this);
    _foto->definirRaio(raio);
    return;
  }
  QString icone = comunidade.value(QLatin1String("icone")).toString();
  if (icone.isEmpty()) icone = QStringLiteral("🎮");
  auto* e = new IconeDeEmoji(icone, tamanhoEmoji, T::tinta(), this);
  // The emoji must take its final size first, because the centring below uses its width and
  // height.
  e->adjustSize();
  e->move((width() - e->width()) / 2, (height() - e->height()) / 2);
  _emoji = e;
}

void IconeComunidade::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(_cor);
  p.drawRoundedRect(QRectF(rect()), _raio, _raio);
}

// ---- NivelPill

NivelPill::NivelPill(const std::optional<QJsonObject>& perfil, QWidget* pai) : QWidget(pai) {
  std::optional<double> xp;
  // An xp that is missing or not a number is passed on as none instead of as zero.
  if (perfil && perfil->value(QLatin1String("xp")).isDouble()) xp = perfil->value(QLatin1String("xp")).toDouble();
  const Progresso pr = dados::progressoNivel(xp);
  _texto = QStringLiteral("NÍVEL %1").arg(pr.nivel);
  const QString dica = QStringLiteral("%1 XP · faltam %2 para o próximo nível").arg(pr.xp).arg(pr.faltam);
  // Escaped because Qt tooltips may interpret markup; the accessible description takes the plain
  // text.
  setToolTip(dica.toHtmlEscaped());
  setAccessibleName(_texto);
  setAccessibleDescription(dica);
  // Must follow the assignment of the text, which the size hint measures.
  setFixedSize(sizeHint());
}

QSize NivelPill::sizeHint() const {
  // Must be the same font as in the paint method, or the text would not fit its box; 12.8 leaves
  // 6.4 px on each side.
  const QFontMetricsF fm(fontePx(9.92, 700, 0.3));
  return {qCeil(fm.horizontalAdvance(_texto) + 12.8), 17};
}

void NivelPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(T::mudo());
  p.drawRoundedRect(QRectF(rect()), 5, 5);
  p.setFont(fontePx(9.92, 700, 0.3));
  p.setPen(T::tinta70());
  p.drawText(rect(), Qt::AlignCenter, _texto);
}
