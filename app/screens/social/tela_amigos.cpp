/*
 * Draws and drives the friends page: tabs, a virtual list of friends or requests, and a form that
 * adds a friend by nickname. carregar fetches friendships and profiles and fills _lista; from
 * that, the lobby's presence and the open tab, reconstruir derives the counts, the list items and
 * two lookup maps. The list gets its rows from criarLinha and their content from preencher. Row
 * buttons and the form start coroutines that change a friendship and then reload through the same
 * path. The page may be destroyed while they wait, so they hold it through a QPointer and test
 * that before using it again.
 */
#include "app/screens/social/tela_amigos.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "app/foundation/amizades.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/screens/social/regras_amigos.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/caixa_pintada.h"
#include "app/ui/campo.h"
#include "app/ui/lista_virtual.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/texto_linha.h"

namespace social {

namespace {
constexpr int kTitulo = 40;
constexpr int kSub = 30;
constexpr int kLinha = 64;
constexpr int kDica = 48;

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

class Cabecalho : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {400, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarLinha(p, QRectF(14, 0, width() - 28, height()), QStringLiteral("AMIGOS"), fontePx(16, 600, -0.24), T::tinta());
    p.setPen(T::divisa());
    // The half pixel centres the line on the last pixel row; at a whole coordinate antialiasing
    // would spread it over two rows.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
  }
};

// A title or hint row. A title is placed from the bottom edge, so a kTitulo row has 16 px above
// the text and a kSub row 6 px. Capitals are applied only when painting, so the accessible name
// keeps the normal spelling.
class Texto : public QWidget {
 public:
  Texto(bool titulo, QWidget* pai) : QWidget(pai), _titulo(titulo) {}
  void definir(const QString& t) {
    if (t == _t) return;
    _t = t;
    setAccessibleName(t);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (_titulo)
      pintarLinha(p, QRectF(4, height() - 24, width() - 8, 20), _t.toUpper(), fontePx(12, 700, 0.72), T::tinta70());
    else
      pintarLinha(p, QRectF(4, 0, width() - 8, height()), _t, fontePx(13.6), T::tinta70());
  }

 private:
  bool _titulo;
  QString _t;
};

// One friend or request: avatar with status, name with level, nickname, status line, buttons.
class LinhaAmigo : public Clicavel {
 public:
  struct BotaoLinha {
    QString rotulo;
    TipoBotao tipo;
  };
  // The buttons are made once, but a click looks up its action by index in acoes, so preencher can
  // give the row new actions without building buttons again. The size test covers a click before
  // acoes is filled.
  LinhaAmigo(const QList<BotaoLinha>& botoes, QWidget* pai) : Clicavel(pai) {
    definirCursor(Qt::PointingHandCursor);
    for (int i = 0; i < botoes.size(); ++i) {
      OpcoesBotao op = opcoesBotao(botoes.at(i).rotulo, botoes.at(i).tipo, 36);
      op.tamanhoFonte = 13.6;
      op.margem = 14;
      auto* b = new Botao(op, [this, i] {
        if (acoes.size() > i && acoes.at(i)) acoes.at(i)();
      }, this);
      b->setAccessibleName(botoes.at(i).rotulo);
      _botoes << b;
    }
  }
  QList<std::function<void()>> acoes;
  const QList<Botao*>& botoes() const { return _botoes; }

  void definir(const QJsonObject& perfil, const QString& status, const LinhaStatus& linha, bool ocupado) {
    _nome = dados::nomeDe(perfil);
    _apelido = QStringLiteral("@") + perfil.value(QLatin1String("apelido")).toString();
    _status = linha;
    setAccessibleName(_nome);
    setAccessibleDescription(_status.texto);
    // These three values decide whether avatar and pill are rebuilt: 7|a.png|120 becomes
    // 7|a.png|130 when xp grows. The key has at least its two separators, so the first call cannot
    // match the empty _feito, and the else branch always finds an avatar.
    const QString chave = idDe(perfil) + QLatin1Char('|') + perfil.value(QLatin1String("avatar_url")).toString() + QLatin1Char('|') +
                          perfil.value(QLatin1String("xp")).toVariant().toString();
    if (chave != _feito) {
      _feito = chave;
      delete _avatar;
      delete _nivel;
      _avatar = new AvatarComStatus(perfil, status, 36, T::fundo(), this);
      // Clicks on the picture must reach the row beneath, which opens the profile.
      _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
      // A child created after its parent became visible stays hidden until it is shown.
      _avatar->show();
      _nivel = new NivelPill(perfil, this);
      _nivel->setAttribute(Qt::WA_TransparentForMouseEvents);
      _nivel->show();
    } else {
      _avatar->definirStatus(status);
    }
    // "Mensagem" is never held back by a running action.
    for (int i = 0; i < _botoes.size(); ++i)
      _botoes.at(i)->definirHabilitado(!(ocupado && _botoes.at(i)->opcoes().texto != QLatin1String("Mensagem")));
    // Comes after the texts are stored, since the room for the status line is measured from the
    // new text.
    dispor();
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { dispor(); }
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(T::card());
      p.drawRoundedRect(QRectF(rect()), 10, 10);
    } else {
      p.setPen(T::divisa());
      p.drawLine(QPointF(8, 0.5), QPointF(width() - 8, 0.5));
    }
    const qreal x = 12 + 36 + 12;
    const QFont nome = fontePx(15.2, 600);
    // With _texto at 238 and x at 60 the name gets at most 118 px, which leaves 60 px before the
    // status column for the level pill.
    const qreal larguraNome = std::min<qreal>(QFontMetricsF(nome).horizontalAdvance(_nome) + 1, std::max<qreal>(0, _texto - x - 60));
    pintarLinha(p, QRectF(x, 12, larguraNome, 20), _nome, nome, T::tinta());
    // The pill follows the end of the drawn name, whose width is worked out only here, so it is
    // moved while painting.
    if (_nivel) _nivel->move(int(x + larguraNome + 6), 12 + (20 - _nivel->height()) / 2);
    pintarLinha(p, QRectF(x, 33, _texto - x, 18), _apelido, fontePx(12.5), T::tinta70());
    pintarLinha(p, QRectF(_texto, 0, _fimStatus - _texto, height()), _status.texto, fontePx(12.5),
                _status.acento ? T::acento() : T::tinta70());
  }

 private:
  // Places the buttons from the right edge inwards, then splits the rest between name and status.
  // In a 600 px row with buttons of 100 and 80 px, the last starts at 508 and the first at 402,
  // _fimStatus is 388, and a status width of 150 puts _texto at 238.
  void dispor() {
    if (_avatar) _avatar->move(12, (height() - _avatar->height()) / 2);
    int direita = width() - 12;
    for (int i = int(_botoes.size()) - 1; i >= 0; --i) {
      Botao* b = _botoes.at(i);
      const QSize s = b->sizeHint();
      direita -= s.width();
      b->setGeometry(direita, (height() - s.height()) / 2, s.width(), s.height());
      direita -= 6;
    }
    _fimStatus = direita - 8;
    // The status line takes at most a third of the row, never the name's room.
    const qreal status = QFontMetricsF(fontePx(12.5)).horizontalAdvance(_status.texto) + 1;
    // The lower bound of 140 is the text start at 60 plus 80 px for the name, so in a narrow row
    // it is the status that shrinks.
    _texto = std::max<qreal>(12 + 36 + 12 + 80, _fimStatus - std::min<qreal>({220, width() / 3.0, status}));
  }

  QList<Botao*> _botoes;
  AvatarComStatus* _avatar = nullptr;
  NivelPill* _nivel = nullptr;
  QString _nome, _apelido, _feito;
  LinhaStatus _status;
  qreal _texto = 0, _fimStatus = 0;
};
}  // namespace

// A tab: its label and count pill.
class AbaAmigos : public Clicavel {
 public:
  AbaAmigos(QString chave, QString rotulo, QWidget* pai) : Clicavel(pai), _chave(std::move(chave)), _rotulo(std::move(rotulo)) {
    setFixedHeight(34);
    definirCursor(Qt::PointingHandCursor);
    setAccessibleName(_rotulo);
  }
  // The pill changes the tab's width, so the layout has to ask for sizeHint again; update alone
  // would only repaint.
  void definir(int contagem, bool mostrar, bool aberta) {
    _contagem = contagem;
    _mostrar = mostrar;
    _aberta = aberta;
    setAccessibleDescription(mostrar ? QString::number(contagem) : QString());
    updateGeometry();
    update();
  }
  int contagem() const { return _contagem; }
  bool contagemVisivel() const { return _mostrar; }
  bool aberta() const { return _aberta; }
  // Must add up the same parts as pintar: 12 px on both sides, the label, and 8 px plus the pill
  // when shown. A 50 px label with an 18 px pill gives 100 px.
  QSize sizeHint() const override {
    const qreal texto = QFontMetricsF(fontePx(14.4, 600)).horizontalAdvance(_rotulo);
    return {int(24 + texto + (_mostrar ? 8 + larguraPilula() : 0)), 34};
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (_aberta || e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(T::mudo());
      p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QFont f = fontePx(14.4, 600);
    const qreal texto = QFontMetricsF(f).horizontalAdvance(_rotulo);
    pintarLinha(p, QRectF(12, 0, texto + 1, height()), _rotulo, f, _aberta ? T::tinta() : T::tinta70());
    if (!_mostrar) return;
    const bool pendente = _chave == QLatin1String("pendentes");
    const QRectF pil(12 + texto + 8, (height() - 18) / 2.0, larguraPilula(), 18);
    p.setPen(Qt::NoPen);
    p.setBrush(pendente ? T::destrutivo() : T::secundario());
    p.drawRoundedRect(pil, 9, 9);
    pintarLinha(p, pil, QString::number(_contagem), fontePx(11.5, 700), pendente ? QColor(Qt::white) : T::tinta(), Qt::AlignCenter);
  }

 private:
  // The minimum equals the pill's height, so a narrow digit gives a circle; wider numbers get 6 px
  // on each side.
  qreal larguraPilula() const { return std::max<qreal>(18, QFontMetricsF(fontePx(11.5, 700)).horizontalAdvance(QString::number(_contagem)) + 12); }
  QString _chave, _rotulo;
  int _contagem = 0;
  bool _mostrar = false, _aberta = false;
};

// The widgets must exist before the first reconstruir, which uses them without null checks. A null
// lobby is accepted and means an empty own id and no presence.
TelaAmigos::TelaAmigos(Lobby* lobby, ServicosAmigos servicos, QWidget* pai) : QWidget(pai), _lobby(lobby), _servicos(std::move(servicos)) {
  setObjectName(QStringLiteral("TelaAmigos"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new Cabecalho(this));
  auto* barra = new QWidget(this);
  auto* linha = new QHBoxLayout(barra);
  linha->setContentsMargins(16, 10, 16, 10);
  linha->setSpacing(6);
  const QList<QPair<QString, QString>> abas{{QStringLiteral("online"), QStringLiteral("Online")},
                                            {QStringLiteral("todos"), QStringLiteral("Todos")},
                                            {QStringLiteral("pendentes"), QStringLiteral("Pendentes")}};
  for (const auto& [chave, rotulo] : abas) {
    auto* a = new AbaAmigos(chave, rotulo, barra);
    // The handler outlives the local list abas, so it keeps its own copy of the key.
    const QString k = chave;
    a->definirOnTap([this, k] { abrirAba(k); });
    _abas.insert(chave, a);
    linha->addWidget(a);
  }
  linha->addStretch(1);
  _adicionar = new Botao(opcoesBotao(QStringLiteral("Adicionar amigo"), TipoBotao::primario, 40), [this] { abrirAba(QStringLiteral("adicionar")); },
                         barra);
  _adicionar->setAccessibleName(QStringLiteral("Adicionar amigo"));
  linha->addWidget(_adicionar);
  col->addWidget(barra);
  auto* regra = new QWidget(this);
  regra->setFixedHeight(1);
  regra->setAutoFillBackground(true);
  QPalette pal = regra->palette();
  pal.setColor(QPalette::Window, T::divisa());
  regra->setPalette(pal);
  col->addWidget(regra);

  _linhas = new ListaVirtual([this](const QString& tipo, QWidget* pai) { return criarLinha(tipo, pai); },
                             [this](QWidget* w, int i) { preencher(w, i); }, this);
  _linhas->definirMargens(16, 8);
  _linhas->setAccessibleName(QStringLiteral("Amigos"));
  col->addWidget(_linhas, 1);

  // The add form.
  _form = new QWidget(this);
  auto* fora = new QVBoxLayout(_form);
  fora->setContentsMargins(16, 16, 16, 16);
  auto* cartao = new CaixaPintada(&T::tinta15, &T::card, 14, _form);
  cartao->setObjectName(QStringLiteral("CartaoAdicionarAmigo"));
  cartao->setMaximumWidth(520);
  cartao->setMinimumWidth(280);
  cartao->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* c = new QVBoxLayout(cartao);
  c->setContentsMargins(26, 26, 26, 26);
  c->setSpacing(12);
  c->addWidget(new Rotulo(QStringLiteral("ADICIONAR AMIGO"), [] { return EstiloTexto{fontePx(14.4, 700, 0.72), T::tinta(), std::nullopt}; }, cartao));
  OpcoesCampo oc;
  oc.placeholder = QStringLiteral("ex.: maria_silva");
  oc.maxLength = 20;
  oc.autofoco = true;
  _apelido = new Campo(oc);
  _apelido->setAccessibleName(QStringLiteral("Apelido"));
  _apelido->linha()->setAccessibleName(QStringLiteral("Apelido"));
  _apelido->definirAoEnviar([this](const QString&) { adicionar(); });
  c->addWidget(new Rotulado(QStringLiteral("Apelido"), _apelido, 6, cartao));
  c->addWidget(new Dica(QStringLiteral("Você precisa do apelido exato da pessoa."), cartao));
  // Size and colour are worked out from _retorno when the style is asked for, so one label serves
  // both success and refusal.
  _mensagem = new Rotulo(QString(), [this] {
    const bool ok = _retorno && _retorno->second;
    return EstiloTexto{fontePx(ok ? 13.6 : 12.8), ok ? T::acento() : T::destrutivo(), std::nullopt};
  }, cartao);
  _mensagem->hide();
  c->addWidget(_mensagem);
  OpcoesBotao ob = opcoesBotao(QStringLiteral("Enviar pedido de amizade"), TipoBotao::primario, 40);
  ob.cheio = true;
  _enviar = new Botao(ob, [this] { adicionar(); }, cartao);
  _enviar->setAccessibleName(QStringLiteral("Enviar pedido de amizade"));
  c->addWidget(_enviar);
  auto* faixa = new QHBoxLayout;
  faixa->setContentsMargins(0, 0, 0, 0);
  faixa->addWidget(cartao, 1);
  faixa->addStretch(0);
  fora->addLayout(faixa);
  fora->addStretch(1);
  col->addWidget(_form, 1);
  _form->hide();
  setTabOrder(_abas.value(QStringLiteral("online")), _abas.value(QStringLiteral("todos")));
  setTabOrder(_abas.value(QStringLiteral("todos")), _abas.value(QStringLiteral("pendentes")));
  setTabOrder(_abas.value(QStringLiteral("pendentes")), _adicionar);

  if (lobby) connect(lobby, &Lobby::mudou, this, &TelaAmigos::reconstruir);
  reconstruir();
  carregar();
}

Clicavel* TelaAmigos::botaoAba(const QString& chave) const { return _abas.value(chave); }

// The field gets the focus only after reconstruir has made the form visible.
void TelaAmigos::abrirAba(const QString& chave) {
  if (chave == _aba) return;
  _aba = chave;
  reconstruir();
  if (chave == QLatin1String("adicionar")) _apelido->editor()->setFocus(Qt::OtherFocusReason);
}

// Fetches the friendships, then the profiles of the other sides, and replaces _lista only after
// both. reconstruir leaves out rows without a cached profile, so showing the list before
// garantirPerfis finishes could hide friends.
QCoro::Task<void> TelaAmigos::carregar() {
  QPointer<TelaAmigos> eu(this);
  // If load 1 is still waiting when load 2 starts, _geracao becomes 2; load 1 then finds its own 1
  // unequal and ends without touching _lista.
  const quint64 geracao = ++_geracao;
  const QJsonArray linhas = co_await dados::listarAmizades();
  if (!eu) co_return;
  QList<QJsonObject> lista;
  // Entries without a text id are skipped, because the id identifies the row, its running action
  // and the friendship to change.
  for (const QJsonValue& v : linhas)
    if (v.isObject() && v.toObject().value(QLatin1String("id")).isString()) lista << v.toObject();
  ordenarPorCriacao(lista);
  const QString meuId = _lobby ? _lobby->meuId() : QString();
  QStringList outros;
  for (const QJsonObject& a : std::as_const(lista)) outros << outroLado(a, meuId);
  co_await dados::garantirPerfis(outros);
  // Newest load wins: an older answer arriving late would bring back a removed row.
  if (!eu || geracao != _geracao) co_return;
  _lista = std::move(lista);
  _carregou = true;
  reconstruir();
}

// Updates this page first, then the lobby's friendships, then its requests. Page and lobby can
// each vanish during a wait, so both are tested before the next step.
QCoro::Task<void> TelaAmigos::depoisDeMudar() {
  QPointer<TelaAmigos> eu(this);
  co_await carregar();
  if (!eu) co_return;
  QPointer<Lobby> l = _lobby;
  if (!l) co_return;
  co_await l->carregarAmizades();
  if (!eu || !l) co_return;
  co_await l->atualizarPedidos();
}

// _ocupados holds the ids of friendships with a change running. A second click on the same row is
// ignored while other rows stay usable, and reconstruir disables the row's buttons other than
// Mensagem.
void TelaAmigos::acao(QJsonObject linha, std::function<QCoro::Task<Resultado>()> operacao) {
  const QString id = idDe(linha);
  if (id.isEmpty() || _ocupados.contains(id)) return;
  _ocupados.insert(id);
  reconstruir();
  executarAcao(QPointer<TelaAmigos>(this), id, std::move(operacao));
}

// operacao is taken by value so that it and its captures live in the coroutine until the change
// has finished.
QCoro::Task<void> TelaAmigos::executarAcao(QPointer<TelaAmigos> eu, QString id, std::function<QCoro::Task<Resultado>()> operacao) {
  // The change completes even when the page goes meanwhile; only the reload needs it.
  co_await operacao();
  if (!eu) co_return;
  eu->_ocupados.remove(id);
  eu->reconstruir();
  co_await eu->depoisDeMudar();
}

void TelaAmigos::adicionar() {
  // Enter while a request is under way would send a second one.
  if (_enviando) return;
  // Blanks around the nickname are cut before the check; a refusal is shown without starting a
  // lookup or a request.
  const QString texto = _apelido->texto().trimmed();
  const QString meu = _lobby ? _lobby->meuPerfil().value(QLatin1String("apelido")).toString() : QString();
  if (const std::optional<QString> recusa = recusaDoApelido(texto, meu)) {
    _retorno = qMakePair(*recusa, false);
    reconstruir();
    return;
  }
  // executarAdicionar clears this on each way out while the page lives; a path that left it set
  // would block the form.
  _enviando = true;
  reconstruir();
  executarAdicionar(QPointer<TelaAmigos>(this), texto);
}

QCoro::Task<void> TelaAmigos::executarAdicionar(QPointer<TelaAmigos> eu, QString texto) {
  const std::optional<QJsonObject> perfil = co_await dados::buscarPerfilPorApelido(texto);
  if (!eu) co_return;
  if (!perfil) {
    eu->_enviando = false;
    eu->_retorno = qMakePair(QStringLiteral("Não achamos ninguém com esse apelido."), false);
    eu->reconstruir();
    co_return;
  }
  const QString meuId = eu->_lobby ? eu->_lobby->meuId() : QString();
  const Resultado r = co_await dados::pedirAmizade(meuId, idDe(*perfil));
  if (!eu) co_return;
  eu->_enviando = false;
  // The field is emptied and the message shown before the reload, so the answer does not wait for
  // carregar.
  if (r.ok) {
    eu->_apelido->definirTexto(QString());
    eu->_retorno = qMakePair(QStringLiteral("Pedido enviado para ") + dados::nomeDe(*perfil) + QLatin1Char('.'), true);
    eu->reconstruir();
    co_await eu->carregar();
    co_return;
  }
  eu->_retorno = qMakePair(r.erro && !r.erro->isEmpty() ? *r.erro : QStringLiteral("Não foi possível enviar o pedido."), false);
  eu->reconstruir();
}

// The callbacks may run after the page or the lobby has gone, so they hold QPointers. The first
// starts the same reload as a change made on this page.
void TelaAmigos::abrirPerfil(const QJsonObject& perfil, bool conectado) {
  Lobby* l = _lobby;
  if (!l || !_servicos.abrirCardPerfil) return;
  QPointer<TelaAmigos> eu(this);
  QPointer<Lobby> lobby(l);
  _servicos.abrirCardPerfil(
      l, perfil, conectado,
      [eu](QJsonObject) {
        if (eu) eu->depoisDeMudar();
      },
      [lobby](QJsonObject p) {
        if (lobby) lobby->abrirConversaCom(idDe(p));
      });
}

QWidget* TelaAmigos::criarLinha(const QString& tipo, QWidget* pai) {
  using B = LinhaAmigo::BotaoLinha;
  // The button order fixes the order of acoes in preencher: for aceito, index 0 opens the
  // conversation and index 1 removes the friend. LinhaAmigo::definir compares the label Mensagem,
  // so a new wording must be changed there too.
  if (tipo == QLatin1String("aceito"))
    return new LinhaAmigo({B{QStringLiteral("Mensagem"), TipoBotao::primario}, B{QStringLiteral("Remover"), TipoBotao::comum}}, pai);
  if (tipo == QLatin1String("recebido"))
    return new LinhaAmigo({B{QStringLiteral("Aceitar"), TipoBotao::primario}, B{QStringLiteral("Recusar"), TipoBotao::perigo}}, pai);
  if (tipo == QLatin1String("enviado")) return new LinhaAmigo({B{QStringLiteral("Cancelar"), TipoBotao::perigo}}, pai);
  return new Texto(tipo == QLatin1String("titulo"), pai);
}

// The casts rely on criarLinha having made the widget for this item's type. Texts and records come
// from the maps that reconstruir fills under the item's key.
void TelaAmigos::preencher(QWidget* w, int i) {
  const ItemVirtual& item = _linhas->itens().at(i);
  if (item.tipo == QLatin1String("titulo") || item.tipo == QLatin1String("dica")) {
    static_cast<Texto*>(w)->definir(_textos.value(item.chave));
    return;
  }
  const auto [linha, tipo] = _porChave.value(item.chave);
  const QString meuId = _lobby ? _lobby->meuId() : QString();
  const QString outro = outroLado(linha, meuId);
  const std::optional<QJsonObject> perfil = dados::perfilCache(outro);
  if (!perfil) return;
  const QHash<QString, EntradaPresenca> presenca = _lobby ? _lobby->presencaPorPessoa() : QHash<QString, EntradaPresenca>{};
  // An absent entry stays nullopt and counts as not connected; presenca.value alone would return a
  // default entry and hide the difference.
  const std::optional<EntradaPresenca> e = presenca.contains(outro) ? std::optional(presenca.value(outro)) : std::nullopt;
  auto* row = static_cast<LinhaAmigo*>(w);
  row->definir(*perfil, efetivoDaPessoa(*perfil, e), linhaDeStatus(*perfil, e), _ocupados.contains(idDe(linha)));
  QPointer<TelaAmigos> eu(this);
  const QJsonObject p = *perfil;
  const bool conectado = e.has_value();
  // Handlers are set again at each fill, with copies of the profile and ids, because the widget
  // may have shown another person before.
  row->definirOnTap([eu, p, conectado] {
    if (eu) eu->abrirPerfil(p, conectado);
  });
  const QString amizade = idDe(linha);
  // Removing a friend, refusing a received request and cancelling a sent one are the same call on
  // the friendship id, so one lambda serves all three.
  const auto desfazer = [eu, linha, amizade] {
    if (eu) eu->acao(linha, [amizade] { return dados::desfazerAmizade(amizade); });
  };
  if (tipo == QLatin1String("aceito")) {
    QPointer<Lobby> l = _lobby;
    row->acoes = {[l, outro] {
                    if (l) l->abrirConversaCom(outro);
                  },
                  desfazer};
  } else if (tipo == QLatin1String("recebido")) {
    row->acoes = {[eu, linha, amizade] {
                    if (eu) eu->acao(linha, [amizade] { return dados::aceitarAmizade(amizade); });
                  },
                  desfazer};
  } else {
    row->acoes = {desfazer};
  }
}

// Recomputes the whole page from _lista, the lobby, _aba and the form's state, so callers change a
// field and call this instead of updating widgets themselves. It does nothing once the lobby is
// discarded.
void TelaAmigos::reconstruir() {
  Lobby* l = _lobby;
  if (l && l->descartado()) return;
  const QString meuId = l ? l->meuId() : QString();
  const ListasAmizade listas = derivarAmizades(_lista, meuId, l ? l->presencaPorPessoa() : QHash<QString, EntradaPresenca>{});
  const bool formAberto = _aba == QLatin1String("adicionar");
  _abas.value(QStringLiteral("online"))->definir(int(listas.online.size()), true, _aba == QLatin1String("online"));
  _abas.value(QStringLiteral("todos"))->definir(int(listas.aceitos.size()), true, _aba == QLatin1String("todos"));
  // This pill counts received requests alone and vanishes at zero, while the tab's title uses
  // listas.pendentes; the other two tabs show a zero.
  _abas.value(QStringLiteral("pendentes"))->definir(int(listas.recebidos.size()), !listas.recebidos.isEmpty(), _aba == QLatin1String("pendentes"));
  _linhas->setVisible(!formAberto);
  _form->setVisible(formAberto);
  _enviar->definirOcupado(_enviando);
  _mensagem->setVisible(_retorno.has_value());
  _mensagem->definirTexto(_retorno ? _retorno->first : QString());
  _mensagem->update();

  // Both maps must match the items handed over at the end, because preencher looks each item up by
  // its key.
  _porChave.clear();
  _textos.clear();
  QList<ItemVirtual> itens;
  const auto titulo = [&](const QString& chave, const QString& texto, int altura) {
    itens << ItemVirtual{chave, QStringLiteral("titulo"), altura};
    _textos.insert(chave, texto);
  };
  const auto linhas = [&](const QList<QJsonObject>& lista, const QString& tipo) {
    for (const QJsonObject& a : lista) {
      // A row whose other side has no profile yet gives no row (it still counts above).
      if (!dados::perfilCache(outroLado(a, meuId))) continue;
      // The type is part of the key: friendship 7 is recebido:7 as a request and aceito:7 once
      // accepted.
      const QString chave = tipo + QLatin1Char(':') + idDe(a);
      itens << ItemVirtual{chave, tipo, kLinha};
      _porChave.insert(chave, {a, tipo});
    }
  };
  // The fixed key is enough because a tab shows at most one hint.
  const auto dica = [&](const QString& texto) {
    itens << ItemVirtual{QStringLiteral("dica"), QStringLiteral("dica"), kDica};
    _textos.insert(QStringLiteral("dica"), texto);
  };
  if (_aba == QLatin1String("online") || _aba == QLatin1String("todos")) {
    const bool online = _aba == QLatin1String("online");
    const QList<QJsonObject>& lista = online ? listas.online : listas.aceitos;
    titulo(QStringLiteral("titulo"), (online ? QStringLiteral("Online — ") : QStringLiteral("Todos os amigos — ")) + QString::number(lista.size()),
           kTitulo);
    linhas(lista, QStringLiteral("aceito"));
    if (lista.isEmpty())
      dica(online ? QStringLiteral("Nenhum amigo online agora.")
                  : QStringLiteral("Você ainda não tem amigos por aqui. Use \"Adicionar amigo\"."));
  } else if (_aba == QLatin1String("pendentes")) {
    titulo(QStringLiteral("titulo"), QStringLiteral("Pendentes — ") + QString::number(listas.pendentes.size()), kTitulo);
    if (!listas.recebidos.isEmpty()) {
      titulo(QStringLiteral("sub:recebidos"), QStringLiteral("Recebidos"), kSub);
      linhas(listas.recebidos, QStringLiteral("recebido"));
    }
    if (!listas.enviados.isEmpty()) {
      titulo(QStringLiteral("sub:enviados"), QStringLiteral("Enviados"), kSub);
      linhas(listas.enviados, QStringLiteral("enviado"));
    }
    if (listas.pendentes.isEmpty()) dica(QStringLiteral("Nenhum pedido de amizade em aberto."));
  }
  // Handed over last, when the maps are complete, since filling rows reads them. With the form
  // open the hidden list is emptied.
  _linhas->definirItens(formAberto ? QList<ItemVirtual>{} : std::move(itens));
}

}  // namespace social
