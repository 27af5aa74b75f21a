/*
 * Lays out the call setup card and keeps it in step with the Lobby. Taps on add slots, picked
 * friends and picker rows change only the Lobby's picks or its picker flag and then notify its
 * listeners. atualizar() reads that state back: it prunes the picks, derives the ordered slot
 * keys, creates or deletes slots by key, refreshes picker, caption and button, and ends in
 * dispor(). That one method both measures and places, so the height given to a parent layout and
 * the real positions come from the same arithmetic. The key order and the picker's visibility must
 * be set before it runs.
 */
#include "app/screens/shell/montar_call.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/foundation/dados.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/caixa_pintada.h"
#include "app/ui/desenho_guardado.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
constexpr int kMargem = 16;
constexpr int kVao = 8;
constexpr int kPorLinha = 4;
// Cut to 14 px by int() in both places where dispor() adds it.
constexpr qreal kEspaco = 14.4;
constexpr int kSeletorMax = 220;
constexpr int kLinhaSeletor = 34;

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// A person in a slot: the avatar over the caption.
QWidget* pessoa(const QJsonObject& perfil, const QString& legenda) {
  // Built without a parent: the LugarDaCall that receives it takes it as a child and so owns it.
  // Mouse events pass through it, so a click on the avatar or the name reaches the slot
  // underneath.
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  l->addWidget(new Avatar(perfil, 40), 0, Qt::AlignHCenter);
  auto* r = new Rotulo(legenda, [] { return EstiloTexto{fontePx(11.2, 600), T::tinta70(), 1.2}; });
  r->definirMaxLinhas(1);
  r->definirAlinhamento(Qt::AlignHCenter);
  l->addWidget(r);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  return w;
}

// A row of the friend picker.
class OpcaoDoSeletor : public Clicavel {
 public:
  OpcaoDoSeletor(const AmigoComStatus& a, QWidget* pai) : Clicavel(pai) {
    setFixedHeight(kLinhaSeletor);
    // Avatar and name let the mouse through, so the row gets hover and clicks over its whole area.
    auto* av = new AvatarComStatus(a.perfil, a.status, 20, std::nullopt, this);
    av->setAttribute(Qt::WA_TransparentForMouseEvents);
    av->move(8, (kLinhaSeletor - av->height()) / 2);
    _nome = new Rotulo(dados::nomeDe(a.perfil), [] { return EstiloTexto{fontePx(14.1), T::tinta(), 1.2}; }, this);
    _nome->definirMaxLinhas(1);
    _nome->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(dados::nomeDe(a.perfil));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    // At rest the row paints nothing and the picker's card shows through.
    if (!e.hover && !e.foco) return;
    p.setPen(Qt::NoPen);
    p.setBrush(T::secundarioHover());
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }
  void resizeEvent(QResizeEvent*) override {
    const int h = _nome->heightForWidth(width() - 40);
    // The name starts at 36 (8 px inset, 20 px avatar, 8 px gap) and stops 8 px before the right
    // edge, hence 44 in total. The max() keeps a very narrow row from giving a negative width.
    _nome->setGeometry(36, (height() - h) / 2, std::max(0, width() - 44), h);
  }

 private:
  Rotulo* _nome;
};

}  // namespace

// ---- slot

LugarDaCall::LugarDaCall(bool cheio, QWidget* filho, QWidget* pai) : Clicavel(pai), _cheio(cheio), _filho(filho) {
  if (_filho) _filho->setParent(this);
}

void LugarDaCall::definirAbertoNaCall(bool aberto) {
  // atualizar() calls this for each slot on every pass, so an unchanged value must not cost a
  // repaint.
  if (aberto == _abertoNaCall) return;
  _abertoNaCall = aberto;
  update();
}

// Hover and focus feed destacado(), which selects the look of an empty slot, so a change of either
// has to repaint.
void LugarDaCall::estadoAlterado(const EstadoClique&) { update(); }

void LugarDaCall::resizeEvent(QResizeEvent*) {
  if (!_filho) return;
  // The child gets the full inner width and its own height, centred vertically. A 66 px slot
  // leaves 56 px inside, and a taller child is cut to that height instead of running over the
  // border.
  const QRect dentro = rect().adjusted(5, 5, -5, -5);
  const QSize s = _filho->sizeHint().boundedTo(dentro.size());
  _filho->setGeometry(QRect(QPoint(0, 0), QSize(dentro.width(), s.height())).translated(dentro.x(), dentro.center().y() - s.height() / 2));
}

void LugarDaCall::pintar(QPainter& p, const EstadoClique&) {
  // The home page repaints its slots with everything around them; a dashed antialiased outline
  // is slow to rasterise, so each look is drawn once and copied.
  const QRectF caixa = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (_cheio) {
    const QColor borda = T::tinta15(), fundo = T::secundario();
    // The key must hold whatever the drawing below depends on, or a stored image would be reused
    // after a size or colour change. The differing constants keep full and empty slots apart.
    ChaveDesenho k(0x6c756763);
    k << caixa.size() << borda << fundo;
    desenhos::pintar(p, QRectF(rect()), k, [&](QPainter& q) {
      q.setPen(QPen(borda, 2));
      q.setBrush(fundo);
      q.drawRoundedRect(caixa, 12, 12);
    });
    return;
  }
  const bool d = destacado();
  const QColor traco = d ? T::roxo() : T::tinta15(), icone = d ? T::roxo() : T::tinta45();
  ChaveDesenho k(0x6c756776);
  // The lambda also reads width() and height(); caixa's size covers them, being the widget's size
  // less 2 px each way.
  k << caixa.size() << qreal(d) << traco << icone;
  desenhos::pintar(p, QRectF(rect()), k, [&](QPainter& q) {
    if (d) {
      QColor roxo(0x9B, 0x80, 0xEC);
      roxo.setAlphaF(0.15);
      q.setPen(Qt::NoPen);
      q.setBrush(roxo);
      q.drawRoundedRect(caixa, 12, 12);
    }
    // Dashes of 5 px every 9 px along the outline (pen dash units are the stroke's width).
    QPen tracejado(traco, 2);
    tracejado.setDashPattern({2.5, 2.0});
    // Qt's default square cap would add half the pen's width to both ends of a dash, turning 5 px
    // dashes with 4 px gaps into 7 px with 2 px.
    tracejado.setCapStyle(Qt::FlatCap);
    q.setPen(tracejado);
    q.setBrush(Qt::NoBrush);
    q.drawRoundedRect(caixa, 12, 12);
    const qreal s = 22.4;
    icones::pintar(q, QRectF(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s), QStringLiteral("mais"), icone);
  });
}

// ---- block

MontarCall::MontarCall(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setObjectName(QStringLiteral("MontarCall"));
  setAccessibleName(QStringLiteral("Montar uma call"));
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Lets a parent layout ask heightForWidth(): the square slots and the wrapping caption make the
  // height depend on the width.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  _seletor = new CaixaPintada(&T::tinta15, &T::noite, 12, this);
  _seletor->setObjectName(QStringLiteral("SeletorDaCall"));
  _rolagem = new QScrollArea(_seletor);
  _rolagem->setFrameShape(QFrame::NoFrame);
  _rolagem->setWidgetResizable(true);
  _rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->viewport()->setAutoFillBackground(false);
  _rolagem->setFocusPolicy(Qt::NoFocus);
  _listaSeletor = new QWidget;
  _listaSeletor->setAutoFillBackground(false);
  _rolagem->setWidget(_listaSeletor);
  _dica = new Rotulo(QStringLiteral("Nenhum amigo online para chamar agora."), [] { return EstiloTexto{fontePx(13), T::tinta45(), 1.3}; }, _seletor);
  _dica->setAccessibleName(_dica->texto());
  // Hidden explicitly because dispor() reads this flag through isVisibleTo(), and a closed picker
  // must take no height.
  _seletor->hide();
  _legenda = new Rotulo(QString(), [] { return EstiloTexto{fontePx(12.5), T::tinta45(), 1.3}; }, this);
  OpcoesBotao op = opcoesBotao(QStringLiteral("Ligar"), TipoBotao::primario, 36);
  op.icone = QStringLiteral("telefone");
  // Capturing this is enough here: the button is a child of the block and goes with it. The Lobby
  // may go first, so it is read through the QPointer at each tap.
  _ligar = new Botao(op, [this] {
    if (Lobby* l = _lobby) l->ligarParaMontagem();
  }, this);
  // Comes last, since it uses the widgets created above.
  atualizar();
}

void MontarCall::atualizar() {
  Lobby* l = _lobby;
  if (!l || l->descartado()) return;
  // The limit counts the user too, so at most _limite - 1 friends can be picked.
  _limite = dados::ligacaoMax();
  const QList<AmigoComStatus> chamaveis = l->amigosQuePodemSerChamados();
  QHash<QString, QJsonObject> perfis;
  for (const AmigoComStatus& a : chamaveis) perfis.insert(idDe(a.perfil), a.perfil);
  // Picks of friends no longer callable go; the list is stored back without a notification.
  QStringList& montagem = l->montagem();
  // Keeps the order of picking and drops repeats. With a limit of 4, picks a, b, a, c, d and b no
  // longer callable, this gives a, c, d: three friends, which is full, so the picker is closed
  // below.
  QStringList escolhidos;
  for (const QString& id : std::as_const(montagem))
    if (perfis.contains(id) && !escolhidos.contains(id)) escolhidos << id;
  if (escolhidos.size() > _limite - 1) escolhidos = escolhidos.mid(0, _limite - 1);
  montagem = escolhidos;
  // Full: nothing more to pick.
  if (escolhidos.size() >= _limite - 1) l->escolhendoMontagem = false;
  // Read only after the full check above, which may just have cleared the flag.
  const bool aberto = l->escolhendoMontagem;

  // With a limit of 4 and one pick x the keys are eu, x, +0, +1. Picking y gives eu, x, y, +0: the
  // slot +1 is deleted, +0 is reused one cell further on, and only y's slot is new.
  QStringList ordem{QStringLiteral("eu")};
  for (const QString& id : escolhidos) ordem << id;
  for (int i = 0; i < _limite - 1 - escolhidos.size(); ++i) ordem << QStringLiteral("+%1").arg(i);
  // Slots by key: a person's slot stays while picked; the add slots are interchangeable.
  for (auto it = _lugares.begin(); it != _lugares.end();) {
    if (!ordem.contains(it.key())) {
      delete it.value();
      it = _lugares.erase(it);
    } else {
      ++it;
    }
  }
  // The tap handlers hold this guarded pointer and go through it to the Lobby's own, so a tap does
  // nothing once either is gone.
  QPointer<MontarCall> eu(this);
  for (const QString& chave : ordem) {
    LugarDaCall* lugar = _lugares.value(chave);
    if (!lugar) {
      if (chave == QLatin1String("eu")) {
        lugar = new LugarDaCall(true, pessoa(l->meuPerfil(), QStringLiteral("Você")), this);
        lugar->setAccessibleName(QStringLiteral("Você"));
        // The user's own slot has no tap handler, so it is kept out of the focus order as well.
        lugar->definirFocavel(false);
      } else if (chave.startsWith(QLatin1Char('+'))) {
        lugar = new LugarDaCall(false, nullptr, this);
        lugar->definirTooltip(QStringLiteral("Adicionar alguém à call"));
        lugar->setAccessibleName(QStringLiteral("Adicionar alguém à call"));
        lugar->definirOnTap([eu] {
          Lobby* x = eu ? eu->_lobby.data() : nullptr;
          if (!x) return;
          // Toggles, so a second tap on an add slot closes the picker. No widget is touched here;
          // the change shows when atualizar() next runs.
          x->escolhendoMontagem = !x->escolhendoMontagem;
          x->notifyListeners();
        });
      } else {
        const QString nome = dados::nomeDe(perfis.value(chave));
        lugar = new LugarDaCall(true, pessoa(perfis.value(chave), nome), this);
        const QString tirar = QStringLiteral("Tirar ") + nome + QStringLiteral(" da call");
        lugar->definirTooltip(tirar);
        lugar->setAccessibleName(tirar);
        // The key is copied into the handler, because the list being walked is gone by the time of
        // the tap.
        lugar->definirOnTap([eu, chave] {
          Lobby* x = eu ? eu->_lobby.data() : nullptr;
          if (!x) return;
          x->montagem().removeAll(chave);
          x->notifyListeners();
        });
      }
      _lugares.insert(chave, lugar);
      // A child created under a parent that is already visible stays hidden until shown.
      lugar->show();
    }
    // The add slots light up together while the picker is open, whichever of them was tapped.
    lugar->definirAbertoNaCall(aberto && chave.startsWith(QLatin1Char('+')));
  }
  _ordem = ordem;

  QList<AmigoComStatus> livres;
  for (const AmigoComStatus& a : chamaveis)
    if (!escolhidos.contains(idDe(a.perfil))) livres << a;
  // Must come before dispor(), which reserves room for the picker only if it is visible. While it
  // is closed the rows are left as they are and compared at the next opening.
  _seletor->setVisible(aberto);
  if (aberto) atualizarSeletor(livres);

  _legenda->definirTexto(QStringLiteral("Até %1 pessoas, direto entre vocês").arg(_limite));
  _ligar->definirTexto(escolhidos.isEmpty() ? QStringLiteral("Ligar") : QStringLiteral("Ligar para %1").arg(escolhidos.size()));
  _ligar->setAccessibleName(_ligar->opcoes().texto);
  // Needs at least one pick, and stays disabled while the Lobby is already placing the call.
  _ligar->definirHabilitado(!escolhidos.isEmpty() && !l->ligandoMontagem());
  // Only the card is painted here, and it depends on nothing above: the slots and controls
  // repaint themselves when they change.
  updateGeometry();
  // updateGeometry() only tells the parent layout. If the block's size stays the same no
  // resizeEvent() follows, yet slots may have been added or reordered, so they are placed here
  // directly.
  dispor(width(), true);
}

void MontarCall::atualizarSeletor(const QList<AmigoComStatus>& livres) {
  QStringList ids;
  for (const AmigoComStatus& a : livres) ids << idDe(a.perfil);
  // Rows are rebuilt only when the ids or their order differ; otherwise the existing widgets stay,
  // with their hover and focus.
  if (ids != _ordemOpcoes) {
    qDeleteAll(_opcoes);
    _opcoes.clear();
    QPointer<MontarCall> eu(this);
    for (const AmigoComStatus& a : livres) {
      auto* o = new OpcaoDoSeletor(a, _listaSeletor);
      const QString id = idDe(a.perfil);
      o->definirOnTap([eu, id] {
        Lobby* x = eu ? eu->_lobby.data() : nullptr;
        if (!x) return;
        if (!x->montagem().contains(id)) x->montagem() << id;
        // One pick per opening: the picker closes after it, and an add slot opens it again for the
        // next friend.
        x->escolhendoMontagem = false;
        x->notifyListeners();
      });
      o->show();
      _opcoes.insert(id, o);
    }
    // Kept beside the hash, which has no order of its own; dispor() stacks the rows by this list.
    _ordemOpcoes = ids;
  }
  _dica->setVisible(ids.isEmpty());
}

// Returns the height needed at this width and moves widgets only when mover is true. At 320 px:
// inner width 288, cells (288 - 24) / 4 = 66. One row of slots with the picker closed and the
// caption beside the button gives 16 + 66 + 14 + 36 + 16 = 148.
int MontarCall::dispor(int largura, bool mover) {
  const int interna = std::max(0, largura - 2 * kMargem);
  const int celula = std::max(0, (interna - (kPorLinha - 1) * kVao) / kPorLinha);
  int y = kMargem;
  for (int i = 0; i < _ordem.size(); ++i) {
    const int linha = i / kPorLinha, coluna = i % kPorLinha;
    if (mover)
      if (LugarDaCall* l = _lugares.value(_ordem.at(i))) l->setGeometry(kMargem + coluna * (celula + kVao), y + linha * (celula + kVao), celula, celula);
  }
  // Division rounded up: 4 slots take one row, 5 take two.
  const int linhas = (int(_ordem.size()) + kPorLinha - 1) / kPorLinha;
  y += linhas * celula + std::max(0, linhas - 1) * kVao;
  // isVisibleTo() answers for the picker relative to this block, so measuring also works before
  // the block itself is on screen.
  if (_seletor->isVisibleTo(this)) {
    y += int(kEspaco);
    // Three rows need 3 * 34 + 8 = 110 px; seven would need 246 and are held to 220, the rest
    // being reached by scrolling. With no rows, the hint gets 12 px above and below.
    const int conteudo = _opcoes.isEmpty() ? _dica->heightForWidth(interna - 24) + 24 : int(_opcoes.size()) * kLinhaSeletor + 8;
    const int h = std::min(kSeletorMax, conteudo);
    if (mover) {
      _seletor->setGeometry(kMargem, y, interna, h);
      _rolagem->setGeometry(1, 1, interna - 2, h - 2);
      int yy = 4;
      for (const QString& id : std::as_const(_ordemOpcoes)) {
        _opcoes.value(id)->setGeometry(4, yy, interna - 10, kLinhaSeletor);
        yy += kLinhaSeletor;
      }
      // The scroll area resizes this widget to its viewport but not below the minimum height,
      // which is what makes a long list scroll.
      _listaSeletor->setMinimumHeight(yy + 4);
      _dica->setGeometry(12, 12, interna - 24, _dica->heightForWidth(interna - 24));
    }
    y += h;
  }
  y += int(kEspaco);
  // The caption and the button share a line while they fit, else the button goes below.
  const int botao = _ligar->sizeHint().width();
  const int hLegenda = _legenda->heightForWidth(std::max(0, interna - botao - 12));
  const bool juntos = _legenda->sizeHint().width() + 12 + botao <= interna;
  if (juntos) {
    if (mover) {
      _legenda->setGeometry(kMargem, y + (36 - hLegenda) / 2, interna - botao - 12, hLegenda);
      _ligar->setGeometry(kMargem + interna - botao, y, botao, 36);
    }
    y += 36;
  } else {
    const int h = _legenda->heightForWidth(interna);
    if (mover) {
      _legenda->setGeometry(kMargem, y, interna, h);
      // A button wider than the card's inner width is narrowed to it.
      _ligar->setGeometry(kMargem, y + h + 8, std::min(botao, interna), 36);
    }
    y += h + 8 + 36;
  }
  return y + kMargem;
}

// The const_cast relies on dispor() changing nothing when mover is false. Layouts may ask about
// widths the block never gets.
int MontarCall::heightForWidth(int w) const { return const_cast<MontarCall*>(this)->dispor(w, false); }

QSize MontarCall::sizeHint() const { return {320, heightForWidth(320)}; }

void MontarCall::resizeEvent(QResizeEvent*) { dispor(width(), true); }

void MontarCall::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(T::card());
  // The half-pixel inset centres the 1 px outline on whole pixels, keeping it sharp and inside the
  // widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace shell
