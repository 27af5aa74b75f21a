/*
 * Filters friends and groups by the search text and shows them in one virtualised list under the
 * friends and plug-ins entries. A change in the Lobby or in the search field runs atualizar, which
 * filters anew, indexes the result by row key and hands the row descriptions to the list. The list
 * then calls back: criarLinha builds a widget for a row type, and preencher fills it through the
 * key. The maps point into _filtro, so filter, maps and rows must be renewed together. Friend and
 * group rows keep a guarded pointer to the Lobby and call it on a tap.
 */
#include "app/screens/shell/painel_amigos.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

#include "app/foundation/conversas.h"
#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/icone.h"
#include "app/ui/lista_virtual.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"
#include "app/ui/texto_linha.h"

namespace shell {

namespace {
constexpr int kTitulo = 30;
constexpr int kLinha = 44;
constexpr int kVazio = 72;

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }
QColor fundoSelecionado() { return comAlfa(T::tinta(), 0.10); }
bool badges() { return Prefs::i().b(QStringLiteral("badges")); }

// A bubble child made, changed or removed.
void bolinhaEm(BolinhaContagem*& b, QWidget* dono, int n) {
  // The pointer is passed by reference and is null whenever no bubble exists; layout and painting
  // test it to decide whether to keep room. Counts of 3, 0 and 2 in turn create a bubble, delete
  // it and create another.
  if (n <= 0) {
    delete b;
    b = nullptr;
    return;
  }
  if (!b) {
    b = new BolinhaContagem(n, false, std::nullopt, dono);
    b->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->show();
  } else {
    b->definirContagem(n);
  }
  // The width follows the number, so the size is renewed here, but the position is not: each
  // caller must move the bubble afterwards.
  b->resize(b->sizeHint());
}

class TituloSecao : public QWidget {
 public:
  using QWidget::QWidget;
  QString texto;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    pintarLinha(p, QRectF(8, 10, width() - 16, height() - 14), texto.toUpper(), fontePx(11.2, 700, 0.67), T::tinta70());
  }
};

class TextoVazio : public QWidget {
 public:
  using QWidget::QWidget;
  QString texto;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(fontePx(12.8));
    p.setPen(T::tinta70());
    p.drawText(QRectF(8, 8, width() - 16, height() - 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, texto);
  }
};

// The "⋯" of a hovered friend row.
class BotaoPerfil : public Clicavel {
 public:
  explicit BotaoPerfil(QWidget* pai) : Clicavel(pai) {
    setFixedSize(24, 24);
    definirTooltip(QStringLiteral("Ver perfil"));
    setAccessibleName(QStringLiteral("Ver perfil"));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique&) override {
    p.setPen(Qt::NoPen);
    p.setBrush(fundoSelecionado());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setPen(T::tinta());
    p.setFont(fontePx(15, 700));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("⋯"));
  }
};

// A friend's row. definir can be called again on the same widget, for the same friend or another,
// so it must overwrite every field that depends on the friend.
class LinhaAmigo : public Clicavel {
 public:
  LinhaAmigo(Lobby* lobby, const ServicosShell* servicos, QWidget* pai) : Clicavel(pai), _lobby(lobby), _servicos(servicos) {
    definirCursor(Qt::PointingHandCursor);
    _perfil = new BotaoPerfil(this);
    _perfil->hide();
    _perfil->definirOnTap([this] { abrirPerfil(); });
    definirOnTap([this] {
      if (Lobby* l = _lobby) l->abrirConversaCom(idDe(_a.perfil));
    });
    definirAoClicarDireito([this](QPointF global, QPointF) {
      Lobby* l = _lobby;
      if (!l || _canal.isEmpty()) return;
      QPointer<Lobby> lobby(l);
      // Copied because the row may be filled with another friend while the menu is open; the
      // action then still marks the conversation that was clicked.
      const QString canal = _canal;
      MenuContexto::abrirNoPonto(global, {ItemMenu::item(QStringLiteral("Marcar como lido"), [lobby, canal] {
                                   if (lobby && lobby->naoLidos.marcarConversaComoLida) lobby->naoLidos.marcarConversaComoLida(canal);
                                 }, QStringLiteral("check"))});
    });
  }

  void definir(const AmigoComStatus& a) {
    Lobby* l = _lobby;
    _a = a;
    _nome = dados::nomeDe(a.perfil);
    _legenda = l ? l->legendaDoAmigo(a) : QString();
    // An empty channel means no conversation with this friend; the count then stays 0 and the row
    // cannot be the active one. Without that test, an empty conversaAberta would equal the empty
    // channel and light the row.
    _canal = l ? l->conversaComPessoa().value(idDe(a.perfil)) : QString();
    _naoLidos = _canal.isEmpty() || !l ? 0 : l->naoLidosDasConversas.value(_canal);
    _ativa = !_canal.isEmpty() && l && l->conversaAberta() == _canal;
    setAccessibleName(_nome);
    setAccessibleDescription(_legenda);
    definirTooltip(QStringLiteral("Conversar com ") + _nome);
    // The avatar is rebuilt only for another person or picture; a mere status change goes to the
    // existing widget, so frequent refreshes reuse it.
    const QString chave = idDe(a.perfil) + QLatin1Char('|') + a.perfil.value(QLatin1String("avatar_url")).toString();
    if (chave != _avatarFeito) {
      _avatarFeito = chave;
      delete _avatar;
      _avatar = new AvatarComStatus(a.perfil, a.status, 20, T::sidebar(), this);
      _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
      _avatar->show();
    } else {
      _avatar->definirStatus(a.status);
    }
    // Turning badges off removes only the bubble: _naoLidos keeps the count, so the side mark and
    // the bold name remain.
    bolinhaEm(_bolinha, this, badges() ? _naoLidos : 0);
    // A new avatar starts without an effect, so the fading is applied after it exists; dispor then
    // places the avatar and the resized bubble.
    aplicarOpacidade();
    dispor();
    update();
  }

  bool esmaecida() const { return _a.status == QLatin1String("offline") && !estado().hover; }

 protected:
  void estadoAlterado(const EstadoClique& e) override {
    // The button stays visible while it has the focus, because hiding a focused widget makes Qt
    // move the focus elsewhere.
    _perfil->setVisible(e.hover || _perfil->estado().foco);
    aplicarOpacidade();
    dispor();
  }
  void resizeEvent(QResizeEvent*) override { dispor(); }

  void pintar(QPainter& p, const EstadoClique& e) override {
    const bool forte = e.hover || _ativa || _naoLidos >= 1;
    if (_ativa || e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(_ativa ? fundoSelecionado() : T::sidebarHover());
      p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 6, 6);
    }
    if (_naoLidos >= 1) {
      QPainterPath marca;
      marca.addRoundedRect(QRectF(0, height() / 2.0 - 4, 4, 8), 2, 2);
      p.fillPath(marca, T::tinta());
    }
    // Painter opacity affects only what is drawn from here on: the two lines of text fade while
    // the background and the unread mark stay full.
    if (esmaecida()) p.setOpacity(0.55);
    const qreal x = 16 + 28;
    // Right limit of the text. At a width of 240 with a 20 pixel bubble and hover it is 240 - 16 -
    // 26 - 26 = 172, which leaves 128 pixels from x 44.
    const qreal direita = width() - 16 - (_bolinha ? _bolinha->width() + 6 : 0) - (e.hover ? 26 : 0);
    pintarLinha(p, QRectF(x, 5, direita - x, 19), _nome, fontePx(14.1, _naoLidos ? 700 : 600), forte ? T::tinta() : T::tinta70());
    pintarLinha(p, QRectF(x, 23, direita - x, 16), _legenda, fontePx(11.5), T::tinta70());
  }

 private:
  // The avatar is a child widget and paints itself, so the row's painter opacity cannot reach it;
  // it needs an effect of the same 0.55.
  void aplicarOpacidade() {
    if (!_avatar) return;
    const bool f = esmaecida();
    // The effect's presence is the record of the current state, so repeated calls change nothing.
    if (f == bool(_avatar->graphicsEffect())) return;
    if (f) {
      auto* ef = new QGraphicsOpacityEffect(_avatar);
      ef->setOpacity(0.55);
      _avatar->setGraphicsEffect(ef);
    } else {
      _avatar->setGraphicsEffect(nullptr);
    }
  }
  // Places the children by hand, vertically centred. At a width of 240 the profile button spans
  // 205 to 229; on hover the bubble moves 26 pixels left and ends at 198, clear of it. Must run
  // after a change of size, hover, avatar or count.
  void dispor() {
    if (_avatar) _avatar->move(16, (height() - _avatar->height()) / 2);
    _perfil->move(width() - 8 - 3 - _perfil->width(), (height() - _perfil->height()) / 2);
    if (_bolinha) _bolinha->move(width() - 16 - _bolinha->width() - (estado().hover ? 26 : 0), (height() - _bolinha->height()) / 2);
  }
  void abrirPerfil() {
    Lobby* l = _lobby;
    if (!l || !_servicos || !_servicos->modais.abrirCardPerfil) return;
    QPointer<Lobby> lobby(l);
    // The card may stay open after the Lobby is gone, so both callbacks test a guarded pointer
    // instead of capturing the row or a raw pointer.
    _servicos->modais.abrirCardPerfil(
        l, _a.perfil, _a.presenca.has_value(),
        [lobby](QJsonObject) {
          if (lobby) lobby->carregarAmizades();
        },
        [lobby](QJsonObject p) {
          if (lobby) lobby->abrirConversaCom(idDe(p));
        });
  }

  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  AmigoComStatus _a;
  QString _nome, _legenda, _canal, _avatarFeito;
  int _naoLidos = 0;
  bool _ativa = false;
  AvatarComStatus* _avatar = nullptr;
  BolinhaContagem* _bolinha = nullptr;
  BotaoPerfil* _perfil;
};

// A group's row, filled like a friend's but with no avatar widget, profile button or fading: the
// disc is painted directly.
class LinhaGrupo : public Clicavel {
 public:
  LinhaGrupo(Lobby* lobby, QWidget* pai) : Clicavel(pai), _lobby(lobby) {
    definirCursor(Qt::PointingHandCursor);
    definirTooltip(QStringLiteral("Abrir o grupo"));
    definirOnTap([this] {
      if (Lobby* l = _lobby) l->abrirGrupo(_g.id);
    });
    definirAoClicarDireito([this](QPointF global, QPointF) {
      QPointer<Lobby> lobby(_lobby);
      const QString canal = _g.canalId;
      MenuContexto::abrirNoPonto(global, {ItemMenu::item(QStringLiteral("Marcar como lido"), [lobby, canal] {
                                   if (lobby && lobby->naoLidos.marcarConversaComoLida) lobby->naoLidos.marcarConversaComoLida(canal);
                                 }, QStringLiteral("check"))});
    });
  }
  void definir(const Grupo& g) {
    Lobby* l = _lobby;
    _g = g;
    _nome = l ? l->nomeDoGrupo(g) : QString();
    _naoLidos = l ? l->naoLidosDasConversas.value(g.canalId) : 0;
    _ativa = l && l->conversaAberta() == g.canalId;
    setAccessibleName(_nome);
    bolinhaEm(_bolinha, this, badges() ? _naoLidos : 0);
    // bolinhaEm may have changed the width without a resize of the row, so the bubble is moved
    // here as well as in resizeEvent.
    if (_bolinha) _bolinha->move(width() - 16 - _bolinha->width(), (height() - _bolinha->height()) / 2);
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (_bolinha) _bolinha->move(width() - 16 - _bolinha->width(), (height() - _bolinha->height()) / 2);
  }
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (_ativa || e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(_ativa ? fundoSelecionado() : T::sidebarHover());
      p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 6, 6);
    }
    const QRectF disco(16, (height() - 28) / 2.0, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(T::secundario());
    p.drawEllipse(disco);
    p.setFont(fontePx(14, 700));
    p.setPen(T::tinta70());
    p.drawText(disco, Qt::AlignCenter, QStringLiteral("#"));
    const bool forte = e.hover || _ativa || _naoLidos > 0;
    const qreal x = 16 + 28 + 8;
    const qreal direita = width() - 16 - (_bolinha ? _bolinha->width() + 6 : 0);
    pintarLinha(p, QRectF(x, 5, direita - x, 19), _nome, fontePx(14.1, _naoLidos ? 700 : 600), forte ? T::tinta() : T::tinta70());
    pintarLinha(p, QRectF(x, 23, direita - x, 16), QString::number(_g.membros.size()) + QStringLiteral(" pessoas"), fontePx(11.5),
                T::tinta70());
  }

 private:
  QPointer<Lobby> _lobby;
  Grupo _g;
  QString _nome;
  int _naoLidos = 0;
  bool _ativa = false;
  BolinhaContagem* _bolinha = nullptr;
};
}  // namespace

// Splits the friends by status and keeps the Lobby's order within each part. Case and outer spaces
// of the search do not count: " Ana " finds "Mariana".
FiltroAmigos filtrarAmigos(const Lobby& lobby, const QString& busca) {
  const QString q = busca.trimmed().toLower();
  FiltroAmigos f;
  for (const AmigoComStatus& a : lobby.amigosComStatus()) {
    const bool casa = q.isEmpty() || dados::nomeDe(a.perfil).toLower().contains(q) ||
                      a.perfil.value(QLatin1String("apelido")).toString().toLower().contains(q);
    // Only "offline" goes to the second part; other statuses, such as "ausente" or an empty one,
    // count as online.
    if (!casa) continue;
    (a.status == QLatin1String("offline") ? f.offline : f.online) << a;
  }
  // Every string contains the empty one, so a blank search lists all groups without a test of its
  // own.
  for (const Grupo& g : lobby.grupos())
    if (lobby.nomeDoGrupo(g).toLower().contains(q)) f.grupos << g;
  // The text depends on the friendships, not on the search: without any friendship the invitation
  // to add someone appears even while something is typed.
  if (f.grupos.isEmpty() && f.online.isEmpty() && f.offline.isEmpty())
    f.vazio = lobby.amizades().isEmpty()
                  ? QStringLiteral("Você ainda não tem amigos por aqui. Clique em Amigos acima para adicionar alguém.")
                  : QStringLiteral("Nenhum amigo com esse nome.");
  return f;
}

// ---- friends entry

EntradaAmigos::EntradaAmigos(QWidget* pai) : Clicavel(pai) {
  setFixedHeight(36);
  definirCursor(Qt::PointingHandCursor);
  definirTooltip(QStringLiteral("Abrir a tela de amigos"));
  setAccessibleName(QStringLiteral("Amigos"));
}

void EntradaAmigos::definir(bool selecionada, int pedidos) {
  _selecionada = selecionada;
  setAccessibleDescription(pedidos > 0 ? QString::number(pedidos) : QString());
  bolinhaEm(_bolinha, this, badges() ? pedidos : 0);
  // The bubble may have a new width while the entry's size is unchanged, so the placement is run
  // by hand; the handler ignores its argument, which makes null acceptable.
  resizeEvent(nullptr);
  update();
}

void EntradaAmigos::resizeEvent(QResizeEvent*) {
  if (_bolinha) _bolinha->move(width() - 10 - _bolinha->width(), (height() - _bolinha->height()) / 2);
}

void EntradaAmigos::pintar(QPainter& p, const EstadoClique& e) {
  if (e.hover || e.foco || _selecionada) {
    p.setPen(Qt::NoPen);
    p.setBrush(T::sidebarHover());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const QColor cor = e.hover ? T::tinta() : T::tinta70();
  icones::pintar(p, QRectF(10, (height() - 18) / 2.0, 18, 18), QStringLiteral("pessoas"), cor);
  pintarLinha(p, QRectF(38, 0, width() - 80, height()), QStringLiteral("Amigos"), fontePx(14.7, 600), cor);
}

// ---- plug-ins entry

EntradaPlugins::EntradaPlugins(QWidget* pai) : Clicavel(pai) {
  setFixedHeight(33);  // the row and its separator
  definirCursor(Qt::PointingHandCursor);
  definirTooltip(QStringLiteral("Abrir seus plugins"));
  setAccessibleName(QStringLiteral("Plugins"));
}

void EntradaPlugins::definir(bool selecionada) {
  _selecionada = selecionada;
  update();
}

void EntradaPlugins::pintar(QPainter& p, const EstadoClique& e) {
  const QRectF linha(0, 0, width(), 32);
  if (_selecionada || e.hover || e.foco) {
    p.setPen(Qt::NoPen);
    p.setBrush(_selecionada ? T::sidebarHover() : T::controleBgHover());
    p.drawRoundedRect(linha, 6, 6);
  }
  const QColor cor = _selecionada || e.hover ? T::tinta() : T::tinta70();
  icones::pintar(p, QRectF(10, (32 - 18) / 2.0, 18, 18), QStringLiteral("plugins"), cor);
  pintarLinha(p, QRectF(38, 0, width() - 48, 32), QStringLiteral("Plugins"), fontePx(14.1, 600), cor);
  p.setPen(T::divisa());
  // At a height of 33 the line lies at y 32.5, the centre of the last pixel row, so a one pixel
  // pen fills that row.
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- the panel

PainelAmigos::PainelAmigos(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setObjectName(QStringLiteral("PainelAmigos"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 8, 0, 0);
  col->setSpacing(8);
  _entrada = new EntradaAmigos(this);
  _entrada->definirOnTap([this] {
    if (Lobby* l = _lobby) l->abrirAmigos();
  });
  auto* topo = new QVBoxLayout;
  topo->setContentsMargins(8, 0, 8, 0);
  topo->setSpacing(8);
  topo->addWidget(_entrada);
  _plugins = new EntradaPlugins(this);
  _plugins->definirOnTap([this] {
    if (PluginsDoLobby* u = PluginsDoLobby::de(_lobby)) u->abrirPluginsPessoais();
  });
  topo->addWidget(_plugins);
  OpcoesCampo oc;
  oc.placeholder = QStringLiteral("Buscar amigo");
  oc.maxLength = 20;
  oc.busca = true;
  oc.alturaMinima = 34;
  oc.tamanhoFonte = 13.1;
  _busca = new Campo(oc, this);
  _busca->setAccessibleName(QStringLiteral("Buscar amigo"));
  _busca->definirAoMudar([this](const QString&) { atualizar(); });
  topo->addWidget(_busca);
  col->addLayout(topo);
  // The list asks for a widget by row type and then has it filled by index; the two callbacks must
  // agree on the type, since preencher casts without a check.
  _lista = new ListaVirtual([this](const QString& tipo, QWidget* pai) { return criarLinha(tipo, pai); },
                            [this](QWidget* w, int i) { preencher(w, i); }, this);
  _lista->setAccessibleName(QStringLiteral("Amigos e grupos"));
  col->addWidget(_lista, 1);
  if (lobby) connect(lobby, &Lobby::mudou, this, &PainelAmigos::atualizar);
  // Runs last because it uses both entries, the search field and the list.
  atualizar();
}

QWidget* PainelAmigos::criarLinha(const QString& tipo, QWidget* pai) {
  if (tipo == QLatin1String("amigo")) return new LinhaAmigo(_lobby, _servicos, pai);
  if (tipo == QLatin1String("grupo")) return new LinhaGrupo(_lobby, pai);
  if (tipo == QLatin1String("vazio")) return new TextoVazio(pai);
  return new TituloSecao(pai);
}

void PainelAmigos::preencher(QWidget* w, int i) {
  const QString& chave = _lista->itens().at(i).chave;
  const QString tipo = _lista->itens().at(i).tipo;
  if (tipo == QLatin1String("titulo")) {
    auto* t = static_cast<TituloSecao*>(w);
    // The title comes from the key: "t:Online" gives "Online", which also selects the list to
    // count. The number is therefore that of the matches, not of all friends.
    const QString nome = chave.section(QLatin1Char(':'), 1);
    const int n = nome == QLatin1String("Grupos") ? int(_filtro.grupos.size())
                  : nome == QLatin1String("Online") ? int(_filtro.online.size())
                                                    : int(_filtro.offline.size());
    t->texto = nome + QStringLiteral(" — ") + QString::number(n);
    t->setAccessibleName(t->texto);
    t->update();
  } else if (tipo == QLatin1String("vazio")) {
    auto* t = static_cast<TextoVazio*>(w);
    t->texto = _filtro.vazio;
    t->setAccessibleName(t->texto);
    t->update();
  } else if (tipo == QLatin1String("grupo")) {
    if (const Grupo* g = _grupoPorChave.value(chave)) static_cast<LinhaGrupo*>(w)->definir(*g);
  } else {
    if (const AmigoComStatus* a = _amigoPorChave.value(chave)) static_cast<LinhaAmigo*>(w)->definir(*a);
  }
}

void PainelAmigos::atualizar() {
  Lobby* l = _lobby;
  if (!l || l->descartado()) return;
  _entrada->definir(l->tela() == QLatin1String("amigos"), int(l->pedidos().size()));
  const PluginsDoLobby* u = PluginsDoLobby::de(l);
  _plugins->setVisible(u && u->podeAbrirPlugins());
  _plugins->definir(u && u->pluginsPessoaisAbertos());
  // Replacing _filtro frees the elements the maps point to, so both maps are emptied right after
  // and refilled below before a row is filled again.
  _filtro = filtrarAmigos(*l, _busca->texto());
  _amigoPorChave.clear();
  _grupoPorChave.clear();
  QList<ItemVirtual> itens;
  if (!_filtro.grupos.isEmpty()) {
    itens << ItemVirtual{QStringLiteral("t:Grupos"), QStringLiteral("titulo"), kTitulo};
    // as_const keeps the loop from detaching the list; the addresses stored are those of _filtro's
    // own elements and hold until the next refresh.
    for (const Grupo& g : std::as_const(_filtro.grupos)) {
      itens << ItemVirtual{QStringLiteral("g:") + g.id, QStringLiteral("grupo"), kLinha};
      _grupoPorChave.insert(itens.last().chave, &g);
    }
  }
  const auto parte = [this, &itens](const QString& titulo, const QList<AmigoComStatus>& amigos) {
    if (amigos.isEmpty()) return;
    itens << ItemVirtual{QStringLiteral("t:") + titulo, QStringLiteral("titulo"), kTitulo};
    for (const AmigoComStatus& a : amigos) {
      itens << ItemVirtual{QStringLiteral("a:") + idDe(a.perfil), QStringLiteral("amigo"), kLinha};
      _amigoPorChave.insert(itens.last().chave, &a);
    }
  };
  parte(QStringLiteral("Online"), _filtro.online);
  parte(QStringLiteral("Offline"), _filtro.offline);
  if (!_filtro.vazio.isEmpty()) itens << ItemVirtual{QStringLiteral("vazio"), QStringLiteral("vazio"), kVazio};
  // Handed over last, because preencher reads _filtro and both maps when it fills the rows.
  _lista->definirItens(std::move(itens));
}

}  // namespace shell
