/*
 * Draws the list of people with plug-in access and carries out each change of rights on it. The
 * drawn widgets come from a few state fields, and reconstruir() redraws them after each change to
 * that state. Loading and the operations are coroutines that take the section as a QPointer and
 * check after each wait that it is still open. An operation marks the person in _emAndamento,
 * calls the site, reloads the list and then clears the mark. _geracao numbers loads and saves, so
 * that an answer overtaken by a newer one is dropped.
 */
#include "app/screens/community/admin_plugins.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMap>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>

#include "app/foundation/plugins_dados.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/caixa_pintada.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/esvaziar.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"

namespace configuracoes {

namespace {

QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }
// The profile id as text. A number goes through qint64, so 42.0 becomes "42" with no decimals or
// exponent. A missing or other value gives an empty string.
QString idDe(const QJsonObject& o) {
  const QJsonValue v = o.value(QLatin1String("perfil_id"));
  return v.isString() ? v.toString() : v.isDouble() ? QString::number(qint64(v.toDouble())) : QString();
}
// A community id as text, whichever JSON type it came as.
QString idComunidade(const QJsonObject& c) {
  const QJsonValue v = c.value(QLatin1String("id"));
  return v.isString() ? v.toString() : v.isDouble() ? QString::number(qint64(v.toDouble())) : QString();
}
// A missing field counts as allowed; an explicit false is what denies use. podeGerenciar() and
// oculto() work the other way round and need an explicit true.
bool podeUsar(const QJsonObject& o) { return o.value(QLatin1String("pode_usar")) != QJsonValue(false); }
bool podeGerenciar(const QJsonObject& o) { return o.value(QLatin1String("pode_gerenciar")) == QJsonValue(true); }
bool oculto(const QJsonObject& o) { return o.value(QLatin1String("oculto")) == QJsonValue(true); }

// The text doubles as the accessible name. With maxLinhas at 0 the label keeps its own line limit.
Rotulo* linhaDeTexto(const QString& t, std::function<EstiloTexto()> estilo, QWidget* pai, int maxLinhas = 0) {
  auto* r = new Rotulo(t, std::move(estilo), pai);
  r->setAccessibleName(t);
  if (maxLinhas > 0) r->definirMaxLinhas(maxLinhas);
  return r;
}


// A community chip: highlighted when it is the filter.
class Chip : public Clicavel {
 public:
  Chip(const QString& rotulo, bool ativo, std::function<void()> tocar, QWidget* pai) : Clicavel(pai), _rotulo(rotulo), _ativo(ativo) {
    setAccessibleName(rotulo);
    setFixedHeight(28);
    // The width is measured with the same font that pintar() draws with, plus 26 px for the two
    // rounded ends. A change of font must be made in both places or the text will no longer fit.
    setFixedWidth(int(QFontMetricsF(fontePx(12.8, 600)).horizontalAdvance(rotulo)) + 26);
    definirOnTap(std::move(tocar));
  }
  bool ativo() const { return _ativo; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    // The half-pixel inset puts the 1 px outline on whole pixels. A chip 28 px high leaves a 27 px
    // rectangle, so the corner radius is 13.5 and the ends are full half circles.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_ativo ? T::acento() : e.hover || e.foco ? T::tinta45() : T::tinta15(), 1));
    p.setBrush(_ativo ? T::acento() : T::noite());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(fontePx(12.8, 600));
    p.setPen(_ativo ? T::sobreAcento() : T::tinta());
    p.drawText(r, Qt::AlignCenter, _rotulo);
  }

 private:
  QString _rotulo;
  bool _ativo;
};

}  // namespace

// Built on the first call and kept until the process ends. Sections hold a plain pointer to it, so
// a replacement passed to the constructor must outlive the section too.
ServicosAcessoPlugins& ServicosAcessoPlugins::padrao() {
  static ServicosAcessoPlugins s{
      [](bool ocultos) { return dados::pluginsGestoresListar(ocultos); },
      [](QString perfil, bool usar, bool gerenciar) { return dados::definirAcessoPlugins(std::move(perfil), usar, gerenciar); },
      [](QString perfil) { return dados::pluginsRevogar(std::move(perfil)); },
      [](QString perfil, bool o) { return dados::pluginsOcultar(std::move(perfil), o); },
  };
  return s;
}

std::pair<bool, bool> marcasDoMenu(const QJsonObject& linha) { return {podeUsar(linha), podeGerenciar(linha)}; }

// Works out both rights from the row as it stands. With {true, false}, "gerenciar" gives {true,
// true} and "usar" gives {false, false}. With {true, true}, "gerenciar" gives {true, false}. Any
// other option text is treated as "usar".
std::pair<bool, bool> novasPermissoes(const QJsonObject& linha, const QString& opcao) {
  const bool gerenciar = opcao == QLatin1String("gerenciar");
  // Unticking "Utilizar" withdraws both; "Gerenciar" includes using.
  const bool usar = gerenciar ? true : !podeUsar(linha);
  // Without use there is no managing. Otherwise "gerenciar" flips the right, and "usar" carries
  // over whatever the row had.
  const bool manda = !usar ? false : gerenciar ? !podeGerenciar(linha) : podeGerenciar(linha);
  return {usar, manda};
}

// Builds the fixed widgets once; later redraws replace what is inside _chips and _lista. Widgets
// created here without a parent get one when the card's layout takes them in.
SecaoAcessoPlugins::SecaoAcessoPlugins(QWidget* pai, ServicosAcessoPlugins* servicos) : QWidget(pai), _servicos(servicos) {
  setAccessibleName(QStringLiteral("Acesso a plugins"));
  QVBoxLayout* col = colunaDaSecao(this, QStringLiteral("Acesso a plugins"));
  auto* cartao = new CartaoConfig({}, this);
  cartao->adicionar(tituloCartao(QStringLiteral("Quem pode utilizar e gerenciar plugins")));
  cartao->adicionar(new Dica(QStringLiteral(
      "Só admins do Ondrel autorizam o acesso. Utilizar permite abrir plugins em qualquer lugar. Gerenciar também permite "
      "liberar e remover plugins nas comunidades em que a pessoa é dono/admin. Admins do Ondrel gerenciam em todas. Para "
      "conceder Utilizar, abra o perfil da pessoa e use “Liberar plugins”, ou busque em Administração.")));
  OpcoesCampo o;
  o.placeholder = QStringLiteral("Filtrar por apelido...");
  o.maxLength = 20;
  _filtro = modais_comunidade::campo(QStringLiteral("Filtrar por apelido"), o, nullptr);
  // Typing only redraws: visiveis() reads the field's text each time, and no request goes out.
  _filtro->definirAoMudar([this](const QString&) { reconstruir(); });
  cartao->adicionar(_filtro);
  _chips = new QWidget;
  auto* lc = new QHBoxLayout(_chips);
  lc->setContentsMargins(0, 0, 0, 0);
  lc->setSpacing(6);
  cartao->adicionar(_chips);
  auto* linhaOcultos = new QWidget;
  auto* lo = new QHBoxLayout(linhaOcultos);
  lo->setContentsMargins(0, 0, 0, 0);
  lo->setSpacing(10);
  // The leading :: picks the plain switch from the controls. The Interruptor of this namespace is
  // tied to a stored preference, which this filter is not.
  auto* interruptor = new ::Interruptor(false, [this](bool v) { definirOcultos(v); }, linhaOcultos);
  // definirOcultos() finds the switch by this name, so both places must use the same text.
  interruptor->setObjectName(QStringLiteral("mostrarOcultos"));
  interruptor->setAccessibleName(QStringLiteral("Mostrar ocultos"));
  lo->addWidget(interruptor);
  lo->addWidget(new Rotulo(QStringLiteral("Mostrar ocultos"), [] { return Tx::corpo(13.6, T::tinta()); }, linhaOcultos), 1);
  cartao->adicionar(linhaOcultos);
  _lista = new QWidget;
  auto* ll = new QVBoxLayout(_lista);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(10);
  cartao->adicionar(_lista);
  _erro = new Erro(QString());
  cartao->adicionar(_erro);
  col->addWidget(cartao);
  col->addStretch();
  // Has to come after every widget exists, since it uses _filtro, _chips, _lista and _erro. With
  // no rows loaded yet it draws neither chips nor the empty-list message.
  reconstruir();
  // The task isn't awaited: it runs on by itself and redraws when the answer comes.
  carregar(this, std::nullopt);
}

// The flag is set before carregar(), which reads it to build the request. The old rows stay on
// screen until the answer arrives, and toggling again quickly makes the earlier answer stale.
void SecaoAcessoPlugins::definirOcultos(bool v) {
  _ocultos = v;
  if (auto* i = findChild<::Interruptor*>(QStringLiteral("mostrarOcultos"))) i->definirValor(v);
  reconstruir();
  carregar(this, std::nullopt);
}

// The pointer leads into _linhas, which each finished load replaces. Use it before the next
// co_await and look the row up again afterwards. Gives nullptr before the first load or for an
// unknown id.
QJsonObject* SecaoAcessoPlugins::linhaDe(const QString& perfilId) {
  if (!_linhas) return nullptr;
  for (QJsonObject& l : *_linhas)
    if (idDe(l) == perfilId) return &l;
  return nullptr;
}

// Fetches the list and merges it with the rows being worked on. `atualizado` names the person
// whose operation has just been answered: the site's row wins for that person even though the busy
// mark is still set. With nullopt, every busy row keeps its local values.
QCoro::Task<void> SecaoAcessoPlugins::carregar(QPointer<SecaoAcessoPlugins> eu, std::optional<QString> atualizado) {
  if (!eu) co_return;
  // Rows of people whose operation still runs hold values the site has not confirmed yet.
  QHash<QString, QJsonObject> locais;
  if (eu->_linhas)
    for (const QJsonObject& l : *eu->_linhas)
      if (eu->_emAndamento.contains(idDe(l)) && idDe(l) != atualizado) locais.insert(idDe(l), l);
  // Taken before the request goes out. If this load is number 5 and a save then raises the counter
  // to 6, the answer to 5 is thrown away below.
  const int minha = ++eu->_geracao;
  // The copy lives in the coroutine's frame, so the callable lasts through the wait even if the
  // section is destroyed meanwhile.
  auto listar = eu->_servicos->listar;
  auto pedido = listar(eu->_ocultos);
  const std::optional<QList<QJsonObject>> r = co_await std::move(pedido);
  // A later load or a save started meanwhile: this answer is stale.
  if (!modais_comunidade::aindaAberto(eu) || eu->_geracao != minha) co_return;
  // The answer decides which rows exist and their order; a busy row only lends its local values.
  // One missing from the answer disappears, busy or not. A failed load leaves an empty list,
  // together with the error text.
  QList<QJsonObject> novas;
  for (const QJsonObject& l : r.value_or(QList<QJsonObject>{})) novas << locais.value(idDe(l), l);
  eu->_linhas = novas;
  eu->_erroTexto = r ? QString() : QStringLiteral("Não foi possível carregar a lista.");
  // A community that no row has any more loses its chip. Keeping it as the filter would hide every
  // row, and with no chips left there would be nothing to click to undo it.
  if (eu->_comunidade) {
    bool existe = false;
    for (const QJsonObject& l : novas)
      for (const QJsonValue& c : l.value(QLatin1String("comunidades")).toArray())
        existe = existe || idComunidade(c.toObject()) == *eu->_comunidade;
    if (!existe) eu->_comunidade.reset();
  }
  eu->reconstruir();
}

// Looks the row up at the moment of the choice, so a menu left open acts on current values. The
// coroutine receives its own copy of the row. Does nothing if the person has left the list.
void SecaoAcessoPlugins::alterarPermissoes(const QString& perfilId, const QString& opcao) {
  if (const QJsonObject* l = linhaDe(perfilId)) alterar(this, *l, opcao);
}

// Granting saves at once, while withdrawing use asks first and saves from inside the dialog. The
// busy mark covers the whole path, including the reload that salvar() makes, and so prevents a
// second operation on the same person.
QCoro::Task<void> SecaoAcessoPlugins::alterar(QPointer<SecaoAcessoPlugins> eu, QJsonObject linha, QString opcao) {
  const QString id = idDe(linha);
  if (!eu || eu->_emAndamento.contains(id)) co_return;
  // Computed before the wait, from the copied row, so a reload in between can't turn the choice
  // into its opposite.
  const auto [usar, gerenciar] = novasPermissoes(linha, opcao);
  eu->_emAndamento.insert(id);
  eu->reconstruir();
  if (usar) {
    auto s = salvar(eu, id, true, gerenciar);
    co_await std::move(s);
  } else {
    // The dialog runs this when the user confirms, and gets nullopt for success or the error text.
    // If the user cancels, nothing was written and only the busy mark has to go.
    AcaoConfirmar acao = [eu, id]() -> QCoro::Task<std::optional<QString>> {
      auto s = salvar(eu, id, false, false);
      co_return co_await std::move(s);
    };
    auto confirmacao = confirmar(std::move(acao), QStringLiteral("Retirar"),
                                 QStringLiteral("Retirar o acesso a plugins de @") + texto(linha, "apelido") + QLatin1Char('?'),
                                 QStringLiteral("Retirar acesso"));
    co_await std::move(confirmacao);
  }
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  eu->_emAndamento.remove(id);
  eu->reconstruir();
}

// Writes the new rights into the row, sends them, and puts the old ones back on failure. Both
// outcomes end in a reload. Returns nullopt on success and the error text otherwise; alterar()
// expects the person to be marked busy already.
QCoro::Task<std::optional<QString>> SecaoAcessoPlugins::salvar(QPointer<SecaoAcessoPlugins> eu, QString id, bool usar, bool gerenciar) {
  if (!eu) co_return std::nullopt;
  QJsonObject* linha = eu->linhaDe(id);
  // Kept for putting back. A field the row doesn't have reads as undefined, which is later told
  // apart from false.
  const QJsonValue antesUsar = linha ? linha->value(QLatin1String("pode_usar")) : QJsonValue();
  const QJsonValue antesGerenciar = linha ? linha->value(QLatin1String("pode_gerenciar")) : QJsonValue();
  ++eu->_geracao;  // a load already in flight would overwrite this write
  if (linha) {
    // Shown before the site answers. This pointer isn't used after the wait below, because a load
    // may have replaced the list by then.
    linha->insert(QStringLiteral("pode_usar"), usar);
    linha->insert(QStringLiteral("pode_gerenciar"), gerenciar);
  }
  eu->_erroTexto.clear();
  eu->reconstruir();
  auto definir = eu->_servicos->definir;
  auto pedido = definir(id, usar, gerenciar);
  const Resultado r = co_await std::move(pedido);
  if (!modais_comunidade::aindaAberto(eu)) co_return r.ok ? std::nullopt : r.erro;
  if (r.ok) {
    mostrarToast(usar ? QStringLiteral("Permissões de plugins atualizadas.") : QStringLiteral("Acesso a plugins retirado."));
    // The person is still in _emAndamento, so without the id carregar() would keep the local row
    // instead of taking the one the site now holds.
    auto recarga = carregar(eu, id);
    co_await std::move(recarga);
    co_return std::nullopt;
  }
  const QString erro = r.erro.value_or(QStringLiteral("Não foi possível atualizar as permissões de plugins."));
  if (QJsonObject* l = eu->linhaDe(id)) {
    // A field that was missing is removed again instead of written, so the row ends up exactly as
    // it was before the attempt.
    auto por = [l](const QString& chave, const QJsonValue& v) {
      if (v.isUndefined()) l->remove(chave);
      else l->insert(chave, v);
    };
    por(QStringLiteral("pode_usar"), antesUsar);
    por(QStringLiteral("pode_gerenciar"), antesGerenciar);
  }
  eu->_erroTexto = erro;
  eu->reconstruir();
  // The values put back may be out of date, so the site's own row is fetched after a failure too.
  auto recarga = carregar(eu, id);
  co_await std::move(recarga);
  // A reload that worked cleared the line; the failure still stands.
  if (modais_comunidade::aindaAberto(eu) && eu->_erroTexto.isEmpty()) {
    eu->_erroTexto = erro;
    eu->reconstruir();
  }
  co_return erro;
}

// Withdraws access through the separate revoke call. Unlike salvar() it leaves the row untouched
// until the site agrees, so a refusal has nothing to put back.
QCoro::Task<void> SecaoAcessoPlugins::retirar(QPointer<SecaoAcessoPlugins> eu, QJsonObject linha) {
  const QString id = idDe(linha);
  if (!eu || eu->_emAndamento.contains(id)) co_return;
  eu->_emAndamento.insert(id);
  eu->reconstruir();
  // Carries the answer from the dialog's action to the code after the dialog. It stays empty when
  // the user cancels; if the action runs more than once, the last answer counts.
  auto resultado = std::make_shared<std::optional<Resultado>>();
  auto revogar = eu->_servicos->revogar;
  AcaoConfirmar acao = [eu, id, resultado, revogar]() -> QCoro::Task<std::optional<QString>> {
    auto pedido = revogar(id);
    const Resultado r = co_await std::move(pedido);
    *resultado = r;
    // The row stays busy until the dialog closes: its buttons lie under the dialog.
    if (!r.ok && modais_comunidade::aindaAberto(eu)) {
      eu->_erroTexto = r.erro.value_or(QString());
      eu->reconstruir();
    }
    co_return r.ok ? std::nullopt : r.erro;
  };
  auto confirmacao = confirmar(std::move(acao), QStringLiteral("Retirar"),
                               QStringLiteral("Retirar o acesso a plugins de @") + texto(linha, "apelido") + QLatin1Char('?'),
                               QStringLiteral("Retirar acesso"));
  co_await std::move(confirmacao);
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  if (*resultado) {
    if ((*resultado)->ok) {
      // The reloaded list is rebuilt from the site's answer, so a person it no longer lists drops
      // out here.
      auto recarga = carregar(eu, id);
      co_await std::move(recarga);
      if (!modais_comunidade::aindaAberto(eu)) co_return;
    } else {
      // Set again because a load finished for someone else while the dialog was open would have
      // cleared the text.
      eu->_erroTexto = (*resultado)->erro.value_or(QString());
    }
  }
  eu->_emAndamento.remove(id);
  eu->reconstruir();
}

// Hides a shown person or shows a hidden one by sending the opposite of the row's current flag.
// The card changes after the reload, not before.
QCoro::Task<void> SecaoAcessoPlugins::agir(QPointer<SecaoAcessoPlugins> eu, QJsonObject linha) {
  const QString id = idDe(linha);
  if (!eu || eu->_emAndamento.contains(id)) co_return;
  eu->_emAndamento.insert(id);
  eu->reconstruir();
  auto ocultar = eu->_servicos->ocultar;
  auto pedido = ocultar(id, !oculto(linha));
  const Resultado r = co_await std::move(pedido);
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  if (r.ok) {
    // Naming the person matters here: as a busy row it would otherwise keep its old `oculto`
    // value, and the button would offer the same action again.
    auto recarga = carregar(eu, id);
    co_await std::move(recarga);
    if (!modais_comunidade::aindaAberto(eu)) co_return;
  } else {
    eu->_erroTexto = r.erro.value_or(QString());
  }
  eu->_emAndamento.remove(id);
  eu->reconstruir();
}

// A row must pass both filters. The nickname filter is trimmed and ignores case, so " Ana " finds
// "mariana"; left blank, it lets everyone through. The community filter needs one matching
// community in the row.
QList<QJsonObject> SecaoAcessoPlugins::visiveis() const {
  QList<QJsonObject> r;
  if (!_linhas) return r;
  const QString filtro = _filtro->texto().trimmed().toLower();
  for (const QJsonObject& l : *_linhas) {
    if (!filtro.isEmpty() && !texto(l, "apelido").toLower().contains(filtro)) continue;
    if (_comunidade) {
      bool tem = false;
      for (const QJsonValue& c : l.value(QLatin1String("comunidades")).toArray()) tem = tem || idComunidade(c.toObject()) == *_comunidade;
      if (!tem) continue;
    }
    r << l;
  }
  return r;
}

// Redraws chips, cards and error line from the current state, without asking the site for
// anything. Call it after changing any field that the drawing reads.
void SecaoAcessoPlugins::reconstruir() {
  // Chips: every community of the loaded rows, a later row's name winning.
  esvaziar(_chips->layout());
  // Keyed by id, so two communities with the same name get a chip each and one shared by several
  // people gets a single chip.
  QHash<QString, QString> nomes;
  if (_linhas)
    for (const QJsonObject& l : *_linhas)
      for (const QJsonValue& v : l.value(QLatin1String("comunidades")).toArray()) {
        const QJsonObject c = v.toObject();
        nomes.insert(idComunidade(c), texto(c, "nome"));
      }
  QList<QPair<QString, QString>> ordem;
  // The hash has no fixed order. Pairs of name and id sort by name first and by id between equal
  // names, which keeps the chips from changing places between redraws.
  for (auto it = nomes.cbegin(); it != nomes.cend(); ++it) ordem << qMakePair(it.value(), it.key());
  std::sort(ordem.begin(), ordem.end());
  _chips->setVisible(!ordem.isEmpty());
  if (!ordem.isEmpty()) {
    auto escolher = [this](std::optional<QString> c) {
      // Tapping the active chip changes nothing. Otherwise the redraw clears away the very chip
      // whose tap is running, so nothing may follow reconstruir() here.
      if (c == _comunidade) return;
      _comunidade = c;
      reconstruir();
    };
    auto* todas = new Chip(QStringLiteral("Todas as comunidades"), !_comunidade, [escolher] { escolher(std::nullopt); }, _chips);
    _chips->layout()->addWidget(todas);
    for (const auto& [nome, id] : ordem)
      _chips->layout()->addWidget(new Chip(nome, _comunidade == id, [escolher, id = id] { escolher(id); }, _chips));
    static_cast<QHBoxLayout*>(_chips->layout())->addStretch(1);
    // A child created under a parent already on screen starts hidden, so new chips and cards are
    // shown explicitly.
    for (QWidget* w : _chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->show();
  }

  esvaziar(_lista->layout());
  const QList<QJsonObject> mostradas = visiveis();
  // The check on _linhas keeps this message away while the first load is still running.
  if (_linhas && mostradas.isEmpty()) {
    auto* d = new Dica(QStringLiteral("Ninguém com acesso nesse filtro."), _lista);
    d->setAccessibleName(QStringLiteral("Ninguém com acesso nesse filtro."));
    _lista->layout()->addWidget(d);
    d->show();
  }
  for (const QJsonObject& l : mostradas) {
    QWidget* c = cartao(l, _lista);
    _lista->layout()->addWidget(c);
    c->show();
  }
  _erro->definirTexto(_erroTexto);
}

// Builds one person's card from the row. It is never updated in place: each redraw makes a new
// one, and that is how a change of busy state reaches the buttons.
QWidget* SecaoAcessoPlugins::cartao(const QJsonObject& linha, QWidget* pai) {
  auto* w = new CaixaPintada(&T::regra, &T::noite, 12, pai);
  const QString id = idDe(linha), apelido = texto(linha, "apelido");
  w->setAccessibleName(QStringLiteral("@") + apelido);
  // The effect fades the whole card, buttons included, but they still work: a hidden person can be
  // shown again from here.
  if (oculto(linha)) {
    auto* efeito = new QGraphicsOpacityEffect(w);
    efeito->setOpacity(0.55);
    w->setGraphicsEffect(efeito);
  }
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(8);
  auto* topo = new QHBoxLayout;
  topo->setSpacing(12);
  topo->addWidget(new Avatar(linha, 36, false, w), 0, Qt::AlignTop);
  auto* textos = new QVBoxLayout;
  textos->setSpacing(3);
  textos->addWidget(linhaDeTexto(QStringLiteral("@") + apelido, [] { return Tx::corpo(14.4, T::tinta(), 600); }, w, 1));
  textos->addWidget(linhaDeTexto(podeGerenciar(linha) ? QStringLiteral("Utilizar + Gerenciar") : QStringLiteral("Utilizar"),
                                 [] { return Tx::corpo(12.8, T::acento(), 600); }, w));
  QString autorizado = QStringLiteral("Autorizado ");
  const QJsonValue quando = linha.value(QLatin1String("concedido_em"));
  // A missing or non-text time adds nothing after "Autorizado".
  autorizado += relativoDesde(quando.isString() ? std::optional<QString>(quando.toString()) : std::nullopt);
  if (const QString por = texto(linha, "concedido_por_apelido"); !por.isEmpty()) autorizado += QStringLiteral(" por @") + por;
  // A missing count reads as 0, and the cast keeps decimals out of the text.
  autorizado += QStringLiteral(" · ") + QString::number(qint64(linha.value(QLatin1String("plugins_liberados")).toDouble())) +
                QStringLiteral(" plugin(s) liberado(s)");
  textos->addWidget(linhaDeTexto(autorizado, [] { return Tx::corpo(12, T::tinta70()); }, w));
  const QJsonArray comunidades = linha.value(QLatin1String("comunidades")).toArray();
  QStringList onde;
  for (const QJsonValue& v : comunidades) onde << texto(v.toObject(), "nome") + QStringLiteral(" (") + texto(v.toObject(), "cargo") + QLatin1Char(')');
  textos->addWidget(linhaDeTexto(onde.isEmpty() ? QStringLiteral("Ainda não é dono/admin de nenhuma comunidade")
                                                : QStringLiteral("Dono/admin em: ") + onde.join(QStringLiteral(", ")),
                                 [] { return Tx::corpo(12, T::tinta70()); }, w));
  topo->addLayout(textos, 1);
  col->addLayout(topo);

  const bool ocupado = _emAndamento.contains(id);
  // While the person is busy the buttons get an empty action, so a click starts nothing. The
  // redraw after the operation brings the actions back.
  auto acao = [ocupado](std::function<void()> f) { return ocupado ? std::function<void()>() : std::move(f); };
  auto* botoes = new QHBoxLayout;
  botoes->setSpacing(8);
  botoes->addStretch();
  OpcoesBotao om = opcoesBotao(QStringLiteral("Permissões ▾"), TipoBotao::comum, 34);
  om.tamanhoFonte = 13.1;
  om.margem = 14;
  om.tooltip = QStringLiteral("Permissões");
  // Created without an action because its action needs the button itself, as the place where the
  // menu opens.
  auto* menu = new Botao(om, {}, w);
  menu->definirAcao(acao([this, menu, id] { abrirMenu(menu, id); }));
  menu->setAccessibleName(QStringLiteral("Permissões @") + apelido);
  botoes->addWidget(menu);
  OpcoesBotao oo = opcoesBotao(oculto(linha) ? QStringLiteral("Mostrar") : QStringLiteral("Ocultar"), TipoBotao::comum, 34);
  oo.tamanhoFonte = 13.1;
  oo.margem = 14;
  // This action carries a copy of the row as drawn, whereas the menu above keeps only the id and
  // looks the row up when opened.
  auto* ocultar = new Botao(oo, acao([this, linha] { agir(this, linha); }), w);
  ocultar->setAccessibleName(oo.texto + QStringLiteral(" @") + apelido);
  botoes->addWidget(ocultar);
  OpcoesBotao orr = opcoesBotao(QStringLiteral("Retirar acesso"), TipoBotao::perigo, 34);
  orr.tamanhoFonte = 13.1;
  orr.margem = 14;
  auto* retirarB = new Botao(orr, acao([this, linha] { retirar(this, linha); }), w);
  retirarB->setAccessibleName(QStringLiteral("Retirar acesso @") + apelido);
  botoes->addWidget(retirarB);
  col->addLayout(botoes);
  return w;
}

// Takes the ticks from the current row, and opens nothing if the person has left the list. The
// items hold the section weakly, so a choice made after it is gone does nothing.
void SecaoAcessoPlugins::abrirMenu(QWidget* botao, const QString& perfilId) {
  const QJsonObject* l = linhaDe(perfilId);
  if (!l) return;
  const auto [usar, gerenciar] = marcasDoMenu(*l);
  QPointer<SecaoAcessoPlugins> eu(this);
  ItemMenu u = ItemMenu::item(QStringLiteral("Utilizar"), [eu, perfilId] {
    if (eu) eu->alterarPermissoes(perfilId, QStringLiteral("usar"));
  });
  u.marcado = usar;
  ItemMenu g = ItemMenu::item(QStringLiteral("Gerenciar"), [eu, perfilId] {
    if (eu) eu->alterarPermissoes(perfilId, QStringLiteral("gerenciar"));
  });
  g.marcado = gerenciar;
  MenuContexto::abrir(botao, {u, g}, QStringLiteral("plugins:permissoes:") + perfilId);
}

}  // namespace configuracoes
