/*
 * Lays out the call screen and keeps it in step with the room engine. `geometriaDaTela` turns the
 * width and chat state into a set of layout choices, and `TelaSala::dispor` applies them to the
 * header, stage, control bar, chat, divider, warnings and joining overlay. The engine's `mudou`
 * runs `TelaSala::atualizar`, which refreshes the children before laying them out; a resize, a
 * warning or a new chat width goes straight to `dispor`. The order of the `raise()` calls in
 * `dispor` decides what covers what.
 */
#include "app/room/tela_sala.h"

#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>

#include "app/room/barra_da_chamada.h"
#include "app/room/cabecalho_da_sala.h"
#include "app/room/carregamento_da_sala.h"
#include "app/room/ganchos_palco.h"
#include "app/room/palco.h"
#include "app/state/chat_estado.h"
#include "app/ui/botao.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/divisoria.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/sombra_lateral.h"

namespace room {

// At w = 1000 with the chat shown and 400 saved, the chat is docked and the stage gets 600, so the
// stage is compact with a reserve of 140 while the header, judged by w, is not. At w = 900 the
// chat floats at 340 and the stage keeps all 900.
GeometriaTelaSala geometriaDaTela(double w, bool chatMostrado, double larguraSalva) {
  GeometriaTelaSala g;
  g.estreita = w <= 900;
  g.chatAcoplado = !g.estreita && chatMostrado;
  g.chatFlutuante = g.estreita && chatMostrado;
  g.larguraChat = g.chatAcoplado ? larguraSalva : (g.chatFlutuante ? std::min(w, 340.0) : 0);
  g.larguraPalco = g.chatAcoplado ? w - larguraSalva : w;
  g.compacto = g.larguraPalco <= 640;
  g.reserva = g.compacto ? 140 : 92;
  g.cabecalhoCompacto = w <= 640;
  return g;
}

// ---- AvisoComBotao

AvisoComBotao::AvisoComBotao(QString titulo, std::function<void()> acao, QWidget* pai)
    : QWidget(pai), _titulo(std::move(titulo)) {
  setAccessibleName(_titulo);
  auto* t = new Rotulo(_titulo, [] { return Tx::corpo(14.4, T::tinta(), 600); }, this);
  t->move(16, 14);
  t->resize(288, 20);
  _texto = new Rotulo(QString(), [] { return Tx::corpo(13.1, T::tinta70()); }, this);
  _texto->move(16, 38);
  _texto->resize(288, 20);
  _botao = new Botao(opcoesBotao(QStringLiteral("Continuar"), TipoBotao::comum, 34), std::move(acao), this);
  _botao->setAccessibleName(QStringLiteral("Continuar"));
  // Sized now because `TelaSala::dispor` reads the card's width and height to stack it before it
  // is first shown.
  resize(sizeHint());
  _botao->move(16, 66);
  _entrada = new Animacao(this, 240, &curvas::easeOut);
  // A new card starts at rest; `posicionar` rewinds the entrance when it is needed.
  _entrada->irPara(1, true);
  _opacidade = new QGraphicsOpacityEffect(this);
  _opacidade->setEnabled(false);
  setGraphicsEffect(_opacidade);
  connect(_entrada, &QVariantAnimation::valueChanged, this, [this] { _seguirEntrada(); });
  hide();
}

void AvisoComBotao::posicionar(QPoint alvo) {
  _alvo = alvo;
  // The screen calls this on each layout while the warning stands, so only a hidden card starts
  // the entrance. A visible one just takes the new target and lets a running animation finish
  // there.
  if (isHidden()) {
    if (movimentoReduzido().valor()) {
      _entrada->irPara(1, true);
    } else {
      _entrada->irPara(0, true);
      _entrada->irPara(1);
    }
  }
  // Applied before `show()`, so the first frame already has the starting offset and opacity.
  _seguirEntrada();
  show();
}

double AvisoComBotao::entrada() const { return _entrada->v(); }

void AvisoComBotao::_seguirEntrada() {
  const double v = _entrada->v();
  // At v = 0.25 the card sits 9 px below its target, and at v = 1 exactly on it.
  move(_alvo + QPoint(0, qRound(12 * (1 - v))));
  // At rest the card paints as itself, not through the effect's offscreen picture.
  _opacidade->setOpacity(v);
  _opacidade->setEnabled(v < 1);
}

void AvisoComBotao::definirTexto(const QString& texto) {
  _texto->definirTexto(texto);
  setAccessibleDescription(texto);
}

QString AvisoComBotao::texto() const { return _texto->texto(); }
// The button starts at 66 and is 34 high, with 14 px below it, which gives a height of 114.
QSize AvisoComBotao::sizeHint() const { return QSize(320, 66 + 34 + 14); }

void AvisoComBotao::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  decoracao::pintar(p, QRectF(rect()).adjusted(0, 0, -4, -4), decoracao::menu(T::card(), 14));
}

// ---- ChatDaChamada

ChatDaChamada::ChatDaChamada(SalaVista* sala, const ServicosTelaSala& servicos, QWidget* pai)
    : QWidget(pai), _sala(sala), _criarCorpo(servicos.criarChat) {
  setAccessibleName(QStringLiteral("Chat da chamada"));
  _nome = new Rotulo(QString(), [] { return Tx::corpo(14.4, T::tinta(), 600); }, this);
  _nome->definirMaxLinhas(1);
  // Copied because the button's callback runs long after the constructor, when the `servicos`
  // reference may be gone.
  auto abrirFixadas = servicos.abrirFixadas;
  IconeBtn* fixadas = nullptr;
  fixadas = new IconeBtn(OpcoesIconeBtn{QStringLiteral("pino"), QStringLiteral("Mensagens fixadas"), 32, 18}, [this, abrirFixadas] {
    if (abrirFixadas && _sala) abrirFixadas(_sala, _fixadas);
  }, this);
  fixadas->setAccessibleName(QStringLiteral("Mensagens fixadas"));
  _fixadas = fixadas;
  auto* fechar = new IconeBtn(OpcoesIconeBtn{QStringLiteral("fechar"), QStringLiteral("Fechar o chat"), 32, 18}, [this] {
    if (_sala) _sala->mostrarChat(false);
  }, this);
  fechar->setAccessibleName(QStringLiteral("Fechar o chat"));
  _fechar = fechar;
  atualizar();
}

void ChatDaChamada::atualizar() {
  if (!_sala) return;
  const auto linha = _sala->linhaDaSala();
  _nome->definirTexto(linha ? linha->value(QStringLiteral("nome")).toString() : QString());
  ChatEstado* estado = _sala->estadoDoChat();
  // The engine signals often, so a body that already belongs to this state is kept. If the state
  // is there but the factory gave no body, it is asked again.
  if (estado == _estadoDoCorpo.data() && (_corpo || !estado)) return;
  delete _corpo;
  _corpo = nullptr;
  _estadoDoCorpo = estado;
  if (!estado || !_criarCorpo) return;
  _corpo = _criarCorpo(_sala, this);
  if (!_corpo) return;
  // Leaves the left pixel column and the top 49 rows free for the borders and header drawn in
  // `paintEvent`. A panel that has no size yet gives 0 instead of a negative size.
  _corpo->setGeometry(1, 49, std::max(0, width() - 1), std::max(0, height() - 49));
  _corpo->show();
}

void ChatDaChamada::resizeEvent(QResizeEvent*) {
  _fechar->setGeometry(width() - 12 - 32, 8, 32, 32);
  _fixadas->setGeometry(width() - 12 - 32 - 4 - 32, 8, 32, 32);
  // With a width of 340 the close button starts at 296, the pinned messages button at 260, and the
  // name ends at 252, 8 px before it.
  _nome->setGeometry(14, 14, std::max(0, width() - 14 - 12 - 68 - 8), 20);
  if (_corpo) _corpo->setGeometry(1, 49, width() - 1, height() - 49);
}

void ChatDaChamada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::card());
  p.fillRect(QRectF(0, 48, width(), 1), T::tinta15());
  p.fillRect(QRectF(0, 0, 1, height()), T::tinta15());
}

// ---- TelaSala

TelaSala::TelaSala(SalaVista* sala, ChamadaDaTela chamada, ServicosTelaSala servicos, QWidget* pai)
    : QWidget(pai), _sala(sala), _chamada(std::move(chamada)), _servicos(std::move(servicos)) {
  // Qt does not clear the background first, so `paintEvent` must fill the whole exposed area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Chamada"));
  auto abrirPerfil = _servicos.abrirPerfil;
  _cabecalho = new CabecalhoDaSala(sala, _servicos, this);
  _palco = new Palco(sala, false, 92, abrirPerfil, this);
  _barra = new BarraDaChamada(sala, false, _servicos.abrirConfiguracoes, _servicos.listarDispositivos, this);
  _chat = new ChatDaChamada(sala, _servicos, this);
  _sombraChat = new SombraLateral(_chat, SombraLateral::Lado::esquerda);
  // The chat lies to the right of the divider, so dragging left (negative dx) widens it: dx = -30
  // adds 30 px. The width is stored in `medidas`, whose signal brings the change back to `dispor`.
  _divisoria = new Divisoria(true, [](double dx) { medidas::larguraChatChamada().somar(-dx); },
                             [] { medidas::larguraChatChamada().salvar(); }, this);
  // The callbacks hold a guarded pointer because the engine can be destroyed before these widgets.
  QPointer<SalaVista> guarda(sala);
  _avisoTela = new AvisoComBotao(QStringLiteral("Ninguém está assistindo sua tela"), [guarda] {
    if (guarda) guarda->continuarCompartilhando();
  }, this);
  _avisoInatividade = new AvisoComBotao(QStringLiteral("Você ainda está aí?"), [guarda] {
    if (guarda) guarda->marcarAtividade();
  }, this);
  if (sala) {
    connect(sala, &SalaVista::mudou, this, &TelaSala::atualizar);
    connect(&sala->avisoDeCompartilhamento(), &ObservavelBase::mudou, this, &TelaSala::dispor);
    connect(&sala->avisoDeInatividade(), &ObservavelBase::mudou, this, &TelaSala::dispor);
    // An engine that has already loaded gets no overlay, so `_carregamento` may stay null for the
    // screen's whole life.
    if (!sala->jaCarregou()) {
      std::function<void()> tentar = _chamada.tentarDeNovo;
      _carregamento = new CarregamentoDaSala(sala, tentar, [guarda](QString codigo) {
        if (guarda) guarda->sair(std::nullopt, codigo);
      }, this);
    }
  }
  connect(&medidas::larguraChatChamada(), &ObservavelBase::mudou, this, &TelaSala::dispor);
  atualizar();
}

// The full-screen layer covers the whole window rather than sitting inside this screen, so it has
// to be closed explicitly.
TelaSala::~TelaSala() { palco::fecharTelaCheia(); }

void TelaSala::definirChamada(ChamadaDaTela chamada) {
  _chamada = std::move(chamada);
  atualizar();
}

// The active call's name wins, then the name in the room's row, then the slug, so an unnamed room
// still has a heading.
QString TelaSala::titulo() const {
  if (_chamada.nome && !_chamada.nome->isEmpty()) return *_chamada.nome;
  if (!_sala) return {};
  const auto linha = _sala->linhaDaSala();
  const QString nome = linha ? linha->value(QStringLiteral("nome")).toString() : QString();
  return nome.isEmpty() ? _sala->salaSlug() : nome;
}

void TelaSala::atualizar() {
  if (!_sala) return;
  _palco->atualizar();
  _barra->atualizar();
  _chat->atualizar();
  // Comes last because the layout reads the bar's size, which its refresh may change.
  dispor();
}

void TelaSala::resizeEvent(QResizeEvent*) { dispor(); }

void TelaSala::dispor() {
  if (!_sala) return;
  const int w = width(), h = height();
  const bool chatMostrado = _sala->temChat() && _sala->chatVisivel();
  _geo = geometriaDaTela(w, chatMostrado, medidas::larguraChatChamada().valor());
  const int palcoW = int(std::round(_geo.larguraPalco));
  _cabecalho->definir(titulo(), _geo.cabecalhoCompacto, window() ? window()->width() : w);
  _cabecalho->setGeometry(0, 0, palcoW, 54);
  _palco->definir(_geo.compacto, _geo.reserva);
  _palco->setGeometry(0, 54, palcoW, std::max(0, h - 54));
  _barra->definirCompacto(_geo.compacto);
  _barra->definirLarguraMax(std::max(0, palcoW - 16));
  // Read only after the compact mode and maximum width are set, since both can affect the size.
  // The bar is then centred on the stage, not on the window, with its bottom edge 12 px above the
  // screen's.
  const QSize b = _barra->size();
  _barra->move((palcoW - b.width()) / 2, h - 16 - b.height() + 4);
  _barra->raise();
  // Floating, the chat lies over the stage and casts its shadow on it.
  _sombraChat->definirAtiva(_geo.chatFlutuante);
  if (_geo.chatAcoplado) {
    _chat->setGeometry(palcoW, 0, w - palcoW, h);
    // The 6 px grab area straddles the seam, 3 px on each side, so it must be raised above both
    // the stage and the chat.
    _divisoria->setGeometry(palcoW - 3, 0, 6, h);
    _chat->show();
    _divisoria->show();
    _divisoria->raise();
  } else if (_geo.chatFlutuante) {
    const int cw = int(_geo.larguraChat);
    _chat->setGeometry(w - cw, 0, cw, h);
    _chat->show();
    // Raised after the control bar, so a floating chat covers the part of the bar beneath it.
    _chat->raise();
    _divisoria->hide();
  } else {
    _chat->hide();
    _divisoria->hide();
  }
  // Warnings at the bottom right: the share warning above the inactivity one.
  int y = h - 20;
  const auto& inatividade = _sala->avisoDeInatividade().valor();
  const auto& compartilhamento = _sala->avisoDeCompartilhamento().valor();
  // The stack is filled upwards, inactivity first. With h = 800 and cards 114 high, that one sits
  // at y = 666 and the share warning at 544; alone, the share warning takes 666.
  for (auto [aviso, texto] : {std::pair{_avisoInatividade, inatividade}, std::pair{_avisoTela, compartilhamento}}) {
    if (!texto || texto->isEmpty()) {
      // Hiding also rearms the entrance: the next text makes the card fade in again.
      aviso->hide();
      continue;
    }
    aviso->definirTexto(*texto);
    y -= aviso->height();
    aviso->posicionar(QPoint(w - 20 - aviso->width(), y));
    y -= 8;
    aviso->raise();
  }
  // Handled last so that the overlay, while it has content, covers the warnings and a floating
  // chat too.
  if (_carregamento) {
    if (_carregamento->vazio()) {
      _carregamento->hide();
    } else {
      _carregamento->setGeometry(rect());
      _carregamento->show();
      _carregamento->raise();
    }
  }
}

void TelaSala::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), T::noite());
}

}  // namespace room
