/*
 * Turns the Lobby's members into a flat list of keyed items and fills row widgets from them on
 * request. atualizar() rebuilds three maps (rows, texts, places) and then hands the items to the
 * virtual list, which uses criarLinha() to make a widget for an item's type and preencher() to
 * fill it by key. The maps must therefore be complete before the items are handed over. The menu
 * actions run as coroutines that wait for the service, check that the Lobby and the community are
 * still the same, edit the Lobby's rows and notify its listeners.
 */
#include "app/screens/shell/coluna_membros.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "app/foundation/cargos.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/fontes_perfil.h"
#include "app/ui/icone.h"
#include "app/ui/itens_loja.h"
#include "app/ui/nome_loja.h"
#include "app/ui/lista_virtual.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"
#include "app/ui/texto_linha.h"

namespace shell {

namespace {
constexpr int kTitulo = 36;
constexpr int kLinha = 50;
constexpr int kDica = 56;
const QString kDicaXp = QStringLiteral("XP das mensagens nos canais desta comunidade. O nível do perfil conta todas as mensagens.");

QString texto(const QJsonObject& o, const char* c) { return o.value(QLatin1String(c)).toString(); }
QString idDe(const QJsonObject& o) { return texto(o, "id"); }
QString cargoDe(const QJsonObject& m) {
  const QString c = texto(m, "cargo");
  return c.isEmpty() ? QStringLiteral("membro") : c;
}
// Missing or non-numeric XP stays distinct from zero here; each caller decides what to do without
// a value.
std::optional<double> xpDe(const QJsonObject& m) {
  const QJsonValue v = m.value(QLatin1String("xp"));
  return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// Serves both headings and hints, because criarLinha() makes it for either type; the flag given to
// definir() picks the wrapped hint or the single upper-case line.
class Secao : public QWidget {
 public:
  using QWidget::QWidget;
  void definir(const QString& t, bool dica) {
    _t = t;
    _dica = dica;
    setAccessibleName(t);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (_dica) {
      p.setFont(fontePx(12.8));
      p.setPen(T::tinta70());
      p.drawText(QRectF(6, 6, width() - 12, height() - 12), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _t);
      return;
    }
    // At the heading height of 36 the text box runs from 13 to 31, which puts the heading closer
    // to the rows below it than to those above.
    pintarLinha(p, QRectF(6, 13, width() - 12, height() - 18), _t.toUpper(), fontePx(11.2, 700, 0.67), T::tinta70());
  }

 private:
  QString _t;
  bool _dica = false;
};

// Fades a row over the column's flat background: drawing the background at 1 - opacity over
// the row gives what drawing the row at that opacity would, without an offscreen pass per row
// (which made each scrolled frame of a long list twice as slow).
class Veu : public QWidget {
 public:
  // As a child of the row it paints after the row's own content, and being transparent to the
  // mouse it leaves hover and clicks to the row.
  explicit Veu(Clicavel* linha) : QWidget(linha), _linha(linha) {
    setObjectName(QStringLiteral("VeuDaLinha"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal o = property("opacidade").toReal();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // For an offline row at 0.45 the background goes on at 0.55, which leaves 45% of the row's
    // colours.
    p.setOpacity(1 - o);
    p.fillRect(rect(), T::colunaLateral());
    // The row's hover fill is repeated on top, since the flat background alone would fade the
    // highlight along with the content.
    if (_linha->estado().hover || _linha->estado().foco) {
      p.setBrush(T::sidebarHover());
      p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
  }

 private:
  Clicavel* _linha;
};

// One member (or ranking entry): avatar, name with the role's icon, level line, manage button.
class LinhaMembro : public Clicavel {
 public:
  // The kind is fixed for the widget's life, and a ranking row gets no manage button, so
  // gerenciar() returns null there.
  LinhaMembro(bool ranking, QWidget* pai) : Clicavel(pai), _ranking(ranking) {
    definirCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    _veu = new Veu(this);
    _veu->hide();
    if (!ranking) {
      OpcoesIconeBtn op;
      op.icone = QStringLiteral("reticencias");
      op.tooltip = QStringLiteral("Gerenciar membro");
      op.tamanho = 26;
      op.tamanhoIcone = 15;
      _gerenciar = new IconeBtn(op, [this] {
        // The callback is read at click time because preencher() sets it after construction and
        // replaces it whenever the row is filled.
        if (aoGerenciar) aoGerenciar(_gerenciar);
      }, this);
      _gerenciar->setAccessibleName(QStringLiteral("Gerenciar membro"));
      _gerenciar->hide();
    }
  }
  std::function<void(QWidget*)> aoGerenciar;
  IconeBtn* gerenciar() const { return _gerenciar; }
  bool esmaecida() const { return _esmaecida; }
  qreal opacidade() const { return _esmaecida ? (estado().hover ? 0.8 : 0.45) : 1.0; }

  // Can run repeatedly on the same widget, for the same member or another. Plain fields are always
  // overwritten, while the costlier child widgets are rebuilt only when the keys computed below
  // change.
  void definir(const QJsonObject& perfil, const QString& status, const QString& nome, const QString& cargo, const QString& nivel,
               bool esmaecida, bool gerenciavel, int posicao) {
    _nome = nome;
    _cargo = cargo;
    _nivel = nivel;
    _esmaecida = esmaecida;
    _gerenciavel = gerenciavel;
    _posicao = posicao;
    setAccessibleName(nome);
    setAccessibleDescription(nivel);
    // Covers what makes the avatar change: the person, the picture and, outside the ranking, the
    // status. The ranking avatar shows no status, so it is left out there.
    const QString chave = idDe(perfil) + QLatin1Char('|') + texto(perfil, "avatar_url") + QLatin1Char('|') + (_ranking ? QString() : status);
    if (chave != _feito) {
      _feito = chave;
      delete _avatar;
      if (_ranking)
        _avatar = new Avatar(perfil, 32, false, this);
      else
        _avatar = new AvatarComStatus(perfil, status, 32, T::sidebar(), this);
      _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
      // A child created after its parent is already visible stays hidden until shown explicitly;
      // the same goes for the plate and the name below.
      _avatar->show();
    }
    // The member's own look: the nameplate behind the row, the name's font and effect.
    const ItensLoja itens = _ranking ? ItensLoja{} : itensLoja(perfil);
    const std::optional<FonteZumel> fonte = _ranking ? std::nullopt : fonteZumelDe(perfil, UsoFonteZumel::nome);
    // The null characters keep neighbouring parts from running together: without them, name "ab"
    // with plate "c" would give the same key as "a" with "bc".
    const QString visual = nome + QChar(0) + itens.lojaPlaquinha.value_or(QString()) + QChar(0) + itens.lojaEfeito.value_or(QString()) +
                           QChar(0) + (fonte ? fonte->codigo : QString());
    if (visual != _visual) {
      _visual = visual;
      delete _placa;
      _placa = nullptr;
      delete _nomeLoja;
      _nomeLoja = nullptr;
      if (itens.lojaPlaquinha && !itens.lojaPlaquinha->isEmpty()) {
        _placa = plaquinhaLoja(*itens.lojaPlaquinha, 8, this);
        if (_placa) {
          // Sent below its siblings, so that the avatar and the name stay in front of the plate.
          _placa->lower();
          _placa->show();
        }
      }
      // A separate widget is made only for a name with an effect or a font of its own. Otherwise
      // _nomeLoja stays null and pintar() draws the text directly, which spares a widget on
      // ordinary rows.
      if ((itens.lojaEfeito && !itens.lojaEfeito->isEmpty()) || fonte) {
        EstiloTexto estilo{fontePx(13.8, 500), T::tinta(), std::nullopt};
        if (fonte) estilo = aplicarFonteZumel(estilo, *fonte);
        _nomeLoja = nomeLoja(nome, estilo, itens.lojaEfeito, this);
        _nomeLoja->setAttribute(Qt::WA_TransparentForMouseEvents);
        _nomeLoja->show();
      }
    }
    // Comes after the children are rebuilt: new widgets land on top of the stack, and this raises
    // the veil over them again. dispor() then gives them their place.
    aplicarOpacidade();
    dispor();
    update();
  }

 protected:
  // Hover and focus affect both the veil and the manage button, so both are worked out again here.
  void estadoAlterado(const EstadoClique&) override {
    aplicarOpacidade();
    dispor();
  }
  void resizeEvent(QResizeEvent*) override {
    _veu->setGeometry(rect());
    dispor();
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* h = static_cast<QHelpEvent*>(e);
      QString dica;
      // The hit areas are those recorded by the last pintar(). Without a role icon _icone is an
      // empty rectangle, which contains no point.
      if (_icone.contains(h->pos())) dica = dados::tabelaCargos().value(_cargo).rotulo;
      else if (_linhaNivel.contains(h->pos())) dica = kDicaXp;
      if (dica.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(h->globalPos(), dica.toHtmlEscaped(), this);
      return true;
    }
    return Clicavel::event(e);
  }
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(T::sidebarHover());
      p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    qreal x = 7;
    if (_ranking) {
      const QColor cor = _posicao == 1 ? T::aviso() : _posicao == 2 ? T::tinta() : _posicao == 3 ? T::roxo() : T::tinta70();
      pintarLinha(p, QRectF(x, 0, 22, height()), QString::number(_posicao), fontePx(13.6, 700), cor, Qt::AlignCenter);
      x += 22 + 10;
    }
    x += 32 + 10;
    // A manageable row gives up 30 more pixels for the button. At width 240 the text ends at 203
    // and starts at 49, and a role icon takes 16 (4 of gap, 12 of icon), so the name gets at most
    // 138. In the ranking the place column moves the start to 81.
    const qreal direita = width() - 7 - (_gerenciavel ? 30 : 0);
    const QFont fn = fontePx(13.8, 500);
    const bool comIcone = !_ranking && _cargo != QLatin1String("membro") && dados::tabelaCargos().contains(_cargo);
    const qreal natural = _nomeLoja ? _nomeLoja->width() : QFontMetricsF(fn).horizontalAdvance(_nome) + 1;
    const qreal larguraNome = std::max<qreal>(0, std::min<qreal>(natural, direita - x - (comIcone ? 16 : 0)));
    if (!_nomeLoja) pintarLinha(p, QRectF(x, 7, larguraNome, 19), _nome, fn, T::tinta());
    // Cleared on each paint so that a row refilled with a plain member doesn't keep the previous
    // icon's tooltip area.
    _icone = QRect();
    if (comIcone) {
      const QRectF r(x + larguraNome + 4, 10.5, 12, 12);
      icones::pintar(p, r, dados::tabelaCargos().value(_cargo).icone, T::tinta70());
      _icone = r.toAlignedRect();
    }
    const QRectF linhaNivel(x, 27, direita - x, 16);
    pintarLinha(p, linhaNivel, _nivel, fontePx(11.2), T::tinta70());
    _linhaNivel = linhaNivel.toAlignedRect();
  }

 private:
  void aplicarOpacidade() {
    const qreal o = opacidade();
    _veu->setProperty("opacidade", o);
    _veu->setVisible(o < 1.0);
    if (o < 1.0) {
      _veu->raise();
      _veu->update();
    }
  }
  void dispor() {
    if (_avatar) _avatar->move(_ranking ? 7 + 22 + 10 : 7, (height() - _avatar->height()) / 2);
    if (_nomeLoja) {
      // Repeats the metrics of pintar(), which places the role icon by this widget's width; the
      // two must change together. The place column is missing from the sum because ranking rows
      // never have a _nomeLoja.
      const int x = 7 + 32 + 10;
      const bool comIcone = _cargo != QLatin1String("membro") && dados::tabelaCargos().contains(_cargo);
      const int livre = std::max(0, width() - 7 - (_gerenciavel ? 30 : 0) - x - (comIcone ? 16 : 0));
      const QSize s = _nomeLoja->sizeHint();
      // Centres the widget on the 19-pixel name line, even when an effect makes it taller: a
      // height of 23 gives y = 7 + (19 - 23) / 2 = 5.
      _nomeLoja->setGeometry(x, 7 + (19 - s.height()) / 2, std::min(s.width(), livre), s.height());
    }
    if (_placa) _placa->setGeometry(rect());
    if (_gerenciar) {
      _gerenciar->move(width() - 3 - _gerenciar->width(), (height() - _gerenciar->height()) / 2);
      // Seen under the pointer, with the keyboard on it, or while a menu is open.
      _gerenciar->setVisible(_gerenciavel && (estado().hover || _gerenciar->estado().hover || _gerenciar->estado().foco ||
                                              MenuContexto::aberto().valor().has_value()));
    }
  }

  bool _ranking;
  QWidget* _veu;
  QPointer<QWidget> _placa;
  QPointer<QWidget> _nomeLoja;
  QString _visual;
  IconeBtn* _gerenciar = nullptr;
  QWidget* _avatar = nullptr;
  QString _nome, _cargo, _nivel, _feito;
  bool _esmaecida = false, _gerenciavel = false;
  int _posicao = 0;
  QRect _icone, _linhaNivel;
};
}  // namespace

QStringList cargosOferecidos(const QString& meuCargo, const QString& cargoDoMembro) {
  QStringList r;
  // The comparison with this level is strict, so nobody can hand out their own role. If levels
  // follow the order listed below, an admin opening the menu of a moderador is offered only
  // "membro".
  const int meu = dados::nivelCargo(meuCargo);
  // A member without a role counts as "membro", so that role isn't offered to them as a change.
  const QString atual = cargoDoMembro.isEmpty() ? QStringLiteral("membro") : cargoDoMembro;
  for (const QString& c : {QStringLiteral("dono"), QStringLiteral("admin"), QStringLiteral("moderador"), QStringLiteral("membro")})
    if (c != QLatin1String("dono") && dados::nivelCargo(c) < meu && c != atual) r << c;
  return r;
}

// ---- tabs

AbaColuna::AbaColuna(QString rotulo, QWidget* pai) : Clicavel(pai), _rotulo(std::move(rotulo)) {
  setFixedHeight(42);
  definirCursor(Qt::PointingHandCursor);
  setAccessibleName(_rotulo);
}

void AbaColuna::definirEscolhida(bool e) {
  // atualizar() calls this on every refresh, so an unchanged tab skips the repaint.
  if (e == _escolhida) return;
  _escolhida = e;
  update();
}

void AbaColuna::pintar(QPainter& p, const EstadoClique& e) {
  if (e.hover || e.foco) p.fillRect(rect(), T::sidebarHover());
  pintarLinha(p, QRectF(rect()), _rotulo, fontePx(12.8, 600), _escolhida ? T::tinta() : T::tinta70(), Qt::AlignCenter);
  if (_escolhida) p.fillRect(QRectF(0, height() - 2, width(), 2), T::acento());
}

// ---- the column

ColunaMembros::ColunaMembros(Lobby* lobby, const ServicosShell* servicos, QWidget* pai) : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setObjectName(QStringLiteral("ColunaMembros"));
  auto* col = new QVBoxLayout(this);
  // Leaves the first pixel column uncovered for the vertical line that paintEvent() draws.
  col->setContentsMargins(1, 0, 0, 0);
  col->setSpacing(0);
  auto* barra = new QWidget(this);
  auto* linha = new QHBoxLayout(barra);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(0);
  _membros = new AbaColuna(QStringLiteral("Membros"), barra);
  _ranking = new AbaColuna(QStringLiteral("Ranking"), barra);
  _membros->definirOnTap([this] { escolherAba(QStringLiteral("membros")); });
  _ranking->definirOnTap([this] { escolherAba(QStringLiteral("ranking")); });
  linha->addWidget(_membros, 1);
  linha->addWidget(_ranking, 1);
  // Keeps the tabs off the arrow painted at the right edge, which starts 26 pixels from it.
  linha->addSpacing(36);
  col->addWidget(barra);
  // The list calls back in two steps: the first function makes a widget for an item type, the
  // second fills it for an index.
  _lista = new ListaVirtual([this](const QString& tipo, QWidget* pai) { return criarLinha(tipo, pai); },
                            [this](QWidget* w, int i) { preencher(w, i); }, this);
  _lista->definirMargens(8, 8);
  _lista->setAccessibleName(QStringLiteral("Membros"));
  col->addWidget(_lista, 1);
  if (lobby) connect(lobby, &Lobby::mudou, this, &ColunaMembros::atualizar);
  // The manage buttons show while any menu is open.
  MenuContexto::aberto().ouvir(this, [this](const std::optional<ChaveMenu>&) {
    for (const QString& c : _lista->chavesMontadas())
      if (auto* w = _lista->widgetDe(c)) w->update();
    atualizar();
  });
  atualizar();
}

void ColunaMembros::escolherAba(const QString& aba) {
  if (aba == _aba) return;
  _aba = aba;
  atualizar();
}

// The type strings must match those atualizar() puts in the items. preencher() casts without
// checking, relying on this mapping: "titulo" and "dica" fall through to Secao.
QWidget* ColunaMembros::criarLinha(const QString& tipo, QWidget* pai) {
  if (tipo == QLatin1String("membro")) return new LinhaMembro(false, pai);
  if (tipo == QLatin1String("ranking")) return new LinhaMembro(true, pai);
  return new Secao(pai);
}

void ColunaMembros::preencher(QWidget* w, int i) {
  const ItemVirtual& item = _lista->itens().at(i);
  if (item.tipo == QLatin1String("titulo") || item.tipo == QLatin1String("dica")) {
    static_cast<Secao*>(w)->definir(_textos.value(item.chave), item.tipo == QLatin1String("dica"));
    return;
  }
  Lobby* l = _lobby;
  if (!l) return;
  const QJsonObject m = _linhas.value(item.chave);
  const QString id = texto(m, "perfil_id");
  auto* row = static_cast<LinhaMembro*>(w);
  const int nivel = dados::nivelPorXp(xpDe(m));
  if (item.tipo == QLatin1String("ranking")) {
    // The cached profile wins over the copy carried in the row, which serves when the cache has
    // none.
    const QJsonObject perfil = dados::perfilCache(id).value_or(m.value(QLatin1String("perfil")).toObject());
    // Missing or negative XP shows as 0 and fractions are cut off, so 1234.9 reads "1234".
    const QString xp = QString::number(qint64(std::max(0.0, xpDe(m).value_or(0))));
    row->definir(perfil, QString(), dados::nomeDe(perfil), cargoDe(m),
                 QStringLiteral("Nível ") + QString::number(nivel) + QStringLiteral(" na comunidade • ") + xp + QStringLiteral(" XP"),
                 false, false, _posicoes.value(item.chave));
    // The action holds its own copy of the profile and is replaced on each fill, so a refilled
    // widget opens the person it now shows.
    row->definirOnTap([this, perfil] { abrirPerfil(perfil, true); });
    return;
  }
  const QJsonObject perfil = m.value(QLatin1String("perfil")).toObject();
  const QString efetivo = texto(m, "efetivo");
  row->definir(perfil, efetivo, dados::nomeDe(perfil), cargoDe(m),
               QStringLiteral("Nível ") + QString::number(nivel) + QStringLiteral(" na comunidade"), efetivo == QLatin1String("offline"),
               l->podeGerenciarMembro(m), 0);
  row->definirOnTap([this, m] { abrirPerfil(m, false); });
  // Passes only the id; abrirMenu() looks the member up again, so role and rights are those of the
  // moment the menu opens.
  row->aoGerenciar = [this, id](QWidget* ancora) { abrirMenu(id, ancora); };
}

// `linha` comes in two shapes: with `soPerfil` it is the profile itself, otherwise a member row
// with the profile nested under "perfil".
void ColunaMembros::abrirPerfil(const QJsonObject& linha, bool soPerfil) {
  Lobby* l = _lobby;
  if (!l || !_servicos || !_servicos->modais.abrirCardPerfil) return;
  QPointer<Lobby> lobby(l);
  if (soPerfil) {
    _servicos->modais.abrirCardPerfil(l, linha, false, {}, {});
    return;
  }
  const QString id = texto(linha, "perfil_id");
  const QJsonObject perfil = dados::perfilCache(id).value_or(linha.value(QLatin1String("perfil")).toObject());
  // The card may outlive the Lobby, so its action checks the QPointer before opening the
  // conversation.
  _servicos->modais.abrirCardPerfil(l, perfil, l->presencaPorPessoa().contains(id), {}, [lobby](QJsonObject p) {
    if (lobby) lobby->abrirConversaCom(idDe(p));
  });
}

void ColunaMembros::abrirMenu(const QString& perfilId, QWidget* ancora) {
  Lobby* l = _lobby;
  if (!l || !l->comunidadeAtiva()) return;
  QJsonObject membro;
  for (const QJsonObject& m : l->membros())
    if (texto(m, "perfil_id") == perfilId) {
      membro = m;
      break;
    }
  // The member may have left, or the rights changed, since the row was filled; in that case no
  // menu opens.
  if (membro.isEmpty() || !l->podeGerenciarMembro(membro)) return;
  QPointer<Lobby> lobby(l);
  // Captured now, so that an action picked later still applies to the community the menu was
  // opened for.
  const QString comunidade = idDe(*l->comunidadeAtiva());
  QVector<ItemMenu> itens;
  for (const QString& c : cargosOferecidos(l->meuCargo(), cargoDe(membro)))
    itens << ItemMenu::item(QStringLiteral("Tornar ") + dados::tabelaCargos().value(c).rotulo,
                            [lobby, comunidade, perfilId, c] { mudarCargo(lobby, comunidade, perfilId, c); });
  itens << ItemMenu::separadorLinha();
  ItemMenu remover = ItemMenu::item(QStringLiteral("Remover da comunidade"), [lobby, comunidade, perfilId] {
    ColunaMembros::remover(lobby, comunidade, perfilId);
  });
  remover.perigo = true;
  itens << remover;
  MenuContexto::abrir(ancora, itens, QStringLiteral("membro:") + perfilId);
}

// Static, with parameters by value: the copies live in the coroutine's frame across the wait, and
// nothing depends on the column, which may be destroyed in the meantime.
QCoro::Task<void> ColunaMembros::mudarCargo(QPointer<Lobby> lobby, QString comunidade, QString perfilId, QString cargo) {
  const Resultado r = co_await dados::mudarCargo(comunidade, perfilId, cargo);
  // Anything may have happened to the Lobby during the wait, so it is checked before the first
  // use, even for showing an error.
  if (!lobby || lobby->descartado()) co_return;
  if (!r.ok) {
    lobby->mostrarAviso(r.erro.value_or(QStringLiteral("Você não pode alterar o cargo dessa pessoa.")));
    co_return;
  }
  // The community may have changed meanwhile: only its own rows are touched.
  if (!lobby->comunidadeAtiva() || idDe(*lobby->comunidadeAtiva()) != comunidade) co_return;
  // The local row changes only after the service has accepted the new role, so a failure leaves
  // nothing to undo.
  for (QJsonObject& m : lobby->membrosParaEditar())
    if (texto(m, "perfil_id") == perfilId) {
      m.insert(QStringLiteral("cargo"), cargo);
      break;
    }
  lobby->notifyListeners();
}

QCoro::Task<void> ColunaMembros::remover(QPointer<Lobby> lobby, QString comunidade, QString perfilId) {
  const Resultado r = co_await dados::removerMembro(comunidade, perfilId);
  if (!lobby || lobby->descartado()) co_return;
  if (!r.ok) {
    lobby->mostrarAviso(r.erro.value_or(QStringLiteral("Você não pode remover essa pessoa.")));
    co_return;
  }
  // The removal has already succeeded at this point; if another community is active, its member
  // list is left alone.
  if (!lobby->comunidadeAtiva() || idDe(*lobby->comunidadeAtiva()) != comunidade) co_return;
  QList<QJsonObject>& ms = lobby->membrosParaEditar();
  // remove_if only moves the kept rows to the front; erase then drops the tail. An id that is no
  // longer listed leaves the list as it was.
  ms.erase(std::remove_if(ms.begin(), ms.end(), [&perfilId](const QJsonObject& m) { return texto(m, "perfil_id") == perfilId; }), ms.end());
  lobby->notifyListeners();
}

void ColunaMembros::atualizar() {
  Lobby* l = _lobby;
  if (!l || l->descartado()) return;
  _membros->definirEscolhida(_aba == QLatin1String("membros"));
  _ranking->definirEscolhida(_aba == QLatin1String("ranking"));
  // The three maps are rebuilt from scratch, so keys of members who left or of the other tab don't
  // linger.
  _linhas.clear();
  _textos.clear();
  _posicoes.clear();
  QList<ItemVirtual> itens;
  if (_aba == QLatin1String("ranking")) {
    itens << ItemVirtual{QStringLiteral("titulo"), QStringLiteral("titulo"), kTitulo};
    _textos.insert(QStringLiteral("titulo"), QStringLiteral("Mais ativos da comunidade"));
    QJsonArray todos;
    for (const QJsonObject& m : l->membros()) todos.append(m);
    const QJsonArray top = dados::ranking(todos);
    for (int i = 0; i < top.size(); ++i) {
      const QJsonObject m = top.at(i).toObject();
      // The prefixes "r:", "m:" and "t:" keep ranking rows, member rows and headings apart, so the
      // same person has a different key in each tab.
      const QString chave = QStringLiteral("r:") + texto(m, "perfil_id");
      // Keys must be unique in the list and in the maps, so a repeated id keeps its first entry.
      if (_linhas.contains(chave)) continue;
      itens << ItemVirtual{chave, QStringLiteral("ranking"), kLinha};
      _linhas.insert(chave, m);
      _posicoes.insert(chave, i + 1);
    }
    if (top.isEmpty()) {
      itens << ItemVirtual{QStringLiteral("dica"), QStringLiteral("dica"), kDica};
      _textos.insert(QStringLiteral("dica"), QStringLiteral("Ninguém pontuou ainda. Mande mensagens para ganhar XP."));
    }
  } else {
    for (const auto& [titulo, linhas] : l->membrosAgrupados()) {
      const QString chaveTitulo = QStringLiteral("t:") + titulo;
      itens << ItemVirtual{chaveTitulo, QStringLiteral("titulo"), kTitulo};
      // Counts the group as the Lobby returned it: 12 rows give a heading ending in "— 12".
      _textos.insert(chaveTitulo, titulo + QStringLiteral(" — ") + QString::number(linhas.size()));
      for (const QJsonObject& m : linhas) {
        const QString chave = QStringLiteral("m:") + texto(m, "perfil_id");
        // Someone listed in two groups appears only in the first.
        if (_linhas.contains(chave)) continue;
        itens << ItemVirtual{chave, QStringLiteral("membro"), kLinha};
        _linhas.insert(chave, m);
      }
    }
  }
  // Goes last because filling rows reads the maps through preencher().
  _lista->definirItens(std::move(itens));
}

void ColunaMembros::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::colunaLateral());
  p.fillRect(QRectF(0, 0, 1, height()), T::tinta15());
  // 42 is the fixed height of AbaColuna, which puts this line right below the tabs.
  p.fillRect(QRectF(1, 42, width() - 1, 1), T::tinta15());
  icones::pintar(p, QRectF(width() - 26, 13, 16, 16), QStringLiteral("proximo"), T::tinta70());
}

}  // namespace shell
