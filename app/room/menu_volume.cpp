/*
 * Builds the header of a peer's volume menu and keeps its sliders, percentage texts and mute
 * button in step with the room. A slider change, whether from a key or a screen reader, goes
 * through definirPorFora to the callback, and so to MenuVolume::definir, which stores it, updates
 * the widgets and passes it to SalaVista. Muting takes the other direction: the button only asks
 * SalaVista to toggle, and its look is refreshed from there on the mudou signal.
 */
#include "app/room/menu_volume.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/room/ganchos_palco.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {
QString porcento(int v) { return QString::number(v) + QLatin1Char('%'); }
}  // namespace

// ---- DeslizanteVolume

namespace {
// A screen reader reads and sets the volume as a value from 0 to 200.
class AcessivelVolume : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AcessivelVolume(DeslizanteVolume* d) : QAccessibleWidget(d, QAccessible::Slider) {}
  // Qt asks for the value interface through this cast; without this branch a screen reader would
  // find a slider with no value to read or set.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : QAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return static_cast<DeslizanteVolume*>(widget())->valor(); }
  void setCurrentValue(const QVariant& v) override { static_cast<DeslizanteVolume*>(widget())->definirPorFora(v.toDouble()); }
  QVariant maximumValue() const override { return 200; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }
};
// Qt offers the factory objects of other classes too, and null leaves those to the other
// factories.
QAccessibleInterface* fabricaVolume(const QString&, QObject* o) {
  if (auto* d = qobject_cast<DeslizanteVolume*>(o)) return new AcessivelVolume(d);
  return nullptr;
}
}  // namespace

// Bases are initialised before members, so Deslizante receives the callback while it is still
// whole; the move into _aoMudar comes after.
DeslizanteVolume::DeslizanteVolume(int valor, std::function<void(double)> aoMudar, QWidget* pai)
    : Deslizante(valor, 0, 200, aoMudar, std::nullopt, pai), _aoMudar(std::move(aoMudar)) {
  // The static's initialiser runs once per process, so the factory is registered with the first
  // slider and not again for later ones.
  static const bool instalada = (QAccessible::installFactory(fabricaVolume), true);
  (void)instalada;
  setFocusPolicy(Qt::StrongFocus);
}

void DeslizanteVolume::definirPorFora(double v) {
  v = std::clamp(std::round(v), 0.0, 200.0);
  // NaN passes through std::clamp unchanged and is stopped here, while an infinity has already
  // become 0 or 200. An unchanged value is not reported, so pressing Up at 200 does nothing.
  if (!std::isfinite(v) || v == valor()) return;
  definirValor(v);
  if (_aoMudar) _aoMudar(v);
}

void DeslizanteVolume::keyPressEvent(QKeyEvent* e) {
  double v = valor();
  switch (e->key()) {
    case Qt::Key_Left: case Qt::Key_Down: v -= 1; break;
    case Qt::Key_Right: case Qt::Key_Up: v += 1; break;
    case Qt::Key_PageDown: v -= 10; break;
    case Qt::Key_PageUp: v += 10; break;
    case Qt::Key_Home: v = 0; break;
    case Qt::Key_End: v = 200; break;
    default: Deslizante::keyPressEvent(e); return;
  }
  // Steps may overshoot, since the range is applied there: Page Up at 195 asks for 205 and gets
  // 200.
  definirPorFora(v);
}

// ---- BotaoSilenciar

BotaoSilenciar::BotaoSilenciar(QWidget* pai) : Clicavel(pai) {
  setFixedHeight(34);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  definir(false);
}

QString BotaoSilenciar::texto() const { return _silenciado ? QStringLiteral("Dessilenciar") : QStringLiteral("Silenciar"); }

// The accessible name is set along with the flag, because the text is painted by hand and a screen
// reader would otherwise keep the old action.
void BotaoSilenciar::definir(bool silenciado) {
  _silenciado = silenciado;
  setAccessibleName(texto());
  update();
}

void BotaoSilenciar::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = e.hover || e.foco;
  // Half a pixel in on each side puts the 1 px border on whole pixels instead of across two.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fundo, borda, tinta;
  if (_silenciado) {
    fundo = comAlfa(T::destrutivo(), quente ? 0.18 : 0.1);
    borda = comAlfa(T::destrutivo(), 0.5);
    tinta = T::destrutivo();
  } else {
    fundo = quente ? T::secundarioHover() : T::secundario();
    borda = Qt::transparent;
    tinta = T::tinta();
  }
  p.setPen(QPen(borda, 1));
  p.setBrush(fundo);
  p.drawRoundedRect(r, 8, 8);
  p.setFont(fontePx(13.1, 600));
  p.setPen(tinta);
  p.drawText(rect(), Qt::AlignCenter, texto());
}

// ---- MenuVolume

MenuVolume::MenuVolume(SalaVista* sala, QString id, QWidget* pai) : QWidget(pai), _sala(sala), _id(std::move(id)) {
  setAccessibleName(QStringLiteral("Volume de ") + sala->nomeDoTile(_id));
  // Taken once: the screen line and the restore action depend on it, so a share that starts or
  // stops while the menu is open does not change its rows.
  _compartilhava = sala->tile(_id).sharing;
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(8, 6, 8, 6);
  l->setSpacing(6);
  auto* nome = new Rotulo(sala->nomeDoTile(_id), [] { return Tx::corpo(14.4, T::tinta(), 600); }, this);
  nome->definirMaxLinhas(1);
  l->addWidget(nome);
  linha(QStringLiteral("voz"), _compartilhava ? QStringLiteral("Voz") : QString());
  if (_compartilhava) linha(QStringLiteral("tela"), QStringLiteral("Áudio da transmissão"));
  _restaurar = new Botao(opcoesBotao(QStringLiteral("Restaurar 100%"), TipoBotao::comum, 34), [this] {
    definir(QStringLiteral("voz"), 100);
    if (_compartilhava) definir(QStringLiteral("tela"), 100);
  }, this);
  _restaurar->setAccessibleName(QStringLiteral("Restaurar 100%"));
  l->addWidget(_restaurar);
  _silenciar = new BotaoSilenciar(this);
  _silenciar->definirOnTap([this] {
    // The toggle reads the room's present state rather than the button's, so the two cannot drift
    // apart. _sala turns null if the room view is destroyed first.
    if (_sala) _sala->definirSilenciado(_id, !_sala->estaSilenciado(_id));
  });
  l->addWidget(_silenciar);
  auto* nota = new Rotulo(QStringLiteral("Só muda para você."), [] { return Tx::corpo(11.5, T::tinta70()); }, this);
  l->addWidget(nota);
  connect(sala, &SalaVista::mudou, this, &MenuVolume::atualizarSilencio);
  // atualizarSilencio uses _silenciar without a check, so both the connection and this first call
  // must come after the button is created.
  atualizarSilencio();
}

// Adds one slider row and records its widgets under `tipo`, which is the key definir() later looks
// up. An empty label adds no heading, and the slider is then announced as "Volume".
void MenuVolume::linha(const QString& tipo, const QString& rotulo) {
  auto* caixa = qobject_cast<QVBoxLayout*>(layout());
  Linha ln;
  if (!rotulo.isEmpty()) {
    ln.rotulo = new Rotulo(rotulo, [] { return Tx::corpo(11.5, T::tinta70()); }, this);
    caixa->addWidget(ln.rotulo);
  }
  const int v = std::clamp(_sala->volumeDoPeer(_id, tipo), 0, 200);
  _valor.insert(tipo, v);
  auto* fila = new QHBoxLayout;
  fila->setSpacing(8);
  ln.deslizante = new DeslizanteVolume(v, [this, tipo](double x) { definir(tipo, x); }, this);
  ln.deslizante->setAccessibleName(rotulo.isEmpty() ? QStringLiteral("Volume") : rotulo);
  ln.valor = new Rotulo(porcento(v), [] { return Tx::corpo(12.5, T::tinta70()); }, this);
  ln.valor->definirAlinhamento(Qt::AlignRight);
  // A fixed width keeps the slider the same length whether the text is 5% or 200%.
  ln.valor->setFixedWidth(38);
  fila->addWidget(ln.deslizante, 1);
  fila->addWidget(ln.valor);
  caixa->addLayout(fila);
  _linhas.insert(tipo, ln);
}

QString MenuVolume::textoDoValor(const QString& tipo) const {
  const Linha ln = _linhas.value(tipo);
  return ln.valor ? ln.valor->texto() : QString();
}

// Common end point of the sliders and the restore button. 57.6 is stored, shown and sent as 58. A
// kind without a row has no widgets to update, but its value is still kept and passed to the room.
void MenuVolume::definir(const QString& tipo, double valor) {
  const int v = std::clamp(int(std::lround(valor)), 0, 200);
  _valor.insert(tipo, v);
  const Linha ln = _linhas.value(tipo);
  if (ln.valor) ln.valor->definirTexto(porcento(v));
  // Written back only on a difference, so a slider that already holds the rounded value is left
  // alone, while restoring to 100 moves it.
  if (ln.deslizante && ln.deslizante->valor() != v) ln.deslizante->definirValor(v);
  if (_sala) _sala->definirVolumeDoPeer(_id, tipo, v);
}

void MenuVolume::atualizarSilencio() {
  if (_sala) _silenciar->definir(_sala->estaSilenciado(_id));
}

namespace palco {

void abrirMenuVolumeCom(SalaVista* sala, const QString& id, QPointF global, QVector<ItemMenu> itens) {
  // The presence test also matters for the constructor, which uses `sala` and the tile of `id`
  // without checking either.
  if (!sala || id == QLatin1String("self") || !sala->idsNaSala().contains(id)) return;
  OpcoesMenuNoPonto op;
  op.cabecalho = new MenuVolume(sala, id);
  op.fundo = T::card();
  op.largura = 232;
  MenuContexto::abrirNoPonto(global, std::move(itens), op);
}

}  // namespace palco

}  // namespace room
