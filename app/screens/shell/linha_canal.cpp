/*
 * Shows a channel as a 34 px line with a 26 px row below it for each distinct occupant. LinhaCanal
 * stores what definir() gives it, and aplicar() derives the rest: it updates the main part, makes
 * or deletes the optional buttons and person rows, then lets dispor() place them. Hover goes
 * through aplicar() too, with the stored data. A person row also listens to the room engine, so
 * its ring moves between refreshes. Menu actions capture a guarded Lobby pointer and copies of ids
 * or channels, because the row can be gone before one is picked.
 */
#include "app/screens/shell/linha_canal.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/foundation/cargos.h"
#include "app/foundation/dados.h"
#include "app/screens/shell/selos_de_midia.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/state/sala_do_lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/controles.h"
#include "app/ui/emoji.h"
#include "app/ui/icone.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"

namespace shell {

namespace {
constexpr int kMargem = 8;  // room for the unread marker left of the line
constexpr int kLinha = 34;
constexpr int kPessoa = 26;
constexpr int kRecuo = 28;
constexpr int kBotao = 26;

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }
bool ehVoz(const QJsonObject& c) { return c.value(QLatin1String("tipo")).toString() == QLatin1String("voz"); }

// The hover background of rows.
QColor fundoHover() { return T::sidebarHover(); }
QColor fundoSelecionado() { return comAlfa(T::tinta(), 0.10); }

// The edit button: a "⋯" in a rounded square, seen only while its row is hovered or it has focus.
class BotaoEditar : public Clicavel {
 public:
  explicit BotaoEditar(QWidget* pai) : Clicavel(pai) {
    setFixedSize(kBotao, kBotao);
    definirTooltip(QStringLiteral("Editar canal"));
  }
  // Copied from the row's hover by LinhaCanal::aplicar(), which then asks for a repaint.
  bool visivel = false;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    // Only the painting stops here. The button keeps its place, so hovering a row does not shift
    // its neighbours, and keyboard focus can still reveal it.
    if (!visivel && !e.foco) return;
    if (e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(fundoSelecionado());
      p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    p.setPen(T::tinta());
    p.setFont(fontePx(16, 700));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("⋯"));
  }
};
}  // namespace

// ---- the main part

PrincipalDaLinha::PrincipalDaLinha(QWidget* pai) : Clicavel(pai) {
  definirCursor(Qt::PointingHandCursor);
}

void PrincipalDaLinha::definir(const QJsonObject& canal, bool forte, bool naoLido, std::optional<NaoLido> bolinha, int ocupantes) {
  const QString nome = canal.value(QLatin1String("nome")).toString();
  const QString icone = emoji::nomeIconeCanal(canal);
  // Compares the line's own values, so a refresh that brings the same ones asks for no repaint.
  const bool igual = nome == _nome && icone == _icone && forte == _forte && naoLido == _naoLido && ocupantes == _ocupantes;
  _nome = nome;
  _icone = icone;
  _forte = forte;
  _naoLido = naoLido;
  _ocupantes = ocupantes;
  setAccessibleName(nome);
  if (bolinha) {
    if (!_bolinha) {
      _bolinha = new BolinhaContagem(bolinha->qtd, bolinha->mencao, std::nullopt, this);
      // Clicks on the bubble fall through to the line and open the channel.
      _bolinha->setAttribute(Qt::WA_TransparentForMouseEvents);
      _bolinha->show();
    } else {
      _bolinha->definirContagem(bolinha->qtd);
    }
  } else if (_bolinha) {
    delete _bolinha;
    _bolinha = nullptr;
  }
  posicionarBolinha();
  if (!igual) update();
}

void PrincipalDaLinha::resizeEvent(QResizeEvent*) { posicionarBolinha(); }

void PrincipalDaLinha::posicionarBolinha() {
  if (!_bolinha) return;
  const QSize s = _bolinha->sizeHint();
  // The 22 px slot of the count must match the one in pintar(). At width 200 the bubble ends at
  // 172 with occupants and at 194 without.
  const int direita = width() - 6 - (_ocupantes > 0 ? 22 : 0);
  _bolinha->setGeometry(direita - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void PrincipalDaLinha::pintar(QPainter& p, const EstadoClique& e) {
  const QColor cor = (_forte || e.hover) ? T::tinta() : T::tinta70();
  p.setOpacity(0.8);
  icones::pintar(p, QRectF(8, (height() - 16) / 2.0, 16, 16), _icone, cor);
  p.setOpacity(1);
  qreal direita = width() - 6;
  if (_ocupantes > 0) {
    _contagem.preparar(QString::number(_ocupantes), fontePx(11.5), -1);
    p.setPen(T::tinta70());
    _contagem.pintar(p, QRectF(direita - _contagem.largura(), 0, _contagem.largura(), height()));
    direita -= 22;
  }
  // The name stops 4 px before the bubble. With a bubble at x = 154 it runs from 30 to 150, so it
  // is prepared for 120 px.
  if (_bolinha) direita = _bolinha->x() - 4;
  const qreal x = 8 + 16 + 6;
  _rotulo.preparar(_nome, fontePx(14.4, _naoLido ? 600 : 500), std::max<qreal>(0, direita - x));
  p.setPen(cor);
  _rotulo.pintar(p, QRectF(x, 0, std::max<qreal>(0, direita - x), height()));
  if (e.foco) {
    p.setPen(QPen(T::acento(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
}

// ---- an occupant

PessoaNoCanal::PessoaNoCanal(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : Clicavel(pai), _lobby(lobby), _servicos(servicos) {
  setFixedHeight(kPessoa);
  definirCursor(Qt::PointingHandCursor);
  definirOnTap([this] { abrirCard(); });
  definirAoClicarDireito([this](QPointF global, QPointF) { abrirMenu(global); });
}

// The cached profile wins. Without one, a small object is built from the occupant's own data, and
// an absent nickname or picture leaves its key out.
QJsonObject PessoaNoCanal::perfil() const {
  if (const std::optional<QJsonObject> c = dados::perfilCache(_o.id)) return *c;
  QJsonObject m{{QStringLiteral("id"), _o.id}};
  if (_o.apelido) m.insert(QStringLiteral("apelido"), *_o.apelido);
  if (_o.avatarUrl) m.insert(QStringLiteral("avatar_url"), *_o.avatarUrl);
  return m;
}

bool PessoaNoCanal::falando() const { return _anel && _anel->falando(); }

void PessoaNoCanal::definir(const OcupanteSala& o, const QString& salaSlug) {
  // Stored before perfil() is called, which reads _o.
  _o = o;
  _slug = salaSlug;
  const QJsonObject p = perfil();
  _nome = dados::nomeDe(p);
  setAccessibleName(_nome);
  Lobby* l = _lobby;
  SalaDoLobby* sala = l ? l->sala() : nullptr;
  // True only while this account is in a call whose room is the one this row belongs to; other
  // rooms get plain pictures.
  const bool naMinhaSala = sala && l->chamada() && l->chamada()->salaSlug == salaSlug;
  // The picture is made again only when it (or the ring) changes.
  const QString chave = p.value(QLatin1String("avatar_url")).toString() + (naMinhaSala ? QStringLiteral("|anel") : QString());
  if (chave != _avatarFeito) {
    _avatarFeito = chave;
    // With a ring, _avatar and _anel are the same object, so one delete covers both and _anel only
    // needs clearing.
    delete _avatar;
    _anel = nullptr;
    // Made without a parent: the branches below either hand it to the ring or put it directly in
    // this row.
    auto* a = new Avatar(p, 20);
    if (naMinhaSala) {
      _anel = new AvatarFalando(false, a, this);
      _avatar = _anel;
    } else {
      a->setParent(this);
      _avatar = a;
    }
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->show();
  }
  // The ring alone follows the engine's speaking changes between the Lobby's.
  if (_anel && sala != _salaOuvida) {
    // The old connection goes first, so the row listens to one engine at a time. sala is not null
    // here, since a ring exists only while naMinhaSala holds.
    QObject::disconnect(_escutaFala);
    _salaOuvida = sala;
    _escutaFala = connect(sala, &SalaDoLobby::falaMudou, this, [this] {
      // _o is read when the signal comes, so the handler follows later calls of definir().
      if (_anel && _salaOuvida) _anel->definirFalando(_salaOuvida->contaFalando(_o.id));
    });
  } else if (!_anel && _salaOuvida) {
    QObject::disconnect(_escutaFala);
    _salaOuvida = nullptr;
  }
  // Set here as well, so that a new ring shows speech already under way without waiting for the
  // next signal.
  if (_anel) _anel->definirFalando(sala && sala->contaFalando(_o.id));
  const MidiaDaPessoa m{o.voz, o.camera, o.tela, o.surdo};
  if (!_selos) {
    _selos = new SelosDeMidia(m, true, this);
    _selos->show();
  } else {
    _selos->definir(m);
  }
  // Runs after the badges are updated, because their size hint decides where they start.
  dispor();
  update();
}

void PessoaNoCanal::resizeEvent(QResizeEvent*) { dispor(); }

void PessoaNoCanal::dispor() {
  if (_avatar) {
    // The ring's wrapper is larger than the picture and has no size hint: centred on the
    // 20 px slot by its own size, so the picture sits where a plain one does.
    const QSize s = _avatar->size();
    // A 20 px picture lands at x = 6; a 26 px wrapper lands at 6 + (20 - 26) / 2 = 3, with the
    // same centre.
    _avatar->setGeometry(6 + (20 - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
  }
  if (_selos) {
    const QSize s = _selos->sizeHint();
    _selos->setGeometry(width() - 6 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
  }
}

void PessoaNoCanal::pintar(QPainter& p, const EstadoClique& e) {
  if (e.hover || e.foco) {
    p.setPen(Qt::NoPen);
    p.setBrush(fundoHover());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const qreal x = 6 + 20 + 8;
  // The name ends 4 px before the badges, so pintar() relies on dispor() having placed them.
  const qreal direita = (_selos ? _selos->x() : width()) - 4;
  _rotulo.preparar(_nome, fontePx(13.1, 500), std::max<qreal>(0, direita - x));
  p.setPen(e.hover ? T::tinta() : T::tinta70());
  _rotulo.pintar(p, QRectF(x, 0, std::max<qreal>(0, direita - x), height()));
}

void PessoaNoCanal::abrirCard() {
  Lobby* l = _lobby;
  if (!l || !_servicos || !_servicos->modais.abrirCardPerfil) return;
  // The callback may run after this row is deleted, so it holds the Lobby and not the row.
  QPointer<Lobby> lobby(l);
  _servicos->modais.abrirCardPerfil(l, perfil(), true, {}, [lobby](QJsonObject p) {
    if (lobby) lobby->abrirConversaCom(p.value(QLatin1String("id")).toString());
  });
}

void PessoaNoCanal::abrirMenu(QPointF global) {
  Lobby* l = _lobby;
  // The user's own row opens no menu.
  if (!l || _o.id == l->meuId()) return;
  // The row is deleted when its person leaves the room, which can happen with the menu open; each
  // action checks its pointer first.
  QPointer<PessoaNoCanal> eu(this);
  QPointer<Lobby> lobby(l);
  const QString id = _o.id;
  auto verPerfil = [eu] {
    if (eu) eu->abrirCard();
  };
  auto mensagem = [lobby, id] {
    if (lobby) lobby->abrirConversaCom(id);
  };
  SalaDoLobby* sala = l->sala();
  const bool naMinhaSala = sala && l->chamada() && l->chamada()->salaSlug == _slug;
  // The volume menu is tried only for people in the user's own call. When it returns false, the
  // plain two-item menu below opens instead.
  if (naMinhaSala && _servicos && _servicos->modais.abrirMenuVolume &&
      _servicos->modais.abrirMenuVolume(sala, id, global, verPerfil, mensagem))
    return;
  MenuContexto::abrirNoPonto(global, {ItemMenu::item(QStringLiteral("Perfil"), verPerfil), ItemMenu::item(QStringLiteral("Mensagem"), mensagem)});
}

// ---- the row

LinhaCanal::LinhaCanal(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _servicos(servicos), _principal(new PrincipalDaLinha(this)) {
  setAttribute(Qt::WA_Hover);
  _principal->definirOnTap([this] {
    if (Lobby* l = _lobby) l->abrirCanal(_canal, true);
  });
  _principal->definirAoClicarDireito([this](QPointF global, QPointF) {
    QPointer<Lobby> lobby(_lobby);
    const QString id = idDe(_canal);
    MenuContexto::abrirNoPonto(global, {ItemMenu::item(
                                           QStringLiteral("Marcar como lido"),
                                           [lobby, id] {
                                             if (lobby && lobby->naoLidos.marcarCanalComoLido) lobby->naoLidos.marcarCanalComoLido(id);
                                           },
                                           QStringLiteral("check"))});
  });
}

void LinhaCanal::definir(const QJsonObject& canal, const QList<OcupanteSala>& ocupantes, const EstadoLinha& estado) {
  _canal = canal;
  _estado = estado;
  _ocupantes = ocupantes;
  aplicar();
}

void LinhaCanal::aplicar() {
  const bool voz = ehVoz(_canal);
  // The open channel never counts as unread. With 3 unread, the channel closed and badges off,
  // naoLido and forte are true but bolinha stays empty: the name is bold and the marker shows,
  // without a number.
  const bool naoLido = _estado.naoLido.qtd >= 1 && !_estado.ativo;
  const bool forte = _estado.ativo || _hover || naoLido;
  std::optional<NaoLido> bolinha;
  if (naoLido && _estado.badges) bolinha = _estado.naoLido;
  _principal->definir(_canal, forte, naoLido, bolinha, int(_ocupantes.size()));

  if (voz && !_balao) {
    OpcoesIconeBtn op;
    op.icone = QStringLiteral("balao");
    op.tooltip = QStringLiteral("Ver chat sem entrar na chamada");
    op.tamanho = kBotao;
    op.tamanhoIcone = 15;
    _balao = new IconeBtn(op, [this] {
      if (Lobby* l = _lobby) l->abrirChatDoCanalDeVoz(_canal);
    }, this);
    _balao->setAccessibleName(op.tooltip);
    _balao->show();
  } else if (!voz && _balao) {
    delete _balao;
    _balao = nullptr;
  }
  // isHidden() equal to the wanted visibility means the two disagree, so this acts only on a
  // change. It reads the button's own flag, whereas isVisible() would also be false while a parent
  // is hidden.
  if (_balao && _balao->isHidden() == _estado.chatDeVoz) {
    _balao->setVisible(_estado.chatDeVoz);
    dispor();
  }
  if (_estado.podeEditar && !_editar) {
    auto* b = new BotaoEditar(this);
    b->definirOnTap([this] { abrirMenu(); });
    _editar = b;
    _editar->show();
  } else if (!_estado.podeEditar && _editar) {
    delete _editar;
    _editar = nullptr;
  }
  // The cast holds because _editar is only ever null or the BotaoEditar made above.
  if (auto* b = static_cast<BotaoEditar*>(_editar)) {
    // One per channel row: a screen reader tells them apart by the channel.
    b->setAccessibleName(QStringLiteral("Editar canal ") + _canal.value(QLatin1String("nome")).toString());
    b->visivel = _hover;
    b->update();
  }

  // Occupants by account: a person who stays keeps their row (hover, ring).
  QList<QString> ordem;
  const QString slug = _canal.value(QLatin1String("sala_slug")).toString();
  for (const OcupanteSala& o : std::as_const(_ocupantes)) {
    // An account listed twice gets one row, filled from its first entry.
    if (ordem.contains(o.id)) continue;
    ordem << o.id;
    // A new account gets a null slot in the hash, and the reference lets the new row be stored
    // right into it.
    PessoaNoCanal*& p = _pessoas[o.id];
    if (!p) {
      p = new PessoaNoCanal(_lobby, _servicos, this);
      p->show();
    }
    p->definir(o, slug);
  }
  for (auto it = _pessoas.begin(); it != _pessoas.end();) {
    if (!ordem.contains(it.key())) {
      delete it.value();
      // erase() already returns the next entry, so only the other branch steps forward.
      it = _pessoas.erase(it);
    } else {
      ++it;
    }
  }
  // The height depends on the number of rows alone; one person replacing another needs no new
  // layout in the parent.
  const bool mudouAltura = ordem.size() != _ordemPessoas.size();
  _ordemPessoas = ordem;
  if (mudouAltura) updateGeometry();
  dispor();
  update();
}

QList<PessoaNoCanal*> LinhaCanal::pessoas() const {
  QList<PessoaNoCanal*> r;
  // The hash has no order of its own, so _ordemPessoas decides it.
  for (const QString& id : _ordemPessoas) r << _pessoas.value(id);
  return r;
}

// Three people give 34 + 3 * 26 = 112 px.
QSize LinhaCanal::sizeHint() const { return {200, kLinha + int(_ordemPessoas.size()) * kPessoa}; }

void LinhaCanal::resizeEvent(QResizeEvent*) { dispor(); }

// Places the buttons from the right edge inwards and gives the main part what is left. At width
// 240 the edit button sits at 204, the chat button at 176, and the main part spans 8 to 176. A
// hidden chat button leaves no gap.
void LinhaCanal::dispor() {
  int direita = width() - kMargem;
  if (_editar) {
    direita -= kBotao + 2;
    _editar->setGeometry(direita, (kLinha - kBotao) / 2, kBotao, kBotao);
  }
  if (_balao && !_balao->isHidden()) {
    direita -= kBotao + 2;
    _balao->setGeometry(direita, (kLinha - kBotao) / 2, kBotao, kBotao);
  }
  _principal->setGeometry(kMargem, 0, std::max(0, direita - kMargem), kLinha);
  int y = kLinha;
  for (const QString& id : std::as_const(_ordemPessoas)) {
    // Each id in _ordemPessoas has a row in _pessoas, because aplicar() fills both before it calls
    // dispor().
    _pessoas.value(id)->setGeometry(kMargem + kRecuo, y, std::max(0, width() - 2 * kMargem - kRecuo), kPessoa);
    y += kPessoa;
  }
}

void LinhaCanal::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF linha(kMargem, 0, width() - 2 * kMargem, kLinha);
  if (_estado.ativo || _hover) {
    p.setPen(Qt::NoPen);
    // Selection wins over hover, so the open channel keeps its look under the pointer.
    p.setBrush(_estado.ativo ? fundoSelecionado() : fundoHover());
    p.drawRoundedRect(linha, 6, 6);
  }
  if (marcada()) {
    QPainterPath marca;
    const QRectF r(kMargem - 5, 13, 4, 8);
    marca.moveTo(r.topLeft());
    marca.lineTo(r.right() - 4, r.top());
    // Half a disc: the flat side stands at x = 3 from y = 13 to 21 and the curve reaches x = 7.
    // The arc's box is 8 px wide, twice the visible part, and the sweep of -180 runs clockwise
    // from its top to its bottom.
    marca.arcTo(QRectF(r.right() - 8, r.top(), 8, 8), 90, -180);
    marca.lineTo(r.bottomLeft());
    marca.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(T::tinta());
    p.drawPath(marca);
  }
}

void LinhaCanal::enterEvent(QEnterEvent*) {
  _hover = true;
  // A repaint alone is not enough: the name's emphasis and the edit button's visibility are
  // derived from _hover there.
  aplicar();
}

void LinhaCanal::leaveEvent(QEvent*) {
  _hover = false;
  aplicar();
}

void LinhaCanal::abrirMenu() {
  Lobby* l = _lobby;
  // The menu hangs from the edit button, so without edit permission there is nothing to open.
  if (!l || !_editar) return;
  QPointer<Lobby> lobby(l);
  const QJsonObject canal = _canal;
  const ServicosShell* s = _servicos;
  const QString id = idDe(canal);
  QVector<ItemMenu> itens{
      ItemMenu::item(QStringLiteral("Renomear canal"),
                     [lobby, s, canal] {
                       if (lobby && s && s->modais.abrirEditarCanal) s->modais.abrirEditarCanal(lobby, canal);
                     }),
      ItemMenu::item(QStringLiteral("Mover para cima"),
                     [lobby, id] {
                       if (lobby) lobby->moverCanal(id, -1);
                     }),
      ItemMenu::item(QStringLiteral("Mover para baixo"),
                     [lobby, id] {
                       if (lobby) lobby->moverCanal(id, 1);
                     }),
      ItemMenu::separadorLinha(),
  };
  ItemMenu excluir = ItemMenu::item(QStringLiteral("Excluir canal"), [lobby, s, canal] {
    if (lobby && s && s->modais.confirmarExcluirCanal) s->modais.confirmarExcluirCanal(lobby, canal);
  });
  excluir.perigo = true;
  itens << excluir;
  MenuContexto::abrir(_editar, itens, QStringLiteral("canal:") + id);
}

}  // namespace shell
