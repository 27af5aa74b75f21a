/*
 * Draws icons from SVG bodies and animates them when a clickable ancestor is hovered or opened. A
 * name and stroke width become an SVG document, then a white picture at device size, then a tinted
 * copy. Each stage keeps its own static cache without locking, so all calls belong on one thread.
 * The poses functions turn a motion and its progress into a transform and an opacity. IconePintor
 * chooses the motion by name, drives it from the Clicavel it follows and applies the pose before
 * painting, while the two widgets at the end only host it.
 */
#include "app/ui/icone.h"

#include <QCache>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <memory>

#include "app/ui/clicavel.h"
#include "app/ui/curvas.h"
#include "app/ui/emoji.h"
#include "app/ui/foco.h"
#include "app/ui/texto.h"

namespace icones {
namespace {

// Indexes the icon table once, on first use. If a name occurs twice in the table, the later body
// wins.
const QHash<QString, QString>& porNome() {
  static const QHash<QString, QString> h = [] {
    QHash<QString, QString> r;
    for (const CorpoIcone& c : tabela()) r.insert(c.nome, c.corpo);
    return r;
  }();
  return h;
}

// Joins name and width, as in "sino@2", so each stroke width has its own cache entry.
QString chave(const QString& nome, qreal espessura) { return nome + QLatin1Char('@') + QString::number(espessura); }

// A picture of one icon: name, stroke width, device size and (tinted copies) colour.
struct ChaveFoto {
  QString nome;
  qreal espessura;
  int px;
  // Stays 0 for the white pictures. Those live in a separate cache, so the value cannot clash with
  // a tinted key.
  quint64 cor = 0;
  bool operator==(const ChaveFoto&) const = default;
};
// Must cover the same fields as operator==, so a new field in the key has to be added here too.
size_t qHash(const ChaveFoto& k, size_t semente = 0) { return qHashMulti(semente, k.nome, k.espessura, k.px, k.cor); }

// One renderer per (name, stroke width), drawing in opaque white; pictures are tinted after.
QSvgRenderer* renderizador(const QString& nome, qreal espessura) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  const QString k = chave(nome, espessura);
  auto it = cache.find(k);
  if (it == cache.end()) {
    QString doc = documento(nome, espessura);
    // Replaces the leading "<svg" with one that carries a colour, so currentColor in the strokes
    // resolves to white. This relies on documento() starting with exactly those four characters.
    doc.replace(0, 4, QStringLiteral("<svg color=\"#ffffff\""));
    it = cache.insert(k, std::make_shared<QSvgRenderer>(doc.toUtf8()));
  }
  // The cache owns the renderer and removes nothing, so the pointer stays valid even when the hash
  // grows.
  return it->get();
}

// The white picture at a device size, and its tinted copies keyed by colour.
const QImage& mascara(const QString& nome, qreal espessura, int px) {
  // Entries are not evicted. The returned reference points into the hash, and a later insertion
  // may move it, so callers should copy the image before asking for another.
  static QHash<ChaveFoto, QImage> cache;
  const ChaveFoto k{nome, espessura, px};
  auto it = cache.find(k);
  if (it == cache.end()) {
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the renderer only paints the strokes.
    img.fill(Qt::transparent);
    QPainter p(&img);
    renderizador(nome, espessura)->render(&p, QRectF(0, 0, px, px));
    // The painter must be finished before the image is copied into the cache.
    p.end();
    it = cache.insert(k, img);
  }
  return *it;
}

const QImage& tingida(const QString& nome, qreal espessura, int px, const QColor& cor) {
  // The limit is counted in bytes, matching the cost given at insertion. A 48 px picture costs 48
  // * 48 * 4 = 9216 bytes, so about 1820 of them fit before old ones are evicted. A returned
  // reference is good only until the next insertion.
  static QCache<ChaveFoto, QImage> cache(16 * 1024 * 1024);
  const ChaveFoto k{nome, espessura, px, cor.rgba64()};
  if (QImage* img = cache.object(k)) return *img;
  // The copy shares pixels with the white picture until the painter opens on it and detaches it,
  // so the mask itself stays white.
  auto* img = new QImage(mascara(nome, espessura, px));
  QPainter p(img);
  // SourceIn keeps the alpha already in the picture and takes the colour from the fill, which
  // tints the strokes and their soft edges but not the background.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(img->rect(), cor);
  p.end();
  cache.insert(k, img, int(img->sizeInBytes()));
  return *cache.object(k);
}

}  // namespace

bool existe(const QString& nome) { return porNome().contains(nome); }

QString documento(const QString& nome, qreal espessura) {
  static QHash<QString, QString> cache;
  const QString k = chave(nome, espessura);
  auto it = cache.find(k);
  if (it != cache.end()) return *it;
  const auto corpo = porNome().find(nome);
  // An unknown name gives an empty document and is not cached.
  if (corpo == porNome().end()) return {};
  // arg() runs on the opening tag alone, before the body is appended, so a percent sign in a body
  // is never taken for a placeholder. The width is in units of the 24-unit view box: a stroke of 2
  // drawn at 48 px is 4 px wide.
  const QString doc = QStringLiteral(
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                          "stroke=\"currentColor\" stroke-width=\"%1\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\">")
                          .arg(espessura) +
                      *corpo + QStringLiteral("</svg>");
  return *cache.insert(k, doc);
}

void pintar(QPainter& p, const QRectF& caixa, const QString& nome, const QColor& cor, qreal espessura) {
  if (!existe(nome) || cor.alpha() == 0 || caixa.isEmpty()) return;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // Rounds up to whole device pixels: an 18 px box at a ratio of 1.25 gives 22.5, hence 23. Only
  // the width counts, so the box is expected to be square.
  const int px = std::max(1, qCeil(caixa.width() * dpr));
  // Alpha is left out of the cache key and applied through the painter instead, so a fading icon
  // reuses one picture. With painter opacity 0.5 and colour alpha 0.4, it is drawn at 0.2.
  QColor opaca = cor;
  opaca.setAlphaF(1);
  const qreal o = p.opacity();
  p.setOpacity(o * cor.alphaF());
  p.drawImage(caixa, tingida(nome, espessura, px, opaca));
  p.setOpacity(o);
}

Movimento movimentoDe(const QString& nome) {
  static const QHash<QString, Movimento> t = [] {
    QHash<QString, Movimento> r;
    auto por = [&r](Movimento m, std::initializer_list<const char*> nomes) {
      for (const char* n : nomes) r.insert(QString::fromLatin1(n), m);
    };
    por(Movimento::balancar, {"megafone", "etiqueta", "martelo", "microfoneDesligado", "telefone", "sino",
                              "sinoDesligado", "pino", "reagir", "apagar", "cadeado", "controle", "pizza", "riso",
                              "zumel", "efeitoSom", "caveira", "festa", "pergunta", "desligar", "telefoneBaixo",
                              "foneDesligado", "cameraDesligada", "link", "desligarChamada"});
    por(Movimento::pular, {"balao", "coroa", "pessoa", "microfone", "fone", "pessoaMais", "envelope", "trofeu",
                           "tambor", "nota", "mercadinho", "casa", "pessoas"});
    por(Movimento::pulsar, {"plugins", "escudo", "tela", "camera", "imagem", "notebook", "filme", "chama", "copiar",
                            "zoomMenos", "zoomMais", "telaCheiaTeatro"});
    por(Movimento::rolar, {"bola", "dado", "estrela", "trocarTela", "zoomRestaurar"});
    por(Movimento::ondas, {"volume", "volumeMudo"});
    por(Movimento::voar, {"foguete", "enviar"});
    por(Movimento::girar, {"mais", "engrenagem"});
    por(Movimento::inclinar, {"editar", "livro"});
    por(Movimento::recuar, {"responder", "anterior"});
    por(Movimento::deslizar, {"sair", "proximo"});
    por(Movimento::virar, {"chevron"});
    return r;
  }();
  // Names not listed above do not move.
  return t.value(nome, Movimento::nenhum);
}

int duracaoMs(Movimento m) {
  switch (m) {
    case Movimento::balancar: return 650;
    case Movimento::pular: return 480;
    case Movimento::pulsar: return 380;
    case Movimento::rolar: return 600;
    case Movimento::ondas: return 700;
    case Movimento::voar: return 520;
    case Movimento::girar:
    case Movimento::inclinar:
    case Movimento::virar: return 280;
    case Movimento::recuar:
    case Movimento::deslizar: return 420;
    case Movimento::nenhum: return 0;
  }
  return 0;
}

}  // namespace icones

namespace poses {

// Interpolates between key points, adding (0, 0) and (1, 0) itself, so the motion starts and ends
// at rest. Points must be in ascending time. Easing applies to each segment separately: with a
// first point {0.2, 14}, t = 0.1 gives 14 * easeInOut(0.5). A t outside 0 to 1 gives 0.
double keys(double t, std::initializer_list<std::pair<double, double>> pontos) {
  std::vector<std::pair<double, double>> p{{0, 0}};
  p.insert(p.end(), pontos.begin(), pontos.end());
  p.emplace_back(1, 0);
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const auto [x0, y0] = p[i];
    const auto [x1, y1] = p[i + 1];
    if (x0 <= t && t <= x1) return x1 == x0 ? y0 : y0 + (y1 - y0) * curvas::easeInOut((t - x0) / (x1 - x0));
  }
  return 0;
}

namespace {
// QTransform applies the last call first: the point moves to the origin, turns, and moves back.
QTransform girarEm(qreal graus, qreal cx, qreal cy) {
  QTransform m;
  m.translate(cx, cy);
  m.rotate(graus);
  m.translate(-cx, -cy);
  return m;
}
}  // namespace

// Offsets are fractions of the size s, so a motion looks alike at every size. The motions built on
// keys() return to rest by themselves, while girar, inclinar and virar end rotated and have to be
// run back to 0.
Pose de(Movimento m, double t, qreal s) {
  Pose r;
  const qreal c = s / 2;
  switch (m) {
    case Movimento::balancar:
      // The pivot sits near the top edge, at (10, 3) for a 20 px icon, so the icon swings as if
      // hung.
      r.transformacao = girarEm(keys(t, {{0.2, 14}, {0.4, -10}, {0.6, 6}, {0.8, -3}}), c, 0.15 * s);
      break;
    case Movimento::pular: r.transformacao.translate(0, keys(t, {{0.35, -0.18}, {0.65, 0.04}, {0.85, -0.05}}) * s); break;
    case Movimento::pulsar: {
      const qreal k = 1 + keys(t, {{0.4, 0.18}, {0.7, -0.06}});
      r.transformacao.translate(c, c);
      r.transformacao.scale(k, k);
      r.transformacao.translate(-c, -c);
      break;
    }
    case Movimento::rolar: r.transformacao = girarEm(360 * curvas::rolar(t), c, c); break;
    case Movimento::deslizar: r.transformacao.translate(keys(t, {{0.45, 0.2}}) * s, 0); break;
    case Movimento::recuar: r.transformacao.translate(keys(t, {{0.45, -0.2}}) * s, 0); break;
    case Movimento::voar:
      // Flies out to the upper right while fading, jumps unseen to the lower left, then returns to
      // the centre. At size 20 and t = 0.73, e is 0.5, so the icon is 3.5 px left and 3.5 px below
      // its place at half opacity.
      if (t < 0.45) {
        const double p = t / 0.45;
        r.transformacao.translate(0.35 * p * s, -0.35 * p * s);
        r.opacidade = 1 - p;
      } else if (t < 0.46) {
        r.transformacao.translate(-0.35 * s, 0.35 * s);
        r.opacidade = 0;
      } else {
        const double e = (t - 0.46) / 0.54;
        r.transformacao.translate(-0.35 * (1 - e) * s, 0.35 * (1 - e) * s);
        r.opacidade = e;
      }
      r.opacidade = std::clamp(r.opacidade, 0.0, 1.0);
      break;
    case Movimento::ondas: r.opacidade = std::clamp(1 - keys(t, {{0.4, 0.85}}), 0.15, 1.0); break;
    case Movimento::girar: r.transformacao = girarEm(90 * curvas::easeOutBack(t), c, c); break;
    case Movimento::inclinar: r.transformacao = girarEm(-14 * curvas::easeOutBack(t), c, c); break;
    // Uses t as it is, because the flip animation has already applied its curve.
    case Movimento::virar: r.transformacao = girarEm(180 * t, c, c); break;
    case Movimento::nenhum: break;
  }
  return r;
}

}  // namespace poses

// _mov is read from the member _nome, since the parameter has been moved from by then. This needs
// _nome to be declared before _mov in the class.
IconePintor::IconePintor(QWidget* dono, QString nome, qreal tamanho, qreal espessura, bool semMovimento)
    : QObject(dono),
      _dono(dono),
      _nome(std::move(nome)),
      _tamanho(tamanho),
      _espessura(espessura),
      _semMovimento(semMovimento),
      _mov(icones::movimentoDe(_nome)) {}

void IconePintor::definirNome(const QString& nome) {
  if (nome == _nome) return;
  _nome = nome;
  _mov = icones::movimentoDe(nome);
  // The old animation carries the duration of the old motion, so aoHover() creates a new one when
  // needed. _flip can stay, as its duration is always that of virar.
  delete _anim;
  _anim = nullptr;
  if (_dono) _dono->update();
}

void IconePintor::seguir(Clicavel* c) {
  // Icone calls this on every show, and returning early for the same target avoids restarting the
  // motion. A null target goes on, so the old connections are cut.
  if (c && c == _clicavel.data()) return;
  disconnect(_c1);
  disconnect(_c2);
  _clicavel = c;
  _ultimo = false;
  if (!c) return;
  _c1 = c->notificadorHover().ouvir(this, [this](bool h) { aoHover(h); });
  _c2 = connect(c, &Clicavel::abertoMudou, this, [this](bool a) { aoAberto(a, movimentoReduzido().valor()); });
  // An already open target is shown flipped at once, with no animation. Hover is applied after it.
  if (c->aberto()) aoAberto(true, true);
  if (c->notificadorHover().valor()) aoHover(true);
}

void IconePintor::aoHover(bool h) {
  // Still records the hover state, so a later change of icon name does not mistake an ongoing
  // hover for a new one.
  if (_mov == Movimento::nenhum || _mov == Movimento::virar || _semMovimento) {
    _ultimo = h;
    return;
  }
  if (!_anim) _anim = new Animacao(_dono, icones::duracaoMs(_mov));
  // These two hold their end position while hovered and run back on leaving. The other motions
  // play once on entering and are left to finish when the pointer leaves.
  if (_mov == Movimento::girar || _mov == Movimento::inclinar) {
    _anim->irPara(h ? 1 : 0, movimentoReduzido().valor());
  } else if (h && !_ultimo && !movimentoReduzido().valor()) {
    _anim->reiniciar();
  }
  _ultimo = h;
}

void IconePintor::aoAberto(bool a, bool instante) {
  if (_mov != Movimento::virar || _semMovimento) return;
  if (!_flip) _flip = new Animacao(_dono, icones::duracaoMs(Movimento::virar), &curvas::virar);
  _flip->irPara(a ? 1 : 0, instante);
}

poses::Pose IconePintor::pose() const {
  if (_semMovimento) return {};
  // Takes the eased value, and 0 before the first opening. Reduced motion needs no check here,
  // because aoAberto() then jumps straight to the end position.
  if (_mov == Movimento::virar) return poses::de(_mov, _flip ? _flip->v() : 0, _tamanho);
  if (!_anim || movimentoReduzido().valor()) return {};
  // Takes linear progress, since poses::de() applies the curves itself and would otherwise ease
  // twice.
  return poses::de(_mov, _anim->linear(), _tamanho);
}

void IconePintor::pintar(QPainter& p, QPointF origem, const QColor& cor) const {
  const poses::Pose pose = this->pose();
  p.save();
  p.translate(origem);
  // Combining with the existing transform keeps the pose in the icon's own coordinates, after the
  // move to origem.
  p.setTransform(pose.transformacao, true);
  p.setOpacity(p.opacity() * pose.opacidade);
  // Smoothing is used only while the icon is transformed, so a resting icon is drawn without it.
  p.setRenderHint(QPainter::SmoothPixmapTransform, !pose.transformacao.isIdentity());
  icones::pintar(p, QRectF(0, 0, _tamanho, _tamanho), _nome, cor, _espessura);
  p.restore();
}

Icone::Icone(const QString& nome, qreal tamanho, std::optional<QColor> cor, qreal espessura, bool semMovimento,
             QWidget* pai)
    : QWidget(pai), _pintor(new IconePintor(this, nome, tamanho, espessura, semMovimento)), _cor(cor), _tamanho(tamanho) {
  setFixedSize(qCeil(tamanho), qCeil(tamanho));
  // Lets the pointer reach the clickable widget underneath, whose hover drives the motion.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Icone::definirCor(std::optional<QColor> cor) {
  _cor = cor;
  update();
}

void Icone::definirNome(const QString& nome) { _pintor->definirNome(nome); }

QSize Icone::sizeHint() const { return {qCeil(_tamanho), qCeil(_tamanho)}; }

bool Icone::event(QEvent* e) {
  // The hover scope depends on the ancestors, which may be joined after construction. ParentChange
  // covers a direct move, and Show catches a change higher up, which sends this widget no
  // ParentChange.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) _pintor->seguir(EscopoHover::de(parentWidget()));
  return QWidget::event(e);
}

void Icone::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Without a fixed colour, the palette is read on every paint, so the icon follows its changes.
  const QColor cor = _cor.value_or(palette().color(QPalette::WindowText));
  // Centres the drawing in the rounded-up widget: a size of 17.6 in an 18 px widget starts at 0.2.
  _pintor->pintar(p, QPointF((width() - _tamanho) / 2, (height() - _tamanho) / 2), cor);
}

IconeDeEmoji::IconeDeEmoji(const QString& emoji, qreal tamanho, std::optional<QColor> cor, QWidget* pai)
    : QWidget(pai), _emoji(emoji), _tamanho(tamanho) {
  setFixedSize(qCeil(tamanho), qCeil(tamanho));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // An emoji with a matching icon gets a child Icone that paints itself. Otherwise _icone stays
  // unset and paintEvent() draws the character as text.
  if (const auto nome = emoji::nomeDoEmoji(emoji)) {
    _icone = new Icone(*nome, tamanho, cor, 2, false, this);
  }
}

QSize IconeDeEmoji::sizeHint() const { return {qCeil(_tamanho), qCeil(_tamanho)}; }

void IconeDeEmoji::paintEvent(QPaintEvent*) {
  if (_icone || _emoji.isEmpty()) return;
  QPainter p(this);
  p.setFont(fontePx(0.95 * _tamanho));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect(), Qt::AlignCenter, _emoji);
}
