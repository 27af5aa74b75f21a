/*
 * Keeps the theater stage in step with the room and places its parts by hand, without Qt layouts.
 * A change signalled by the room runs Teatro::atualizar, which, with a sharer present, renews the
 * buttons' texts and actions, matches the strip's tiles to the people in the room and then calls
 * dispor for the geometry. Layout reads what that refresh leaves behind (visible buttons, the zoom
 * group's width, the strip's order), so the refresh has to come first. The strip's height lives in
 * medidas::alturaFaixaTeatro, which the divider changes and whose signal leads back to dispor
 * alone.
 */
#include "app/room/teatro_sala.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "app/room/ganchos_palco.h"
#include "app/room/tela_cheia.h"
#include "app/room/tela_grande.h"
#include "app/room/tile_participante.h"
#include "app/ui/controles.h"
#include "app/ui/divisoria.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {
const QString kSelf = QStringLiteral("self");
// Button side and toolbar row height; BotaoTeatro fixes itself at the same 32, so the two have to
// change together.
constexpr int kBarra = 32;
constexpr int kMargem = 12;
}  // namespace

// ---- BotaoTeatro

BotaoTeatro::BotaoTeatro(QString icone, QWidget* pai) : Clicavel(pai), _icone(std::move(icone)) {
  setFixedSize(32, 32);
  _pintor = new IconePintor(this, _icone, 18, 2, true);
  _pintor->seguir(this);
}

// Runs again on each refresh, so the action is replaced every time and an empty one is how a
// caller disables the button. Only the icon is compared first, sparing the painter a needless name
// change.
void BotaoTeatro::definir(const QString& icone, const QString& tooltip, std::function<void()> acao, bool ativoMarcado) {
  if (icone != _icone) {
    _icone = icone;
    _pintor->definirNome(icone);
  }
  _marcado = ativoMarcado;
  definirTooltip(tooltip);
  setAccessibleName(tooltip);
  definirOnTap(std::move(acao));
  update();
}

void BotaoTeatro::pintar(QPainter& p, const EstadoClique& e) {
  const bool pode = ativo();
  const bool realce = pode && (e.hover || e.foco);
  if (!pode) p.setOpacity(0.35);
  QColor fundo = Qt::transparent, tinta = realce ? T::tinta() : T::tinta70();
  // The mark wins over hover: on a marked button hover or focus only picks which accent fills it,
  // while an unmarked one goes from transparent to the secondary colour.
  if (_marcado) {
    fundo = realce ? T::acentoHover() : T::acento();
    tinta = T::sobreAcento();
  } else if (realce) {
    fundo = T::secundario();
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  // (32 - 18) / 2 = 7 centres the 18 px icon.
  _pintor->pintar(p, QPointF(7, 7), tinta);
}

// ---- ControlesDeZoom

ControlesDeZoom::ControlesDeZoom(SalaVista* sala, std::function<QSizeF()> caixa, QWidget* pai)
    : QWidget(pai), _sala(sala), _caixa(std::move(caixa)) {
  _menos = new BotaoTeatro(QStringLiteral("zoomMenos"), this);
  _deslizante = new Deslizante(1, 1, 4, [this](double z) { zoom(z); }, 30, this);
  _deslizante->setToolTip(QStringLiteral("Zoom da tela compartilhada"));
  _deslizante->setAccessibleName(QStringLiteral("Zoom da tela compartilhada"));
  _mais = new BotaoTeatro(QStringLiteral("zoomMais"), this);
  _porcento = new Rotulo(QString(), [] { return Tx::corpo(12.5, T::tinta70(), 600); }, this);
  _porcento->definirAlinhamento(Qt::AlignHCenter);
  _restaurar = new BotaoTeatro(QStringLiteral("zoomRestaurar"), this);
}

// Zoomed from the toolbar with the picture's size, so a pan beyond the new limits is pulled back
// at once instead of leaving an empty band until the next drag.
void ControlesDeZoom::zoom(double z) {
  if (_sala) _sala->definirZoom(z, _caixa ? std::optional<QSizeF>(_caixa()) : std::nullopt);
}

void ControlesDeZoom::atualizar(bool compacto) {
  if (!_sala) return;
  const double z = _sala->zoom();
  // At 1 the minus and at 4 the plus get an empty action, matching the slider's range. The lambda
  // reads the zoom again at click time instead of capturing z, so a step starts from the current
  // value: 1.5 asks for 1.25.
  _menos->definir(QStringLiteral("zoomMenos"), QStringLiteral("Diminuir zoom"), z > 1 ? std::function<void()>([this] {
    if (_sala) zoom(_sala->zoom() - 0.25);
  }) : std::function<void()>());
  _mais->definir(QStringLiteral("zoomMais"), QStringLiteral("Aumentar zoom"), z < 4 ? std::function<void()>([this] {
    if (_sala) zoom(_sala->zoom() + 0.25);
  }) : std::function<void()>());
  _restaurar->definir(QStringLiteral("zoomRestaurar"), QStringLiteral("Restaurar zoom"),
                      z != 1 ? std::function<void()>([this] { zoom(1); }) : std::function<void()>());
  _deslizante->definirValor(z);
  _porcento->definirTexto(QString::number(std::lround(z * 100)) + QLatin1Char('%'));
  _porcento->setVisible(!compacto);
  // The group sizes itself from its parts: 36 + 94 + 32 + 45 + 32 = 239 px, or 36 + 60 + 32 + 4 +
  // 32 = 164 when compact. Teatro::dispor reads that width to place what lies to its left.
  const int ld = compacto ? 56 : 90;
  int x = 0;
  _menos->move(x, 0);
  x += 32 + 4;
  _deslizante->setGeometry(x, 5, ld, 22);
  x += ld + 4;
  _mais->move(x, 0);
  x += 32;
  if (!compacto) {
    const int h = _porcento->sizeHint().height();
    _porcento->setGeometry(x, (32 - h) / 2, 45, h);
    x += 45;
  } else {
    x += 4;
  }
  _restaurar->move(x, 0);
  setFixedSize(x + 32, 32);
}

// ---- Teatro

Teatro::Teatro(SalaVista* sala, double reserva, bool compacto, QWidget* pai)
    : QWidget(pai), _sala(sala), _reserva(reserva), _compacto(compacto) {
  // Qt does not clear the background with this attribute, so paintEvent has to fill the whole
  // exposed area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Teatro"));
  auto botao = [this](const QString& icone) {
    auto* b = new BotaoTeatro(icone, this);
    _botoes << b;
    return b;
  };
  _anterior = botao(QStringLiteral("anterior"));
  _nome = new Rotulo(QString(), [] { return Tx::corpo(14.08, T::tinta(), 600); }, this);
  _nome->definirMaxLinhas(1);
  _proximo = botao(QStringLiteral("proximo"));
  _botaoFaixa = botao(QStringLiteral("faixa"));
  _trocar = botao(QStringLiteral("trocarPip"));
  _olho = botao(QStringLiteral("olhoAberto"));
  _tela = new TelaGrande(sala, this);
  // The picture's size is read at each zoom, not here, because dispor has not placed _tela yet.
  _zoom = new ControlesDeZoom(sala, [this] { return QSizeF(_tela->size()); }, this);
  _cheia = botao(QStringLiteral("telaCheiaTeatro"));
  _fechar = botao(QStringLiteral("fechar"));
  // The strip lies below the divider, so its height changes by the opposite of the movement: d =
  // 10 asks for 10 px less.
  _divisoria = new Divisoria(false, [](double d) { medidas::alturaFaixaTeatro().somar(-d); },
                             [] { medidas::alturaFaixaTeatro().salvar(); }, this);
  _faixa = new QScrollArea(this);
  _faixa->setFrameShape(QFrame::NoFrame);
  _faixa->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _faixa->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The content does not follow the viewport's size; dispor resizes it to the tiles' total width,
  // which is what lets the strip scroll.
  _faixa->setWidgetResizable(false);
  _faixa->setAccessibleName(QStringLiteral("Participantes"));
  _conteudoFaixa = new QWidget;
  _faixa->setWidget(_conteudoFaixa);
  QPalette pal = _faixa->viewport()->palette();
  pal.setColor(QPalette::Window, T::noite());
  _faixa->viewport()->setPalette(pal);
  _conteudoFaixa->setPalette(pal);
  _conteudoFaixa->setAutoFillBackground(true);
  if (_sala) connect(_sala, &SalaVista::mudou, this, &Teatro::atualizar);
  // A new height needs geometry only, so buttons and tiles are not refreshed.
  connect(&medidas::alturaFaixaTeatro(), &ObservavelBase::mudou, this, [this] { dispor(); });
  atualizar();
}

// Searches by the current icon, so the eye answers to "olhoAberto" or "olhoRiscado" depending on
// its state. A hidden button gives null; isVisibleTo does not require the theater itself to be on
// screen.
BotaoTeatro* Teatro::botao(const QString& icone) const {
  for (BotaoTeatro* b : _botoes)
    if (b->icone() == icone && b->isVisibleTo(this)) return b;
  return nullptr;
}

void Teatro::definir(bool compacto, double reserva) {
  if (compacto == _compacto && reserva == _reserva) return;
  _compacto = compacto;
  _reserva = reserva;
  atualizar();
}

void Teatro::atualizar() {
  if (!_sala) return;
  const auto sujeito = _sala->theaterId();
  const bool presente = sujeito && _sala->idsNaSala().contains(*sujeito);
  // Switches the direct children together; nested widgets keep their own state. Later steps hide
  // what does not apply (camera buttons, strip, divider), so this must stay ahead of them.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->setVisible(presente);
  if (!presente) {
    update();
    return;
  }
  const QString id = *sujeito;
  const InfoTile t = _sala->tile(id);
  // With a single sharer there is nowhere to move, so both arrows stay in place but get no action.
  const bool varios = _sala->activeSharerIds().size() > 1;
  const bool camera = t.cameraOn && t.streamDaCamera;
  const bool trocado = camera && _sala->pipTrocados().contains(id);
  const bool oculto = _sala->pipOculto();
  using F = std::function<void()>;
  // The actions hold the room weakly, so a click after the room is destroyed does nothing.
  QPointer<SalaVista> s = _sala;
  _anterior->definir(QStringLiteral("anterior"), QStringLiteral("Compartilhamento anterior"),
                     varios ? F([s] { if (s) s->cycleTheater(-1); }) : F());
  _proximo->definir(QStringLiteral("proximo"), QStringLiteral("Próximo compartilhamento"),
                    varios ? F([s] { if (s) s->cycleTheater(1); }) : F());
  _nome->definirTexto(t.nome);
  _botaoFaixa->definir(QStringLiteral("faixa"),
                       _sala->faixaOculta() ? QStringLiteral("Mostrar participantes") : QStringLiteral("Esconder participantes"),
                       [s] { if (s) s->alternarFaixa(); });
  _trocar->setVisible(camera);
  _trocar->definir(QStringLiteral("trocarPip"),
                   trocado ? QStringLiteral("Voltar a tela compartilhada para o quadro grande")
                           : QStringLiteral("Trazer a câmera para o quadro grande"),
                   [s, id] { if (s) s->alternarPipTrocado(id); }, trocado);
  _olho->setVisible(camera);
  _olho->definir(oculto ? QStringLiteral("olhoRiscado") : QStringLiteral("olhoAberto"),
                 oculto ? QStringLiteral("Mostrar vídeo em miniatura") : QStringLiteral("Ocultar vídeo em miniatura"),
                 [s] { if (s) s->alternarPipOculto(); }, oculto);
  _cheia->definir(QStringLiteral("telaCheiaTeatro"), QStringLiteral("Tela cheia"), [s] {
    if (s) palco::abrirTeatroEmTelaCheia(s);
  });
  _fechar->definir(QStringLiteral("fechar"), QStringLiteral("Voltar para a grade"), [s] { if (s) s->exitTheater(); });
  _zoom->atualizar(_compacto);
  atualizarFaixa();
  dispor();
}

// Tiles are reused by key, so someone who stays keeps the same widget. _tiles is an unordered
// hash, hence the separate _ordemFaixa for positions. With a, b and c in the room and b in the
// theater the order is a, c; moving the theater to a drops the tile of a, keeps c and creates b.
void Teatro::atualizarFaixa() {
  const QString sujeito = _sala->theaterId().value_or(QString());
  _ordemFaixa.clear();
  for (const QString& id : _sala->idsNaSala())
    if (id != sujeito) _ordemFaixa << id;
  QSet<QString> chaves;
  for (const QString& id : std::as_const(_ordemFaixa)) {
    const QString chave = QStringLiteral("faixa:") + id;
    chaves.insert(chave);
    if (auto* t = _tiles.value(chave)) {
      t->atualizar();
    } else {
      t = new TileParticipante(_sala, id, true, {}, _conteudoFaixa);
      t->show();
      _tiles.insert(chave, t);
    }
  }
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    if (!chaves.contains(it.key())) {
      // Hidden at once because deleteLater acts only when control returns to the event loop. erase
      // hands back the next iterator, so this branch must not advance it.
      it.value()->hide();
      it.value()->deleteLater();
      it = _tiles.erase(it);
    } else {
      ++it;
    }
  }
}

void Teatro::dispor() {
  // _tela is hidden when atualizar found no sharer present, and the strip's order may then be out
  // of date.
  if (!_sala || !_tela->isVisibleTo(this)) return;
  const int W = width();
  const int fundo = std::max(0, height() - int(std::ceil(_reserva)));
  // Toolbar.
  int y = 8;
  int x = kMargem;
  _anterior->move(x, y);
  x += kBarra + 6;
  int direita = W - kMargem;
  // Placed from the right edge inwards, so both lists run right to left and a hidden button leaves
  // no gap. At W = 800 with a 239 px zoom group and no camera buttons: close at 756, full screen
  // 718, zoom 473, strip toggle 435, next 397, which leaves the name 391 - 50 = 341 px.
  for (BotaoTeatro* b : {_fechar, _cheia}) {
    direita -= kBarra;
    b->move(direita, y);
    direita -= 6;
  }
  direita -= _zoom->width();
  _zoom->move(direita, y);
  direita -= 6;
  for (BotaoTeatro* b : {_olho, _trocar, _botaoFaixa, _proximo}) {
    if (!b->isVisibleTo(this)) continue;
    direita -= kBarra;
    b->move(direita, y);
    direita -= 6;
  }
  const int hNome = _nome->sizeHint().height();
  _nome->setGeometry(x, y + (kBarra - hNome) / 2, std::max(0, direita - x), hNome);
  y += kBarra + 8;

  // The strip only with someone besides the subject, and not hidden.
  const bool comFaixa = !_sala->faixaOculta() && !_ordemFaixa.isEmpty();
  const double h = medidas::alturaFaixaTeatro().valor();
  const int alturaFaixa = comFaixa ? int(std::ceil(h)) + 18 : 0;
  const int alturaDivisoria = comFaixa ? 6 : 0;
  // The picture takes what the other rows leave. Height 600, reserve 80 and strip height 120 give
  // 520 - 48 - 138 - 6 = 328, or 520 - 48 - 8 = 464 without the strip. The clamp avoids a negative
  // height in a very low window.
  const int alturaTela = std::max(0, fundo - y - alturaFaixa - alturaDivisoria - (comFaixa ? 0 : 8));
  _tela->setGeometry(kMargem, y, std::max(0, W - 2 * kMargem), alturaTela);
  y += alturaTela;
  _divisoria->setVisible(comFaixa);
  _faixa->setVisible(comFaixa);
  if (!comFaixa) return;
  _divisoria->setGeometry(0, y, W, alturaDivisoria);
  y += alturaDivisoria;
  _faixa->setGeometry(0, y, W, alturaFaixa);
  const double w = h * 16 / 9;
  int cx = kMargem;
  for (const QString& id : std::as_const(_ordemFaixa)) {
    if (auto* t = tileDaFaixa(id)) {
      t->setGeometry(cx, 6, int(std::round(w)), int(std::round(h)));
      cx += int(std::round(w)) + 12;
    }
  }
  // cx already includes the gap after the last tile, which is traded for the right margin: two 213
  // px tiles end at 462. The width is at least W, so the content's background fills the strip.
  _conteudoFaixa->resize(std::max(W, cx - 12 + kMargem), alturaFaixa);
}

void Teatro::resizeEvent(QResizeEvent*) { dispor(); }

void Teatro::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), T::noite());
}

}  // namespace room
