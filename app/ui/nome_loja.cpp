/*
 * Draws a shop name, optionally dressed in a named visual effect. The constructor turns the effect
 * into a key; without one the name is plain elided text and nothing animates. With a key,
 * reavaliar decides whether to hold a subscription to one shared clock, and that subscription
 * alone decides whether tempo yields a time or nothing. pose turns key and time into colours,
 * glows, offsets and a gradient shift, and pintarPose layers them, with blurred glows coming from
 * a static cache. Without a time the same path gives the still pose, which paintEvent keeps as an
 * image.
 */
#include "app/ui/nome_loja.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QtMath>
#include <cmath>

#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/itens_loja.h"
#include "app/ui/paleta.h"

namespace efeitosNome {

namespace {
// fmod keeps the sign of x, so a negative remainder is lifted into range: resto(-0.1, 1.6) gives
// 1.5. The later letters of the wave need this while t is still small.
double resto(double x, double p) {
  double r = std::fmod(x, p);
  return r < 0 ? r + p : r;
}
// Keeps the top byte as alpha, while rgb below ignores it and is opaque. A six-digit colour passed
// here would come out fully transparent.
QColor argb(quint32 v) { return QColor::fromRgba(v); }
QColor rgb(quint32 v) { return QColor::fromRgb(v); }

// cores and paradas run in parallel and must have the same length, since gradiente indexes both
// with one counter. The first and last colours match in each table, so the repeated gradient shows
// no seam.
struct Tabela {
  QVector<quint32> cores;
  QVector<qreal> paradas;
  const char* movimento;
  double periodo;
  std::optional<BrilhoNome> sombra;
};
const QHash<QString, Tabela>& tabelas() {
  static const QHash<QString, Tabela> t{
      {"fogo", {{0xFFE27A, 0xFF8A1F, 0xE8341C, 0xFF8A1F, 0xFFE27A}, {0, 0.25, 0.5, 0.75, 1}, "desliza", 2.4, BrilhoNome{argb(0x73FF7A1A), 3.5}}},
      {"cosmos", {{0xB9A6FF, 0x2DD4FF, 0xFF9B6B, 0xB9A6FF}, {0, 0.33, 0.66, 1}, "desliza", 6.0, std::nullopt}},
      {"florido", {{0xFFC1D9, 0xFF8FB8, 0xFFE4EE, 0xFF8FB8, 0xFFC1D9}, {0, 0.35, 0.5, 0.65, 1}, "desliza", 5.0, std::nullopt}},
      {"ouro", {{0xB7791F, 0xF5C542, 0xFFF8D6, 0xF5C542, 0xB7791F}, {0, 0.38, 0.5, 0.62, 1}, "varre", 3.6, std::nullopt}},
      {"congelado", {{0x7CC8F2, 0xBFE6FF, 0xFFFFFF, 0xBFE6FF, 0x7CC8F2}, {0, 0.4, 0.5, 0.6, 1}, "varre", 4.0, BrilhoNome{argb(0x8C7CC8F2), 2.6}}},
      {"rgb", {{0xFF4D4D, 0xFFB03B, 0xF5F53B, 0x4DFF7A, 0x3BD8FF, 0x6A6BFF, 0xE04DFF, 0xFF4D4D}, {0, 0.14, 0.28, 0.42, 0.57, 0.71, 0.85, 1}, "desliza", 3.0, BrilhoNome{argb(0x2EFFFFFF), 2.6}}},
      {"vermil", {{0xD97757, 0xD97757, 0xFFD9C9, 0xD97757, 0xD97757}, {0, 0.4, 0.5, 0.6, 1}, "linear", 2.4, std::nullopt}},
  };
  return t;
}
}  // namespace

// Maps an effect's name to the key that selects its drawing. A new key needs a branch in pose, a
// row in tabelas or its own drawing in pintarPose, as "onda" has. An unknown effect gives nothing,
// and the name is painted plain.
std::optional<QString> chaveDe(const QString& efeito) {
  static const QHash<QString, QString> m{{"fliperama", "neon"},  {"gatinho", "onda"},      {"sakura", "florido"},
                                         {"code", "terminal"},   {"glitch", "glitch"},     {"brasa", "fogo"},
                                         {"gelo", "congelado"},  {"orbita", "cosmos"},     {"tempestade", "eletrico"},
                                         {"vermil", "vermil"},   {"coroa", "ouro"},        {"rgb", "rgb"}};
  auto it = m.find(efeito);
  if (it == m.end()) return std::nullopt;
  return *it;
}

std::optional<GradienteNome> gradiente(const QString& chave) {
  auto it = tabelas().find(chave);
  if (it == tabelas().end()) return std::nullopt;
  GradienteNome g;
  for (int i = 0; i < it->cores.size(); ++i) g.paradas.append({it->paradas[i], rgb(it->cores[i])});
  // The gradient's length in text widths. At 3 the resting text covers only the first third of the
  // stops, so the highlight around 0.5 in the sweeping tables lies outside it; at 2 half of the
  // colours show at once.
  g.k = qstrcmp(it->movimento, "desliza") == 0 ? 2 : 3;
  g.sombra = it->sombra;
  return g;
}

// Hue falls evenly from 330 at the first letter to 270 at the last: four letters get 330, 310, 290
// and 270. The n < 2 case avoids dividing by zero for a single letter.
qreal matizOnda(int i, int n) { return resto(330 - 60.0 * i / (n < 2 ? 1 : n - 1), 360); }

qreal subidaOnda(int i, std::optional<double> t) {
  if (!t) return 0;
  // Each letter runs 0.1 behind the one before, in a cycle of 1.6. It rises until x = 0.3, falls
  // until 0.6 and then rests: at t = 0.24 the first letter has x = 0.15, so u = 0.5, halfway
  // through its rise.
  const double x = resto(*t - 0.1 * i, 1.6) / 1.6;
  if (x >= 0.6) return 0;
  const double u = x < 0.3 ? x / 0.3 : (0.6 - x) / 0.3;
  return 3 * curvas::easeInOut(u);
}

// Depends only on its arguments, so names with the same key and time look alike. No time means the
// still pose. "onda" matches no branch and keeps the defaults, because pintarPose colours and
// lifts its letters itself.
PoseNome pose(const QString& chave, std::optional<double> t) {
  PoseNome p;
  if (chave == QLatin1String("neon")) {
    p.cor = rgb(0xFF7ADB);
    p.brilhos = {{rgb(0xFF3EC8), 1.7}, {rgb(0xFF3EC8), 6.9}, {argb(0xCC2DE2FF), 13.0}};
    if (t) {
      const double m = resto(*t, 3) / 3;
      // Three short dips per cycle of 3: from 0.54 to 0.66, 0.72 to 0.75 and 1.59 to 1.71.
      if ((m >= 0.18 && m < 0.22) || (m >= 0.24 && m < 0.25) || (m >= 0.53 && m < 0.57)) p.opacidade = 0.5;
    }
  } else if (chave == QLatin1String("eletrico")) {
    const double m = t ? resto(*t, 3.4) / 3.4 : 1;
    if (t && (m < 0.02 || (m >= 0.04 && m < 0.09))) {
      p.cor = rgb(0xFFE45C);
      p.brilhos = {{rgb(0xFFE45C), 6.1}, {argb(0x99FFE45C), 13.0}};
    } else {
      p.cor = rgb(0xC9D4FF);
      p.brilhos = {{argb(0x668FA3FF), 2.6}};
    }
  } else if (chave == QLatin1String("glitch")) {
    // The still value 0 lies before the three jumps, which fill 0.88 to 0.97 of the cycle, so a
    // still name keeps its copies one pixel to either side.
    const double m = t ? resto(*t, 2.6) / 2.6 : 0;
    p.cor = rgb(0xE7EBE2);
    QPointF o1(-1, 0), o2(1, 0);
    if (m >= 0.88 && m < 0.91) o1 = {-4, -1}, o2 = {4, 1};
    else if (m >= 0.91 && m < 0.94) o1 = {3, 1}, o2 = {-3, 0};
    else if (m >= 0.94 && m < 0.97) o1 = {-2, 0}, o2 = {2, -1};
    p.copias = {{rgb(0x2DE2FF), o1}, {rgb(0xFF3EC8), o2}};
  } else if (chave == QLatin1String("terminal")) {
    p.cor = rgb(0x3CFF7A);
    p.brilhos = {{argb(0x8C3CFF7A), 4.3}};
    p.cursor = !t || resto(*t, 1) < 0.5;
  } else if (auto it = tabelas().find(chave); it != tabelas().end()) {
    const double P = it->periodo;
    p.cor = Qt::white;
    if (it->sombra) p.brilhos = {*it->sombra};
    const QLatin1String mov(it->movimento);
    if (mov == QLatin1String("desliza")) {
      // Moves by exactly two gradient lengths per period, so the jump from -2 back to 0 lands on
      // the same colours. With a period of 2.4, t = 1.2 gives -1.
      p.e = t ? -2 * resto(*t, P) / P : 0;
    } else {
      if (!t) {
        p.e = -2;
      } else {
        const double m = resto(*t, P) / P;
        // "varre" sweeps in the first half of the period and holds at 1 for the rest; any other
        // movement here is linear. With a period of 3.6 the sweep ends at t = 1.8, e stays 0 until
        // 3.6, and the return to -2 is invisible because it is two whole gradient lengths.
        const double ml = mov == QLatin1String("varre") ? (m < 0.5 ? curvas::easeInOut(m / 0.5) : 1) : m;
        p.e = -2 * (1 - ml);
      }
    }
  }
  return p;
}

// One clock shared by the names keeps them in step. It is allocated and not deleted, so no static
// destructor runs on it at exit while widgets may still hold subscriptions.
RelogioDePulso& relogio() {
  static RelogioDePulso* r = new RelogioDePulso(60000, 30);
  return *r;
}

}  // namespace efeitosNome

namespace {

// A soft copy of the glyphs: three box-blur passes over the alpha of a text layer. Poses mostly
// change opacity, colour or offset, so blurred layers are kept per text, font, colour and blur.
QImage desfocar(QImage img, qreal sigma) {
  // The radius is at least 1, so even a tiny sigma blurs: 0.85 gives 1, and 6.5 gives 5, a box 11
  // pixels wide.
  const int r = std::max(1, int(std::lround(sigma * 0.75)));
  // The 32-bit layout is what the quint32 casts below rely on. With premultiplied colour the four
  // channels can be averaged independently, without transparent pixels tinting the edges.
  img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = img.width(), h = img.height();
  std::vector<quint32> tmp(size_t(w) * h);
  auto passar = [&](bool horizontal) {
    for (int linha = 0; linha < (horizontal ? h : w); ++linha) {
      const int n = horizontal ? w : h;
      auto px = [&](int i) -> quint32& {
        return horizontal ? reinterpret_cast<quint32*>(img.scanLine(linha))[i] : reinterpret_cast<quint32*>(img.scanLine(i))[linha];
      };
      int soma[4] = {0, 0, 0, 0};
      // The pass writes in place, but the sliding window still has to subtract the original values
      // of pixels already overwritten, hence the copy.
      std::vector<quint32> orig(n);
      for (int i = 0; i < n; ++i) orig[i] = px(i);
      // Sums the window centred on pixel 0. Positions outside the image count as transparent, yet
      // the divisor stays 2r + 1, so the blur fades out at the borders.
      for (int i = -r; i <= r; ++i) {
        const quint32 v = i >= 0 && i < n ? orig[i] : 0;
        for (int c = 0; c < 4; ++c) soma[c] += (v >> (8 * c)) & 0xff;
      }
      const int d = 2 * r + 1;
      for (int i = 0; i < n; ++i) {
        quint32 v = 0;
        for (int c = 0; c < 4; ++c) v |= quint32(soma[c] / d) << (8 * c);
        px(i) = v;
        // Slides the window on to i + 1: the pixel at i - r leaves and the one at i + r + 1
        // enters. The cost per pixel therefore doesn't grow with the radius.
        const quint32 sai = i - r >= 0 ? orig[i - r] : 0;
        const quint32 entra = i + r + 1 < n ? orig[i + r + 1] : 0;
        for (int c = 0; c < 4; ++c) soma[c] += int((entra >> (8 * c)) & 0xff) - int((sai >> (8 * c)) & 0xff);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    passar(true);
    passar(false);
  }
  return img;
}

QImage camadaTexto(const QString& texto, const QFont& f, const QColor& cor, qreal margem, QSize tamanho, qreal linhaBase) {
  QImage img(tamanho, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(f);
  p.setPen(cor);
  p.drawText(QPointF(margem, linhaBase), texto);
  return img;
}

QImage brilho(const QString& texto, const QFont& f, const BrilhoNome& b, qreal margem, QSize tamanho, qreal linhaBase) {
  static QHash<QString, QImage> cache;
  // Margin and baseline are not in the key: pintarPose passes a constant margin and derives the
  // baseline from the font and height, which are. A caller that varied either on its own would get
  // another layout's image.
  const QString k = QStringLiteral("%1|%2|%3|%4|%5x%6").arg(texto, f.key()).arg(b.cor.rgba64().toArgb32()).arg(b.desfoque).arg(tamanho.width()).arg(tamanho.height());
  if (auto it = cache.find(k); it != cache.end()) return *it;
  QImage img = desfocar(camadaTexto(texto, f, b.cor, margem, tamanho, linhaBase), b.desfoque / 2);
  // The cache is emptied whole rather than by age, which bounds its memory; glows still in use are
  // blurred again at their next paint.
  if (cache.size() > 256) cache.clear();
  cache.insert(k, img);
  return img;
}

constexpr qreal kMargem = 8;  // room for glows and copies around the glyphs

}  // namespace

NomeLoja::NomeLoja(QString nome, EstiloTexto estilo, std::optional<QString> efeito, QWidget* pai)
    : QWidget(pai), _nome(std::move(nome)), _estilo(std::move(estilo)) {
  if (efeito) _chave = efeitosNome::chaveDe(*efeito);
  setAccessibleName(_nome);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Only a name with an effect listens for animation changes; a plain one has nothing to
  // re-evaluate.
  if (_chave) {
    seguirArteAnimada(this, [this](bool a) {
      _marcadorAnima = a;
      reavaliar();
    });
    movimentoReduzido().ouvir(this, [this](bool) { reavaliar(); });
  }
}

NomeLoja::~NomeLoja() = default;

bool NomeLoja::animando() const { return _assinatura != nullptr; }

std::optional<double> NomeLoja::tempo() const {
  if (!animando()) return std::nullopt;
  return efeitosNome::relogio().fase() * 60;
}

// Safe to call repeatedly: it subscribes or drops the subscription only when the wish and the
// current state differ. The final update matters when stopping, since no further tick would
// replace the last animated frame with the still pose.
void NomeLoja::reavaliar() {
  const bool quer = _chave && _marcadorAnima && !movimentoReduzido().valor();
  if (quer && !_assinatura) {
    _assinatura = std::make_unique<Assinatura>(efeitosNome::relogio().assinar([this] { update(); }));
  } else if (!quer && _assinatura) {
    _assinatura.reset();
  }
  update();
}

QFont NomeLoja::fonte() const {
  // An empty _chave also compares unequal, so plain names take this return.
  if (_chave != QStringLiteral("terminal")) return _estilo.fonte;
  QFont f = _estilo.fonte;
  f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"), QStringLiteral("monospace")});
  f.setStyleHint(QFont::Monospace);
  f.setWeight(_estilo.fonte.weight() >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return f;
}

qreal NomeLoja::larguraTexto() const {
  const QFontMetricsF fm(fonte());
  // The cursor's width counts even while it is blinked off, so the size hint stays steady.
  if (_chave == QStringLiteral("terminal")) return fm.horizontalAdvance(QStringLiteral("> ") + _nome + QLatin1Char('_'));
  return fm.horizontalAdvance(_nome);
}

QSize NomeLoja::sizeHint() const {
  const QFontMetricsF fm(fonte());
  return {qCeil(larguraTexto() + (_chave ? 2 * kMargem : 0)), qCeil(fm.height() + (_chave ? 2 * kMargem : 0))};
}

// A zero minimum width lets a layout squeeze the name, which pintarPose then elides.
QSize NomeLoja::minimumSizeHint() const { return {0, sizeHint().height()}; }

void NomeLoja::paintEvent(QPaintEvent*) {
  if (_chave && !animando()) {
    // A still pose never changes: drawn once per size and palette, then copied.
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    // Compares physical pixels, so a change of screen scale redraws too: 100 × 30 at a ratio of
    // 1.5 is 150 × 45. Any further input that can change the still pose must join this test or
    // clear _parada.
    if (_parada.size() != px || _paradaCor != _estilo.cor) {
      _parada = QImage(px, QImage::Format_ARGB32_Premultiplied);
      _parada.setDevicePixelRatio(dpr);
      _parada.fill(Qt::transparent);
      QPainter q(&_parada);
      pintarPose(q);
      _paradaCor = _estilo.cor;
    }
    QPainter p(this);
    p.drawImage(0, 0, _parada);
    return;
  }
  // Frees the still image while it isn't used; its null size also forces a fresh drawing when the
  // animation stops.
  _parada = QImage();
  QPainter p(this);
  pintarPose(p);
}

void NomeLoja::pintarPose(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont f = fonte();
  const QFontMetricsF fm(f);
  if (!_chave) {
    p.setFont(f);
    p.setPen(_estilo.cor);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(_nome, Qt::ElideRight, width()));
    return;
  }
  const std::optional<double> t = tempo();
  const PoseNome pose = efeitosNome::pose(*_chave, t);
  const qreal m = kMargem;
  // drawText with a point takes the baseline, so the line is centred by its full height and then
  // moved down by the ascent.
  const qreal base = (height() - fm.height()) / 2 + fm.ascent();
  const QString texto = fm.elidedText(_nome, Qt::ElideRight, std::max<qreal>(0, width() - 2 * m - (_chave == QStringLiteral("terminal") ? fm.horizontalAdvance(QStringLiteral("> _")) : 0)));
  const QSize tam = size();
  p.setOpacity(pose.opacidade);

  if (_chave == QStringLiteral("onda")) {
    // Splits by code point, not by QChar, so a character stored as a surrogate pair stays whole.
    const QList<uint> pontos = texto.toUcs4();
    qreal x = m;
    const int n = int(pontos.size());
    p.setFont(f);
    for (int i = 0; i < n; ++i) {
      const QString c = QString::fromUcs4(reinterpret_cast<const char32_t*>(&pontos[i]), 1);
      p.setPen(cores::hsl(efeitosNome::matizOnda(i, n), 0.95, 0.78));
      p.drawText(QPointF(x, base - efeitosNome::subidaOnda(i, t)), c);
      x += fm.horizontalAdvance(c);
    }
    return;
  }

  if (_chave == QStringLiteral("terminal")) {
    const QColor verde(0x3C, 0xFF, 0x7A);
    const QString linha = QStringLiteral("> ") + texto + QLatin1Char('_');
    // The glow is made from the whole line, cursor included, so it doesn't change as the cursor
    // blinks and one cached image serves both states.
    for (const BrilhoNome& b : pose.brilhos) p.drawImage(0, 0, brilho(linha, f, b, m, tam, base));
    p.setFont(f);
    qreal x = m;
    p.setPen(comAlfa(verde, 0x8C / 255.0));
    p.drawText(QPointF(x, base), QStringLiteral("> "));
    x += fm.horizontalAdvance(QStringLiteral("> "));
    p.setPen(verde);
    p.drawText(QPointF(x, base), texto);
    x += fm.horizontalAdvance(texto);
    // Transparent, not absent: the width never changes.
    p.setPen(pose.cursor ? verde : QColor(Qt::transparent));
    p.drawText(QPointF(x, base), QStringLiteral("_"));
    return;
  }

  // Glows go first and offset copies next, so the name itself ends up on top.
  for (const BrilhoNome& b : pose.brilhos) p.drawImage(0, 0, brilho(texto, f, b, m, tam, base));
  for (const CopiaNome& c : pose.copias) {
    p.setFont(f);
    p.setPen(c.cor);
    p.drawText(QPointF(m, base) + c.deslocamento, texto);
  }
  if (const auto g = efeitosNome::gradiente(*_chave); g && pose.e) {
    // White glyphs painted through a repeating gradient that starts at the text's left edge.
    QImage camada = camadaTexto(texto, f, Qt::white, m, tam, base);
    QPainter q(&camada);
    const qreal larg = g->k * fm.horizontalAdvance(texto);
    const qreal x0 = m + *pose.e * larg;
    // Empty text has zero width; the minimum of 1 keeps the gradient's two ends apart.
    QLinearGradient lg(QPointF(x0, 0), QPointF(x0 + std::max<qreal>(1, larg), 0));
    lg.setStops(g->paradas);
    lg.setSpread(QGradient::RepeatSpread);
    // SourceIn keeps the gradient only where the layer already has glyph alpha, smooth edges
    // included.
    q.setCompositionMode(QPainter::CompositionMode_SourceIn);
    q.fillRect(camada.rect(), lg);
    // The painter must let go of the layer before it is drawn as an image.
    q.end();
    p.drawImage(0, 0, camada);
    return;
  }
  p.setFont(f);
  p.setPen(pose.cor);
  p.drawText(QPointF(m, base), texto);
}

NomeLoja* nomeLoja(const QString& nome, const EstiloTexto& estilo, const std::optional<QString>& efeito, QWidget* pai) {
  return new NomeLoja(nome, estilo, efeito, pai);
}
