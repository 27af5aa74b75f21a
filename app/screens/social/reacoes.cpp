/*
 * Draws the reaction pills of a message, the quick emoji picker and the bar of message actions.
 * `Reacoes::definir` groups reaction rows by emoji and rebuilds the pills; `alturaPara` then
 * positions them for a width and returns the height, so it has to run again after either changes.
 * Taps alter no data here: they leave through callbacks such as `aoReagir`, and changed rows must
 * come in through `definir`.
 */
#include "app/screens/social/reacoes.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>

#include "app/foundation/dados.h"
#include "app/ui/botao.h"
#include "app/ui/decoracao.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {
const QColor kVerde(0x4A, 0xEC, 0x7D);
// Someone else's rows: an emoji column is any text, so what a pill shows is bounded.
constexpr int kMaxEmoji = 16;
constexpr int kMaxDica = 400;
}  // namespace

namespace {
// Colour emoji come from a bitmap font whose glyphs are PNGs decoded at every draw; pills draw
// a picture of each (emoji, size, ratio) made once.
const QImage& imagemEmoji(const QString& emoji, qreal px, qreal dpr) {
  static QHash<QString, QImage> cache;
  // The pixel ratio is part of the key, so a screen at ratio 2 gets its own sharp picture. The
  // returned reference points into the cache and should be used before the next call, which may
  // clear it.
  const QString chave = emoji + QLatin1Char('|') + QString::number(px) + QLatin1Char('|') + QString::number(dpr);
  auto it = cache.constFind(chave);
  if (it != cache.cend()) return *it;
  if (cache.size() > 512) cache.clear();
  const QFont f = fonteEmoji(px);
  const QFontMetricsF m(f);
  // At least one unit wide, so text without any advance still gives a usable image. At ratio 2, a
  // 17 by 15 size becomes 34 by 30 pixels.
  const QSizeF s(std::max<qreal>(1, m.horizontalAdvance(emoji)), m.height());
  QImage img((s * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setFont(f);
    p.setPen(T::tinta());
    p.drawText(QRectF(QPointF(), s), Qt::AlignLeft | Qt::AlignVCenter, emoji);
  }
  return *cache.insert(chave, img);
}
}  // namespace

// `_mostrado` is cut from the member because the parameter has already been moved from; this
// relies on `_emoji` being declared before it.
PilulaReacao::PilulaReacao(QString emoji, int contagem, bool minha, QWidget* pai)
    : Clicavel(pai), _emoji(std::move(emoji)), _mostrado(chat::cortar(_emoji, kMaxEmoji)), _contagem(contagem), _minha(minha) {
  setAccessibleName(_mostrado + QStringLiteral(" ") + QString::number(contagem));
  resize(sizeHint());
}

QSize PilulaReacao::sizeHint() const {
  const qreal w = QFontMetricsF(fonteEmoji(12.8)).horizontalAdvance(_mostrado) + QFontMetricsF(fontePx(11.5, 600)).horizontalAdvance(QString::number(_contagem));
  // Left padding 8, gap 5 and right padding 8, the same numbers `pintar` uses. A 17 wide emoji
  // with a 7 wide count gives 45.
  return {int(std::ceil(w + 8 + 5 + 8)), 26};
}

void PilulaReacao::pintar(QPainter& p, const EstadoClique& e) {
  // The half-pixel inset puts the 1 pixel border on whole pixels. The user's own pill keeps its
  // green fill on hover.
  const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(_minha ? QPen(T::acento(), 1) : Qt::NoPen);
  p.setBrush(_minha ? comAlfa(kVerde, 0.16) : (e.hover ? T::secundarioHover() : T::mudo()));
  p.drawRoundedRect(caixa, 8, 8);
  const QImage& e_ = imagemEmoji(_mostrado, 12.8, devicePixelRatioF());
  const qreal we = e_.deviceIndependentSize().width();
  p.drawImage(QPointF(8, (height() - e_.deviceIndependentSize().height()) / 2), e_);
  p.setFont(fontePx(11.5, 600));
  p.setPen(_minha ? T::acento() : T::tinta70());
  p.drawText(QRectF(8 + we + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(_contagem));
}

namespace {
// At opacity 0 the button still keeps its place and takes clicks, so showing it moves nothing.
// Keyboard focus draws it fully even without hover.
class PilulaMais : public Clicavel {
 public:
  explicit PilulaMais(QWidget* pai) : Clicavel(pai) {
    definirTooltip(QStringLiteral("Adicionar reação"));
    setAccessibleName(QStringLiteral("Adicionar reação"));
    resize(30, 26);
  }
  qreal opacidade = 0;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setOpacity(e.foco ? 1 : opacidade);
    p.setPen(Qt::NoPen);
    p.setBrush(e.hover ? T::secundarioHover() : T::mudo());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setPen(T::tinta70());
    p.setFont(fontePx(14, 600));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+"));
  }
};
}  // namespace

Reacoes::Reacoes(QWidget* pai) : QWidget(pai), _mais(new PilulaMais(this)) {
  _mais->definirOnTap([this] {
    if (aoAdicionar) aoAdicionar(_mais);
  });
  _mais->hide();
}

void Reacoes::definir(const QList<ReacaoChat>& reacoes, const QString& meuId) {
  // Unchanged input keeps the existing pills. The last test also requires that pills exist exactly
  // when there are rows.
  if (reacoes == _ultimas && meuId == _meuId && !_pilulas.isEmpty() == !reacoes.isEmpty()) return;
  _ultimas = reacoes;
  _meuId = meuId;
  // QHash has no order, so this list keeps the order of first appearance: fire by A, thumb by B,
  // fire by C gives fire 2, then thumb 1.
  QStringList ordem;
  QHash<QString, QStringList> quem;
  for (const ReacaoChat& r : reacoes) {
    if (!quem.contains(r.emoji)) ordem << r.emoji;
    quem[r.emoji] << r.perfilId;
  }
  qDeleteAll(_pilulas);
  _pilulas.clear();
  for (const QString& e : ordem) {
    const QStringList& ids = quem[e];
    auto* pil = new PilulaReacao(e, int(ids.size()), ids.contains(meuId), this);
    QStringList nomes;
    int tamanho = 0;
    for (const QString& id : ids) {
      nomes << dados::nomeDe(dados::perfilCache(id));
      // The 2 counts the ", " separator. Once the total passes 400 no more names are looked up,
      // and the joined text is cut to the limit.
      tamanho += int(nomes.last().size()) + 2;
      if (tamanho > kMaxDica) break;
    }
    pil->definirTooltip(chat::cortar(nomes.join(QStringLiteral(", ")), kMaxDica));
    pil->definirOnTap([this, e] {
      if (aoReagir) aoReagir(e);
    });
    // A child added to a parent that is already visible stays hidden until it is shown.
    pil->show();
    _pilulas << pil;
  }
  _mais->setVisible(!_pilulas.isEmpty());
  _mais->raise();
}

void Reacoes::definirHover(bool h) {
  _hover = h;
  static_cast<PilulaMais*>(_mais)->opacidade = h ? 1 : 0;
  _mais->update();
}

// Places the widgets as well as measuring them. At width 100, pills of 45 and 45 fill the first
// row (94.8), the 30 wide plus button wraps to y 30.8, and the result is 56.
int Reacoes::alturaPara(int largura) {
  if (_pilulas.isEmpty()) return 0;
  constexpr qreal espaco = 4.8;
  qreal x = 0, y = 0;
  auto colocar = [&](QWidget* w) {
    const QSize s = w->sizeHint().isValid() ? w->sizeHint() : w->size();
    // The `x > 0` test lets an item wider than the row stand on a row of its own instead of
    // leaving an empty one above it.
    if (x > 0 && x + s.width() > largura) {
      x = 0;
      y += 26 + espaco;
    }
    w->setGeometry(int(x), int(y), s.width(), 26);
    x += s.width() + espaco;
  };
  for (PilulaReacao* p : _pilulas) colocar(p);
  colocar(_mais);
  return int(y + 26);
}

namespace chat {

const QStringList& emojisRapidos() {
  // U+FE0F after the heart asks for its colour emoji form rather than the text glyph.
  static const QStringList e{QString::fromUtf8("👍"), QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("😂"),
                             QString::fromUtf8("🔥"), QString::fromUtf8("🎮"), QString::fromUtf8("😮")};
  return e;
}

namespace {
class CelulaEmoji : public Clicavel {
 public:
  CelulaEmoji(QString emoji, QWidget* pai) : Clicavel(pai), _emoji(std::move(emoji)) {
    definirTooltip(QStringLiteral("Reagir com ") + _emoji);
    setAccessibleName(QStringLiteral("Reagir com ") + _emoji);
    setFixedSize(34, 34);
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(Qt::NoPen);
    p.setBrush(e.hover || e.foco ? T::secundarioHover() : comAlfa(T::tinta(), 0.04));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    // Hover enlarges only the glyph, by 15%; the cell stays 34 by 34, so its neighbours do not
    // move.
    QFont f = fonteEmoji(e.hover ? 18.4 * 1.15 : 18.4);
    p.setFont(f);
    p.setPen(T::tinta());
    p.drawText(rect(), Qt::AlignCenter, _emoji);
  }

 private:
  QString _emoji;
};

class CaixaSeletor : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Decoracao d = decoracao::menu();
    // The box is painted short of the right and bottom edges by `excesso`; the picker's layout has
    // margins of 10 on those sides against 6 on the others.
    decoracao::pintar(p, QRectF(rect()).adjusted(0, 0, -d.excesso().x(), -d.excesso().y()), d);
  }
};
}  // namespace

QPointer<QWidget> abrirSeletorEmoji(QWidget* ancora, std::function<void(QString)> escolher) {
  if (!ancora) return {};
  auto* caixa = new CaixaSeletor;
  caixa->setAccessibleName(QStringLiteral("Reações rápidas"));
  auto* linha = new QHBoxLayout(caixa);
  linha->setContentsMargins(6, 6, 10, 10);
  linha->setSpacing(4);
  // The cells' handlers are made before the popover exists, so they share this holder, which is
  // filled at the end. The QPointer inside turns null if the layer is deleted first.
  auto camada = std::make_shared<QPointer<QWidget>>();
  for (const QString& e : emojisRapidos()) {
    auto* c = new CelulaEmoji(e, caixa);
    c->definirOnTap([camada, e, escolher] {
      // The tap comes from a cell inside this layer, so deletion is deferred and the layer is only
      // hidden now; `escolher` then runs with the handler still alive.
      if (QWidget* w = *camada) w->deleteLater();
      if (*camada) (*camada)->hide();
      if (escolher) escolher(e);
    });
    linha->addWidget(c);
  }
  caixa->adjustSize();
  const QRectF r(ancora->mapToGlobal(QPoint(0, 0)), QSizeF(ancora->size()));
  *camada = MenuContexto::popover(r, caixa, true);
  return *camada;
}

}  // namespace chat

BarraAcoes::BarraAcoes(QWidget* pai) : QWidget(pai) {
  setAccessibleName(QStringLiteral("Ações da mensagem"));
  auto* linha = new QHBoxLayout(this);
  linha->setContentsMargins(3, 3, 3, 3);
  linha->setSpacing(2);
}

void BarraAcoes::definir(const chat::AcoesPermitidas& a, bool fixada) {
  // `_feito` makes the first call build the buttons even when the arguments equal the initial
  // values.
  if (_feito && a == _atual && fixada == _fixada) return;
  _feito = true;
  _atual = a;
  _fixada = fixada;
  qDeleteAll(_botoes);
  _botoes.clear();
  auto b = [this](QString icone, QString rotulo, std::function<void(IconeBtn*)> f, bool perigo = false) {
    OpcoesIconeBtn op;
    op.icone = icone;
    op.tooltip = rotulo;
    op.tamanho = 28;
    op.tamanhoIcone = 13.6;
    if (perigo) op.corHover = T::destrutivo();
    auto* botao = new IconeBtn(op, {}, this);
    botao->setAccessibleName(rotulo);
    botao->definirOnTap([botao, f] { f(botao); });
    static_cast<QHBoxLayout*>(layout())->addWidget(botao);
    _botoes << botao;
  };
  // Replying and reacting are offered whatever the permissions. Callbacks are tested at the tap,
  // so they can be set after the buttons are built.
  b(QStringLiteral("responder"), QStringLiteral("Responder"), [this](IconeBtn*) { if (aoResponder) aoResponder(); });
  b(QStringLiteral("reagir"), QStringLiteral("Reagir"), [this](IconeBtn* x) { if (aoReagir) aoReagir(x); });
  if (a.fixar)
    b(QStringLiteral("pino"), fixada ? QStringLiteral("Desafixar") : QStringLiteral("Fixar"), [this](IconeBtn*) { if (aoFixar) aoFixar(); });
  if (a.editar) b(QStringLiteral("editar"), QStringLiteral("Editar"), [this](IconeBtn*) { if (aoEditar) aoEditar(); });
  if (a.apagar) b(QStringLiteral("apagar"), QStringLiteral("Apagar"), [this](IconeBtn*) { if (aoApagar) aoApagar(); }, true);
  adjustSize();
}

// Looks up by the visible label, so the pin button is "Fixar" or "Desafixar" depending on the
// state; an action that is not permitted gives null.
IconeBtn* BarraAcoes::botao(const QString& nome) const {
  for (IconeBtn* b : _botoes)
    if (b->accessibleName() == nome) return b;
  return nullptr;
}

void BarraAcoes::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  Decoracao d = decoracao::menu(std::nullopt, 8);
  // The bar's box fills the whole widget, which leaves no room for a shadow.
  d.sombra = {};
  decoracao::pintar(p, QRectF(rect()), d);
}

// Qt does not send this when the pointer moves onto one of the bar's buttons, so `saiu` means it
// left the bar as a whole.
void BarraAcoes::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  Q_EMIT saiu();
}
