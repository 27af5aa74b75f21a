/*
 * Builds and refreshes the rail from the state held in Lobby and Prefs. Trilho::atualizar reads
 * both, pushes selection, mute and unread counts into the entries, then hands the community
 * widgets to the draggable list. Clicks, menu choices and drops go the other way, into Lobby
 * methods or callbacks in ServicosShell, and the rail shows their effect at the next atualizar.
 * The constructor runs it once; later changes need another call. Lobby is held weakly, so each
 * handler checks it before use.
 */
#include "app/screens/shell/trilho.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/foundation/prefs.h"
#include "app/screens/shell/cartao_trilho.h"
#include "app/screens/shell/painel_usuario.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/camadas.h"
#include "app/ui/controles.h"
#include "app/ui/icone.h"
#include "app/ui/lista_arrastavel.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
// A missing or non-text id gives an empty string.
QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// The selection indicator at the cell's left edge.
void pintarPilula(QPainter& p, qreal altura, qreal alturaCelula) {
  // Callers pass 0 for an entry that is neither selected nor hovered, so nothing is drawn.
  if (altura <= 0) return;
  QPainterPath r;
  // Half of the 8 px width lies left of the cell and is clipped, leaving a 4 px bar rounded on its
  // right side. A 20 px bar in a 48 px cell spans y 14 to 34.
  const QRectF c(-4, (alturaCelula - altura) / 2, 8, altura);
  r.addRoundedRect(c, 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(T::tinta());
  p.drawPath(r);
}

// Anchors the badge 9 px from the right edge and flush with the bottom, so a wider count grows to
// the left. A 20 × 16 badge in a 72 × 48 cell lands at x 43, y 32.
void posicionarBolinha(BolinhaContagem* b, QWidget* celula) {
  if (!b) return;
  const QSize s = b->sizeHint();
  b->setGeometry(celula->width() - 9 - s.width(), celula->height() - s.height(), s.width(), s.height());
}

// A badge child made, changed or removed.
void badgeEm(BolinhaContagem*& b, QWidget* celula, int contagem, bool mencao) {
  // The pointer is taken by reference, so clearing it here also clears the owner's field and a
  // later positive count builds a new badge.
  if (contagem <= 0) {
    delete b;
    b = nullptr;
    return;
  }
  if (!b) {
    b = new BolinhaContagem(contagem, mencao, T::colunaRail(), celula);
    // Lets clicks and hover over the badge reach the cell beneath it.
    b->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent already on screen stays hidden until shown.
    b->show();
  } else {
    b->definirContagem(contagem);
  }
  // Runs after a count change too, because the size hint may differ between, say, 9 and 10.
  posicionarBolinha(b, celula);
}
}  // namespace

// The actions run after the menu is built, so they capture a weak lobby pointer and check it. With
// three communities, index 0 offers just the move down, 1 both moves, 2 just the move up; index -1
// (not found) offers neither.
QVector<ItemMenu> itensMenuDoTrilho(Lobby* lobby, const QString& id, int indice, int total, bool silenciada) {
  QPointer<Lobby> l(lobby);
  QVector<ItemMenu> r;
  r << ItemMenu::item(QStringLiteral("Marcar como lido"), [l, id] {
    if (l && l->naoLidos.marcarComunidadeComoLida) l->naoLidos.marcarComunidadeComoLida(id);
  }, QStringLiteral("check"));
  r << ItemMenu::item(silenciada ? QStringLiteral("Ativar notificações") : QStringLiteral("Silenciar comunidade"),
                      [l, id, silenciada] {
                        // Flips the state captured when the menu was built, so the result matches
                        // the label the user clicked.
                        Prefs::i().silenciarComunidade(id, !silenciada);
                        // The mute state lives in Prefs, outside the lobby, so the lobby's
                        // listeners must be told by hand.
                        if (l) l->notifyListeners();
                      },
                      silenciada ? QStringLiteral("sino") : QStringLiteral("sinoDesligado"));
  if (indice > 0)
    r << ItemMenu::item(QStringLiteral("↑  Mover para cima"), [l, id] {
      if (l) l->moverComunidade(id, -1);
    });
  if (indice >= 0 && indice < total - 1)
    r << ItemMenu::item(QStringLiteral("↓  Mover para baixo"), [l, id] {
      if (l) l->moverComunidade(id, 1);
    });
  return r;
}

QString rodapeMenuDoTrilho(bool silenciada) {
  return silenciada ? QStringLiteral("O som e a bolinha de não lidas voltam a valer aqui.")
                    : QStringLiteral("Sem som nem bolinha. Menção direta continua avisando.");
}

// ---- fixed entry

ItemTrilho::ItemTrilho(QString icone, QString rotulo, bool acento, QWidget* pai) : Clicavel(pai), _icone(std::move(icone)), _acento(acento) {
  setFixedSize(72, 48);
  definirTooltip(rotulo);
  setAccessibleName(rotulo);
  definirCursor(Qt::PointingHandCursor);
}

void ItemTrilho::definir(bool selecionado, int badge) {
  // The badge is a child widget that paints itself, so the cell repaints just for a selection
  // change.
  if (selecionado != _selecionado) {
    _selecionado = selecionado;
    update();
  }
  // With the badges preference off the count becomes 0, which removes an existing badge.
  badgeEm(_bolinha, this, Prefs::i().b(QStringLiteral("badges")) ? badge : 0, false);
}

void ItemTrilho::pintar(QPainter& p, const EstadoClique& e) {
  const bool realce = _selecionado || (e.habilitado && (e.hover || e.foco));
  const QRectF tile(12, 0, 48, 48);
  p.setPen(Qt::NoPen);
  p.setBrush(_selecionado ? T::acento() : (e.hover || e.foco) ? T::roxo() : T::sidebar());
  const qreal raio = realce ? 14 : 16;
  p.drawRoundedRect(tile, raio, raio);
  const QColor cor = realce ? T::noite() : _acento ? T::acento() : T::tinta();
  // The plus is drawn as text; other values are passed on as icon names.
  if (_icone == QLatin1String("+")) {
    p.setPen(cor);
    p.setFont(fontePx(24, 500));
    p.drawText(tile, Qt::AlignCenter, QStringLiteral("+"));
  } else {
    icones::pintar(p, QRectF(tile.center().x() - 11, tile.center().y() - 11, 22, 22), _icone, cor);
  }
  pintarPilula(p, _selecionado ? 20 : e.hover ? 8 : 0, height());
}

// ---- community

ItemComunidade::ItemComunidade(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : Clicavel(pai), _lobby(lobby), _servicos(servicos) {
  setFixedSize(72, 48);
  definirCursor(Qt::PointingHandCursor);
  definirOnTap([this] {
    fecharCartao();
    // Reads the community at click time, so the handler follows whatever definir last stored.
    if (Lobby* l = _lobby) l->selecionarComunidade(idDe(_c));
  });
  definirAoClicarDireito([this](QPointF global, QPointF) {
    fecharCartao();
    abrirMenu(global);
  });
  definirAoHover([this](bool dentro) {
    if (dentro)
      abrirCartao();
    else
      fecharCartao();
  });
}

// The card's parent is the root overlay, not this item, so it would outlive the item if not closed
// here.
ItemComunidade::~ItemComunidade() { fecharCartao(); }

void ItemComunidade::abrirCartao() {
  // Closing first keeps an item to one card, even when opened twice in a row.
  fecharCartao();
  QWidget* overlay = camadas::overlayRaiz();
  // Cards hold still while the rail is being reordered.
  if (!overlay || ListaArrastavel::emArrasto().valor() || !isVisible()) return;
  // Goes through global coordinates because the overlay, the card's parent, has its own origin.
  // The anchor is the 48 px icon, which starts 12 px into the cell.
  const QPoint topo = overlay->mapFromGlobal(mapToGlobal(QPoint(12, 0)));
  _cartao = new CartaoTrilho(_lobby, _c, QRectF(topo, QSizeF(48, 48)), _servicos ? _servicos->presenca : nullptr, overlay);
  camadas::mostrar(_cartao);
}

void ItemComunidade::fecharCartao() {
  if (!_cartao) return;
  // Hides at once but defers deletion, so the card may still be finishing an event. Clearing the
  // pointer makes a repeated call return early.
  _cartao->hide();
  _cartao->deleteLater();
  _cartao = nullptr;
  if (auto* o = qobject_cast<OverlayRaiz*>(camadas::overlayRaiz())) o->remascarar();
}

void ItemComunidade::definir(const QJsonObject& comunidade, bool ativa, bool silenciada, int badge, bool mencao) {
  _c = comunidade;
  const QString nome = comunidade.value(QLatin1String("nome")).toString();
  setAccessibleName(nome);
  // Key of the fields that decide whether the icon is rebuilt. Renaming "Jogos" to "Jogadores"
  // keeps the icon, since both begin with "Jo". The field's initial value has no separator, so the
  // first call builds one.
  const QString foto = comunidade.value(QLatin1String("avatar_url")).toString() + QLatin1Char('|') +
                       comunidade.value(QLatin1String("icone")).toString() + QLatin1Char('|') + nome.left(2) + QLatin1Char('|') +
                       comunidade.value(QLatin1String("cor")).toString();
  if (foto != _fotoFeita) {
    _fotoFeita = foto;
    delete _icone;
    _icone = new IconeComunidade(comunidade, 48, 16, 21.6, this);
    _icone->setAttribute(Qt::WA_TransparentForMouseEvents);
    _icone->setGeometry(12, 0, 48, 48);
    _icone->show();
    // A new child is stacked above its siblings and would cover an existing badge.
    if (_bolinha) _bolinha->raise();
  }
  // Must be compared before the two fields are overwritten below.
  const bool mudou = ativa != _ativa || silenciada != _silenciada;
  _ativa = ativa;
  _silenciada = silenciada;
  // Mute hides ordinary unread counts but not mentions: 5 unread in a muted community shows
  // nothing, while the same 5 with a mention shows the badge.
  const bool mostrar = Prefs::i().b(QStringLiteral("badges")) && badge >= 1 && (!silenciada || mencao);
  badgeEm(_bolinha, this, mostrar ? badge : 0, mencao);
  // Comes after the icon and flags are updated, since it reads them; a rebuilt icon starts without
  // the dimming effect.
  aplicarOpacidade();
  if (mudou) update();
}

// Hovering or selecting a muted community brings it back to full opacity.
bool ItemComunidade::esmaecida() const { return _silenciada && !_ativa && !estado().hover; }

void ItemComunidade::estadoAlterado(const EstadoClique&) { aplicarOpacidade(); }

void ItemComunidade::aplicarOpacidade() {
  // On the icon, not the item: the reorderable list puts its own effect on the item while dragging.
  if (!_icone) return;
  const bool esmaecer = esmaecida();
  // The effect's presence is the record of the current state, so nothing is recreated when it
  // already matches.
  if (esmaecer == bool(_icone->graphicsEffect())) return;
  if (esmaecer) {
    auto* efeito = new QGraphicsOpacityEffect(_icone);
    efeito->setOpacity(0.45);
    _icone->setGraphicsEffect(efeito);
  } else {
    _icone->setGraphicsEffect(nullptr);  // deletes the effect
  }
}

void ItemComunidade::pintar(QPainter& p, const EstadoClique& e) {
  const bool realce = _ativa || e.hover || e.foco;
  if (realce) {
    p.setPen(Qt::NoPen);
    p.setBrush(_ativa ? T::acento() : T::roxo());
    // Offset 3 px from the icon, which paints over it, so it shows mainly as a strip on the right,
    // x 60 to 63. The intersection cuts the bottom from 51 to 48.
    p.drawRoundedRect(QRectF(15, 3, 48, 48).intersected(QRectF(rect())), 14, 14);
  }
  pintarPilula(p, _ativa ? 20 : e.hover ? 8 : 0, height());
}

void ItemComunidade::abrirMenu(QPointF global) {
  Lobby* l = _lobby;
  if (!l) return;
  const QString id = idDe(_c);
  // Looked up on opening because the order can change while the item lives; -1 leaves the moves
  // out of the menu.
  int indice = -1;
  for (int k = 0; k < l->comunidades().size(); ++k)
    if (idDe(l->comunidades().at(k)) == id) indice = k;
  const bool silenciada = Prefs::i().comunidadeSilenciada(id);
  OpcoesMenuNoPonto op;
  op.largura = 232;
  op.fundo = T::card();
  auto* cab = new Rotulo(_c.value(QLatin1String("nome")).toString(), [] { return Tx::corpo(13.1, T::tinta(), 600); });
  cab->definirMaxLinhas(1);
  cab->setContentsMargins(12, 8, 12, 4);
  op.cabecalho = cab;
  auto* rod = new Rotulo(rodapeMenuDoTrilho(silenciada), [] {
    EstiloTexto e = Tx::corpo(11.5, T::tinta70());
    e.alturaLinha = 1.35;
    return e;
  });
  rod->setContentsMargins(12, 4, 12, 8);
  op.rodape = rod;
  MenuContexto::abrirNoPonto(global, itensMenuDoTrilho(l, id, indice, int(l->comunidades().size()), silenciada), op);
}

// ---- the rail

Trilho::Trilho(Lobby* lobby, const ServicosShell* servicos, std::function<QCoro::Task<void>()> sair, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setObjectName(QStringLiteral("Trilho"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _rolagem = new QScrollArea(this);
  _rolagem->setFrameShape(QFrame::NoFrame);
  _rolagem->setFocusPolicy(Qt::NoFocus);
  // Lets the body fill the viewport, so the stretch at its end keeps the entries packed at the
  // top.
  _rolagem->setWidgetResizable(true);
  _rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->viewport()->setAutoFillBackground(false);
  auto* corpo = new QWidget;
  corpo->setAutoFillBackground(false);
  auto* c = new QVBoxLayout(corpo);
  c->setContentsMargins(0, 12, 0, 12);
  c->setSpacing(8);
  _inicio = new ItemTrilho(QStringLiteral("casa"), QStringLiteral("Início"), false, corpo);
  _inicio->definirOnTap([this] {
    if (Lobby* l = _lobby) l->irParaInicio();
  });
  c->addWidget(_inicio, 0, Qt::AlignHCenter);
  auto* separador = new QWidget(corpo);
  separador->setFixedSize(32, 2);
  separador->setAutoFillBackground(true);
  QPalette pal = separador->palette();
  pal.setColor(QPalette::Window, T::divisa());
  separador->setPalette(pal);
  c->addWidget(separador, 0, Qt::AlignHCenter);
  _lista = new ListaArrastavel({}, [this](const QStringList& ids) { aoReordenar(ids); }, true, 8, Qt::AlignHCenter, corpo);
  c->addWidget(_lista, 0, Qt::AlignHCenter);
  _criar = new ItemTrilho(QStringLiteral("+"), QStringLiteral("Criar comunidade"), true, corpo);
  _criar->definirOnTap([this] {
    if (Lobby* l = _lobby; l && _servicos && _servicos->modais.abrirCriarComunidade) _servicos->modais.abrirCriarComunidade(l);
  });
  c->addWidget(_criar, 0, Qt::AlignHCenter);
  _site = new ItemTrilho(QStringLiteral("globo"), QStringLiteral("Ver o site do Ondrel"), true, corpo);
  _site->definirOnTap([this] {
    if (!_servicos || !_servicos->abrirUrl || !_servicos->origemDoSite) return;
    // The address comes from the downloaded configuration: only a web address is opened.
    const QUrl url(_servicos->origemDoSite());
    const QString esquema = url.scheme().toLower();
    // An address without a scheme or host, such as plain "exemplo", fails here and the click does
    // nothing.
    if (url.isValid() && !url.host().isEmpty() && (esquema == QLatin1String("https") || esquema == QLatin1String("http")))
      _servicos->abrirUrl(url);
  });
  c->addWidget(_site, 0, Qt::AlignHCenter);
  c->addStretch(1);
  _rolagem->setWidget(corpo);
  col->addWidget(_rolagem, 1);
  col->addSpacing(8);
  // The shop entry and user panel sit outside the scroll area, so they stay in place while a long
  // list scrolls.
  _loja = new ItemTrilho(QStringLiteral("mercadinho"), QStringLiteral("Mercadinho"), true, this);
  _loja->definirOnTap([this] {
    if (_servicos && _servicos->modais.abrirLoja) _servicos->modais.abrirLoja();
  });
  col->addWidget(_loja, 0, Qt::AlignHCenter);
  col->addSpacing(8);
  _painel = new PainelUsuario(lobby, servicos, std::move(sair), this);
  col->addWidget(_painel);
  // Last, because it uses the home entry, the list and the panel created above.
  atualizar();
}

void Trilho::definirLargura(int largura) { setFixedWidth(largura); }

void Trilho::atualizar() {
  Lobby* l = _lobby;
  if (!l) return;
  // No active community leaves this empty, which selects the home entry.
  const QString ativa = l->comunidadeAtiva() ? idDe(*l->comunidadeAtiva()) : QString();
  _inicio->definir(ativa.isEmpty(), l->totalInicio());
  QVector<ItemArrastavel> itens;
  QSet<QString> vistos;
  for (const QJsonObject& c : l->comunidades()) {
    const QString id = idDe(c);
    // One id maps to one widget, so a repeated id keeps its first position and later copies are
    // skipped.
    if (vistos.contains(id)) continue;
    vistos << id;
    // Reuses the widget from the previous refresh, keeping its icon and hover state. The weak
    // pointer turns null if the widget was destroyed elsewhere, and a new one is then made.
    QPointer<ItemComunidade>& item = _itens[id];
    if (!item) item = new ItemComunidade(l, _servicos);
    const NaoLido n = l->naoLidosDasComunidades.value(id);
    item->definir(c, id == ativa, Prefs::i().comunidadeSilenciada(id), n.qtd, n.mencao);
    itens << ItemArrastavel{id, item, false, 16};
  }
  // Forgets ids no longer listed and widgets already gone. This erases just the map entry; the
  // widget is not deleted here.
  for (auto it = _itens.begin(); it != _itens.end();) it = vistos.contains(it.key()) && it.value() ? std::next(it) : _itens.erase(it);
  _lista->definirItens(std::move(itens));
  _painel->atualizar();
}

void Trilho::aoReordenar(const QStringList& ids) {
  Lobby* l = _lobby;
  if (!l) return;
  QStringList atual;
  for (const QJsonObject& c : l->comunidades()) atual << idDe(c);
  // A drop back in the same place leaves the order equal and is not applied; [a, b, c] turned into
  // [b, a, c] is.
  if (ids != atual) l->aplicarOrdemDoTrilho(ids);
}

void Trilho::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::colunaRail());
}

}  // namespace shell
