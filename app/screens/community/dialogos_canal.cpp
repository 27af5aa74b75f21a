// Creating, editing and deleting channels, and dissolving a category.
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/canais.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/clicavel.h"
#include "app/ui/icone.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace modais_comunidade {

namespace {

// A missing key or a value that is not a string gives an empty string, so id comparisons made with
// this helper never fail on an incomplete row; they just compare against empty text.
QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }

// Only valor carries meaning for the logic: it is compared with _tipo and sent as the new
// channel's tipo. The other four strings are for display.
struct TipoCanal {
  QString valor, icone, titulo, subtitulo, dica;
};
// The order here is the order of the cards on screen. atualizar() pairs cards and entries by
// index, so both lists must keep the same order and length.
const QList<TipoCanal>& tiposCanal() {
  static const QList<TipoCanal> t{
      {QStringLiteral("texto"), QStringLiteral("hash"), QStringLiteral("Canal de texto"), QStringLiteral("Conversas, avisos e links"),
       QStringLiteral("O nome de um canal de texto vira minúsculo e com hífens.")},
      {QStringLiteral("voz"), QStringLiteral("volume"), QStringLiteral("Canal de voz"), QStringLiteral("Voz, câmera e tela compartilhada"),
       QStringLiteral("O canal de voz abre a mesma chamada de tela, câmera e microfone de sempre.")},
  };
  return t;
}

// Draws one choice of channel type. The card knows only whether it is marked; the chosen value
// itself lives in CorpoCriarCanal::_tipo, and its atualizar() marks the cards from that.
class CartaoTipo : public Clicavel {
 public:
  CartaoTipo(const TipoCanal& t, QWidget* pai) : Clicavel(pai) {
    setAccessibleName(t.titulo);
    setMinimumHeight(60);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(14, 10, 14, 10);
    l->setSpacing(12);
    auto* i = new Icone(t.icone, 22);
    // The icon and both labels let mouse events through, so a press on them reaches the card
    // underneath instead of stopping at a child widget.
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(i);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* a = new Rotulo(t.titulo, [] { return Tx::corpo(14.08, T::tinta(), 600); }, this);
    auto* b = new Rotulo(t.subtitulo, [] { return Tx::corpo(12.8, T::p().tinta70); }, this);
    a->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(a);
    col->addWidget(b);
    l->addLayout(col, 1);
  }
  void definirEscolhido(bool e) {
    _escolhido = e;
    update();
  }
  bool escolhido() const { return _escolhido; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    // Being chosen wins over focus: a chosen card keeps its 2 px accent border, and focus only
    // darkens or lightens the 1 px border of a card that is not chosen.
    p.setPen(_escolhido ? QPen(T::acento(), 2) : QPen(e.foco ? T::tinta() : T::regra(), 1));
    p.setBrush(e.hover ? T::p().secundarioHover : T::mudo());
    // A pen is centred on its path, so the 1 px inset keeps the whole 2 px border inside the
    // widget; without it the outer half would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
  }

 private:
  bool _escolhido = false;
};

// The form inside the create dialog. It closes itself through _fechar after the channel exists,
// and on failure stays open with the typed values and a message.
class CorpoCriarCanal : public QWidget {
 public:
  // Whatever tipo is asked for, other than "voz", becomes "texto", so _tipo matches one of the
  // cards from the start.
  CorpoCriarCanal(QPointer<Lobby> lobby, QString categoria, QString tipo, std::function<void(std::optional<bool>)> fechar, QWidget* pai)
      : QWidget(pai), _lobby(std::move(lobby)), _tipo(tipo == QLatin1String("voz") ? tipo : QStringLiteral("texto")), _fechar(std::move(fechar)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (const TipoCanal& t : tiposCanal()) {
      auto* c = new CartaoTipo(t, this);
      c->definirOnTap([this, v = t.valor] {
        _tipo = v;
        atualizar();
      });
      _cartoes << c;
      l->addWidget(c);
      l->addSpacing(8);
    }
    l->addSpacing(6);
    OpcoesCampo nome;
    nome.placeholder = QStringLiteral("ex: procurando-jogadores");
    nome.maxLength = 32;
    nome.autofoco = true;
    _nome = campoRotulado(l, QStringLiteral("Nome"), nome, this);
    // Submitting the name field and pressing the button both lead to criar(), where _ocupado turns
    // away a second start while the first is still waiting.
    _nome->definirAoEnviar([this](const QString&) { criar(this); });
    OpcoesCampo cat;
    cat.placeholder = QStringLiteral("Sem categoria");
    cat.maxLength = 30;
    _categoria = campoRotulado(l, QStringLiteral("Categoria"), cat, this, 6);
    _categoria->definirTexto(categoria);
    _dica = new Dica(QString(), this);
    l->addWidget(_dica);
    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 10, 0, 0);
    l->addWidget(_erro);
    l->addSpacing(14);
    _botao = botaoPrincipal(QStringLiteral("Criar canal"), [this] { criar(this); }, this);
    l->addWidget(_botao);
    // Has to run after the cards and _dica are created, because it writes to both; the pointer
    // fields have no initial value before that.
    atualizar();
  }

 private:
  void atualizar() {
    for (int i = 0; i < _cartoes.size(); ++i) _cartoes[i]->definirEscolhido(tiposCanal().at(i).valor == _tipo);
    for (const TipoCanal& t : tiposCanal())
      if (t.valor == _tipo) _dica->definirTexto(t.dica);
  }

  // Static, with a QPointer parameter that is copied into the coroutine frame: the dialog can be
  // destroyed during the wait, and a plain this would then dangle.
  static QCoro::Task<void> criar(QPointer<CorpoCriarCanal> eu) {
    if (!eu || eu->_ocupado || !eu->_lobby || !eu->_lobby->comunidadeAtiva()) co_return;
    eu->_erro->definirTexto(QString());
    eu->_ocupado = true;
    eu->_botao->definirOcupado(true);
    dados::NovoCanal novo;
    novo.categoria = eu->_categoria->texto().trimmed();
    // The community id is taken before the wait, so the channel stays tied to the community that
    // was active when the button was pressed, even if the user switches meanwhile.
    novo.comunidadeId = texto(*eu->_lobby->comunidadeAtiva(), "id");
    novo.criadoPor = eu->_lobby->meuId();
    novo.nome = eu->_nome->texto();
    novo.tipo = eu->_tipo;
    ResultadoCanal r;
    // An exception is turned into an ordinary failed result, so both kinds of failure pass through
    // the same lines that release the button and show the message.
    try {
      auto tarefa = dados::criarCanal(novo);
      r = co_await std::move(tarefa);
    } catch (const std::exception&) {
      r = ResultadoCanal{std::nullopt, QStringLiteral("Não foi possível criar o canal. Tente de novo.")};
    }
    if (!aindaAberto(eu)) co_return;
    eu->_ocupado = false;
    eu->_botao->definirOcupado(false);
    if (!r.canal) {
      eu->_erro->definirTexto(r.erro.value_or(QString()));
      co_return;
    }
    // Closing may destroy the dialog, so the Lobby pointer is copied out first and nothing after
    // _fechar goes through eu.
    QPointer<Lobby> lobby = eu->_lobby;
    eu->_fechar(true);
    // Still the community it was made in.
    if (!lobby || !lobby->comunidadeAtiva() || texto(*lobby->comunidadeAtiva(), "id") != novo.comunidadeId) co_return;
    lobby->canaisParaEditar().append(*r.canal);
    lobby->abrirCanal(*r.canal);
  }

  QPointer<Lobby> _lobby;
  QString _tipo;
  std::function<void(std::optional<bool>)> _fechar;
  // Same order as tiposCanal(), which atualizar() relies on.
  QList<CartaoTipo*> _cartoes;
  Campo* _nome;
  Campo* _categoria;
  Dica* _dica;
  Erro* _erro;
  Botao* _botao;
  bool _ocupado = false;
};

// The form inside the edit dialog. Saving takes two requests, first the name and then topic and
// category, so it can succeed halfway; the Lobby's list is changed step by step to match what was
// accepted.
class CorpoEditarCanal : public QWidget {
 public:
  CorpoEditarCanal(QPointer<Lobby> lobby, QJsonObject canal, std::function<void(std::optional<bool>)> fechar, QWidget* pai)
      : QWidget(pai), _lobby(std::move(lobby)), _canal(std::move(canal)), _fechar(std::move(fechar)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    OpcoesCampo nome;
    nome.maxLength = 32;
    nome.autofoco = true;
    _nome = campoRotulado(l, QStringLiteral("Nome"), nome, this);
    _nome->definirTexto(texto(_canal, "nome"));
    OpcoesCampo topico;
    topico.placeholder = QStringLiteral("Do que se fala aqui?");
    topico.maxLength = 120;
    _topico = campoRotulado(l, QStringLiteral("Tópico"), topico, this);
    _topico->definirTexto(texto(_canal, "topico"));
    OpcoesCampo cat;
    cat.maxLength = 30;
    _categoria = campoRotulado(l, QStringLiteral("Categoria"), cat, this, 0);
    _categoria->definirTexto(texto(_canal, "categoria"));
    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 10, 0, 0);
    l->addWidget(_erro);
    l->addSpacing(14);
    _botao = botaoPrincipal(QStringLiteral("Salvar"), [this] { salvar(this); }, this);
    l->addWidget(_botao);
  }

 private:
  // Changes the channel's row in the Lobby's list; false when the channel is not there any more.
  static bool mudarLocal(Lobby* lobby, const QString& id, const QJsonObject& campos) {
    if (!lobby) return false;
    bool achou = false;
    for (QJsonObject& c : lobby->canaisParaEditar())
      if (texto(c, "id") == id) {
        // Only the keys in campos are overwritten; the rest of the row stays as it was. The loop
        // works on references, so the Lobby's own list changes, but listeners hear of it only when
        // salvar() notifies them.
        for (auto it = campos.begin(); it != campos.end(); ++it) c.insert(it.key(), it.value());
        achou = true;
      }
    return achou;
  }

  static QCoro::Task<void> salvar(QPointer<CorpoEditarCanal> eu) {
    if (!eu || eu->_ocupado) co_return;
    eu->_erro->definirTexto(QString());
    eu->_ocupado = true;
    eu->_botao->definirOcupado(true);
    const QString id = texto(eu->_canal, "id");
    const QString nomeDigitado = eu->_nome->texto();
    const QString topico = eu->_topico->texto().trimmed();
    // A blank topic is sent as JSON null, while a blank category is sent as an empty string.
    // Typing "  " in both gives topico null and categoria "".
    const QJsonObject campos{{QStringLiteral("topico"), topico.isEmpty() ? QJsonValue() : QJsonValue(topico)},
                             {QStringLiteral("categoria"), eu->_categoria->texto().trimmed()}};
    QPointer<Lobby> lobby = eu->_lobby;
    std::optional<QString> erro;
    try {
      // The rename goes first, and editarCanal() is called only when it succeeded, so a refused
      // name leaves topic and category unsent.
      auto renomear = dados::renomearCanal(eu->_canal, nomeDigitado);
      const Resultado r = co_await std::move(renomear);
      if (!r.ok) {
        erro = r.erro;
      } else {
        // The site holds the new name now; the local row follows at once, whatever comes next.
        mudarLocal(lobby, id, {{QStringLiteral("nome"), dados::nomeDeCanal(nomeDigitado, texto(eu->_canal, "tipo"))}});
        auto editar = dados::editarCanal(id, campos);
        const Resultado e = co_await std::move(editar);
        if (!e.ok) erro = e.erro.value_or(QStringLiteral("Não foi possível salvar o canal."));
      }
    } catch (const std::exception&) {
      erro = QStringLiteral("Não foi possível salvar o canal.");
    }
    // Topic and category reach the local row only without an error. If the second request fails,
    // the row shows the new name with the old topic and category, just as the requests left them.
    if (!erro) mudarLocal(lobby, id, campos);
    if (!aindaAberto(eu)) {
      if (lobby) lobby->notifyListeners();
      co_return;
    }
    eu->_ocupado = false;
    eu->_botao->definirOcupado(false);
    if (erro) {
      eu->_erro->definirTexto(*erro);
      // Listeners are told even on failure, because the rename may already have changed the row
      // before the second request failed.
      if (lobby) lobby->notifyListeners();
      co_return;
    }
    eu->_fechar(true);
    if (!lobby) co_return;
    // When the edited channel is the open one, it is opened again from its updated row. The return
    // right after that call also ends the loop, so it does not go on over a list the call may have
    // changed.
    if (lobby->canalAberto() && texto(*lobby->canalAberto(), "id") == id) {
      for (const QJsonObject& c : lobby->canais())
        if (texto(c, "id") == id) {
          lobby->abrirCanal(c);
          co_return;
        }
    }
    lobby->notifyListeners();
  }

  QPointer<Lobby> _lobby;
  // The channel as it was when the dialog opened; it supplies the id, the type and the initial
  // field texts.
  QJsonObject _canal;
  std::function<void(std::optional<bool>)> _fechar;
  Campo* _nome;
  Campo* _topico;
  Campo* _categoria;
  Erro* _erro;
  Botao* _botao;
  bool _ocupado = false;
};

}  // namespace

// Does nothing without an active community, since a new channel needs its id. The dialog's result
// is awaited and dropped, because the form's criar() does all the work.
QCoro::Task<void> abrirCriarCanal(QPointer<Lobby> lobby, QString categoria, QString tipoInicial) {
  if (!lobby || !lobby->comunidadeAtiva()) co_return;
  OpcoesModal op;
  op.titulo = QStringLiteral("Criar canal");
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [lobby, categoria, tipoInicial](QWidget* pai, std::function<void(std::optional<bool>)> fechar) {
        return new CorpoCriarCanal(lobby, categoria, tipoInicial, std::move(fechar), pai);
      };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

QCoro::Task<void> abrirEditarCanal(QPointer<Lobby> lobby, QJsonObject canal) {
  if (!lobby) co_return;
  OpcoesModal op;
  op.titulo = QStringLiteral("Editar canal");
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [lobby, canal](QWidget* pai, std::function<void(std::optional<bool>)> fechar) {
        return new CorpoEditarCanal(lobby, canal, std::move(fechar), pai);
      };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

QCoro::Task<void> confirmarExcluirCanal(QPointer<Lobby> lobby, QJsonObject canal) {
  if (!lobby) co_return;
  const QString id = texto(canal, "id");
  // The action's answer is empty for success or the text of the error. The capture lives in the
  // closure, not in the coroutine frame, so anything needed after the wait should be copied to a
  // local first.
  AcaoConfirmar acao = [canal]() -> QCoro::Task<std::optional<QString>> {
    const Resultado r = co_await dados::excluirCanal(canal);
    if (r.ok) co_return std::nullopt;
    co_return r.erro.value_or(QStringLiteral("Você não tem permissão para excluir este canal."));
  };
  auto tarefa = confirmar(std::move(acao), QStringLiteral("Excluir canal"),
                          QStringLiteral("Isso apaga #") + texto(canal, "nome") + QStringLiteral(" e todas as mensagens dele. Não dá para desfazer."),
                          QStringLiteral("Excluir canal"));
  const bool feito = co_await std::move(tarefa);
  // The Lobby is checked again because it may have gone while the question was open. Without a
  // confirmed deletion the local list stays untouched.
  if (!feito || !lobby) co_return;
  QList<QJsonObject>& lista = lobby->canaisParaEditar();
  // Rows are matched by id, not by whole object, since other fields may have changed while the
  // dialog was open.
  lista.erase(std::remove_if(lista.begin(), lista.end(), [&](const QJsonObject& c) { return texto(c, "id") == id; }), lista.end());
  // The row has already left the list when the open channel is left and another is opened. If a
  // different channel is open, telling the listeners is enough.
  if (lobby->canalAberto() && texto(*lobby->canalAberto(), "id") == id) {
    lobby->deixarCanal();
    lobby->abrirPrimeiroCanal();
    co_return;
  }
  lobby->notifyListeners();
}

// With n = 0 the text is only the question; 1 adds the singular sentence; 3 adds "Os 3 canais
// dela...". arg() applies to that last sentence alone, so a category name containing "%1" is left
// as written.
QString textoExcluirCategoria(const QString& nome, int n) {
  QString t = QStringLiteral("Excluir a categoria ") + nome + QStringLiteral("?");
  if (n == 1) t += QStringLiteral(" O canal dela fica fora das categorias, sem perder mensagens.");
  else if (n >= 2) t += QStringLiteral(" Os %1 canais dela ficam fora das categorias, sem perder mensagens.").arg(n);
  return t;
}

QCoro::Task<void> confirmarExcluirCategoria(QPointer<Lobby> lobby, QString categoria) {
  if (!lobby) co_return;
  int n = 0;
  // Each comparison adds 1 or 0. The match is exact, including case, and the count only serves the
  // wording of the question.
  for (const QJsonObject& c : lobby->canais()) n += texto(c, "categoria") == categoria;
  // The action reports success without doing anything, so here the dialog only asks. The category
  // is dissolved afterwards by the Lobby, once the answer is yes.
  AcaoConfirmar acao = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  auto tarefa = confirmar(std::move(acao), QStringLiteral("Excluir categoria"), textoExcluirCategoria(categoria, n),
                          QStringLiteral("Excluir categoria"));
  const bool feito = co_await std::move(tarefa);
  if (!feito || !lobby) co_return;
  co_await lobby->excluirCategoria(categoria);
}

}  // namespace modais_comunidade
