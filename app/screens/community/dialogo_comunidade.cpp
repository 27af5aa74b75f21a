// The create and edit community dialogs, and leaving or deleting a community.
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/foundation/comunidades.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/registro_eventos.h"
#include "app/screens/community/aba_membros.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/screens/community/pecas_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/clicavel.h"
#include "app/ui/controles.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace modais_comunidade {

namespace {

const QString kId = QStringLiteral("id");

// A missing key or a value that is not text gives an empty string.
QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }

// Missing, null, non-text and empty values all become nullopt, so callers have a single "no value"
// case to handle.
std::optional<QString> textoOuNada(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() && !v.toString().isEmpty() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// What a dialog shares with its running request: a dismissal while it runs decides the
// uploads' fate when the answer comes.
struct EstadoDialogo {
  // Held by the dialog's opener, its body and the running request together, so the uploads can
  // still be settled after the widget is gone.
  std::shared_ptr<CampoIcone> icone;
  bool ocupado = false;
  bool dispensado = false;
};

// ---- create

class CorpoCriar : public QWidget {
 public:
  // Builds the form top to bottom. The state must already hold its icon field, because the grid
  // takes it here.
  CorpoCriar(QPointer<Lobby> lobby, std::shared_ptr<EstadoDialogo> estado, std::function<void(std::optional<bool>)> fechar, QWidget* pai)
      : QWidget(pai), _lobby(std::move(lobby)), _estado(std::move(estado)), _fechar(std::move(fechar)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    OpcoesCampo nome;
    nome.placeholder = QStringLiteral("Ex: Clube do Café");
    nome.maxLength = 40;
    nome.autofoco = true;
    _nome = campoRotulado(l, QStringLiteral("Nome"), nome, this);
    OpcoesCampo descricao;
    descricao.placeholder = QStringLiteral("Do que essa comunidade trata?");
    descricao.maxLength = 190;
    descricao.linhas = 2;
    _descricao = campoRotulado(l, QStringLiteral("Descrição"), descricao, this);
    l->addWidget(titulo(QStringLiteral("Ícone"), this));
    l->addSpacing(6);
    // The grid reads the current icon through a shared pointer of its own. The other callbacks go
    // through this and use _grade and _erro, which are set during construction, so they are meant
    // for later user actions. Picking an emoji changes the shared field first and then refreshes
    // the grid to show it.
    _grade = new GradeIcones(iconesComunidade(), [c = _estado->icone] { return c->icone(); },
                             [this](QString e) {
                               _estado->icone->escolherEmoji(e);
                               _grade->atualizar();
                             },
                             _estado->icone, [] {}, [this](std::optional<QString> e) { _erro->definirTexto(e.value_or(QString())); }, this);
    l->addWidget(_grade);
    l->addSpacing(14);
    _cor = new CampoCor(kCorPadrao, [](QString) {}, this);
    l->addWidget(_cor);
    l->addSpacing(14);
    OpcoesCampo regras;
    regras.maxLength = 2000;
    regras.linhas = 7;
    regras.maxLinhas = 7;
    _regras = campoRotulado(l, QStringLiteral("Regras"), regras, this, 0);
    // The default rules are real text in the field, not a placeholder, so they are sent unless the
    // user edits them.
    _regras->definirTexto(regrasPadrao());
    l->addSpacing(6);
    l->addWidget(new Dica(QStringLiteral("Vão fixadas em #regras. Edite à vontade; se apagar tudo, entram as regras padrão."), this));
    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 10, 0, 0);
    l->addWidget(_erro);
    l->addSpacing(14);
    _botao = botaoPrincipal(QStringLiteral("Criar comunidade"), [this] { criar(this); }, this);
    l->addWidget(_botao);
  }

 private:
  // Runs from the button press to the selection of the new community. It takes a QPointer because
  // the body can be destroyed at either wait; whatever is needed afterwards is copied out of it
  // first.
  static QCoro::Task<void> criar(QPointer<CorpoCriar> eu) {
    // An upload still running would be dropped from the save and left in the bucket.
    if (!eu || eu->_estado->ocupado || eu->_estado->icone->enviando()) co_return;
    // A separate owner of the state: the uploads must be settled below even when eu has become
    // null.
    std::shared_ptr<EstadoDialogo> estado = eu->_estado;
    eu->_erro->definirTexto(QString());
    // From here until the answer, a dismissal leaves the uploads alone and only sets dispensado.
    estado->ocupado = true;
    eu->_botao->definirOcupado(true);
    const QJsonObject icone = estado->icone->ler();
    dados::NovaComunidade nova;
    nova.nome = eu->_nome->texto();
    nova.descricao = eu->_descricao->texto().trimmed();
    nova.icone = texto(icone, "icone");
    // An icon without an image gives nullopt here rather than an empty address.
    nova.avatarUrl = textoOuNada(icone, "avatar_url");
    nova.cor = eu->_cor->cor();
    nova.regras = eu->_regras->texto();
    ResultadoComunidade r;
    try {
      auto tarefa = dados::criarComunidade(nova);
      r = co_await std::move(tarefa);
    } catch (const std::exception& e) {
      // No connection or an unreadable answer: the dialog must not stay busy.
      registrarEvento(QStringLiteral("warn"), QStringLiteral("Falha ao criar comunidade"), {{QStringLiteral("erro"), QString::fromUtf8(e.what())}});
      r = ResultadoComunidade{std::nullopt, QStringLiteral("Não foi possível criar a comunidade.")};
    }
    // Cleared before dispensado is read. Both steps come before the aindaAberto check, which would
    // return early for a dismissed dialog and leave its uploads undecided.
    estado->ocupado = false;
    if (estado->dispensado) {
      // Closed while it ran: a made community keeps its image, a failed one drops the uploads.
      if (r.comunidade) estado->icone->confirmar();
      else estado->icone->descartar();
    }
    if (!aindaAberto(eu)) co_return;
    eu->_botao->definirOcupado(false);
    if (!r.comunidade) {
      // A refusal keeps the dialog open with its fields and uploads, so the user can correct and
      // press again.
      eu->_erro->definirTexto(r.erro.value_or(QStringLiteral("Não foi possível criar a comunidade.")));
      co_return;
    }
    estado->icone->confirmar();
    // Copied before closing, since eu may not survive _fechar.
    QPointer<Lobby> lobby = eu->_lobby;
    eu->_fechar(true);
    if (!lobby) co_return;
    // In the list before selecting: selection looks the id up there.
    lobby->comunidadesParaEditar().append(*r.comunidade);
    auto selecao = lobby->selecionarComunidade(texto(*r.comunidade, "id"));  // named: GCC 12 mishandles temporaries in co_await
    co_await std::move(selecao);
  }

  QPointer<Lobby> _lobby;
  std::shared_ptr<EstadoDialogo> _estado;
  std::function<void(std::optional<bool>)> _fechar;
  Campo* _nome;
  Campo* _descricao;
  Campo* _regras;
  GradeIcones* _grade;
  CampoCor* _cor;
  Erro* _erro;
  Botao* _botao;
};

// ---- edit

class Aba : public Clicavel {
 public:
  // The width is measured with the same font that pintar uses, plus 20 px: a label 50 px wide
  // gives a tab of at least 70. A font change has to be made in both places.
  Aba(const QString& rotulo, QWidget* pai) : Clicavel(pai), _rotulo(rotulo) {
    setAccessibleName(rotulo);
    setFixedHeight(34);
    setMinimumWidth(QFontMetrics(fontePx(14.08, 600)).horizontalAdvance(rotulo) + 20);
  }
  void definirAtiva(bool a) {
    _ativa = a;
    update();
  }
  bool ativa() const { return _ativa; }

 protected:
  // The active mark is the bold colour plus a bar along the bottom. On a tab 70 wide and 34 high
  // the bar starts at (6, 31) and measures 58 by 3, while the label is centred in the upper 30 px,
  // clear of most of it.
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setFont(fontePx(14.08, 600));
    p.setPen(_ativa || e.hover ? T::tinta() : T::p().tinta70);
    p.drawText(QRectF(rect()).adjusted(0, 0, 0, -4), Qt::AlignCenter, _rotulo);
    if (_ativa) p.fillRect(QRectF(6, height() - 3, width() - 12, 3), T::acento());
    // Drawn last so the focus ring lies over the label and bar; the 1 px inset keeps its stroke
    // inside the widget.
    if (e.foco) {
      p.setPen(QPen(T::tinta(), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
  }

 private:
  QString _rotulo;
  bool _ativa = false;
};

// The edit dialog's body: two tabs over a stack. The general page is built once and stays, so
// unsaved text survives a visit to the members tab, which is created on entry and discarded on
// leaving. It works on a copy of the community taken when the dialog opened.
class CorpoEditar : public QWidget {
 public:
  CorpoEditar(QPointer<Lobby> lobby, QJsonObject comunidade, std::shared_ptr<EstadoDialogo> estado,
              std::function<void(std::optional<bool>)> fechar, QWidget* pai)
      : QWidget(pai), _lobby(std::move(lobby)), _comunidade(std::move(comunidade)), _estado(std::move(estado)), _fechar(std::move(fechar)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* abas = new QHBoxLayout;
    abas->setSpacing(4);
    abas->setContentsMargins(0, 0, 0, 0);
    _abaGeral = new Aba(QStringLiteral("Geral"), this);
    _abaMembros = new Aba(QStringLiteral("Membros"), this);
    _abaGeral->definirOnTap([this] { mostrar(false); });
    _abaMembros->definirOnTap([this] { mostrar(true); });
    abas->addWidget(_abaGeral);
    abas->addWidget(_abaMembros);
    abas->addStretch();
    l->addLayout(abas);
    l->addSpacing(14);
    _pilha = new QStackedWidget(this);
    // Added first, so it is index 0, which mostrar relies on. The tabs and the stack must exist
    // before the mostrar call below.
    _pilha->addWidget(geral());
    l->addWidget(_pilha);
    mostrar(false);
  }

 private:
  // Fills the form from the community's copy. The pointers it sets belong to widgets of this page,
  // so they stay usable while the members tab is in front.
  QWidget* geral() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    OpcoesCampo nome;
    nome.maxLength = 40;
    nome.autofoco = true;
    _nome = campoRotulado(l, QStringLiteral("Nome"), nome, w);
    _nome->definirTexto(texto(_comunidade, "nome"));
    OpcoesCampo descricao;
    descricao.maxLength = 190;
    descricao.linhas = 2;
    _descricao = campoRotulado(l, QStringLiteral("Descrição"), descricao, w);
    _descricao->definirTexto(texto(_comunidade, "descricao"));
    l->addWidget(titulo(QStringLiteral("Ícone"), w));
    l->addSpacing(6);
    _grade = new GradeIcones(iconesComunidade(), [c = _estado->icone] { return c->icone(); },
                             [this](QString e) {
                               _estado->icone->escolherEmoji(e);
                               _grade->atualizar();
                             },
                             _estado->icone, [] {}, [this](std::optional<QString> e) { _erro->definirTexto(e.value_or(QString())); }, w);
    l->addWidget(_grade);
    l->addSpacing(14);
    const QString cor = texto(_comunidade, "cor");
    _cor = new CampoCor(cor.isEmpty() ? kCorPadrao : cor, [](QString) {}, w);
    l->addWidget(_cor);
    l->addSpacing(14);
    // Any value other than "aberta", a missing one included, is shown as by invitation, and saving
    // then writes "convite".
    _entrada = texto(_comunidade, "entrada") == QLatin1String("aberta") ? QStringLiteral("aberta") : QStringLiteral("convite");
    auto* seletor = new Seletor<QString>(_entrada,
                                         {{QStringLiteral("convite"), QStringLiteral("Só quem for convidado")},
                                          {QStringLiteral("aberta"), QStringLiteral("Qualquer pessoa")}},
                                         [this](const QString& v) { _entrada = v; });
    seletor->setAccessibleName(QStringLiteral("Quem pode entrar"));
    l->addWidget(new Rotulado(QStringLiteral("Quem pode entrar"), seletor, 6, w));
    l->addWidget(new Dica(QStringLiteral("Aberta aparece no “Descobrir comunidades” para todo mundo, e qualquer conta entra sozinha. "
                                         "Fechada some de lá para quem está de fora — nome, descrição e contagem de membros inclusive — "
                                         "e só se entra por convite."),
                          w));
    _erro = new Erro(QString(), w);
    _erro->setContentsMargins(0, 10, 0, 0);
    l->addWidget(_erro);
    l->addSpacing(14);
    _salvar = botaoPrincipal(QStringLiteral("Salvar"), [this] { salvar(this); }, w);
    l->addWidget(_salvar);
    return w;
  }

  // Pressing the members tab while it is already shown also rebuilds it, because the old one is
  // removed before the new one is made.
  void mostrar(bool membros) {
    _abaGeral->definirAtiva(!membros);
    _abaMembros->definirAtiva(membros);
    if (_membros) {
      // A fresh tab each time: its state and late answers end with it.
      _pilha->removeWidget(_membros);
      // Removing a page from the stack does not delete it; deletion is left to the event loop so
      // that handlers still on the call stack can finish.
      _membros->deleteLater();
      _membros = nullptr;
    }
    if (membros) {
      QPointer<CorpoEditar> eu(this);
      // The lambda is not a coroutine itself: it passes the pointer by value into
      // depoisDeTransferir, whose frame keeps it. The work can therefore go on after this tab and
      // its callback are destroyed.
      _membros = new AbaMembros(_lobby, _comunidade, [eu]() -> QCoro::Task<void> { return depoisDeTransferir(eu); });
      _pilha->addWidget(_membros);
      _pilha->setCurrentWidget(_membros);
    } else {
      _pilha->setCurrentIndex(0);
    }
  }

  // After a transfer of ownership the dialog closes without saving: new uploads are dropped, the
  // communities are reloaded and the same one is selected again from the fresh data.
  static QCoro::Task<void> depoisDeTransferir(QPointer<CorpoEditar> eu) {
    if (!eu) co_return;
    QPointer<Lobby> lobby = eu->_lobby;
    // The id and the lobby are taken before _fechar, after which the body may no longer exist.
    const QString id = texto(eu->_comunidade, "id");
    eu->_estado->icone->descartar();
    eu->_fechar(true);
    if (!lobby) co_return;
    co_await lobby->recarregarComunidades();
    // The reload suspends, so the lobby may have been destroyed in the meantime and is checked
    // again.
    if (!lobby) co_return;
    co_await lobby->selecionarComunidade(id);
  }

  // Sends all six fields, changed or not, and on success applies the same object to the lobby.
  // Like criar, it settles the uploads through the shared state before looking at the widget.
  static QCoro::Task<void> salvar(QPointer<CorpoEditar> eu) {
    // One update at a time: a second press while one runs would send a second.
    if (!eu || eu->_estado->ocupado || eu->_estado->icone->enviando()) co_return;
    std::shared_ptr<EstadoDialogo> estado = eu->_estado;
    eu->_erro->definirTexto(QString());
    const QJsonObject icone = estado->icone->ler();
    const QString descricao = eu->_descricao->texto().trimmed();
    // A description of only spaces trims to empty and goes out as JSON null, which clears it. The
    // icon and image are passed on as the icon field gave them, so a null image stays null.
    const QJsonObject campos{{QStringLiteral("nome"), eu->_nome->texto().trimmed()},
                             {QStringLiteral("descricao"), descricao.isEmpty() ? QJsonValue() : QJsonValue(descricao)},
                             {QStringLiteral("icone"), icone.value(QLatin1String("icone"))},
                             {QStringLiteral("avatar_url"), icone.value(QLatin1String("avatar_url"))},
                             {QStringLiteral("cor"), eu->_cor->cor()},
                             {QStringLiteral("entrada"), eu->_entrada}};
    // The fields were read before this point, so edits made while the request runs are not part of
    // it.
    estado->ocupado = true;
    eu->_salvar->definirOcupado(true);
    Resultado r;
    try {
      auto tarefa = dados::editarComunidade(texto(eu->_comunidade, "id"), campos);
      r = co_await std::move(tarefa);
    } catch (const std::exception&) {
      // An exception is turned into an ordinary failure, so the steps below free the button and
      // show the message in both cases.
      r = Resultado::falha(QStringLiteral("Não foi possível salvar a comunidade."));
    }
    estado->ocupado = false;
    // A dialog dismissed during the request is settled here: a successful save keeps the uploaded
    // image, a failed one drops it.
    if (estado->dispensado) {
      if (r.ok) estado->icone->confirmar();
      else estado->icone->descartar();
    }
    if (!aindaAberto(eu)) co_return;
    eu->_salvar->definirOcupado(false);
    if (!r.ok) {
      eu->_erro->definirTexto(r.erro.value_or(QStringLiteral("Não foi possível salvar a comunidade.")));
      co_return;
    }
    estado->icone->confirmar();
    QPointer<Lobby> lobby = eu->_lobby;
    const QString id = texto(eu->_comunidade, "id");
    eu->_fechar(true);
    // The user may have moved to another community during the request. If A was edited and B is
    // now active, writing these fields would put A's name and icon on B.
    if (!lobby || !lobby->comunidadeAtiva() || texto(*lobby->comunidadeAtiva(), "id") != id) co_return;
    // Merges what was sent instead of reading the community again, then tells the listeners so the
    // screens showing it redraw.
    lobby->mudarComunidadeAtiva(campos);
    lobby->notifyListeners();
  }

  QPointer<Lobby> _lobby;
  QJsonObject _comunidade;
  std::shared_ptr<EstadoDialogo> _estado;
  std::function<void(std::optional<bool>)> _fechar;
  Aba* _abaGeral;
  Aba* _abaMembros;
  QStackedWidget* _pilha;
  // Null while the general tab is in front; mostrar uses it to know whether there is a page to
  // discard.
  QWidget* _membros = nullptr;
  Campo* _nome;
  Campo* _descricao;
  GradeIcones* _grade;
  CampoCor* _cor;
  // Follows the dropdown and is read by salvar; it only holds "aberta" or "convite".
  QString _entrada;
  Erro* _erro;
  Botao* _salvar;
};

// The dismissal action: uploads go unless a request still running may keep them.
std::function<void()> aoDispensar(std::shared_ptr<EstadoDialogo> estado) {
  // With no request running, the uploads are discarded at once. With one running, the flag is left
  // for the coroutine, which confirms or discards them once it knows the outcome, so the two never
  // both decide.
  return [estado] {
    estado->dispensado = true;
    if (!estado->ocupado) estado->icone->descartar();
  };
}

}  // namespace

QCoro::Task<void> abrirCriarComunidade(QPointer<Lobby> lobby) {
  if (!lobby) co_return;
  auto estado = std::make_shared<EstadoDialogo>();
  // Set before the modal is opened, because the body's constructor reads it. There is no image to
  // start from, only the default icon.
  estado->icone = std::make_shared<CampoIcone>(std::nullopt, kIconePadrao, lobby->meuId());
  OpcoesModal op;
  op.titulo = QStringLiteral("Criar comunidade");
  // The callback shares ownership of the state and holds no widget, so it can run whatever has
  // happened to the body.
  op.aoFechar = aoDispensar(estado);
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [lobby, estado](QWidget* pai, std::function<void(std::optional<bool>)> fechar) {
        return new CorpoCriar(lobby, estado, std::move(fechar), pai);
      };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

QCoro::Task<void> abrirEditarComunidade(QPointer<Lobby> lobby) {
  if (!lobby || !lobby->comunidadeAtiva()) co_return;
  // A copy, so the dialog keeps editing this community even if the lobby selects another one while
  // it is open.
  const QJsonObject comunidade = *lobby->comunidadeAtiva();
  auto estado = std::make_shared<EstadoDialogo>();
  // Starts from the saved image and icon, which lets a save without touching the icon send the
  // current values back.
  estado->icone = std::make_shared<CampoIcone>(textoOuNada(comunidade, "avatar_url"), texto(comunidade, "icone"), lobby->meuId());
  OpcoesModal op;
  op.titulo = QStringLiteral("Editar comunidade");
  op.aoFechar = aoDispensar(estado);
  op.largura = 460;
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [lobby, comunidade, estado](QWidget* pai, std::function<void(std::optional<bool>)> fechar) {
        return new CorpoEditar(lobby, comunidade, estado, std::move(fechar), pai);
      };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

// ---- leave and delete

namespace {
// The common path for leaving and deleting: ask, run the request inside the confirmation, then
// drop the community from the local list and go to the start screen. The id and name are copied
// first because the active community can change while the question is open.
QCoro::Task<void> terminarVinculo(QPointer<Lobby> lobby, bool excluir) {
  if (!lobby || !lobby->comunidadeAtiva()) co_return;
  const QJsonObject comunidade = *lobby->comunidadeAtiva();
  const QString id = texto(comunidade, "id");
  const QString meuId = lobby->meuId();
  const QString nome = texto(comunidade, "nome");
  // The action answers nullopt for success or the text of the failure. The lambda is a coroutine
  // that reads excluir after its wait, so the callable has to stay alive until it finishes.
  AcaoConfirmar acao = [id, meuId, excluir]() -> QCoro::Task<std::optional<QString>> {
    Resultado r;
    try {
      // Only the chosen call is made; both return the same task type, which is what lets one
      // variable hold either.
      auto pedido = excluir ? dados::excluirComunidade(id) : dados::sairDaComunidade(id, meuId);
      r = co_await std::move(pedido);
    } catch (const std::exception&) {
      // The empty text is deliberate input for the check below, which replaces a missing or empty
      // error with the message for the chosen action.
      r = Resultado::falha(QString());
    }
    if (r.ok) co_return std::nullopt;
    co_return r.erro && !r.erro->isEmpty() ? *r.erro
                                           : (excluir ? QStringLiteral("Não foi possível excluir a comunidade. Tente de novo.")
                                                      : QStringLiteral("Não foi possível sair da comunidade. Tente de novo."));
  };
  const QString conteudo = excluir ? QStringLiteral("Isso apaga ") + nome + QStringLiteral(", todos os canais e todo o histórico. Não dá para desfazer.")
                                   : QStringLiteral("Você deixa de ver os canais de ") + nome + QStringLiteral(". Dá para entrar de novo depois.");
  auto tarefa = confirmar(std::move(acao), excluir ? QStringLiteral("Excluir comunidade") : QStringLiteral("Sair"), conteudo,
                          excluir ? QStringLiteral("Excluir comunidade") : QStringLiteral("Sair da comunidade"));
  const bool feito = co_await std::move(tarefa);
  // False means the action was not carried out, and then the local list stays as it was.
  if (!feito || !lobby) co_return;
  QList<QJsonObject>& lista = lobby->comunidadesParaEditar();
  // Matches by id, not by position, since the list may have changed during the waits: removing b
  // from a, b, c leaves a, c, and an id already gone removes nothing.
  lista.erase(std::remove_if(lista.begin(), lista.end(), [&](const QJsonObject& c) { return texto(c, "id") == id; }), lista.end());
  // Comes after the removal, so the start screen is reached with the list already up to date.
  co_await lobby->irParaInicio();
}
}  // namespace

// Not a coroutine: it hands back the task of terminarVinculo, with false meaning leave and true,
// in the next function, meaning delete.
QCoro::Task<void> confirmarSairDaComunidade(QPointer<Lobby> lobby) { return terminarVinculo(std::move(lobby), false); }
QCoro::Task<void> confirmarExcluirComunidade(QPointer<Lobby> lobby) { return terminarVinculo(std::move(lobby), true); }

}  // namespace modais_comunidade
