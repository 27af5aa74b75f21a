/*
 * Draws the parts of the sound panel: emoji and community icons, sound buttons, the add slot, the
 * section tabs and the collapsible section that holds buttons and slots in a grid. A section
 * receives its data and callbacks in one definir call, rebuilds its cells when the sounds or the
 * slot count differ, hands the buttons their state and then places everything. Height, placement
 * and painting share the same constants and note layout and have to agree. Clicks leave through
 * the callbacks handed in; nothing is played or saved here.
 */
#include "app/room/botoes_som.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

#include "app/ui/cores.h"
#include "app/ui/icone.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace room {

namespace {

const QColor kOuro(0xF5, 0xC5, 0x42);
const QColor kCorPadrao(0x58, 0x65, 0xF2);
constexpr qreal kAlturaCelula = 41.6;
constexpr qreal kVao = 8;
// Two paddings of 8.8 around a 17.6 line: 35.2, the offset at which a section's note or first row
// begins.
constexpr qreal kCabecalho = 8.8 * 2 + 17.6;

QString texto(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

// The filled star: the kit's icon set has none, so it is drawn here.
void pintarEstrelaCheia(QPainter& p, const QRectF& caixa, const QColor& cor) {
  QPainterPath estrela;
  const QPointF c = caixa.center();
  const qreal r = caixa.width() / 2, ri = r * 0.45;
  // Ten points in steps of 36 degrees from the top, alternately on the outer radius and at 45% of
  // it. In a box of 14.08 the radii are 7.04 and about 3.17.
  for (int i = 0; i < 10; ++i) {
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const QPointF q = c + QPointF(std::cos(a), std::sin(a)) * (i % 2 ? ri : r);
    i ? estrela.lineTo(q) : estrela.moveTo(q);
  }
  estrela.closeSubpath();
  p.save();
  p.setPen(QPen(cor, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(cor);
  p.drawPath(estrela);
  p.restore();
}

class MiniAcao : public Clicavel {
 public:
  MiniAcao(QString icone, qreal tamanho, QWidget* pai) : Clicavel(pai), _icone(new IconePintor(this, std::move(icone), tamanho)) {
    _icone->seguir(this);
    setFixedSize(26, 26);
  }
  // Asked at each paint, so the colour can depend on the owner's state; cheia bypasses it and
  // draws the filled star.
  std::function<QColor(const EstadoClique&)> cor;
  bool cheia = false;
  IconePintor* _icone;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    QPainterPath caixa;
    caixa.addRoundedRect(QRectF(rect()), 6, 6);
    if (e.hover || e.foco) p.fillPath(caixa, T::secundario());
    const QColor c = cor ? cor(e) : T::tinta70();
    if (cheia) {
      const qreal s = 17.6 * 0.8;
      pintarEstrelaCheia(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), kOuro);
      return;
    }
    const qreal s = _icone->tamanho();
    _icone->pintar(p, QPointF((width() - s) / 2, (height() - s) / 2), c);
  }
};

}  // namespace

// ---- EmojiColorido

EmojiColorido::EmojiColorido(std::optional<QString> emoji, qreal tamanho, QWidget* pai)
    : QWidget(pai), _texto(emoji && !emoji->isEmpty() ? *emoji : QStringLiteral("🔊")), _tamanho(tamanho) {
  // Clicks and hover pass through to the button below, which would otherwise lose them over its
  // own icon.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

QFont EmojiColorido::fonte(qreal tamanho) {
  QFont f = fontePx(tamanho);
  f.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji")});
  return f;
}

QSize EmojiColorido::sizeHint() const { return QSize(int(std::ceil(_tamanho * 1.25)), int(std::ceil(_tamanho * 1.25))); }

void EmojiColorido::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(fonte(_tamanho));
  p.setPen(T::tinta());
  p.drawText(rect(), Qt::AlignCenter, _texto);
}

// ---- IconeComunidadeColorido

IconeComunidadeColorido::IconeComunidadeColorido(std::optional<QJsonObject> c, qreal tamanho, qreal raio, QWidget* pai)
    : QWidget(pai), _raio(raio) {
  const QJsonObject info = c.value_or(QJsonObject{});
  _cor = cores::corDeHex(texto(info.value(QLatin1String("cor"))), kCorPadrao);
  // The size is fixed first because the picture takes rect() and the emoji is centred by width()
  // and height().
  setFixedSize(int(std::round(tamanho)), int(std::round(tamanho)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const QString avatar = texto(info.value(QLatin1String("avatar_url")));
  const QUrl url(avatar);
  // The address is the community's own choice: only web pictures, decoded within the view's bounds.
  if (!avatar.isEmpty() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
    _imagem = new ImagemRede(avatar, tamanho, tamanho, Qt::AlignCenter, this);
    _imagem->definirRaio(raio);
    _imagem->setGeometry(rect());
  } else {
    const QString icone = texto(info.value(QLatin1String("icone")));
    _emoji = new EmojiColorido(icone.isEmpty() ? QStringLiteral("🎮") : icone, tamanho * 0.55, this);
    _emoji->move((width() - _emoji->width()) / 2, (height() - _emoji->height()) / 2);
  }
}

QString IconeComunidadeColorido::emoji() const { return _emoji ? _emoji->texto() : QString(); }

// Picture and background are rounded separately, so both need the new radius.
void IconeComunidadeColorido::definirRaio(qreal raio) {
  _raio = raio;
  if (_imagem) _imagem->definirRaio(raio);
  update();
}

void IconeComunidadeColorido::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath caixa;
  caixa.addRoundedRect(QRectF(rect()), _raio, _raio);
  p.fillPath(caixa, _cor);
}

// ---- BotaoSom

BotaoSom::BotaoSom(sons_painel::ItemDeSom item, QWidget* pai) : Clicavel(pai), _item(std::move(item)) {
  const QString nome = texto(_item.som.value(QLatin1String("nome")));
  definirTooltip(nome);
  setAccessibleName(nome);
  setFixedHeight(int(std::round(kAlturaCelula)));
  auto* emoji = new EmojiColorido(texto(_item.som.value(QLatin1String("emoji"))), 18.4, this);
  // pintar finds the emoji by this object name among the direct children, so both strings have to
  // match.
  emoji->setObjectName(QStringLiteral("emoji"));
  _ouvir = new MiniAcao(QStringLiteral("volume"), 15.2, this);
  _ouvir->definirTooltip(QStringLiteral("Ouvir só para você"));
  _ouvir->setAccessibleName(QStringLiteral("Ouvir só para você"));
  _favoritar = new MiniAcao(QStringLiteral("estrela"), 15.2, this);
  // The casts to MiniAcao hold because this constructor stores one in both members.
  auto* ouvir = static_cast<MiniAcao*>(_ouvir);
  // Hover or focus decides the colour first, then playing, then the dimmed default; _tocando is
  // read at paint time.
  ouvir->cor = [this](const EstadoClique& e) { return e.hover || e.foco ? T::tinta() : _tocando ? T::sobreAcento() : T::tinta70(); };
  static_cast<MiniAcao*>(_favoritar)->cor = [this](const EstadoClique& e) {
    return e.hover || e.foco ? kOuro : _tocando ? T::sobreAcento() : T::tinta70();
  };
  _ouvir->hide();
  _favoritar->hide();
  // The small actions keep the button's hover while the pointer is over them.
  for (Clicavel* c : {_ouvir, _favoritar})
    connect(c, &Clicavel::estadoMudou, this, [this](const EstadoClique&) { estadoAlterado(estado()); });
}

// Updates state and callbacks and leaves the sound itself as it was built. cheia is a plain field,
// so the star needs its own update() to show a change.
void BotaoSom::definir(bool tocando, bool favorito, std::function<void()> tocar, std::function<void()> ouvir,
                       std::function<void()> favoritar) {
  _tocando = tocando;
  _favorito = favorito;
  definirOnTap(std::move(tocar));
  _ouvir->definirOnTap(std::move(ouvir));
  _favoritar->definirOnTap(std::move(favoritar));
  const QString dica = favorito ? QStringLiteral("Tirar dos favoritos") : QStringLiteral("Favoritar");
  _favoritar->definirTooltip(dica);
  _favoritar->setAccessibleName(dica);
  static_cast<MiniAcao*>(_favoritar)->cheia = favorito;
  _favoritar->update();
  update();
}

QColor BotaoSom::corDeFundo() const {
  if (_tocando) return T::acento();
  const EstadoClique& e = estado();
  return e.hover || e.foco ? T::secundarioHover() : T::elevado();
}

void BotaoSom::estadoAlterado(const EstadoClique& e) {
  // Hover on a small action counts as hover on the button; without it the action would hide as the
  // pointer reached it. Keyboard focus does not reveal them.
  const bool sobre = e.hover || _ouvir->estado().hover || _favoritar->estado().hover;
  _ouvir->setVisible(sobre);
  _favoritar->setVisible(sobre);
  posicionar();
}

void BotaoSom::resizeEvent(QResizeEvent*) { posicionar(); }

void BotaoSom::posicionar() {
  const int y = (height() - _ouvir->height()) / 2;
  _ouvir->move(4, y);
  _favoritar->move(width() - 4 - _favoritar->width(), y);
  update();
}

// The label is laid out at paint time. Both sides reserve the same margin, so emoji and name stay
// centred: 31.2 while the actions show (4 + 26 and a gap of 1.2), else 10.4. A 200-pixel cell
// leaves 137.6 between the margins when hovered and 179.2 otherwise.
void BotaoSom::pintar(QPainter& p, const EstadoClique& e) {
  QPainterPath caixa;
  caixa.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(caixa, corDeFundo());
  const bool sobre = e.hover || _ouvir->isVisible();
  const qreal lado = sobre ? 31.2 : 10.4;
  auto* emoji = findChild<EmojiColorido*>(QStringLiteral("emoji"), Qt::FindDirectChildrenOnly);
  const QFont f = fontePx(12.8, 700);
  const QFontMetricsF m(f);
  const qreal livre = width() - 2 * lado - emoji->width() - 7.2;
  const QString nome = m.elidedText(texto(_item.som.value(QLatin1String("nome"))), Qt::ElideRight, std::max<qreal>(0, livre));
  const qreal total = emoji->width() + 7.2 + m.horizontalAdvance(nome);
  const qreal x = lado + std::max<qreal>(0, (width() - 2 * lado - total) / 2);
  // Moving a child while painting settles by itself: the next paint computes the same position,
  // and a move to the same place has no effect.
  emoji->move(int(std::round(x)), (height() - emoji->height()) / 2);
  p.setFont(f);
  p.setPen(_tocando ? T::sobreAcento() : T::tinta());
  p.drawText(QRectF(x + emoji->width() + 7.2, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, nome);
}

// ---- VagaSom

VagaSom::VagaSom(std::function<void()> adicionar, QWidget* pai) : Clicavel(pai) {
  definirTooltip(QStringLiteral("Adicionar som"));
  setAccessibleName(QStringLiteral("Adicionar som"));
  definirOnTap(std::move(adicionar));
  setFixedHeight(int(std::round(kAlturaCelula)));
}

void VagaSom::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = e.hover || e.foco;
  QPainterPath caixa;
  caixa.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  if (quente) p.fillPath(caixa, T::mudo());
  p.setPen(QPen(quente ? T::acento() : T::tinta15(), 1));
  p.drawPath(caixa);
  IconePintor icone(this, QStringLiteral("mais"), 16, 2, true);
  icone.pintar(p, QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), quente ? T::tinta() : T::tinta70());
}

// ---- AbaSons

AbaSons::AbaSons(QWidget* pai) : Clicavel(pai) { setFixedSize(sizeHint()); }

// Community sections get a child icon that paints itself; the other types are drawn in pintar.
void AbaSons::definir(const sons_painel::SecaoDeSons& secao, bool ativa, std::function<void()> tocar) {
  _tipo = secao.tipo;
  _ativa = ativa;
  definirTooltip(secao.titulo);
  setAccessibleName(secao.titulo);
  definirOnTap(std::move(tocar));
  const bool comunidade = _tipo == sons_painel::TipoSecaoSons::sala || _tipo == sons_painel::TipoSecaoSons::fora;
  if (comunidade && !_icone) {
    _icone = new IconeComunidadeColorido(secao.comunidade, 33.6, 10.4, this);
    // The shift of 2 to the right matches the box used for the drawn icons in pintar, so both
    // kinds of tab line up.
    _icone->move(int(std::round((width() - 33.6) / 2 + 2)), int(std::round((height() - 33.6) / 2)));
    _icone->show();
  }
  if (_icone) _icone->definirRaio(estado().hover || estado().foco ? 8 : 10.4);
  update();
}

void AbaSons::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = e.hover || e.foco;
  const qreal marca = _ativa ? 20.8 : quente ? 8 : 0;
  if (marca > 0) {
    QPainterPath m;
    // The mark starts 4 pixels left of the widget, which cuts it in half: the visible part is 4
    // wide and rounded on the right alone.
    m.addRoundedRect(QRectF(-4, (height() - marca) / 2, 8, marca), 4, 4);
    p.fillPath(m, T::tinta());
  }
  if (_icone) {
    _icone->definirRaio(quente ? 8 : 10.4);
    return;
  }
  const QRectF q((width() - 36.8) / 2 + 2, 0, 36.8, 36.8);
  if (quente) {
    QPainterPath c;
    c.addRoundedRect(q, 10, 10);
    p.fillPath(c, T::sidebarHover());
  }
  IconePintor icone(this, _tipo == sons_painel::TipoSecaoSons::favoritos ? QStringLiteral("estrela") : QStringLiteral("relogio"), 20.8, 2, true);
  icone.pintar(p, q.center() - QPointF(10.4, 10.4), _ativa || quente ? T::tinta() : T::tinta70());
}

// ---- SecaoSons

namespace {

// Section header: icon, elided title and chevron in one row, clickable as a whole. With comIcone
// the row leaves 17.6 free for a child icon that SecaoSons adds and places.
class CabecalhoSecao : public Clicavel {
 public:
  using Clicavel::Clicavel;
  QString titulo;
  bool destacada = false, recolhida = false, comIcone = false;
  sons_painel::TipoSecaoSons tipo = sons_painel::TipoSecaoSons::sala;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    qreal x = 1.6;
    if (!comIcone) {
      IconePintor icone(this, tipo == sons_painel::TipoSecaoSons::favoritos ? QStringLiteral("estrela") : QStringLiteral("relogio"), 16, 2, true);
      icone.pintar(p, QPointF(x, (height() - 16) / 2.0), T::tinta70());
      x += 16;
    } else {
      x += 17.6;
    }
    x += 7.2;
    const QFont f = fontePx(13.1, 700);
    const QFontMetricsF m(f);
    const qreal chevron = 15.2;
    // The title gets what remains after the chevron and gaps: at 300 wide with a child icon, x is
    // 26.4 and 252 remain. The chevron then follows the end of the text, not the right edge.
    const QString t = m.elidedText(titulo, Qt::ElideRight, std::max<qreal>(0, width() - x - 4.8 - chevron - 1.6));
    p.setFont(f);
    p.setPen(destacada ? T::acento() : T::tinta());
    p.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, t);
    const qreal cx = x + m.horizontalAdvance(t) + 4.8;
    p.save();
    // The origin moves to the chevron's centre so that the quarter turn for a collapsed section
    // spins it in place.
    p.translate(cx + chevron / 2, height() / 2.0);
    if (recolhida) p.rotate(-90);
    IconePintor icone(this, QStringLiteral("chevron"), chevron, 2, true);
    icone.pintar(p, QPointF(-chevron / 2, -chevron / 2), e.hover || e.foco ? T::tinta() : T::tinta70());
    p.restore();
  }
};

}  // namespace

SecaoSons::SecaoSons(QWidget* pai) : QWidget(pai), _cabecalho(new CabecalhoSecao(this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Three columns from 300 up: 300 gives cells of (300 - 16) / 3 = 94.67, while 299 falls to two of
// 145.5.
int SecaoSons::colunas(qreal largura) { return largura >= 300 ? 3 : 2; }
qreal SecaoSons::larguraDaCelula(qreal largura) {
  const int c = colunas(largura);
  return (largura - (c - 1) * kVao) / c;
}

void SecaoSons::definir(const sons_painel::SecaoDeSons& secao, bool destacada, bool recolhida, int vagas, const QSet<QString>& favoritos,
                        const QSet<QString>& tocando, AcoesSecao acoes) {
  // Compared before _secao is overwritten. The ids are compared in order, so a new order rebuilds
  // the buttons too, while changes in playing or favourites reuse them.
  const bool novosItens = ids(secao) != ids(_secao) || vagas != _vagas.size();
  _secao = secao;
  _destacada = destacada;
  _recolhida = recolhida;
  auto* cab = static_cast<CabecalhoSecao*>(_cabecalho);
  cab->titulo = secao.titulo;
  cab->destacada = destacada;
  cab->recolhida = recolhida;
  cab->tipo = secao.tipo;
  cab->comIcone = secao.tipo == sons_painel::TipoSecaoSons::sala || secao.tipo == sons_painel::TipoSecaoSons::fora;
  cab->setAccessibleName(secao.titulo);
  cab->definirOnTap(acoes.recolher);
  if (cab->comIcone && !_icone) {
    _icone = new IconeComunidadeColorido(secao.comunidade, 17.6, 5, cab);
    _icone->show();
  }
  cab->update();

  // The note belongs to an empty room section: with add slots it invites, without them it says who
  // may add. It holds markup, so it is measured and painted through QTextDocument.
  _nota.clear();
  if (secao.tipo == sons_painel::TipoSecaoSons::sala && secao.itens.isEmpty())
    _nota = vagas > 0 ? QStringLiteral("Nenhum som por aqui ainda. Adicione o primeiro:")
                      : QStringLiteral("Nenhum som por aqui ainda. Quem for moderador, administrador ou dono adiciona no menu da "
                                       "comunidade, em <b>Sons da comunidade</b>.");
  if (novosItens) {
    qDeleteAll(_botoes);
    qDeleteAll(_vagas);
    _botoes.clear();
    _vagas.clear();
    for (const sons_painel::ItemDeSom& item : secao.itens) _botoes << new BotaoSom(item, this);
    for (int i = 0; i < vagas; ++i) _vagas << new VagaSom(acoes.adicionar, this);
  }
  for (BotaoSom* b : std::as_const(_botoes)) {
    const sons_painel::ItemDeSom item = b->item();
    const QString id = item.id();
    // The lambdas copy the item, the id and the callback, so they do not depend on acoes after
    // this call, and an unset callback is skipped.
    b->definir(tocando.contains(id), favoritos.contains(id), [f = acoes.tocar, item] { if (f) f(item); },
               [f = acoes.ouvir, id] { if (f) f(id); }, [f = acoes.favoritar, id] { if (f) f(id); });
  }
  for (VagaSom* v : std::as_const(_vagas)) v->definirOnTap(acoes.adicionar);
  // dispor also shows the cells just made. updateGeometry follows because the height may have
  // changed and the parent layout has to ask again.
  dispor();
  updateGeometry();
}

QStringList SecaoSons::ids(const sons_painel::SecaoDeSons& s) {
  QStringList r;
  for (const auto& i : s.itens) r << i.id();
  return r;
}

// Font, margin, markup and width match those in paintEvent, so the measured height is the painted
// one; the colour is left out as it does not affect size. The 8 is the gap to the first row.
qreal SecaoSons::alturaDaNota(qreal largura) const {
  if (_nota.isEmpty()) return 0;
  QTextDocument d;
  d.setDefaultFont(fontePx(12.2));
  d.setDocumentMargin(0);
  d.setHtml(QStringLiteral("<div style='line-height:140%'>") + _nota + QStringLiteral("</div>"));
  d.setTextWidth(largura);
  return d.size().height() + 8;
}

int SecaoSons::heightForWidth(int largura) const {
  qreal h = kCabecalho;
  if (!_recolhida) {
    h += alturaDaNota(largura);
    const int celulas = int(_botoes.size() + _vagas.size());
    if (celulas) {
      const int linhas = (celulas + colunas(largura) - 1) / colunas(largura);
      h += linhas * kAlturaCelula + (linhas - 1) * kVao;
    }
  }
  return int(std::ceil(h + 6.4));
}

QSize SecaoSons::sizeHint() const { return {300, heightForWidth(width() > 0 ? width() : 300)}; }

void SecaoSons::resizeEvent(QResizeEvent*) { dispor(); }

void SecaoSons::dispor() {
  const qreal w = width();
  _cabecalho->setGeometry(0, 0, int(w), int(std::round(kCabecalho)));
  if (_icone) _icone->move(2, int(std::round((kCabecalho - 17.6) / 2)));
  const qreal y0 = kCabecalho + alturaDaNota(w);
  const int c = colunas(w);
  const qreal cw = larguraDaCelula(w);
  int i = 0;
  // Places the next cell and advances i. Sounds and slots share the counter, so slots go on right
  // after the last sound. At 300 wide the second column starts at 102.67, which toRect rounds to
  // 103.
  const auto por = [&](QWidget* cel) {
    cel->setVisible(!_recolhida);
    const int lin = i / c, col = i % c;
    cel->setGeometry(QRectF(col * (cw + kVao), y0 + lin * (kAlturaCelula + kVao), cw, kAlturaCelula).toRect());
    ++i;
  };
  for (BotaoSom* b : std::as_const(_botoes)) por(b);
  for (VagaSom* v : std::as_const(_vagas)) por(v);
  update();
}

void SecaoSons::paintEvent(QPaintEvent*) {
  if (_recolhida || _nota.isEmpty()) return;
  QPainter p(this);
  QTextDocument d;
  d.setDefaultFont(fontePx(12.2));
  d.setDocumentMargin(0);
  // The style sheet has to be set before setHtml, since it applies to HTML inserted afterwards.
  d.setDefaultStyleSheet(QStringLiteral("div { color: %1; }").arg(T::tinta70().name()));
  d.setHtml(QStringLiteral("<div style='line-height:140%'>") + _nota + QStringLiteral("</div>"));
  d.setTextWidth(width());
  p.translate(0, kCabecalho);
  d.drawContents(&p);
}

}  // namespace room
