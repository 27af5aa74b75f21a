/*
 * Builds the home page as a header over one scrolling column, and the header and titled blocks it
 * is made of. Two widths steer it separately: the window's, handed to definirLarguraDaJanela(),
 * shows or hides the header, while the page's own, seen in resizeEvent(), puts the two columns
 * side by side or stacks them. atualizar() moves the lobby's notice into the banner and passes the
 * refresh on to the four blocks.
 */
#include "app/screens/shell/tela_inicio.h"

#include <QBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "app/screens/shell/atividades_inicio.h"
#include "app/screens/shell/bloco_salas.h"
#include "app/screens/shell/botao_gaveta.h"
#include "app/screens/shell/janela.h"
#include "app/screens/shell/montar_call.h"
#include "app/screens/shell/movimento_inicio.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
// Content width in pixels, margins already taken off, below which the two columns stack.
constexpr int kLarguraEmLinha = 760;
}

// ---- header

CabecalhoConteudo::CabecalhoConteudo(QString titulo, QList<QWidget*> acoes, QWidget* pai) : QWidget(pai), _titulo(std::move(titulo)) {
  setMinimumHeight(48);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(14, 0, 14, 0);
  l->setSpacing(0);
  _gaveta = novoBotaoGaveta(this);
  // The -6 before the button and the 6 after it sum to zero, so they add nothing to the title's 14
  // px margin while the button is hidden.
  l->addSpacing(-6);
  l->addWidget(_gaveta);
  l->addSpacing(6);
  _rotulo = new Rotulo(_titulo, [] {
    EstiloTexto e = Tx::corpo(16, T::tinta(), 600);
    e.fonte.setLetterSpacing(QFont::AbsoluteSpacing, -0.24);
    e.alturaLinha = 1.0;
    return e;
  }, this);
  _rotulo->definirMaxLinhas(1);
  // Stretch 1 gives the title the spare width, which keeps the actions at the right edge.
  l->addWidget(_rotulo, 1, Qt::AlignVCenter);
  for (QWidget* a : acoes) l->addWidget(a);
  // Hidden until definirLarguraDaJanela() brings a real window width.
  _gaveta->hide();
}

void CabecalhoConteudo::definirLarguraDaJanela(int largura) { _gaveta->setVisible(estreita(largura)); }

void CabecalhoConteudo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(T::divisa());
  // Half a pixel up centres the line on the last pixel row: y = 47.5 at height 48.
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- block

Bloco::Bloco(const QString& titulo, QWidget* conteudo, QWidget* pai) : QWidget(pai) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(11);
  _titulo = new Rotulo(titulo, [] { return EstiloTexto{fontePx(12, 700, 0.72), T::tinta70(), std::nullopt}; }, this);
  _titulo->setAccessibleName(titulo);
  l->addWidget(_titulo);
  // A null content leaves a block with its heading alone.
  if (conteudo) l->addWidget(conteudo);
}

// ---- home page

TelaInicio::TelaInicio(Lobby* lobby, PresencaDoShell* presenca, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setObjectName(QStringLiteral("TelaInicio"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _cabecalho = new CabecalhoConteudo(QStringLiteral("INÍCIO"), {}, this);
  col->addWidget(_cabecalho);
  _rolagem = new QScrollArea(this);
  _rolagem->setFrameShape(QFrame::NoFrame);
  _rolagem->setFocusPolicy(Qt::NoFocus);
  // The body follows the viewport's width, so with the horizontal bar off its content has to fit
  // or wrap.
  _rolagem->setWidgetResizable(true);
  _rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->viewport()->setAutoFillBackground(false);
  auto* corpo = new QWidget;
  corpo->setAutoFillBackground(false);
  auto* c = new QVBoxLayout(corpo);
  c->setContentsMargins(26, 22, 26, 22);
  c->setSpacing(0);
  _banner = new Erro(QString(), corpo);
  c->addWidget(_banner);
  // The activities in progress take no room while there are none.
  _atividades = new BlocoAtividades(lobby, corpo);
  c->addWidget(_atividades);
  _principal = new QWidget(corpo);
  _linha = new QBoxLayout(QBoxLayout::LeftToRight, _principal);
  _linha->setContentsMargins(0, 0, 0, 0);
  _linha->setSpacing(22);
  // The live rooms, call setup and movement blocks fill these places.
  _esquerda = new QWidget(_principal);
  _esquerda->setObjectName(QStringLiteral("BlocoSalas"));
  _esquerda->setMinimumHeight(120);
  auto* esq = new QVBoxLayout(_esquerda);
  esq->setContentsMargins(0, 0, 0, 0);
  _salas = new BlocoSalas(lobby, presenca, _esquerda);
  esq->addWidget(_salas);
  auto* dir = new QVBoxLayout;
  _direita = new QWidget(_principal);
  _direita->setLayout(dir);
  dir->setContentsMargins(0, 0, 0, 0);
  dir->setSpacing(22);
  _montar = new MontarCall(lobby);
  _movimento = new Movimento(lobby);
  dir->addWidget(new Bloco(QStringLiteral("MONTAR UMA CALL"), _montar, _direita));
  dir->addWidget(new Bloco(QStringLiteral("MOVIMENTO"), _movimento, _direita));
  dir->addStretch(1);
  // The factors share the width 155 to 100: of 926 px left after the gap, about 563 and 363 when
  // the columns' size hints allow it. dispor() sets the same numbers again and must stay in step.
  _linha->addWidget(_esquerda, 155, Qt::AlignTop);
  _linha->addWidget(_direita, 100, Qt::AlignTop);
  c->addWidget(_principal);
  c->addStretch(1);
  _rolagem->setWidget(corpo);
  col->addWidget(_rolagem, 1);
  // Has to come last: it calls into the banner and all four blocks, which must exist by then.
  atualizar();
}

void TelaInicio::definirLarguraDaJanela(int largura) {
  _larguraJanela = largura;
  _cabecalho->setVisible(estreita(largura));
  _cabecalho->definirLarguraDaJanela(largura);
}

void TelaInicio::atualizar() {
  Lobby* l = _lobby;
  // A lobby that is gone, or one without a notice, gives an empty text; the banner is then hidden
  // and loses its 19 px lower gap.
  const QString aviso = l && l->aviso() ? *l->aviso() : QString();
  _banner->definirTexto(aviso);
  _banner->setVisible(!aviso.isEmpty());
  _banner->setContentsMargins(0, 0, 0, aviso.isEmpty() ? 0 : 19);
  _montar->atualizar();
  _salas->atualizar();
  _atividades->atualizar();
  _movimento->atualizar();
}

void TelaInicio::resizeEvent(QResizeEvent*) { dispor(); }

void TelaInicio::dispor() {
  // The width the scrolling area's content gets, less its side margins.
  const int disponivel = width() - 52;
  const bool empilhar = disponivel < kLarguraEmLinha;
  // The constructor already lays out the unstacked row, so a first wide resize ends here.
  if (empilhar == _empilhada && _linha->direction() == (empilhar ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight)) return;
  _empilhada = empilhar;
  _linha->setDirection(empilhar ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // In a stack the factors would divide height instead of width, so they drop to 0.
  _linha->setStretchFactor(_esquerda, empilhar ? 0 : 155);
  _linha->setStretchFactor(_direita, empilhar ? 0 : 100);
  _linha->setAlignment(_esquerda, empilhar ? Qt::Alignment{} : Qt::AlignTop);
  _linha->setAlignment(_direita, empilhar ? Qt::Alignment{} : Qt::AlignTop);
}

}  // namespace shell
