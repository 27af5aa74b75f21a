/*
 * Builds the scrolling column of categories and channels and keeps its widgets from one refresh to
 * the next. atualizar() walks the Lobby's channels by category, finds or makes the widget for each
 * header and channel, gives it its state and passes the sequence to ListaArrastavel. Headers and
 * channels share that flat list, told apart by the "cat:" prefix of header ids. After a drag,
 * aoReordenar() has reordenarCanais() read each channel's category from the header above it, and
 * the Lobby applies the result.
 */
#include "app/screens/shell/lista_canais.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/cargos.h"
#include "app/foundation/prefs.h"
#include "app/screens/shell/linha_canal.h"
#include "app/screens/shell/ocupantes.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/botao.h"
#include "app/ui/icone.h"
#include "app/ui/lista_arrastavel.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
const QString kCat = QStringLiteral("cat:");
QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// "+ Criar canal": a 34 px row with the hover background.
class BotaoCriarCanal : public Clicavel {
 public:
  explicit BotaoCriarCanal(QWidget* pai) : Clicavel(pai) {
    setFixedHeight(34);
    setAccessibleName(QStringLiteral("+ Criar canal"));
    definirCursor(Qt::PointingHandCursor);
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    const QRectF r = QRectF(rect()).adjusted(8, 0, -8, 0);
    if (e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(T::sidebarHover());
      p.drawRoundedRect(r, 6, 6);
    }
    p.setPen(e.hover ? T::tinta() : T::tinta70());
    p.setFont(fontePx(13.6, 500));
    p.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+ Criar canal"));
  }
};
}  // namespace

// The ids "a", "cat:Jogos", "b" give a an empty category and b the category "Jogos". A channel
// whose id is not in ids is left out of the result.
QList<QJsonObject> reordenarCanais(const QStringList& ids, const QList<QJsonObject>& canais) {
  QHash<QString, const QJsonObject*> porId;
  // The map points into canais, so it is valid only while that list stays unchanged, as it does in
  // this function.
  for (const QJsonObject& c : canais) porId.insert(idDe(c), &c);
  QString atual;
  QList<QJsonObject> r;
  for (const QString& id : ids) {
    if (id.startsWith(kCat)) {
      atual = id.mid(kCat.size());
      continue;
    }
    const QJsonObject* c = porId.value(id);
    // An id with no channel behind it is skipped.
    if (!c) continue;
    QJsonObject copia = *c;
    // Written only when it differs, so a channel without the key that stays outside categories
    // does not gain an empty one.
    if (copia.value(QLatin1String("categoria")).toString() != atual) copia.insert(QStringLiteral("categoria"), atual);
    r << copia;
  }
  return r;
}

// ---- category header

Categoria::Categoria(Lobby* lobby, const ServicosShell* servicos, QWidget* pai) : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setFixedHeight(30);
}

void Categoria::definir(const QString& nome, bool podeEditar) {
  _nome = nome;
  setAccessibleName(nome.toUpper());
  if (podeEditar && !_opcoes) {
    OpcoesIconeBtn op;
    op.icone = QStringLiteral("reticencias");
    op.tamanho = 20;
    op.tamanhoIcone = 16;
    op.corHover = T::tinta();
    _opcoes = new IconeBtn(op, [this] { abrirMenu(); }, this);
    _opcoes->show();
  } else if (!podeEditar && _opcoes) {
    delete _opcoes;
    _opcoes = nullptr;
  }
  if (_opcoes) {
    // The tooltip is plain text in the kit; the name needs no escaping here.
    _opcoes->definirTooltip(QStringLiteral("Opções de ") + nome);
    _opcoes->setAccessibleName(QStringLiteral("Opções de ") + nome);
  }
  // Called directly because a button just made has no place yet and no resize may follow. The null
  // event is fine, as the handler does not read it.
  resizeEvent(nullptr);
  update();
}

void Categoria::resizeEvent(QResizeEvent*) {
  if (_opcoes) _opcoes->setGeometry(width() - 8 - 20, (height() - 20) / 2 + 3, 20, 20);
}

void Categoria::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // At width 240 the button starts at 212, so the name ends at 208; without a button it ends at
  // 228.
  const qreal direita = (_opcoes ? _opcoes->x() : width() - 8) - 4;
  const qreal x = 14;
  _rotulo.preparar(textoExibido(), fontePx(11.2, 700, 0.67), std::max<qreal>(0, direita - x));
  p.setPen(T::tinta70());
  _rotulo.pintar(p, QRectF(x, 6, std::max<qreal>(0, direita - x), height() - 6));
}

void Categoria::abrirMenu() {
  if (!_opcoes) return;
  QPointer<Lobby> lobby(_lobby);
  const ServicosShell* s = _servicos;
  // Copied, since the header can be deleted or renamed while the menu is open.
  const QString nome = _nome;
  // Returns an action bound to one channel type, so both create items share the same checks.
  auto criar = [lobby, s, nome](QString tipo) {
    return [lobby, s, nome, tipo] {
      if (lobby && s && s->modais.abrirCriarCanal) s->modais.abrirCriarCanal(lobby, nome, tipo);
    };
  };
  ItemMenu excluir = ItemMenu::item(QStringLiteral("Excluir categoria"), [lobby, s, nome] {
    if (lobby && s && s->modais.confirmarExcluirCategoria) s->modais.confirmarExcluirCategoria(lobby, nome);
  });
  excluir.perigo = true;
  MenuContexto::abrir(_opcoes,
                      {ItemMenu::item(QStringLiteral("Criar canal de texto"), criar(QStringLiteral("texto"))),
                       ItemMenu::item(QStringLiteral("Criar canal de voz"), criar(QStringLiteral("voz"))), ItemMenu::separadorLinha(), excluir},
                      QStringLiteral("categoria:") + nome);
}

// ---- plug-ins block

PluginsDaColuna::PluginsDaColuna(Lobby* lobby, QWidget* pai) : Clicavel(pai), _lobby(lobby) {
  setFixedHeight(34);
  setAccessibleName(QStringLiteral("Plugins"));
  definirCursor(Qt::PointingHandCursor);
  definirOnTap([this] {
    if (Lobby* l = _lobby) {
      // The plug-in state opens its own screen when the Lobby has one. Otherwise the screen name
      // is set here, and the listeners have to be told by hand.
      if (PluginsDoLobby* u = PluginsDoLobby::de(l)) {
        u->abrirTelaPlugins();
        return;
      }
      l->definirTela(QStringLiteral("plugins"));
      l->notifyListeners();
    }
  });
}

void PluginsDaColuna::definirSelecionado(bool s) {
  if (s == _selecionado) return;
  _selecionado = s;
  update();
}

void PluginsDaColuna::pintar(QPainter& p, const EstadoClique& e) {
  // The last pixel row stays free for the dividing line drawn at the end.
  const QRectF r = QRectF(rect()).adjusted(8, 0, -8, -1);
  if (_selecionado || e.hover || e.foco) {
    p.setPen(Qt::NoPen);
    p.setBrush(_selecionado ? comAlfa(T::tinta(), 0.10) : T::sidebarHover());
    p.drawRoundedRect(r, 6, 6);
  }
  const QColor cor = _selecionado || e.hover ? T::tinta() : T::tinta70();
  icones::pintar(p, QRectF(r.left() + 8, r.center().y() - 8, 16, 16), QStringLiteral("plugins"), cor);
  p.setPen(cor);
  p.setFont(fontePx(14.4, 500));
  p.drawText(r.adjusted(30, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Plugins"));
  p.setPen(T::divisa());
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- the list

ListaCanais::ListaCanais(Lobby* lobby, const ServicosShell* servicos, QWidget* pai)
    : QScrollArea(pai), _lobby(lobby), _servicos(servicos), _corpo(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  // Makes the body follow the viewport's width, which the rows need because horizontal scrolling
  // is off.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  _corpo->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(_corpo);
  col->setContentsMargins(0, 0, 0, 12);
  col->setSpacing(0);
  _plugins = new PluginsDaColuna(lobby, _corpo);
  col->addWidget(_plugins);
  col->addSpacing(8);
  _lista = new ListaArrastavel({}, [this](const QStringList& ids) { aoReordenar(ids); }, false, 0, {}, _corpo);
  col->addWidget(_lista);
  _criar = new BotaoCriarCanal(_corpo);
  _criar->definirOnTap([this] {
    if (Lobby* l = _lobby; l && _servicos && _servicos->modais.abrirCriarCanal)
      _servicos->modais.abrirCriarCanal(l, QString(), QStringLiteral("texto"));
  });
  col->addWidget(_criar);
  _vazio = new Rotulo(QStringLiteral("Esta comunidade ainda não tem canais."), [] { return Tx::corpo(13.1, T::tinta70()); }, _corpo);
  _vazio->setContentsMargins(14, 8, 14, 0);
  col->addWidget(_vazio);
  // Takes up the spare height, so a short list stays at the top.
  col->addStretch(1);
  // The body has no parent until here; the scroll area now owns it, and with it the widgets made
  // above.
  setWidget(_corpo);
}

LinhaCanal* ListaCanais::linha(const QString& canalId) const { return _linhas.value(canalId); }
Categoria* ListaCanais::categoria(const QString& nome) const { return _categorias.value(nome); }

void ListaCanais::atualizar() {
  Lobby* l = _lobby;
  if (!l) return;
  _podeEditar = dados::pode(l->meuCargo(), QStringLiteral("criar-canal"));
  _plugins->definirSelecionado(l->tela() == QLatin1String("plugins"));
  MapaOrdenado<QList<OcupanteSala>> porSala;
  if (_servicos && _servicos->presenca) porSala = _servicos->presenca->midiaPorSala();
  // Runs even without a presence service, when the map is still empty, so the user's own call is
  // passed on in both cases.
  porSala = comMinhaChamada(l->chamada(), l->sala(), std::move(porSala));
  const QString aberto = l->canalAberto() ? idDe(*l->canalAberto()) : QString();
  const bool badges = Prefs::i().b(QStringLiteral("badges"));

  QVector<ItemArrastavel> itens;
  QSet<QString> vistos;
  for (const auto& [nome, canais] : l->canaisPorCategoria()) {
    // Channels without a category get no header. reordenarCanais() gives an empty category to
    // whatever stands above the first header, so it relies on this group coming first.
    if (!nome.isEmpty()) {
      // The map holds guarded pointers because the list can delete the widgets; a null one, new or
      // deleted, is made again on the next line.
      QPointer<Categoria>& c = _categorias[nome];
      if (!c) c = new Categoria(l, _servicos);
      c->definir(nome, _podeEditar);
      itens << ItemArrastavel{kCat + nome, c, true, 6};
      vistos << kCat + nome;
    }
    for (const QJsonObject& canal : canais) {
      const QString id = idDe(canal);
      QPointer<LinhaCanal>& linha = _linhas[id];
      if (!linha) linha = new LinhaCanal(l, _servicos);
      const bool voz = canal.value(QLatin1String("tipo")).toString() == QLatin1String("voz");
      // Text channels get an empty list, so they show no people whatever their slug holds.
      const QList<OcupanteSala> ocupantes = voz ? porSala.valor(canal.value(QLatin1String("sala_slug")).toString()) : QList<OcupanteSala>{};
      EstadoLinha e;
      e.ativo = id == aberto;
      // An id with no unread entry gives a default NaoLido.
      e.naoLido = l->naoLidosDosCanais.value(id);
      e.badges = badges;
      e.podeEditar = _podeEditar;
      e.chatDeVoz = l->chatDoCanalDeVozDisponivel(canal);
      linha->definir(canal, ocupantes, e);
      itens << ItemArrastavel{id, linha, false, 6};
      vistos << id;
    }
  }
  // Pieces whose id left go with their list entries; only the keys are dropped here.
  for (auto it = _linhas.begin(); it != _linhas.end();) it = vistos.contains(it.key()) && it.value() ? std::next(it) : _linhas.erase(it);
  // Keys are bare names here, so the prefix is added before the lookup. An entry goes when this
  // pass did not see it or when its widget no longer exists.
  for (auto it = _categorias.begin(); it != _categorias.end();)
    it = vistos.contains(kCat + it.key()) && it.value() ? std::next(it) : _categorias.erase(it);
  _lista->definirHabilitada(_podeEditar);
  _lista->definirItens(std::move(itens));
  _criar->setVisible(_podeEditar);
  // Looks at the channels and not at the items, so headers alone do not hide the message.
  _vazio->setVisible(l->canais().isEmpty());
}

void ListaCanais::aoReordenar(const QStringList& ids) {
  Lobby* l = _lobby;
  if (!l) return;
  // The channels are read at the moment of the drop, so one removed during the drag is skipped
  // instead of brought back.
  l->aplicarOrdemDosCanais(reordenarCanais(ids, l->canais()));
}

}  // namespace shell
