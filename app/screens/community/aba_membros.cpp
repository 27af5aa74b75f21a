/*
 * Shows a community's members as a searchable, paged list, with controls to change a role, remove
 * someone or hand over the community. `reconstruir` redraws the rows from the Lobby's members, the
 * search text, the page count, the transfer target and the set of busy keys, so handlers change
 * that state and then call it. The actions are coroutines that pass through `executar`, which
 * blocks repeats, awaits the request and shows a failure. After a success, role changes and
 * removals edit the Lobby's own list, rebuild and notify its listeners, while a transfer runs the
 * callback given to the constructor.
 */
#include "app/screens/community/aba_membros.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/foundation/cargos.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/screens/community/pecas_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/esvaziar.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace modais_comunidade {

namespace {
// Listed from highest to lowest. `cargosOferecidos` keeps this order, and `linha` relies on it
// when it takes the last offered role as the lowest.
const QStringList kOrdemCargos{QStringLiteral("dono"), QStringLiteral("admin"), QStringLiteral("moderador"), QStringLiteral("membro")};
constexpr int kPagina = 10;

QString perfilIdDe(const QJsonObject& m) { return m.value(QLatin1String("perfil_id")).toString(); }
// A missing or non-text role becomes `nullopt`, which stays distinct from an empty string.
std::optional<QString> cargoDe(const QJsonObject& m) {
  const QJsonValue v = m.value(QLatin1String("cargo"));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
std::optional<QJsonObject> perfilDe(const QJsonObject& m) {
  const QJsonValue v = m.value(QLatin1String("perfil"));
  return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}
// A missing role, or one the table does not know, is displayed as "membro".
Cargo cargoDaTabela(const std::optional<QString>& c) {
  return dados::tabelaCargos().value(c.value_or(QString()), dados::tabelaCargos().value(QStringLiteral("membro")));
}
}  // namespace

// Only roles strictly below the viewer's own are offered, and "dono" never is, since ownership
// moves only through the transfer. The list may be empty, and then `linha` shows no selector.
QStringList cargosOferecidos(const QString& meuCargo) {
  const int meu = dados::nivelCargo(meuCargo);
  QStringList r;
  for (const QString& c : kOrdemCargos)
    if (c != QLatin1String("dono") && dados::nivelCargo(c) < meu) r << c;
  return r;
}

// Equal rank does not count as below, so people of the same role cannot manage each other, and
// nobody can manage their own row.
bool abaixoDeMim(const QJsonObject& membro, const QString& meuId, const QString& meuCargo) {
  return perfilIdDe(membro) != meuId && dados::nivelCargo(cargoDe(membro)) < dados::nivelCargo(meuCargo);
}

// The search looks in the name and nickname joined by a space, ignoring letter case but not
// accents: "jose" does not find "José". An empty or blank search keeps everyone.
QList<QJsonObject> membrosFiltrados(const QList<QJsonObject>& membros, const QString& busca) {
  const QString q = busca.trimmed().toLower();
  QList<QJsonObject> r;
  for (const QJsonObject& m : membros) {
    const std::optional<QJsonObject> p = perfilDe(m);
    const QString alvo = (dados::nomeDe(p) + QLatin1Char(' ') + (p ? p->value(QLatin1String("apelido")).toString() : QString())).toLower();
    if (q.isEmpty() || alvo.contains(q)) r << m;
  }
  // Higher roles come first, then names in plain `QString` order, where capitals sort before small
  // letters. The sort is stable, so full ties keep the Lobby's order.
  std::stable_sort(r.begin(), r.end(), [](const QJsonObject& a, const QJsonObject& b) {
    const int na = dados::nivelCargo(cargoDe(a)), nb = dados::nivelCargo(cargoDe(b));
    if (na != nb) return na > nb;
    return dados::nomeDe(perfilDe(a)) < dados::nomeDe(perfilDe(b));
  });
  return r;
}

QString rotuloVerMais(int restantes) {
  // With 23 left the text says 10 of 23; with 4 left it says 4 of 4.
  return QStringLiteral("Ver mais %1 de %2  ▼").arg(std::min(restantes, kPagina)).arg(restantes);
}

AbaMembros::AbaMembros(QPointer<Lobby> lobby, QJsonObject comunidade, std::function<QCoro::Task<void>()> depoisDeTransferir, QWidget* pai)
    : QWidget(pai), _lobby(std::move(lobby)), _comunidade(std::move(comunidade)), _depoisDeTransferir(std::move(depoisDeTransferir)) {
  setAccessibleName(QStringLiteral("Membros"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  OpcoesCampo busca;
  busca.placeholder = QStringLiteral("Buscar por nome ou apelido");
  busca.maxLength = 40;
  busca.busca = true;
  _busca = campo(QStringLiteral("Buscar membros"), busca, this);
  _busca->definirAoMudar([this](const QString&) {
    // A new search goes back to the first page, so rows opened for the previous search do not
    // carry over.
    _mostrados = kPagina;
    reconstruir();
  });
  l->addWidget(_busca);

  const QString nome = _comunidade.value(QLatin1String("nome")).toString();
  _caixaTransferir = new QWidget(this);
  _caixaTransferir->setAccessibleName(QStringLiteral("Transferir comunidade"));
  auto* ct = new QVBoxLayout(_caixaTransferir);
  ct->setContentsMargins(12, 12, 12, 12);
  ct->setSpacing(8);
  _tituloTransferir = new Rotulo(QString(), [] { return Tx::corpo(14.08, T::tinta(), 600); }, _caixaTransferir);
  ct->addWidget(_tituloTransferir);
  ct->addWidget(new Dica(QStringLiteral("Você vira administrador. Perde o direito de excluir a comunidade e de transferi-la de novo — "
                                        "só o novo dono poderá devolver."),
                         _caixaTransferir));
  const QString rotulo = QStringLiteral("Digite ") + nome + QStringLiteral(" para confirmar");
  _confirmacao = campo(rotulo, OpcoesCampo{}, nullptr);
  ct->addWidget(new Rotulado(rotulo, _confirmacao, 0, _caixaTransferir));
  // Each keystroke rebuilds because the Transfer button's action depends on whether the typed name
  // matches.
  _confirmacao->definirAoMudar([this](const QString&) { reconstruir(); });
  auto* botoes = new QHBoxLayout;
  botoes->setSpacing(8);
  // `reconstruir` replaces this action whenever a target is set, so the one given here does not
  // outlast the box's first appearance.
  _transferir = botaoPequeno(QStringLiteral("Transferir"), [this] { transferir(this); }, _caixaTransferir, 32, TipoBotao::perigo);
  botoes->addWidget(_transferir);
  botoes->addWidget(botaoPequeno(QStringLiteral("Cancelar"), [this] { escolherAlvo(std::nullopt); }, _caixaTransferir));
  botoes->addStretch();
  ct->addLayout(botoes);
  _caixaTransferir->hide();
  l->addWidget(_caixaTransferir);

  _lista = new QWidget(this);
  _linhas = new QVBoxLayout(_lista);
  _linhas->setContentsMargins(0, 0, 0, 0);
  _linhas->setSpacing(8);
  l->addWidget(_lista);
  _erro = new Erro(QString(), this);
  l->addWidget(_erro);
  // Must come last: it uses the search field, the transfer box and the row layout without null
  // checks.
  reconstruir();
}

// A null target closes the box. The text is cleared so that a name typed for one person cannot
// confirm another, and the rebuild comes before the focus call because it is what makes the box
// visible.
void AbaMembros::escolherAlvo(std::optional<QJsonObject> alvo) {
  _alvo = std::move(alvo);
  _confirmacao->definirTexto(QString());
  reconstruir();
  if (_alvo && _confirmacao->editor()) _confirmacao->editor()->setFocus();
}

void AbaMembros::reconstruir() {
  const QString nome = _comunidade.value(QLatin1String("nome")).toString();
  _caixaTransferir->setVisible(_alvo.has_value());
  if (_alvo) {
    _tituloTransferir->definirTexto(QStringLiteral("Tornar ") + dados::nomeDe(perfilDe(*_alvo)) + QStringLiteral(" dono de ") + nome +
                                    QStringLiteral("?"));
    // Exact: letter case and accents count.
    const bool confere = _confirmacao->texto().trimmed() == nome;
    // The button gets an empty action while the text differs or a transfer is running.
    // `transferir` checks the text again when it starts.
    _transferir->definirAcao(confere && !_ocupados.contains(QStringLiteral("transferir")) ? std::function<void()>([this] { transferir(this); })
                                                                                          : std::function<void()>());
  }
  // Rows are discarded and made anew on every pass, so their callbacks can hold the id, role and
  // member as they were when the row was built.
  esvaziar(_linhas);
  // If the Lobby is gone the list is empty and the "nobody found" hint appears.
  const QList<QJsonObject> membros = _lobby ? membrosFiltrados(_lobby->membros(), _busca->texto()) : QList<QJsonObject>{};
  if (membros.isEmpty()) _linhas->addWidget(new Dica(QStringLiteral("Ninguém encontrado."), _lista));
  for (int i = 0; i < std::min<int>(_mostrados, membros.size()); ++i) _linhas->addWidget(linha(membros.at(i)));
  // With 23 members and 10 shown, 13 remain and the button offers 10. After one click 3 remain;
  // after another `_mostrados` is 30, the difference is negative and the button goes away.
  const int restantes = int(membros.size()) - _mostrados;
  if (restantes > 0) {
    OpcoesBotao op = opcoesBotao(rotuloVerMais(restantes), TipoBotao::comum, 36);
    op.cheio = true;
    auto* mais = new Botao(op, [this] {
      _mostrados += kPagina;
      reconstruir();
    }, _lista);
    mais->setAccessibleName(QStringLiteral("Ver mais"));
    _linhas->addWidget(mais);
  }
}

QWidget* AbaMembros::linha(const QJsonObject& membro) {
  auto* w = new QWidget(_lista);
  const QString id = perfilIdDe(membro);
  const std::optional<QJsonObject> perfil = perfilDe(membro);
  w->setAccessibleName(QStringLiteral("Membro ") + dados::nomeDe(perfil));
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  l->addWidget(new Avatar(perfil, 32), 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* topo = new QHBoxLayout;
  topo->setSpacing(6);
  topo->addWidget(new Rotulo(dados::nomeDe(perfil), [] { return Tx::corpo(14.08, T::tinta(), 600); }, w));
  const Cargo cargo = cargoDaTabela(cargoDe(membro));
  auto* icone = new Icone(cargo.icone, 14, T::p().tinta70);
  icone->setToolTip(cargo.rotulo.toHtmlEscaped());
  icone->setAccessibleName(cargo.rotulo);
  topo->addWidget(icone);
  topo->addStretch();
  col->addLayout(topo);
  const QJsonValue xp = membro.value(QLatin1String("xp"));
  // Experience that is missing or not a number is passed as absent, not as zero.
  const int nivel = dados::nivelPorXp(xp.isDouble() ? std::optional<double>(xp.toDouble()) : std::nullopt);
  col->addWidget(new Rotulo(QStringLiteral("@") + (perfil ? perfil->value(QLatin1String("apelido")).toString() : QString()) +
                                QStringLiteral(" · ") + cargo.rotulo + QStringLiteral(" · Nível ") + QString::number(nivel) +
                                QStringLiteral(" na comunidade"),
                            [] { return Tx::corpo(12.8, T::p().tinta70); }, w));

  const QString meuId = _lobby ? _lobby->meuId() : QString();
  const QString meuCargo = _lobby ? _lobby->meuCargo() : QString();
  const bool abaixo = abaixoDeMim(membro, meuId, meuCargo);
  // Requests about a person are keyed by profile id, so only that person's role and removal
  // controls are held back while one runs.
  const bool ocupado = _ocupados.contains(id);
  const QStringList oferecidos = cargosOferecidos(meuCargo);
  auto* controles = new QHBoxLayout;
  controles->setSpacing(8);
  bool algum = false;
  // The selector needs all three: a lower-ranked member, the permission, and at least one role to
  // offer.
  if (abaixo && dados::pode(meuCargo, QStringLiteral("mudar-cargo")) && !oferecidos.isEmpty()) {
    QVector<QPair<QString, QString>> itens;
    for (const QString& c : oferecidos) itens.append({c, dados::tabelaCargos().value(c).rotulo});
    const std::optional<QString> atual = cargoDe(membro);
    // A member whose role is absent or not on offer starts the selector at the lowest role
    // offered.
    const QString valor = atual && oferecidos.contains(*atual) ? *atual : oferecidos.last();
    QPointer<AbaMembros> eu(this);
    // The callback holds a `QPointer` because it may run after the tab is gone. Picking the value
    // already shown sends no request.
    auto* seletor = new Seletor<QString>(valor, itens, [eu, id, valor](const QString& novo) {
      if (eu && novo != valor) mudarCargo(eu, id, novo);
    }, 32);
    seletor->setAccessibleName(QStringLiteral("Cargo de ") + dados::nomeDe(perfil));
    seletor->definirHabilitado(!ocupado);
    seletor->setFixedWidth(160);
    controles->addWidget(seletor);
    algum = true;
  }
  if (abaixo && dados::pode(meuCargo, QStringLiteral("remover-membros"))) {
    QPointer<AbaMembros> eu(this);
    Botao* b = botaoPequeno(QStringLiteral("Remover"), ocupado ? std::function<void()>() : std::function<void()>([eu, id] { remover(eu, id); }), w, 32,
                            TipoBotao::linhaPerigo);
    b->setAccessibleName(QStringLiteral("Remover ") + dados::nomeDe(perfil));
    controles->addWidget(b);
    algum = true;
  }
  // Ownership is decided by the id in the community record, not by rank, and the owner's own row
  // gets no such button.
  if (_comunidade.value(QLatin1String("dono")).toString() == meuId && id != meuId) {
    Botao* b = botaoPequeno(QStringLiteral("Tornar dono"), [this, membro] { escolherAlvo(membro); }, w);
    b->setAccessibleName(QStringLiteral("Tornar dono ") + dados::nomeDe(perfil));
    controles->addWidget(b);
    algum = true;
  }
  controles->addStretch();
  // A layout that was never added to a parent has no owner, so an unused one has to be deleted by
  // hand.
  if (algum) col->addLayout(controles);
  else delete controles;
  l->addLayout(col, 1);
  return w;
}

// Returns true only when the request succeeded and the tab is still open and visible. False
// therefore means "do not touch the tab or the Lobby", not always that the request failed.
// Arguments are taken by value because they must survive the wait.
QCoro::Task<bool> AbaMembros::executar(QPointer<AbaMembros> eu, QString chave,
                                       std::function<QCoro::Task<Resultado>()> pedido, QString falha,
                                       bool textoDoSite) {
  // A second request with the same key is refused while the first runs; different keys may run
  // side by side.
  if (!eu || eu->_ocupados.contains(chave)) co_return false;
  eu->_ocupados.insert(chave);
  eu->_erro->definirTexto(QString());
  // Rebuilding now shows the controls as busy before the wait begins.
  eu->reconstruir();
  Resultado r;
  // An exception thrown while making the request or awaiting it is turned into an ordinary failure
  // with the fallback text.
  try {
    auto tarefa = pedido();  // named: GCC 12 mishandles temporaries in co_await
    r = co_await std::move(tarefa);
  } catch (const std::exception&) {
    r = Resultado::falha(falha);
  }
  // The tab is gone: not even the Lobby changes.
  if (!aindaAberto(eu) || !eu->isVisible()) co_return false;
  // The key is freed before any rebuild, or the controls would be drawn as still busy. On success
  // the rebuild is left to the caller, which edits the member list first.
  eu->_ocupados.remove(chave);
  if (!r.ok) {
    // With `textoDoSite` the reply's own message is preferred and `falha` is the fallback; without
    // it `falha` is always shown.
    eu->_erro->definirTexto(textoDoSite ? r.erro.value_or(falha) : falha);
    eu->reconstruir();
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> AbaMembros::mudarCargo(QPointer<AbaMembros> eu, QString perfilId, QString cargo) {
  if (!eu) co_return;
  // The id is copied out so the request does not need the tab while it runs.
  const QString comunidade = eu->_comunidade.value(QLatin1String("id")).toString();
  auto tarefa = executar(
      eu, perfilId, [comunidade, perfilId, cargo] { return dados::mudarCargo(comunidade, perfilId, cargo); },
      QStringLiteral("Você não pode alterar o cargo dessa pessoa."), true);
  if (!co_await std::move(tarefa)) co_return;
  // The Lobby's entries are edited in place, so the new role shows, and the row takes its new
  // place in the order, without fetching the list again.
  if (Lobby* l = eu->_lobby)
    for (QJsonObject& m : l->membrosParaEditar())
      if (perfilIdDe(m) == perfilId) m.insert(QStringLiteral("cargo"), cargo);
  eu->reconstruir();
  // Listeners run last, so nothing here touches the tab after them.
  if (Lobby* l = eu->_lobby) l->notifyListeners();
}

QCoro::Task<void> AbaMembros::remover(QPointer<AbaMembros> eu, QString perfilId) {
  if (!eu) co_return;
  const QString comunidade = eu->_comunidade.value(QLatin1String("id")).toString();
  auto tarefa = executar(
      eu, perfilId, [comunidade, perfilId] { return dados::removerMembro(comunidade, perfilId); },
      QStringLiteral("Você não pode remover essa pessoa."), true);
  if (!co_await std::move(tarefa)) co_return;
  if (Lobby* l = eu->_lobby) {
    // This must be a reference: erasing from a copy would leave the person in the Lobby.
    QList<QJsonObject>& lista = l->membrosParaEditar();
    lista.erase(std::remove_if(lista.begin(), lista.end(), [&](const QJsonObject& m) { return perfilIdDe(m) == perfilId; }), lista.end());
  }
  // The page count stays as it was, so the next member moves up: with 23 members and 10 shown, 22
  // are left, still 10 shown and 12 more on offer.
  eu->reconstruir();
  if (Lobby* l = eu->_lobby) l->notifyListeners();
}

QCoro::Task<void> AbaMembros::transferir(QPointer<AbaMembros> eu) {
  if (!eu || !eu->_alvo) co_return;
  // The same exact comparison as in `reconstruir`, made against the text at the moment of the
  // click.
  if (eu->_confirmacao->texto().trimmed() != eu->_comunidade.value(QLatin1String("nome")).toString()) co_return;
  const QString comunidade = eu->_comunidade.value(QLatin1String("id")).toString();
  // The target's id is copied before the wait because Cancel can clear `_alvo` meanwhile.
  // Cancelling then only closes the box; the request already sent goes on for this person.
  const QString alvo = perfilIdDe(*eu->_alvo);
  // The fixed key allows one transfer at a time, whoever the target is, and a failure always shows
  // this text.
  auto tarefa = executar(
      eu, QStringLiteral("transferir"), [comunidade, alvo] { return dados::transferirComunidade(comunidade, alvo); },
      QStringLiteral("Não foi possível transferir a comunidade."), false);
  if (!co_await std::move(tarefa)) co_return;
  // The dialog closes in there, and this tab with it: a copy of the action runs.
  const std::function<QCoro::Task<void>()> depois = eu->_depoisDeTransferir;
  // An empty callback ends the action here, with the tab's own copy of the community unchanged.
  if (!depois) co_return;
  auto aposTransferir = depois();  // named: GCC 12 mishandles temporaries in co_await
  co_await std::move(aposTransferir);
}

}  // namespace modais_comunidade
