/*
 * Keeps the column in step with the Lobby: atualizar() is the single entry point and reads the
 * active community and the call afresh each time. It refreshes the header first, then swaps the
 * body if needed, then passes the refresh on to the list and the call bar. The header caches its
 * title and whether a community is active for painting, but works out the role and ownership only
 * when its menu opens. The Lobby is held through a QPointer and checked before use, while the
 * services are a raw pointer that must outlive these widgets and their menu actions.
 */
#include "app/screens/shell/coluna_canais.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/cargos.h"
#include "app/screens/shell/barra_da_chamada.h"
#include "app/screens/shell/lista_canais.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"

namespace shell {

namespace {
const QString kChaveMenu = QStringLiteral("comunidade-menu");

// Takes a pointer to a member of Modais, so the dialog is looked up when the row is clicked, not
// when the menu is built. A Lobby that has gone or an unset dialog turns the click into a no-op.
std::function<void()> abrirModal(QPointer<Lobby> lobby, const ServicosShell* s, std::function<void(Lobby*)> Modais::*campo) {
  return [lobby, s, campo] {
    if (lobby && s && (s->modais.*campo)) (s->modais.*campo)(lobby);
  };
}
}  // namespace

QVector<ItemMenu> itensMenuComunidade(Lobby* lobby, const ServicosShell* servicos, const std::optional<QString>& cargo, bool souDono) {
  const std::optional<QString> c = cargo ? cargo : std::optional<QString>(QStringLiteral("membro"));
  QPointer<Lobby> l(lobby);
  QVector<ItemMenu> r;
  if (dados::pode(c, QStringLiteral("convidar")))
    r << ItemMenu::item(QStringLiteral("Convidar pessoas"), abrirModal(l, servicos, &Modais::abrirConvidar));
  if (dados::pode(c, QStringLiteral("criar-canal")))
    r << ItemMenu::item(QStringLiteral("Criar canal"), [l, servicos] {
      if (l && servicos && servicos->modais.abrirCriarCanal) servicos->modais.abrirCriarCanal(l, QString(), QStringLiteral("texto"));
    });
  if (dados::pode(c, QStringLiteral("editar-comunidade")))
    r << ItemMenu::item(QStringLiteral("Editar comunidade"), abrirModal(l, servicos, &Modais::abrirEditarComunidade));
  if (dados::pode(c, QStringLiteral("gerenciar-sons")))
    r << ItemMenu::item(QStringLiteral("Sons da comunidade"), abrirModal(l, servicos, &Modais::abrirSonsDaComunidade));
  r << ItemMenu::separadorLinha();
  // Ownership comes from the flag, not from the role, so the two final rows exclude each other
  // whatever `cargo` says.
  ItemMenu fim = souDono ? ItemMenu::item(QStringLiteral("Excluir comunidade"), abrirModal(l, servicos, &Modais::confirmarExcluirComunidade))
                         : ItemMenu::item(QStringLiteral("Sair da comunidade"), abrirModal(l, servicos, &Modais::confirmarSairDaComunidade));
  fim.perigo = true;
  r << fim;
  return r;
}

// ---- header

CabecalhoColuna::CabecalhoColuna(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : Clicavel(pai), _lobby(lobby), _servicos(servicos) {
  setFixedHeight(48);
  // abrirMenu() opens the menu under this same key; the two must match for the header to follow
  // its own menu.
  MenuContexto::seguirAberto(this, kChaveMenu);
  atualizar();
}

void CabecalhoColuna::atualizar() {
  Lobby* l = _lobby;
  const bool com = l && l->comunidadeAtiva();
  const QString titulo = com ? l->comunidadeAtiva()->value(QLatin1String("nome")).toString() : QStringLiteral("Início");
  // Both values are compared because a community may itself be named "Início": the title would
  // then stay equal while the tap action, cursor and focus still have to change.
  if (titulo == _titulo && com == _comunidade) return;
  _titulo = titulo;
  _comunidade = com;
  setAccessibleName(titulo);
  if (com) {
    definirOnTap([this] { abrirMenu(); });
    definirCursor(Qt::PointingHandCursor);
  } else {
    definirOnTap({});
    definirCursor(std::nullopt);
  }
  definirFocavel(com);
  update();
}

void CabecalhoColuna::abrirMenu() {
  Lobby* l = _lobby;
  if (!l || !l->comunidadeAtiva()) return;
  const bool dono = l->comunidadeAtiva()->value(QLatin1String("dono")).toString() == l->meuId();
  // An empty role is passed on as nullopt, which itensMenuComunidade() treats as "membro".
  const QString cargo = l->meuCargo();
  OpcoesMenu op;
  op.largura = 224;
  MenuContexto::abrir(this, itensMenuComunidade(l, _servicos, cargo.isEmpty() ? std::nullopt : std::optional<QString>(cargo), dono),
                      kChaveMenu, op);
}

void CabecalhoColuna::pintar(QPainter& p, const EstadoClique& e) {
  if (_comunidade && (e.hover || e.foco)) p.fillRect(rect(), T::sidebarHover());
  qreal x = 16;
  if (!_comunidade) {
    icones::pintar(p, QRectF(x, (height() - 18) / 2.0, 18, 18), QStringLiteral("casa"), T::tinta());
    x += 18 + 8;
  }
  // With a community the right side reserves 16 of margin, 16 for the chevron and 6 between it and
  // the text. A header 240 wide thus ends its title at 202, leaving 186 from x = 16.
  const qreal direita = width() - (_comunidade ? 16 + 16 + 6 : 16);
  _rotulo.preparar(_titulo, fontePx(15.2, 600), std::max<qreal>(0, direita - x));
  p.setPen(T::tinta());
  _rotulo.pintar(p, QRectF(x, 0, std::max<qreal>(0, direita - x), height()));
  if (_comunidade) {
    // The chevron turns over while the menu is open.
    p.save();
    const QRectF r(width() - 16 - 16, (height() - 16) / 2.0, 16, 16);
    if (aberto()) {
      // Moving the origin to the icon's centre and back makes the half turn happen in place
      // instead of around the header's corner.
      p.translate(r.center());
      p.rotate(180);
      p.translate(-r.center());
    }
    icones::pintar(p, r, QStringLiteral("chevron"), T::tinta70());
    p.restore();
  }
  p.setPen(T::divisa());
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- column

ColunaCanais::ColunaCanais(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setObjectName(QStringLiteral("ColunaCanais"));
  _col = new QVBoxLayout(this);
  // The free pixel on the right is where paintEvent() draws the divider; child widgets would
  // otherwise cover it.
  _col->setContentsMargins(0, 0, 1, 0);
  _col->setSpacing(0);
  _cabecalho = new CabecalhoColuna(lobby, servicos, this);
  _col->addWidget(_cabecalho);
  _corpo = new QWidget(this);
  _corpoLayout = new QVBoxLayout(_corpo);
  _corpoLayout->setContentsMargins(0, 0, 0, 0);
  _col->addWidget(_corpo, 1);
  _baseBarra = new QWidget(this);
  auto* b = new QVBoxLayout(_baseBarra);
  b->setContentsMargins(8, 8, 8, 8);
  _col->addWidget(_baseBarra);
  // Hidden without a call, so that its 8-pixel margins take no height from the body.
  _baseBarra->hide();
  atualizar();
}

void ColunaCanais::atualizar() {
  Lobby* l = _lobby;
  if (!l) return;
  _cabecalho->atualizar();
  const bool com = bool(l->comunidadeAtiva());
  // The body changes kind only when a community comes or goes.
  if (com && !_lista) {
    // One of the two bodies is deleted before the other is made, so lista() and painelAmigos() are
    // never both set. Going from one community to another keeps the list and relies on its
    // atualizar() below.
    delete _amigos;
    _amigos = nullptr;
    _lista = new ListaCanais(l, _servicos, _corpo);
    _corpoLayout->addWidget(_lista);
  } else if (!com && !_amigos) {
    delete _lista;
    _lista = nullptr;
    QWidget* painel = _servicos && _servicos->conteudos.painelAmigos ? _servicos->conteudos.painelAmigos(l) : nullptr;
    // The plain widget stands in when the services supply no panel. It also keeps _amigos
    // non-null, so later refreshes don't enter this branch again.
    _amigos = painel ? painel : new QWidget;
    if (!painel) _amigos->setObjectName(QStringLiteral("PainelAmigos"));
    _amigos->setParent(_corpo);
    _corpoLayout->addWidget(_amigos);
  }
  if (_lista) _lista->atualizar();
  if (l->chamada()) {
    if (!_barra) {
      _barra = new BarraDaChamada(l, _baseBarra);
      _baseBarra->layout()->addWidget(_barra);
    }
    _barra->atualizar();
    _baseBarra->show();
  } else if (_barra) {
    delete _barra;
    // Reset to null so that the next call builds a new bar.
    _barra = nullptr;
    _baseBarra->hide();
  }
}

void ColunaCanais::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::colunaLateral());
  p.setPen(T::divisa());
  p.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
}

}  // namespace shell
