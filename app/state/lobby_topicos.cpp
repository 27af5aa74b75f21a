// The realtime topics of the signed-in user, the debounced reloads they trigger, and the
// reloads of communities, members and channels.
#include <algorithm>

#include "app/foundation/comunidades.h"
#include "app/foundation/convites.h"
#include "app/foundation/canais.h"
#include "app/foundation/nao_lidos.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/lobby.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"
#include "supabase/realtime/realtime.h"

namespace {
// The wait restarts with each new event for the same key.
constexpr int kDebounceMs = 250;
// The backend takes at most this many values in one "in" filter.
constexpr int kMaxIdsPorTopico = 100;
// Compared with whole hours, rounded down: 2 h 59 min is 10740 s, which gives 2 and still passes,
// while 10800 s gives 3 and is dropped.
constexpr int kHorasConviteVelho = 2;

// Shared by membership events and community row events, so that both kinds collapse into one
// reload.
const QString kChaveComunidades = QStringLiteral("minhas-comunidades");

using supabase::FiltroMudancas;
using supabase::MudancaLinha;

// f is a column test such as "de=eq." followed by an id; the message and conversation listeners
// pass it empty.
FiltroMudancas filtro(const QString& esquema, const QString& tabela, const QString& evento, const QString& f) {
  FiltroMudancas x;
  x.esquema = esquema;
  x.tabela = tabela;
  x.evento = evento;
  x.filtro = f;
  return x;
}

// A value of the changed row: the new row's, else the old row's.
QJsonValue valorDe(const MudancaLinha& m, const QString& coluna) {
  // A deletion has no new row, so its values can only come from the old one. A column that has
  // just become null also gives its old value.
  const QJsonValue v = m.novo.value(coluna);
  return v.isUndefined() || v.isNull() ? m.velho.value(coluna) : v;
}

// A listener that does nothing once its Lobby is gone or disposed: a topic being removed can
// still deliver until the site answers the leave.
std::function<void(const MudancaLinha&)> ouvinte(Lobby* lobby, std::function<void(Lobby*, const MudancaLinha&)> f) {
  QPointer<Lobby> alvo(lobby);
  return [alvo, f](const MudancaLinha& m) {
    if (alvo && !alvo->descartado()) f(alvo, m);
  };
}

// "in" filter values: the site's ids are UUIDs; anything else would break the filter syntax.
bool idSeguro(const QString& id) {
  // Commas and parentheses delimit the list, so "a,b" would read as two values; such an id is
  // refused, as is one that is empty or longer than 64.
  if (id.isEmpty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('-'); });
}

// Runs a reload that nobody awaits, so a failure is logged here instead of being lost. The closure
// and the key come by value because they must outlive the timer callback that started it.
QCoro::Task<void> correr(std::function<QCoro::Task<void>()> acao, QString chave) {
  try {
    co_await acao();
  } catch (const std::exception& e) {
    registrarEvento(QStringLiteral("warn"), QStringLiteral("Recarga automatica falhou"),
                    {{QStringLiteral("chave"), chave}, {QStringLiteral("erro"), QString::fromUtf8(e.what())}});
  }
}
}  // namespace

// Lists the user's own topic first and then those of the communities, skipping pointers that have
// become null.
QStringList Lobby::topicosAssinados() const {
  QStringList r;
  for (const auto& t : _topicos)
    if (t) r << t->nome();
  for (const auto& t : _topicosComunidades)
    if (t) r << t->nome();
  return r;
}

// Counts timers still waiting, not reloads under way: a key leaves _recargas just before its
// reload starts.
int Lobby::recargasPendentes() const {
  int n = 0;
  for (const auto& t : _recargas)
    if (t && t->ativo()) ++n;
  return n;
}

void Lobby::_removerTopico(supabase::CanalRealtime* topico) {
  if (topico && sbIniciado()) sb().realtime().removerCanal(topico);
}

// Puts all the user's personal changes on one topic. The listeners are added before assinar,
// because Supabase Realtime is told which row changes to send when the channel joins.
void Lobby::_assinarAvisos() {
  if (_descartado || !sbIniciado()) return;
  const QString eu = QStringLiteral("eq.") + _meuId;
  supabase::CanalRealtime* t = sb().realtime().canal(QStringLiteral("avisos:") + _meuId);
  // One filter tests one column, so friendships need two listeners; the flag says whether the user
  // is the receiving side.
  t->aoMudar(filtro(QStringLiteral("people"), QStringLiteral("amizades"), QStringLiteral("*"), QStringLiteral("destinatario=") + eu),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarAmizade(m, true); }));
  t->aoMudar(filtro(QStringLiteral("people"), QStringLiteral("amizades"), QStringLiteral("*"), QStringLiteral("solicitante=") + eu),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarAmizade(m, false); }));
  t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("membros"), QStringLiteral("*"), QStringLiteral("perfil_id=") + eu),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarMinhaFilicao(m); }));
  // Invitations the user sent matter at every change, while received ones matter only when they
  // arrive.
  t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("atividade_convites"), QStringLiteral("*"), QStringLiteral("de=") + eu),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarConviteDeAtividade(m, true); }));
  t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("atividade_convites"), QStringLiteral("INSERT"), QStringLiteral("para=") + eu),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarConviteDeAtividade(m, false); }));
  t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("convites"), QStringLiteral("*"), QStringLiteral("para=") + eu),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarConvite(m); }));
  // No column filter here; _aoMensagemNova itself tells the user's own messages apart.
  t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("mensagens"), QStringLiteral("INSERT"), {}),
             ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMensagemNova(m); }));
  t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("conversas"), QStringLiteral("INSERT"), {}),
             ouvinte(this, [](Lobby* l, const MudancaLinha&) { l->_aoConversaNova(); }));
  QPointer<Lobby> alvo(this);
  t->assinar([alvo](supabase::StatusCanal s, const QString&) {
    if (!alvo || alvo->_descartado) return;
    if (s == supabase::StatusCanal::subscribed) {
      // Each return after a lost connection re-checks the plug-in access once.
      if (!alvo->_avisosAssinado && alvo->plugins.conferir) alvo->plugins.conferir();
      // Set after the test above, so a repeated subscribed status does not check again until a
      // loss clears the flag. The first subscription also runs the check.
      alvo->_avisosAssinado = true;
    } else {
      alvo->_avisosAssinado = false;
    }
  });
  _topicos << t;
}

// A change on the receiving side can affect both pending requests and friendships; one on the
// requesting side affects friendships only.
void Lobby::_aoMudarAmizade(const MudancaLinha& m, bool recebida) {
  // Deletions are not filtered by the site: act only on a row this Lobby holds.
  if (m.tipo == QLatin1String("DELETE")) {
    const QString id = m.velho.value(QLatin1String("id")).toString();
    const auto tem = [&id](const QList<QJsonObject>& l) {
      return std::any_of(l.begin(), l.end(), [&id](const QJsonObject& r) { return r.value(QLatin1String("id")).toString() == id; });
    };
    // Without an id the row can't be matched, so the deletion is ignored. A held row may reach
    // both listeners, but the shared keys still give one reload each.
    if (id.isEmpty() || (!tem(_amizades) && !tem(_pedidos))) return;
  }
  // Debounced: a burst of changes (or of foreign deletions) costs one read.
  if (recebida) _agendarRecarga(QStringLiteral("pedidos"), [this] { return atualizarPedidos(); });
  _agendarRecarga(QStringLiteral("amizades"), [this] { return carregarAmizades(); });
}

// Insertions and updates already come filtered to this person, so only deletions are checked here.
void Lobby::_aoMudarMinhaFilicao(const MudancaLinha& m) {
  if (m.tipo == QLatin1String("DELETE")) {
    const QJsonValue perfil = m.velho.value(QLatin1String("perfil_id"));
    // Under row rules a deletion may carry only the key; that key holds the person.
    if (!perfil.isUndefined() && perfil.toString() != _meuId) return;
  }
  _agendarRecarga(kChaveComunidades, [this] { return _recarregarMinhasComunidades(); });
}

// Changes to the user's own invitations only refresh the list; a received one is also announced,
// unless it is old.
void Lobby::_aoMudarConviteDeAtividade(const MudancaLinha& m, bool meu) {
  if (meu) {
    if (plugins.recarregarConvitesDeAtividade) plugins.recarregarConvitesDeAtividade();
    return;
  }
  // An unreadable date does not count as old, so that invitation is still announced.
  const QDateTime criado = QDateTime::fromString(m.novo.value(QLatin1String("criado_em")).toString(), Qt::ISODateWithMs);
  // A late event after a reconnect: an invitation three hours old is no longer news.
  if (criado.isValid() && criado.secsTo(Relogio::i().agoraUtc()) / 3600 > kHorasConviteVelho) return;
  // The refresh is requested before the announcement. Both hooks are optional, hence the tests.
  if (plugins.recarregarConvitesDeAtividade) plugins.recarregarConvitesDeAtividade();
  if (onConviteDeAtividade) onConviteDeAtividade(m.novo);
}

// A deletion counts only if the invitation is in the list; insertions and updates always schedule
// a reload.
void Lobby::_aoMudarConvite(const MudancaLinha& m) {
  if (m.tipo == QLatin1String("DELETE")) {
    const QString id = m.velho.value(QLatin1String("id")).toString();
    if (std::none_of(_convitesDeComunidade.begin(), _convitesDeComunidade.end(),
                     [&id](const QJsonObject& c) { return c.value(QLatin1String("id")).toString() == id; }))
      return;
  }
  _agendarRecarga(QStringLiteral("convites"), [this] { return _recarregarConvitesDeComunidade(); });
}

// Replaces the whole list, so answered or deleted invitations drop out without separate handling.
QCoro::Task<void> Lobby::_recarregarConvitesDeComunidade() {
  QPointer<Lobby> eu(this);
  const QJsonArray convites = co_await dados::convitesRecebidos(_meuId);
  if (!_guardaPersiste(eu)) co_return;
  _convitesDeComunidade.clear();
  for (const QJsonValue& v : convites) _convitesDeComunidade << v.toObject();
  notifyListeners();
}

// The user's own messages are not announced, yet the unread counts are refreshed for them too.
void Lobby::_aoMensagemNova(const MudancaLinha& m) {
  const QJsonValue autor = m.novo.value(QLatin1String("autor"));
  if (autor.toString() != _meuId && naoLidos.avisarMensagemNova) naoLidos.avisarMensagemNova(m.novo);
  if (naoLidos.atualizar) naoLidos.atualizar();
}

// Runs without a debounce; when several overlap, carregarConversas' counter lets only the newest
// fill the maps. The notification is made here because that method makes none.
QCoro::Task<void> Lobby::_aoConversaNova() {
  QPointer<Lobby> eu(this);
  co_await carregarConversas();
  if (!_guardaPersiste(eu)) co_return;
  notifyListeners();
}

// Rebuilds the community topics only when the set of ids has changed, so ordinary reloads leave
// the subscriptions alone.
void Lobby::_assinarComunidades() {
  if (_descartado) return;
  QStringList ids;
  for (const QJsonObject& c : std::as_const(_comunidades)) {
    const QString id = c.value(QLatin1String("id")).toString();
    if (idSeguro(id)) ids << id;
  }
  // Sorted and without duplicates, the joined text identifies the set: the same communities in
  // another order compare equal and cause no new subscription.
  ids.sort();
  ids.removeDuplicates();
  const QString juntos = ids.join(QLatin1Char(','));
  if (juntos == _idsAssinados) return;
  _idsAssinados = juntos;
  // The old topics go first because the new ones reuse their names.
  for (const auto& t : std::as_const(_topicosComunidades)) _removerTopico(t);
  _topicosComunidades.clear();
  if (ids.isEmpty() || !sbIniciado()) return;
  // More communities than one filter takes: one topic per hundred.
  const QString base = QStringLiteral("minhas-comunidades:") + _meuId;
  // With 250 ids, i takes 0, 100 and 200: the first topic has the plain base name, the others end
  // in ":1" and ":2", and the last carries 50 ids.
  for (qsizetype i = 0; i < ids.size(); i += kMaxIdsPorTopico) {
    const QString lista = QStringLiteral("in.(") + ids.mid(i, kMaxIdsPorTopico).join(QLatin1Char(',')) + QLatin1Char(')');
    const QString nome = i == 0 ? base : base + QLatin1Char(':') + QString::number(i / kMaxIdsPorTopico);
    supabase::CanalRealtime* t = sb().realtime().canal(nome);
    t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("canais"), QStringLiteral("*"), QStringLiteral("comunidade_id=") + lista),
               ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarNaComunidade(m, QStringLiteral("canais")); }));
    t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("membros"), QStringLiteral("*"), QStringLiteral("comunidade_id=") + lista),
               ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarNaComunidade(m, QStringLiteral("membros")); }));
    t->aoMudar(filtro(QStringLiteral("public"), QStringLiteral("comunidades"), QStringLiteral("*"), QStringLiteral("id=") + lista),
               ouvinte(this, [](Lobby* l, const MudancaLinha& m) { l->_aoMudarNaComunidade(m, QStringLiteral("comunidades")); }));
    // The state of these topics is not tracked, unlike that of the personal one.
    t->assinar([](supabase::StatusCanal, const QString&) {});
    _topicosComunidades << t;
  }
}

// Routes a change to the smallest reload that covers it: a community row reloads the list, a
// channel row the active rooms, and the details only when the open community may be concerned.
void Lobby::_aoMudarNaComunidade(const MudancaLinha& m, const QString& tabela) {
  if (tabela == QLatin1String("comunidades")) {
    _agendarRecarga(kChaveComunidades, [this] { return _recarregarMinhasComunidades(); });
    return;
  }
  const QJsonValue comunidade = valorDe(m, QStringLiteral("comunidade_id"));
  // A deletion under row rules may carry only the key: it may be the active community's.
  const bool daAtiva = _comunidadeAtiva &&
                       (comunidade.isUndefined() || comunidade.isNull() ||
                        comunidade.toString() == _comunidadeAtiva->value(QLatin1String("id")).toString());
  if (tabela == QLatin1String("canais")) {
    // Done for every community, not just the open one.
    _agendarRecarga(QStringLiteral("salas"), [this] { return carregarSalasAtivas(); });
    if (daAtiva) _agendarRecarga(QStringLiteral("canais"), [this] { return recarregarCanais(); });
  } else if (daAtiva) {
    // Members of other communities are not held in memory, so their changes need no reload.
    _agendarRecarga(QStringLiteral("membros"), [this] { return recarregarMembros(); });
  }
}

// Debounces by key: events at 0, 100 and 200 ms lead to one run at about 450 ms, using the action
// given last. Different keys do not delay each other.
void Lobby::_agendarRecarga(const QString& chave, std::function<QCoro::Task<void>()> acao) {
  if (_descartado) return;
  // take also removes the entry, so the map never holds a stopped timer for this key.
  if (QPointer<Temporizador> antigo = _recargas.take(chave)) {
    antigo->parar();
    antigo->deleteLater();
  }
  QPointer<Lobby> alvo(this);
  _recargas.insert(chave, depoisDe(this, kDebounceMs, [alvo, chave, acao] {
                     if (!alvo || alvo->_descartado) return;
                     // Removed before the reload starts, so an event arriving while it runs
                     // schedules a fresh one and that change is not missed.
                     alvo->_recargas.remove(chave);
                     correr(acao, chave);
                   }));
}

// Both lists are sent whole each time, so it can be called after either one changes.
void Lobby::_sincronizarPresenca() {
  if (_descartado || !_servicos.presenca) return;
  QStringList ids;
  for (const QJsonObject& c : std::as_const(_comunidades)) ids << c.value(QLatin1String("id")).toString();
  _servicos.presenca->definirComunidades(ids);
  _servicos.presenca->definirAmigos(_outrosDasAmizades());
}

// Gives the other side of each friendship. With the user as A, a row from A to B gives B, and so
// does one from B to A.
QStringList Lobby::_outrosDasAmizades() const {
  QStringList r;
  for (const QJsonObject& a : _amizades) {
    const bool euPedi = a.value(QLatin1String("solicitante")).toString() == _meuId;
    const QString outro = a.value(euPedi ? QLatin1String("destinatario") : QLatin1String("solicitante")).toString();
    if (!outro.isEmpty()) r << outro;
  }
  return r;
}

// Reloads the list, then the active rooms, then the unread counts, and notifies once at the end.
// The generation is tested after each await, so an older call stops as soon as a newer one starts.
QCoro::Task<void> Lobby::recarregarComunidades() {
  QPointer<Lobby> eu(this);
  const quint64 geracao = ++_geracaoComunidades;
  const QJsonArray linhas = co_await dados::minhasComunidades(_meuId);
  if (!_guardaPersiste(eu) || geracao != _geracaoComunidades) co_return;
  _comunidades.clear();
  for (const QJsonValue& v : linhas)
    if (v.isObject() && v.toObject().value(QLatin1String("id")).isString()) _comunidades << v.toObject();
  // Presence and topics follow the new list at once, without waiting for the slower reads below.
  _sincronizarPresenca();
  _assinarComunidades();
  co_await carregarSalasAtivas();
  if (!_guardaPersiste(eu) || geracao != _geracaoComunidades) co_return;
  const QHash<QString, NaoLido> naoLidosAgora = co_await dados::naoLidosPorComunidade();
  if (!_guardaPersiste(eu) || geracao != _geracaoComunidades) co_return;
  naoLidosDasComunidades = naoLidosAgora;
  notifyListeners();
}

// Wraps recarregarComunidades for realtime events, adding the check that the open community is
// still among the user's.
QCoro::Task<void> Lobby::_recarregarMinhasComunidades() {
  QPointer<Lobby> eu(this);
  // The id is copied before the await, because the active community can change while the list
  // loads.
  const std::optional<QString> ativa =
      _comunidadeAtiva ? std::optional<QString>(_comunidadeAtiva->value(QLatin1String("id")).toString()) : std::nullopt;
  co_await recarregarComunidades();
  if (!_guardaPersiste(eu) || !ativa) co_return;
  // The user may have moved on meanwhile; only the community that was open is checked.
  if (!_comunidadeAtiva || _comunidadeAtiva->value(QLatin1String("id")).toString() != *ativa) co_return;
  for (const QJsonObject& c : std::as_const(_comunidades))
    if (c.value(QLatin1String("id")).toString() == *ativa) {
      // Swaps in the fresh row, so a changed name or setting reaches the open community.
      _definirComunidadeAtiva(c);
      notifyListeners();
      co_return;
    }
  mostrarAviso(QStringLiteral("Você não faz mais parte da comunidade que estava aberta."));
  co_await irParaInicio();
}

// Remembers which community was asked for and drops the answer if another is open by then;
// otherwise one community's members would appear under another.
QCoro::Task<void> Lobby::recarregarMembros() {
  if (!_comunidadeAtiva) co_return;
  QPointer<Lobby> eu(this);
  const QString id = _comunidadeAtiva->value(QLatin1String("id")).toString();
  const QJsonArray linhas = co_await dados::listarMembros(id);
  if (!_guardaPersiste(eu) || !_comunidadeAtiva || _comunidadeAtiva->value(QLatin1String("id")).toString() != id) co_return;
  _membros.clear();
  for (const QJsonValue& v : linhas)
    if (v.isObject()) _membros << v.toObject();
  notifyListeners();
}

// Guards against a change of community as recarregarMembros does, then settles the open channel:
// none open, still present, or gone.
QCoro::Task<void> Lobby::recarregarCanais() {
  if (!_comunidadeAtiva) co_return;
  QPointer<Lobby> eu(this);
  const QString id = _comunidadeAtiva->value(QLatin1String("id")).toString();
  const QJsonArray linhas = co_await dados::listarCanais(id);
  if (!_guardaPersiste(eu) || !_comunidadeAtiva || _comunidadeAtiva->value(QLatin1String("id")).toString() != id) co_return;
  _canais.clear();
  for (const QJsonValue& v : linhas)
    if (v.isObject() && v.toObject().value(QLatin1String("id")).isString()) _canais << v.toObject();
  if (!_canalAberto) {
    notifyListeners();
    co_return;
  }
  // Looked up again by id so that the open channel takes its new name or topic.
  if (const std::optional<QJsonObject> c = _canalPorId(_canalAberto->value(QLatin1String("id")).toString())) {
    _canalAberto = c;
    notifyListeners();
    co_return;
  }
  // The open channel no longer exists: it is cleared and its chat closed before the first
  // remaining channel is opened.
  _canalAberto.reset();
  _fecharChat();
  abrirPrimeiroCanal();
}
