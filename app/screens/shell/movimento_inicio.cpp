/*
 * Shows the pending community invitations and friend requests as one list, newest first, each with
 * accept and decline buttons. Movimento::atualizar() takes both lists from the Lobby, has them
 * merged and sorted, and matches the result to the existing rows by key, so a row that stays keeps
 * its widget and busy state. A row's answer goes to the Lobby through a coroutine with its buttons
 * disabled meanwhile. The row does not remove itself: it goes when a later atualizar() no longer
 * finds its key. Separators and icon backgrounds are painted by the parent widgets from their
 * children's geometry.
 */
#include "app/screens/shell/movimento_inicio.h"

#include <QBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "app/foundation/dados.h"
#include "app/foundation/datas.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
constexpr qreal kFrasePx = 13.8;
constexpr int kQuadro = 28;
// Indents the buttons so that they start under the sentence, not under the icon.
constexpr int kRecuo = 39;  // 28 px square + 11.2 px gap

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// An absent field, a null and a value of another type all give nullopt, so callers have a single
// missing case.
std::optional<QJsonObject> objeto(const QJsonObject& o, const char* campo) {
  const QJsonValue v = o.value(QLatin1String(campo));
  if (!v.isObject()) return std::nullopt;
  return v.toObject();
}

// The laid-out sentence at a width; the height it takes.
qreal disporFrase(QTextLayout& layout, qreal largura) {
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine linha = layout.createLine(); linha.isValid(); linha = layout.createLine()) {
    // The width has to be set before height() is read, as it decides what fits on the line. The
    // minimum of 1 keeps a zero or negative width from reaching the layout.
    linha.setLineWidth(std::max<qreal>(1, largura));
    linha.setPosition(QPointF(0, y));
    y += linha.height();
  }
  layout.endLayout();
  return y;
}

// Joins the pieces into one text, so that wrapping runs across them, and marks each with a format
// range. For "Ana" plus " mandou um pedido de amizade" the ranges are 0 to 3 in strong type and
// then 28 characters from 3 in normal. Must run before disporFrase().
void prepararFrase(QTextLayout& layout, const QList<QPair<QString, bool>>& pecas) {
  QString texto;
  QList<QTextLayout::FormatRange> formatos;
  for (const auto& [t, forte] : pecas) {
    QTextLayout::FormatRange f;
    f.start = int(texto.size());
    f.length = int(t.size());
    f.format.setForeground(forte ? T::tinta() : T::tinta70());
    f.format.setFontWeight(forte ? 600 : 400);
    formatos << f;
    texto += t;
  }
  layout.setText(texto);
  layout.setFont(fontePx(kFrasePx));
  QTextOption o;
  // Breaks between words where possible, and inside a long name without spaces when it would not
  // fit.
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(o);
  layout.setFormats(formatos);
}
}  // namespace

// The prefix keeps an invitation and a request with the same id apart, since both kinds share one
// hash in Movimento.
QString ItemDeMovimento::chave() const { return (convite ? QStringLiteral("convite:") : QStringLiteral("pedido:")) + idDe(linha); }

QList<ItemDeMovimento> itensDeMovimento(const QList<QJsonObject>& convites, const QList<QJsonObject>& pedidos) {
  QList<ItemDeMovimento> r;
  for (const QJsonObject& c : convites) r << ItemDeMovimento{true, c.value(QLatin1String("criado_em")).toString(), c};
  for (const QJsonObject& p : pedidos) r << ItemDeMovimento{false, p.value(QLatin1String("criado_em")).toString(), p};
  // Compared as instants: texts of one time in different forms ("Z", "+00:00", more fraction
  // digits) would sort wrongly as text.
  std::stable_sort(r.begin(), r.end(), [](const ItemDeMovimento& a, const ItemDeMovimento& b) {
    const std::optional<QDateTime> x = datas::instante(a.criadoEm), y = datas::instante(b.criadoEm);
    // An item whose date can't be read goes after the dated ones. Two such items compare equal, as
    // the sort requires, and the stable sort leaves them in input order, invitations before
    // requests.
    if (!x || !y) return x.has_value() && !y.has_value();
    return *x > *y;
  });
  return r;
}

QList<QPair<QString, bool>> fraseDoMovimento(const ItemDeMovimento& item) {
  const QString nome = dados::nomeDe(objeto(item.linha, "quem"));
  if (!item.convite) return {{nome, true}, {QStringLiteral(" mandou um pedido de amizade"), false}};
  const std::optional<QJsonObject> comunidade = objeto(item.linha, "comunidade");
  const QString nomeDaComunidade = comunidade ? comunidade->value(QLatin1String("nome")).toString() : QString();
  // With no community object or an empty name, generic words stand in, in normal weight because
  // they are not a name.
  if (nomeDaComunidade.isEmpty()) return {{nome, true}, {QStringLiteral(" te convidou para "), false}, {QStringLiteral("uma comunidade"), false}};
  return {{nome, true}, {QStringLiteral(" te convidou para "), false}, {nomeDaComunidade, true}};
}

// ---- sentence

FraseComNomes::FraseComNomes(QList<QPair<QString, bool>> pecas, QWidget* pai) : QWidget(pai), _pecas(std::move(pecas)) {
  // The sentence is painted by hand, so assistive tools get its text only through this name.
  setAccessibleName(texto());
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

QString FraseComNomes::texto() const {
  QString t;
  for (const auto& p : _pecas) t += p.first;
  return t;
}

int FraseComNomes::heightForWidth(int w) const {
  QTextLayout l;
  prepararFrase(l, _pecas);
  // Rounded up, since losing a fraction of a pixel could clip the last line. The layout is
  // prepared exactly as in paintEvent(), so the measured and the painted line breaks agree.
  return int(std::ceil(disporFrase(l, w)));
}

QSize FraseComNomes::sizeHint() const { return {240, heightForWidth(240)}; }

void FraseComNomes::paintEvent(QPaintEvent*) {
  QTextLayout l;
  prepararFrase(l, _pecas);
  disporFrase(l, width());
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  l.draw(&p, QPointF(0, 0));
}

// ---- one item

ItemMovimento::ItemMovimento(Lobby* lobby, ItemDeMovimento item, QWidget* pai) : QWidget(pai), _lobby(lobby), _item(std::move(item)) {
  // The parameter has been moved from by now; the body must read _item.
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* linha = new QHBoxLayout;
  linha->setSpacing(11);
  // Only reserves the square and holds the icon; the rounded background is painted by the row's
  // paintEvent() at this widget's geometry.
  _icone = new QWidget(this);
  _icone->setFixedSize(kQuadro, kQuadro);
  auto* il = new QHBoxLayout(_icone);
  il->setContentsMargins(0, 0, 0, 0);
  il->addWidget(new Icone(_item.convite ? QStringLiteral("envelope") : QStringLiteral("pessoaMais"), 15,
                          _item.convite ? T::roxo() : T::tinta70(), 2, false, _icone),
                0, Qt::AlignCenter);
  linha->addWidget(_icone, 0, Qt::AlignTop);
  _frase = new FraseComNomes(fraseDoMovimento(_item), this);
  linha->addWidget(_frase, 1);
  // When tempoDesde() gives no value for the date, the age is left blank.
  _idade = new Rotulo(dados::tempoDesde(_item.criadoEm).value_or(QString()),
                      [] { return EstiloTexto{fontePx(12.2), T::tinta45(), std::nullopt}; }, this);
  _idade->definirMaxLinhas(1);
  linha->addWidget(_idade, 0, Qt::AlignTop);
  col->addLayout(linha);
  auto* botoes = new QHBoxLayout;
  botoes->setContentsMargins(kRecuo, 0, 0, 0);
  botoes->setSpacing(8);
  _aceitar = new Botao(opcoesBotao(QStringLiteral("Aceitar"), TipoBotao::linhaPrimario, 32), [this] { responder(true); }, this);
  _recusar = new Botao(opcoesBotao(QStringLiteral("Recusar"), TipoBotao::comum, 32), [this] { responder(false); }, this);
  const QString sobre = _frase->texto();
  // Several rows show the same two button captions; adding the sentence tells them apart for a
  // screen reader.
  _aceitar->setAccessibleName(QStringLiteral("Aceitar: ") + sobre);
  _recusar->setAccessibleName(QStringLiteral("Recusar: ") + sobre);
  botoes->addWidget(_aceitar);
  botoes->addWidget(_recusar);
  botoes->addStretch(1);
  col->addLayout(botoes);
}

// Called for a row whose key is still listed: brings the age up to date and replaces the data the
// next answer will send.
void ItemMovimento::definir(const ItemDeMovimento& item) {
  _item = item;
  _idade->definirTexto(dados::tempoDesde(_item.criadoEm).value_or(QString()));
}

void ItemMovimento::_definirOcupado(bool ocupado) {
  _ocupado = ocupado;
  _aceitar->definirHabilitado(!ocupado);
  _recusar->definirHabilitado(!ocupado);
}

namespace {
// The arguments are taken by value because they must live in the coroutine across the wait, during
// which a refresh may delete the row. The guarded pointer tells afterwards whether the row still
// exists.
QCoro::Task<void> enviarResposta(QPointer<ItemMovimento> item, QPointer<Lobby> lobby, ItemDeMovimento m, bool aceitar,
                                 std::function<void(bool)> ocupar) {
  if (!lobby) co_return;
  if (m.convite)
    co_await lobby->responderConviteDoInicio(m.linha, aceitar);
  else
    co_await lobby->responderPedidoDoInicio(idDe(m.linha), aceitar);
  // Still shown: the answer failed (the Lobby's banner says why), the buttons work again.
  if (item) ocupar(false);
}
}  // namespace

void ItemMovimento::responder(bool aceitar) {
  if (_ocupado || !_lobby) return;
  // Set before sending: a QCoro task starts running at once, and if it finished without
  // suspending, its ocupar(false) would come first and the buttons would then stay disabled. The
  // flag also makes a second tap return early.
  _definirOcupado(true);
  QPointer<ItemMovimento> eu(this);
  enviarResposta(eu, _lobby, _item, aceitar, [eu](bool o) {
    if (eu) eu->_definirOcupado(o);
  });
}

void ItemMovimento::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fundo = _item.convite ? QColor(0x9B, 0x80, 0xEC) : T::secundarioHover();
  if (_item.convite) fundo.setAlphaF(0.15);
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.drawRoundedRect(QRectF(_icone->geometry()), 8, 8);
}

// ---- the list

Movimento::Movimento(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setObjectName(QStringLiteral("Movimento"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  _dica = new Dica(QStringLiteral("Nada novo. Convites de comunidade e pedidos de amizade aparecem aqui."), this);
  l->addWidget(_dica);
  _col = new QVBoxLayout;
  _col->setContentsMargins(0, 0, 0, 0);
  _col->setSpacing(23);  // 11.2 px above and below each separator
  l->addLayout(_col);
  // Fills the list at construction, once the hint and the column it uses exist.
  atualizar();
}

// Rows still wanted are taken out of _itens, so what remains there is what has gone. With
// convite:1 and pedido:2 shown and pedido:3 and pedido:2 wanted, pedido:2 is reused, pedido:3
// created and convite:1 deleted.
void Movimento::atualizar() {
  const QList<ItemDeMovimento> itens =
      _lobby ? itensDeMovimento(_lobby->convitesDeComunidade(), _lobby->pedidos()) : QList<ItemDeMovimento>{};
  QStringList ordem;
  QHash<QString, ItemMovimento*> novos;
  for (const ItemDeMovimento& i : itens) {
    const QString k = i.chave();
    // For a repeated key the first item wins, which is the newest after sorting. A second pass
    // would find nothing left to take and build a second widget under the same key.
    if (novos.contains(k)) continue;
    ItemMovimento* w = _itens.take(k);
    if (w)
      w->definir(i);
    else
      w = new ItemMovimento(_lobby, i, this);
    novos.insert(k, w);
    ordem << k;
  }
  // Deferred, because this refresh may have been reached from that row's own button, whose handler
  // still has to return.
  for (ItemMovimento* velho : std::as_const(_itens)) velho->deleteLater();
  _itens = novos;
  // The column is refilled only when keys or order changed. Rows remain children of this widget
  // meanwhile, so they keep their state.
  if (ordem != _ordem) {
    while (_col->count()) _col->takeAt(0);
    for (const QString& k : ordem) _col->addWidget(_itens.value(k));
  }
  _ordem = ordem;
  _dica->setVisible(ordem.isEmpty());
  // The separators belong to this widget's own painting and must follow the new rows.
  update();
}

void Movimento::paintEvent(QPaintEvent*) {
  // One-pixel separators midway between items.
  QPainter p(this);
  p.setPen(T::divisa());
  // Starts at 1 so that no line is drawn above the first item.
  for (int i = 1; i < _ordem.size(); ++i) {
    const QWidget* w = _itens.value(_ordem[i]);
    if (!w) continue;
    // Half of the 23 px spacing. For a row with its top at 100 the line lies at 88.5, the middle
    // of pixel row 88, with 11 free pixels on either side.
    const qreal y = w->geometry().top() - 11.5;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
  }
}

}  // namespace shell
