/*
 * Draws and lays out the strip above a call, and turns taps on its buttons into an invite link
 * copied to the clipboard, a chat toggle or one of two anchored panels. Almost everything passes
 * through atualizar(): it reads the room, pushes state into the buttons and panels, then calls
 * dispor(), which places the buttons and prepares the two text lines that paintEvent() draws.
 * Buttons resize themselves when their state changes, so placement has to follow the state
 * updates. The room is held by a QPointer, and refreshes stop once it is gone.
 */
#include "app/room/cabecalho_da_sala.h"

#include <QPainter>

#include "app/foundation/relogio.h"
#include "app/ui/botao.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"

namespace room {

namespace {
const QColor kVerde(0x4A, 0xEC, 0x7D);  // fixed: the default palette's accent, not the theme's

// A function-local static is built on first use, so a factory can be registered during static
// initialisation of another source file. The returned reference is what lets the setter assign
// through it.
CabecalhoDaSala::FabricaPainel& fabricaParticipantes() {
  static CabecalhoDaSala::FabricaPainel f;
  return f;
}
CabecalhoDaSala::FabricaChamar& fabricaChamar() {
  static CabecalhoDaSala::FabricaChamar f;
  return f;
}
}  // namespace

// Replaces the factory for every header at once. The panels look it up when they ask for content,
// so registering after a header was built still works for content requested later.
void CabecalhoDaSala::definirFabricaParticipantes(FabricaPainel f) { fabricaParticipantes() = std::move(f); }
void CabecalhoDaSala::definirFabricaChamar(FabricaChamar f) { fabricaChamar() = std::move(f); }

// ---- BotaoConvite

BotaoConvite::BotaoConvite(SalaVista* sala, ServicosTelaSala servicos, QWidget* pai)
    : Clicavel(pai), _sala(sala), _servicos(std::move(servicos)) {
  definirTooltip(QStringLiteral("Quem abrir o link entra na comunidade"));
  setAccessibleName(QStringLiteral("Convidar"));
  definirOnTap([this] { _copiar(); });
  resize(sizeHint());
}

// Resizes at once because the header's dispor() positions buttons from their current width.
void BotaoConvite::definirCompacto(bool compacto) {
  _compacto = compacto;
  resize(sizeHint());
  update();
}

QSize BotaoConvite::sizeHint() const {
  if (_compacto) return QSize(36, 36);
  const QFont f = fontePx(13.1, 600);
  const QFontMetricsF m(f);
  // Measures both labels and keeps the wider, so the button does not change width, and its
  // neighbours do not shift, when the label switches after a copy.
  const double t = std::max(m.horizontalAdvance(QStringLiteral("Convidar")), m.horizontalAdvance(QStringLiteral("Copiado")));
  return QSize(int(std::ceil(13.6 + 16 + 6.4 + t + 13.6)), 36);
}

// Fetches the link asynchronously. The button may be destroyed while the request is pending, so
// after the await only locals are used, and the button is reached solely through the guarded
// pointer. A tap during a pending request returns immediately.
QCoro::Task<> BotaoConvite::_copiar() {
  if (_ocupado || !_sala) co_return;
  QPointer<BotaoConvite> eu(this);
  _ocupado = true;
  definirHabilitado(false);
  definirCursor(Qt::BusyCursor);
  update();
  // Copied into the coroutine frame so that the clipboard and toast callbacks still work if the
  // button dies during the wait.
  ServicosTelaSala servicos = _servicos;
  std::optional<QString> link;
  try {
    auto pedido = _sala->urlDeConvite();
    link = co_await pedido;
  } catch (...) {
    // An exception is treated like an empty result: both lead to the error toast below.
    link.reset();
  }
  if (link) {
    if (servicos.copiar) servicos.copiar(*link);
    if (eu) {
      // Stopping the running timer gives a second copy its full 2200 ms of confirmation instead of
      // the remainder of the first. The timer is created once and reused, so the signal is
      // connected only once.
      if (eu->_reinicio) eu->_reinicio->parar();
      eu->_copiado = true;
      if (!eu->_reinicio) {
        eu->_reinicio = Relogio::i().criarTemporizador(eu);
        eu->_reinicio->definirUnico(true);
        // The raw pointer is enough inside the lambda: the button is also the connection's context
        // object, so Qt drops the connection when the button is destroyed.
        BotaoConvite* b = eu;
        connect(eu->_reinicio, &Temporizador::disparou, eu, [b] {
          b->_copiado = false;
          b->setAccessibleName(QStringLiteral("Convidar"));
          b->update();
        });
      }
      eu->_reinicio->iniciar(2200);
      eu->setAccessibleName(QStringLiteral("Copiado"));
    }
    if (servicos.toast) servicos.toast(QStringLiteral("Link de convite copiado"), *link, false);
  } else if (servicos.toast) {
    servicos.toast(QStringLiteral("Não deu para criar o link de convite."), QStringLiteral("Tente de novo em instantes."), true);
  }
  if (!eu) co_return;
  eu->_ocupado = false;
  eu->definirHabilitado(true);
  eu->definirCursor(std::nullopt);
  eu->update();
}

void BotaoConvite::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = _copiado || ((e.hover || e.foco) && !_ocupado);
  if (_ocupado) p.setOpacity(0.6);
  const bool sobe = (e.hover || e.foco) && !_ocupado && !e.pressionado;
  // The top inset of 1.5 px leaves room for the 1 px lift: raised, the outline sits at 0.5 and its
  // 1 px pen still falls inside the widget.
  QRectF r = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -0.5).translated(0, sobe ? -1 : 0);
  p.setPen(QPen(quente ? T::acento() : comAlfa(kVerde, 0.32), 1));
  p.setBrush(quente ? T::acento() : comAlfa(kVerde, 0.12));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const QColor tinta = quente ? T::sobreAcento() : T::acento();
  const QString icone = _copiado ? QStringLiteral("check") : QStringLiteral("link");
  const double espessura = _copiado ? 2.5 : 2;
  if (_compacto) {
    icones::pintar(p, QRectF(r.center() - QPointF(8, 8), QSizeF(16, 16)), icone, tinta, espessura);
    return;
  }
  icones::pintar(p, QRectF(13.6, r.center().y() - 8, 16, 16), icone, tinta, espessura);
  p.setPen(tinta);
  _texto.preparar(_copiado ? QStringLiteral("Copiado") : QStringLiteral("Convidar"), fontePx(13.1, 600), -1);
  _texto.pintar(p, QRectF(13.6 + 16 + 6.4, r.top(), r.width(), r.height()));
}

// ---- BotaoChat

BotaoChat::BotaoChat(QWidget* pai) : Clicavel(pai) {
  definirTooltip(QStringLiteral("Chat da chamada"));
  setAccessibleName(QStringLiteral("Chat da chamada"));
  resize(40, 40);  // the dot stands 1 px outside the 36 px circle
}

void BotaoChat::definir(bool mostrado, bool naoVisto) {
  _mostrado = mostrado;
  _naoVisto = naoVisto;
  definirAberto(mostrado);
  update();
}

void BotaoChat::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = e.hover || e.foco;
  // A 35 px ellipse plus its 1 px pen covers 2 to 38, which makes the 36 px circle centred in the
  // 40 px widget.
  const QRectF c(2.5, 2.5, 35, 35);
  if (_mostrado) {
    p.setPen(QPen(comAlfa(kVerde, 0.32), 1));
    p.setBrush(comAlfa(kVerde, 0.12));
  } else {
    p.setPen(QPen(quente ? T::secundarioHover() : T::tinta15(), 1));
    p.setBrush(quente ? T::mudo() : QColor(Qt::transparent));
  }
  p.drawEllipse(c);
  const QColor tinta = _mostrado ? T::acento() : (quente ? T::tinta() : T::tinta70());
  icones::pintar(p, QRectF(c.center() - QPointF(8.5, 9), QSizeF(17, 17)), QStringLiteral("balao"), tinta, 1.8);
  if (pontoVisivel()) {
    p.setPen(QPen(T::card(), 2));
    p.setBrush(T::acento());
    // The dot spans x 28.5 to 38.5 and y 1.5 to 11.5. With its 2 px pen it reaches 39.5 and 0.5,
    // just inside the widget; a larger dot would be clipped.
    p.drawEllipse(QRectF(c.right() - 9, c.top() - 1, 10, 10));
  }
}

// ---- BotaoContagem

BotaoContagem::BotaoContagem(QString icone, QString tooltip, QWidget* pai) : Clicavel(pai), _icone(std::move(icone)) {
  definirTooltip(tooltip);
  setAccessibleName(tooltip);
  resize(36, 36);
}

// An empty count gives the plain 36 px circle, while zero is still a count and gives a pill
// showing 0. The width depends on the digits, so the caller must lay out the row again afterwards.
void BotaoContagem::definir(std::optional<int> contagem, bool ativo) {
  _contagem = contagem;
  _ativo = ativo;
  definirAberto(ativo);
  resize(sizeHint());
  update();
}

QSize BotaoContagem::sizeHint() const {
  if (!_contagem) return QSize(36, 36);
  const double t = QFontMetricsF(fontePx(12.8, 600)).horizontalAdvance(texto());
  return QSize(std::max(36, int(std::ceil(9.6 + 18 + 5.6 + t + 9.6))), 36);
}

void BotaoContagem::pintar(QPainter& p, const EstadoClique& e) {
  const bool quente = _ativo || e.hover || e.foco;
  p.setPen(Qt::NoPen);
  p.setBrush(quente ? T::secundario() : T::mudo());
  const QRectF r = QRectF(rect());
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const QColor tinta = quente ? T::tinta() : T::tinta70();
  if (!_contagem) {
    icones::pintar(p, QRectF(r.center() - QPointF(9, 9), QSizeF(18, 18)), _icone, tinta);
    return;
  }
  icones::pintar(p, QRectF(9.6, r.center().y() - 9, 18, 18), _icone, tinta);
  p.setPen(tinta);
  _texto.preparar(texto(), fontePx(12.8, 600), -1);
  _texto.pintar(p, QRectF(9.6 + 18 + 5.6, 0, r.width(), r.height()));
}

// ---- CabecalhoDaSala

CabecalhoDaSala::CabecalhoDaSala(SalaVista* sala, ServicosTelaSala servicos, QWidget* pai)
    : QWidget(pai), _sala(sala), _servicos(std::move(servicos)) {
  OpcoesIconeBtn og{QStringLiteral("gaveta"), QStringLiteral("Abrir a lista de conversas e canais"), 36, 20, T::tinta(), std::nullopt};
  _gaveta = new IconeBtn(og, [this] {
    if (_servicos.abrirGaveta) _servicos.abrirGaveta();
  }, this);
  _gaveta->setAccessibleName(og.tooltip);
  _wifi = new Icone(QStringLiteral("wifi"), 20, T::acento(), 2, true, this);
  _convite = new BotaoConvite(sala, _servicos, this);
  _chat = new BotaoChat(this);
  _chat->definirOnTap([this] {
    if (_sala) _sala->mostrarChat(!_sala->chatVisivel());
  });
  _chamar = new BotaoContagem(QStringLiteral("pessoaMais"), QStringLiteral("Chamar mais gente"), this);
  _chamar->definirOnTap([this] { alternar(QStringLiteral("chamar")); });
  _participantes = new BotaoContagem(QStringLiteral("pessoas"), QStringLiteral("Ver participantes conectados"), this);
  _participantes->definirOnTap([this] { alternar(QStringLiteral("participantes")); });
  auto abrirPerfil = _servicos.abrirPerfil;
  _painelChamar = new PainelAncorado(
      _chamar,
      [this](QWidget* pai) -> QWidget* {
        // The factory is read on each request, not captured, and a missing one yields a null
        // content widget.
        return fabricaChamar() ? fabricaChamar()(_sala, _servicos, pai) : nullptr;
      },
      false, 8, [this] { fecharPainel(QStringLiteral("chamar")); });
  _painelParticipantes = new PainelAncorado(
      _participantes,
      [this, abrirPerfil](QWidget* pai) -> QWidget* {
        return fabricaParticipantes() ? fabricaParticipantes()(_sala, abrirPerfil, pai) : nullptr;
      },
      false, 8, [this] { fecharPainel(QStringLiteral("participantes")); });
  setMinimumHeight(54);
  // Must stay last, since it dereferences the buttons and both panels created above.
  atualizar();
}

void CabecalhoDaSala::definir(const QString& titulo, bool compacto, int larguraJanela) {
  _titulo = titulo;
  _compacto = compacto;
  _larguraJanela = larguraJanela;
  atualizar();
}

// A single string holds the open panel, so opening one closes the other, and tapping the button of
// the open one clears it.
void CabecalhoDaSala::alternar(const QString& painel) {
  _painel = _painel == painel ? QString() : painel;
  atualizar();
}

// Ignores a close report from a panel that is no longer the current one; without the check, a late
// report from "chamar" would close "participantes".
void CabecalhoDaSala::fecharPainel(const QString& painel) {
  if (_painel != painel) return;
  _painel.clear();
  atualizar();
}

void CabecalhoDaSala::atualizar() {
  if (!_sala) return;
  // The presence of a call id marks a direct call, which swaps the invite button for the call-more
  // button and shows the call phase as status.
  const bool direta = bool(_sala->ligacaoId());
  _status = direta ? _sala->textoDaFase() : QStringLiteral("Voz conectada");
  _gaveta->setVisible(_larguraJanela <= 640);
  _convite->setVisible(_sala->podeConvidarPorLink() && !direta);
  _convite->definirCompacto(_compacto);
  _chat->setVisible(_sala->temChat());
  _chat->definir(_sala->chatVisivel(), _sala->chatNaoVisto());
  _chamar->setVisible(direta);
  _chamar->definir(std::nullopt, _painel == QStringLiteral("chamar"));
  // One is added to the peer count: with 3 peers the pill shows 4.
  _participantes->definir(_sala->numeroDePares() + 1, _painel == QStringLiteral("participantes"));
  // Cleared before the panels receive their state, so a call-more panel left open closes in this
  // same pass when the call is not direct.
  if (!direta && _painel == QStringLiteral("chamar")) _painel.clear();
  _painelChamar->definirAberto(_painel == QStringLiteral("chamar"));
  _painelParticipantes->definirAberto(_painel == QStringLiteral("participantes"));
  setAccessibleName(_titulo);
  dispor();
  update();
}

void CabecalhoDaSala::resizeEvent(QResizeEvent*) { dispor(); }

// Places the buttons from the right edge leftwards, then gives the text what remains. At width
// 800, x starts at 785.6; a 60 px participants pill lands at 726 and the next button ends at
// 719.2. Heights are centred on the 36 px row, so the 40 px chat button sits at y 7.
void CabecalhoDaSala::dispor() {
  const double y0 = 8.8, h = 36;
  double x = width() - 14.4;
  for (QWidget* w : {static_cast<QWidget*>(_participantes), static_cast<QWidget*>(_chamar), static_cast<QWidget*>(_chat),
                     static_cast<QWidget*>(_convite)}) {
    // isHidden() reports only an explicit hide, so the layout is also right before the window is
    // first shown, when isVisible() would be false for all of them.
    if (w->isHidden()) continue;
    x -= w->width();
    w->move(int(std::round(x)), int(std::round(y0 + (h - w->height()) / 2)));
    x -= 6.4;
  }
  double esquerda = 14.4;
  if (!_gaveta->isHidden()) {
    _gaveta->setGeometry(int(esquerda), int(y0), 36, 36);
    esquerda += 36 + 8;
  }
  _wifi->setGeometry(int(esquerda), int(y0 + 8), 20, 20);
  esquerda += 20 + 10;
  // Clamped at zero because in a narrow window the buttons can reach past the start of the text.
  // The lines are prepared here with this width, so a new title or status needs another dispor()
  // before painting.
  const double livre = std::max(0.0, x - esquerda);
  _linhaStatus.preparar(_status, fontePx(11.5, 600), livre);
  _linhaTitulo.preparar(_titulo, fontePx(14.7), livre);
}

void CabecalhoDaSala::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::card());
  p.fillRect(QRectF(0, height() - 1, width(), 1), T::tinta15());
  // QRect::right() is left + width - 1, so adding 11 leaves the same 10 px gap that dispor()
  // reserved after the icon.
  const double x = _wifi->geometry().right() + 11;
  p.setPen(T::acento());
  _linhaStatus.pintar(p, QRectF(x, 9, width(), 16));
  p.setPen(T::tinta());
  _linhaTitulo.pintar(p, QRectF(x, 25, width(), 20));
}

}  // namespace room
