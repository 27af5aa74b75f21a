/*
 * Draws the call controls and lays them out from the room's current flags. One refresh configures
 * the cached item widgets, rebuilds the list of visible keys, sets visibility and tab order, then
 * measures and places the items; changing the compact mode or the width limit runs the same
 * refresh. Items have to be sized before the layout step, which reads their widths. Room actions
 * go through callbacks that hold a guarded pointer, so a click after the room is gone does
 * nothing. The bar connects to no signal of the room, so its look changes at the next refresh.
 */
#include "app/room/barra_da_chamada.h"

#include <QPainter>
#include <QPainterPath>

#include "app/room/menus_da_barra.h"
#include "app/ui/decoracao.h"
#include "app/ui/icone.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"

namespace room {

namespace {

const QColor kFundoBarra = comAlfa(QColor(0x14, 0x1A, 0x16), 0.94);
constexpr double kChevron = 26.2;

// A function-local static holds one opener for the whole process, shared by every bar. It is built
// on first use, so start-up order does not matter.
BarraDaChamada::AbrirSons& abrirSons() {
  static BarraDaChamada::AbrirSons f;
  return f;
}

// A half of a pill: no paint of its own (the pill paints both), only input, focus and tooltip.
class MeiaPilula : public Clicavel {
 public:
  using Clicavel::Clicavel;
};

class Separador : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF((width() - 1) / 2.0, (height() - 25.6) / 2, 1, 25.6), T::tinta15());
  }
};

}  // namespace

void BarraDaChamada::definirAbrirSons(AbrirSons f) { abrirSons() = std::move(f); }

// ---- PilulaDividida

PilulaDividida::PilulaDividida(QString chave, QWidget* pai) : QWidget(pai), _chave(std::move(chave)) {
  _principal = new MeiaPilula(this);
  _chevron = new MeiaPilula(this);
  // The halves paint nothing, so a change in one has to repaint the pill that draws for both.
  for (Clicavel* c : {_principal, _chevron}) connect(c, &Clicavel::estadoMudou, this, [this] { update(); });
  connect(_chevron, &Clicavel::abertoMudou, this, [this] { update(); });
  MenuContexto::seguirAberto(_chevron, _chave);
  // The menu is looked up at the moment of the tap, so definir can swap _menu without hooking the
  // chevron again.
  _chevron->definirOnTap([this] {
    if (_menu) _menu(_chevron);
  });
}

// May be called repeatedly: texts and callbacks are replaced while the two halves stay the same
// widgets. The resize moves them through resizeEvent, which Qt sends when the size really changes.
void PilulaDividida::definir(double tamanho, EstadoPilula estado, const QString& icone, const QString& tooltip,
                             std::function<void()> alternar, const QString& tooltipChevron, std::function<void(QWidget*)> menu) {
  _tamanho = tamanho;
  _estado = estado;
  _icone = icone;
  _menu = std::move(menu);
  _principal->definirTooltip(tooltip);
  _principal->setAccessibleName(tooltip);
  _principal->definirOnTap(std::move(alternar));
  _chevron->definirTooltip(tooltipChevron);
  _chevron->setAccessibleName(tooltipChevron);
  resize(sizeHint());
  update();
}

// Rounded up so that no fraction is cut off: 41.6 + 1 + 26.2 = 68.8 gives 69 wide and 42 high.
QSize PilulaDividida::sizeHint() const { return QSize(int(std::ceil(_tamanho + 1 + kChevron)), int(std::ceil(_tamanho))); }

// The toggle half takes the rounded size, one pixel is left for the divider and the chevron takes
// the rest: at 69 wide that is 42 + 1 + 26, with no overlap.
void PilulaDividida::resizeEvent(QResizeEvent*) {
  _principal->setGeometry(0, 0, int(std::round(_tamanho)), height());
  _chevron->setGeometry(int(std::round(_tamanho)) + 1, 0, width() - int(std::round(_tamanho)) - 1, height());
}

void PilulaDividida::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Hovering either half lifts the drawing by one pixel; the widgets themselves stay put, so the
  // lift cannot move the edge away from the pointer.
  const bool hover = _principal->estado().hover || _chevron->estado().hover;
  const QRectF r = QRectF(rect()).translated(0, hover ? -1 : 0).adjusted(0, hover ? 1 : 0, 0, 0);
  QColor fundo, icone;
  switch (_estado) {
    case EstadoPilula::neutro: fundo = T::secundario(), icone = T::tinta(); break;
    case EstadoPilula::ligado: fundo = T::acento(), icone = T::sobreAcento(); break;
    case EstadoPilula::cortado: fundo = T::destrutivoHover(), icone = T::tinta(); break;
  }
  QPainterPath corpo;
  corpo.addRoundedRect(QRectF(rect()).adjusted(0, hover ? 0 : 0, 0, 0).translated(0, hover ? -1 : 0), height() / 2.0,
                       height() / 2.0);
  p.fillPath(corpo, fundo);
  const QColor realce = _estado == EstadoPilula::cortado ? comAlfa(QColor(0xFF, 0x6B, 0x6B), 0.22) : comAlfa(Qt::white, 0.10);
  p.save();
  // The halves are plain rectangles, so the highlight is clipped to the pill to get its round
  // ends. The restore lifts the clip before the divider and icons are drawn.
  p.setClipPath(corpo);
  for (Clicavel* c : {_principal, _chevron})
    if (c->habilitado() && (c->estado().hover || c->estado().foco || c->aberto()))
      p.fillRect(QRectF(c->geometry()).translated(0, hover ? -1 : 0), realce);
  p.restore();
  p.fillRect(QRectF(_tamanho, r.top(), 1, height()), comAlfa(Qt::black, 0.25));
  const double y = (hover ? -1 : 0);
  icones::pintar(p, QRectF((_tamanho - 20) / 2, (height() - 20) / 2.0 + y, 20, 20), _icone, icone);
  icones::pintar(p, QRectF(_tamanho + 1 + (kChevron - 14) / 2, (height() - 14) / 2.0 + y, 14, 14), QStringLiteral("chevron"), icone);
}

// ---- BotaoRedondo

BotaoRedondo::BotaoRedondo(QString icone, QString tooltip, QWidget* pai) : Clicavel(pai), _icone(std::move(icone)) {
  definirTooltip(tooltip);
  setAccessibleName(tooltip);
}

// ativo keeps the highlighted colour on without the one-pixel lift, which pintar reserves for
// hover and focus.
void BotaoRedondo::definir(double tamanho, bool ativo) {
  _ativo = ativo;
  resize(int(std::ceil(tamanho)), int(std::ceil(tamanho)));
  update();
}

void BotaoRedondo::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = e.hover || e.foco || _ativo;
  const double y = (e.hover || e.foco) ? -1 : 0;
  const QRectF r = QRectF(rect()).translated(0, y);
  p.setPen(Qt::NoPen);
  p.setBrush(quente ? T::secundarioHover() : T::secundario());
  p.drawEllipse(r);
  icones::pintar(p, QRectF(r.center() - QPointF(10, 10), QSizeF(20, 20)), _icone, T::tinta());
}

// ---- BotaoDesligar

BotaoDesligar::BotaoDesligar(QWidget* pai) : Clicavel(pai) {
  definirTooltip(QStringLiteral("Sair da chamada"));
  setAccessibleName(QStringLiteral("Sair da chamada"));
}

// The width is fixed at 55 after rounding up; only the height follows the bar's mode.
void BotaoDesligar::definir(double tamanho) { resize(int(std::ceil(54.4)), int(std::ceil(tamanho))); }

void BotaoDesligar::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = e.hover || e.foco;
  const QRectF r = QRectF(rect()).translated(0, quente ? -1 : 0);
  p.setPen(Qt::NoPen);
  p.setBrush(quente ? T::destrutivoHover() : T::destrutivo());
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  icones::pintar(p, QRectF(r.center() - QPointF(11, 11), QSizeF(22, 22)), QStringLiteral("desligarChamada"), T::noite());
}

// ---- BarraDaChamada

BarraDaChamada::BarraDaChamada(SalaVista* sala, bool compacto, std::function<void()> abrirConfiguracoes,
                               ListarDispositivos listar, QWidget* pai)
    : QWidget(pai), _sala(sala), _compacto(compacto), _abrirConfiguracoes(std::move(abrirConfiguracoes)),
      _listar(std::move(listar)) {
  setAccessibleName(QStringLiteral("Controles da chamada"));
  atualizar();
}

void BarraDaChamada::definirCompacto(bool compacto) {
  if (compacto == _compacto) return;
  _compacto = compacto;
  atualizar();
}

// Creates the separator on first request and returns the cached one afterwards. Showing it is left
// to the visibility step in atualizar.
QWidget* BarraDaChamada::separador(const QString& chave) {
  if (auto* w = _itens.value(chave)) return w;
  auto* s = new Separador(this);
  _itens.insert(chave, s);
  return s;
}

// Can run as often as the room changes: items are found by key and reused, so focus and an open
// menu keep their widget. With no room it returns early and leaves the last layout standing.
void BarraDaChamada::atualizar() {
  if (!_sala) return;
  SalaVista* sala = _sala;
  QPointer<SalaVista> guarda(sala);
  const double s = tamanho();
  auto pilula = [&](QString chave) {
    auto* p = qobject_cast<PilulaDividida*>(_itens.value(chave));
    if (!p) _itens.insert(chave, p = new PilulaDividida(chave, this));
    return p;
  };
  auto redondo = [&](QString chave, QString icone, QString tooltip) {
    auto* b = qobject_cast<BotaoRedondo*>(_itens.value(chave));
    if (!b) _itens.insert(chave, b = new BotaoRedondo(icone, tooltip, this));
    return b;
  };
  ListarDispositivos listar = _listar;

  const bool camera = sala->cameraOn(), tela = sala->sharing(), mic = sala->micOn(), surdo = sala->deafened();
  // An off camera is neutral, but an off microphone is cut: the cut look is kept for a muted
  // microphone and for deafened output.
  pilula(menus::kCamera)->definir(s, camera ? EstadoPilula::ligado : EstadoPilula::neutro,
                                 camera ? QStringLiteral("camera") : QStringLiteral("cameraDesligada"),
                                 camera ? QStringLiteral("Desligar câmera") : QStringLiteral("Ligar câmera"),
                                 [guarda] { if (guarda) guarda->alternarCamera(); },
                                 QStringLiteral("Escolher câmera"),
                                 [listar](QWidget* c) { menus::abrirCamera(c, listar); });
  // The sharing flag is read again when the menu opens, since it may have changed after this
  // refresh.
  pilula(menus::kTela)->definir(s, tela ? EstadoPilula::ligado : EstadoPilula::neutro, QStringLiteral("tela"),
                               tela ? QStringLiteral("Parar de compartilhar") : QStringLiteral("Compartilhar tela"),
                               [guarda] { if (guarda) guarda->alternarTela(); },
                               QStringLiteral("Opções do compartilhamento"),
                               [guarda](QWidget* c) { menus::abrirTela(c, guarda && guarda->sharing()); });
  pilula(menus::kMic)->definir(s, mic ? EstadoPilula::ligado : EstadoPilula::cortado,
                              mic ? QStringLiteral("microfone") : QStringLiteral("microfoneDesligado"),
                              mic ? QStringLiteral("Desligar microfone") : QStringLiteral("Microfone desligado — clique para ligar"),
                              [guarda] { if (guarda) guarda->alternarMic(); },
                              QStringLiteral("Opções de redução de ruído"),
                              [listar](QWidget* c) { menus::abrirMic(c, listar); });
  pilula(menus::kSaida)->definir(s, surdo ? EstadoPilula::cortado : EstadoPilula::neutro,
                                surdo ? QStringLiteral("foneDesligado") : QStringLiteral("fone"),
                                surdo ? QStringLiteral("Desativar surdez") : QStringLiteral("Ensurdecer"),
                                [guarda] { if (guarda) guarda->alternarSurdo(); },
                                QStringLiteral("Escolher alto-falante"),
                                [listar](QWidget* c) { menus::abrirSaida(c, listar); });

  auto* trocar = redondo(QStringLiteral("trocar"), QStringLiteral("trocarTela"), QStringLiteral("Trocar o que está sendo compartilhado"));
  trocar->definir(s, false);
  trocar->definirOnTap([guarda] { if (guarda) guarda->changeShare(); });
  auto* sons = redondo(QStringLiteral("sons"), QStringLiteral("efeitoSom"), QStringLiteral("Sons da comunidade"));
  sons->definir(s, false);
  // The raw sons pointer stays valid because the button holds this callback itself; the settings
  // callback may capture this because the bar is its button's parent.
  sons->definirOnTap([guarda, sons] {
    if (guarda && abrirSons()) abrirSons()(guarda, sons);
  });
  auto* config = redondo(QStringLiteral("config"), QStringLiteral("engrenagem"), QStringLiteral("Configurações"));
  config->definir(s, false);
  config->definirOnTap([this] {
    if (_abrirConfiguracoes) _abrirConfiguracoes();
  });
  auto* sair = qobject_cast<BotaoDesligar*>(_itens.value(QStringLiteral("sair")));
  if (!sair) _itens.insert(QStringLiteral("sair"), sair = new BotaoDesligar(this));
  sair->definir(s);
  sair->definirOnTap([guarda] { if (guarda) guarda->sairPeloBotao(); });

  const bool comSons = sala->comunidadeId() || sala->sonsDaSala() > 0 || sala->sonsDeFora() > 0;
  // The order here is the order on screen and in the tab chain. While sharing with sounds, the
  // wide bar has ten entries and the compact one eight, without the separators.
  _ordem = {menus::kCamera, menus::kTela};
  if (tela) _ordem << QStringLiteral("trocar");
  if (!_compacto) _ordem << QStringLiteral("sep1");
  _ordem << menus::kMic << menus::kSaida;
  if (comSons) _ordem << QStringLiteral("sons");
  _ordem << QStringLiteral("config");
  if (!_compacto) _ordem << QStringLiteral("sep2");
  _ordem << QStringLiteral("sair");
  // Every key in _ordem needs an entry in _itens from here on, because the tab order and dispor
  // use the looked-up widgets without a null check.
  if (!_compacto) {
    separador(QStringLiteral("sep1"))->resize(6, int(std::ceil(s)));
    separador(QStringLiteral("sep2"))->resize(6, int(std::ceil(s)));
  }
  for (auto it = _itens.begin(); it != _itens.end(); ++it) it.value()->setVisible(_ordem.contains(it.key()));
  // Tab order follows the bar from left to right.
  for (int i = 1; i < _ordem.size(); ++i) {
    // A pill counts as two stops: the chain leaves it from the chevron and enters the next at its
    // toggle half. The first pill keeps the order in which its halves were created.
    QWidget* a = _itens.value(_ordem[i - 1]);
    QWidget* b = _itens.value(_ordem[i]);
    if (auto* pa = qobject_cast<PilulaDividida*>(a)) a = pa->chevron();
    if (auto* pb = qobject_cast<PilulaDividida*>(b)) {
      setTabOrder(pb->principal(), pb->chevron());
      b = pb->principal();
    }
    setTabOrder(a, b);
  }
  // The limit gives the size and the resulting width gives the positions. That width covers the
  // widest line plus insets and shadow, so lines that fitted in the first pass fit again in the
  // second.
  resize(tamanhoPara(_larguraMax));
  const Disposicao d = dispor(width());
  for (auto it = d.caixas.begin(); it != d.caixas.end(); ++it) _itens.value(it.key())->setGeometry(it.value());
  update();
}

QStringList BarraDaChamada::itensVisiveis() const { return _ordem; }

// The limit matters to the compact bar, which wraps; the wide bar stays on one line and may exceed
// it.
void BarraDaChamada::definirLarguraMax(int larguraMax) {
  if (larguraMax == _larguraMax) return;
  _larguraMax = larguraMax;
  atualizar();
}

// Works out positions and total size from the items' current widths and moves nothing, so
// tamanhoPara can ask for a size without disturbing the bar. A wide bar without sharing or sounds
// sums 385 of items and seven gaps of 6.4 to 429.8, and with insets and shadow becomes 449 wide.
BarraDaChamada::Disposicao BarraDaChamada::dispor(int larguraMax) const {
  Disposicao d;
  const double inset = _compacto ? 5.6 : 7.2, vao = _compacto ? 4 : 6.4, s = tamanho();
  const double livre = std::max(s, larguraMax - 4 - 2 * inset);  // 4: the shadow
  // Lines of items (one line unless compact).
  QList<QList<QString>> linhas{{}};
  QList<double> larguras{0};
  for (const QString& k : _ordem) {
    const double w = _itens.value(k)->width();
    double& atual = larguras.last();
    // A line takes its first item even when that item is wider than the limit, so no line ends up
    // empty.
    if (_compacto && !linhas.last().isEmpty() && atual + vao + w > livre) {
      linhas.append(QList<QString>{});
      larguras.append(0);
    }
    larguras.last() += (linhas.last().isEmpty() ? 0 : vao) + w;
    linhas.last() << k;
  }
  double maior = 0;
  for (double l : larguras) maior = std::max(maior, l);
  const double caixaW = maior + 2 * inset;
  const double caixaH = linhas.size() * s + (linhas.size() - 1) * vao + 2 * inset;
  double y = inset;
  for (int i = 0; i < linhas.size(); ++i) {
    double x = inset + (maior - larguras[i]) / 2;
    for (const QString& k : linhas[i]) {
      QWidget* w = _itens.value(k);
      // Items are centred in the row by their own height: a 42-pixel item in a 41.6 row starts at
      // 7.2 - 0.2 = 7.
      d.caixas.insert(k, QRect(int(std::round(x)), int(std::round(y + (s - w->height()) / 2)), w->width(), w->height()));
      x += w->width() + vao;
    }
    y += s + vao;
  }
  d.tamanho = QSize(int(std::ceil(caixaW)) + 4, int(std::ceil(caixaH)) + 4);
  return d;
}

QSize BarraDaChamada::tamanhoPara(int larguraMax) const { return dispor(larguraMax).tamanho; }

// Nothing to do: atualizar places the items, so a resize from outside leaves them where they are.
void BarraDaChamada::resizeEvent(QResizeEvent*) {}

void BarraDaChamada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 4 pixels left at the right and bottom are the room for the hard shadow, the same 4 that
  // dispor adds to the size.
  const QRectF caixa(0, 0, width() - 4, height() - 4);
  // Half the height makes a pill of a single line; a compact bar has a fixed radius because
  // wrapping changes its height.
  const double raio = _compacto ? 20 : caixa.height() / 2;
  pintarSombraDura(p, caixa, raio, QPointF(4, 4), T::noite(), true);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(kFundoBarra);
  p.drawRoundedRect(caixa.adjusted(0.5, 0.5, -0.5, -0.5), raio, raio);
}

}  // namespace room
