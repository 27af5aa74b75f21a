// Friendships and requests, friends with live status, direct conversations and groups, the
// answers given from the home page, and the member list grouped by status.
#include <algorithm>

#include "app/foundation/amizades.h"
#include "app/foundation/cargos.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/conversas.h"
#include "app/foundation/convites.h"
#include "app/foundation/dados.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/lobby.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"

namespace {
// Counted in UTF-16 units with the ellipsis included. It limits titles built from member names,
// not a name the group itself carries.
constexpr int kMaxNomeGrupo = 34;

// A missing or non-text id gives an empty string, not an error.
QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// The profile comes by value so that the live status is written over a copy and the caller's
// profile stays as it was. Whether any presence exists is passed on separately, because a person
// can be present without having published a status.
QString efetivo(QJsonObject perfil, const std::optional<EntradaPresenca>& presenca) {
  if (presenca && presenca->status) perfil.insert(QStringLiteral("status"), *presenca->status);
  return dados::statusEfetivo(perfil, presenca.has_value());
}

// Sort key for people: lower case, so that "ana" and "Bruno" order by letter and not by capital.
QString minusculo(const QJsonObject& perfil) { return dados::nomeDe(perfil).toLower(); }

// The array is built once and each call returns that same snapshot, so later profile changes do
// not reach it. perfisDoGrupo is the live counterpart.
std::function<QJsonArray()> fixos(QList<QJsonObject> perfis) {
  QJsonArray a;
  for (const QJsonObject& p : perfis) a.append(p);
  return [a] { return a; };
}

// Profiles are looked up on each call, so one that reaches the cache after the chat opened still
// appears; the list of ids stays as it was at creation. Members without a cached profile are left
// out, and a destroyed Lobby gives an empty array.
std::function<QJsonArray()> perfisDoGrupo(Lobby* lobby, QStringList membros) {
  QPointer<Lobby> alvo(lobby);
  return [alvo, membros] {
    QJsonArray r;
    if (!alvo) return r;
    for (const QString& id : membros) {
      if (id == alvo->meuId())
        r << alvo->meuPerfil();
      else if (const std::optional<QJsonObject> p = dados::perfilCache(id))
        r << *p;
    }
    return r;
  };
}
}  // namespace

// Replaces the accepted friendships, tells the presence service about them, then fills the profile
// cache before notifying. A failed read keeps the previous friendships and still goes through the
// later steps.
QCoro::Task<void> Lobby::carregarAmizades() {
  QPointer<Lobby> eu(this);
  // Each call takes a number and only the newest may write. If calls 4 and 5 overlap, the answer
  // to 4 finds the counter at 5 and is dropped, however late it arrives.
  const quint64 geracao = ++_geracaoAmizades;
  // Also filtered here: with row rules alone a fault there would make every friendship ours.
  const QStringList minhas{supabase::condicao::eq(QStringLiteral("solicitante"), _meuId),
                           supabase::condicao::eq(QStringLiteral("destinatario"), _meuId)};
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("amizades"))
                                   .schema(QStringLiteral("people"))
                                   .select(QStringLiteral("id,solicitante,destinatario,status"))
                                   .eq(QStringLiteral("status"), QStringLiteral("aceito"))
                                   .or_(minhas)
                                   .executar();
  // The Lobby may have gone during the await, so the guard comes first and the counter, a member,
  // is read after it.
  if (!_guardaPersiste(eu) || geracao != _geracaoAmizades) co_return;
  if (r.ok()) {
    _amizades.clear();
    for (const QJsonValue& v : r.linhas())
      if (v.isObject() && v.toObject().value(QLatin1String("id")).isString()) _amizades << v.toObject();
  }
  _sincronizarPresenca();
  // amigosComStatus skips friends without a cached profile, so listeners are told only once these
  // have been requested.
  co_await dados::garantirPerfis(_outrosDasAmizades());
  // No generation test here: nothing is written after this point, and the notification just
  // announces whatever the lists hold now.
  if (!_guardaPersiste(eu)) co_return;
  notifyListeners();
}

// Has a counter of its own, so a friendship reload running at the same time does not cancel it.
QCoro::Task<void> Lobby::atualizarPedidos() {
  QPointer<Lobby> eu(this);
  const quint64 geracao = ++_geracaoPedidos;
  const QJsonArray linhas = co_await dados::pedidosRecebidos(_meuId);
  if (!_guardaPersiste(eu) || geracao != _geracaoPedidos) co_return;
  _pedidos.clear();
  for (const QJsonValue& v : linhas)
    if (v.isObject()) _pedidos << v.toObject();
  notifyListeners();
}

// Fills two maps that must mirror each other: conversation to person, and person to conversation.
// It does not notify; a caller that needs a redraw does so, as _aoConversaNova does.
QCoro::Task<void> Lobby::carregarConversas() {
  QPointer<Lobby> eu(this);
  const quint64 geracao = ++_geracaoConversas;
  const QHash<QString, QString> c = co_await dados::listarConversas(_meuId);
  if (!_guardaPersiste(eu) || geracao != _geracaoConversas) co_return;
  _conversas = c;
  // Rebuilt from empty so that conversations that are gone leave no entry. If a person appeared in
  // two conversations, the one the hash yields last would be kept.
  _conversaComPessoa.clear();
  for (auto it = c.constBegin(); it != c.constEnd(); ++it) _conversaComPessoa.insert(it.value(), it.key());
}

// The groups are stored before the profiles are fetched, so after the second await only the
// notification is left to do.
QCoro::Task<void> Lobby::carregarGrupos() {
  QPointer<Lobby> eu(this);
  const quint64 geracao = ++_geracaoGrupos;
  const QList<Grupo> g = co_await dados::listarGrupos();
  if (!_guardaPersiste(eu) || geracao != _geracaoGrupos) co_return;
  _grupos = g;
  // Collects each unknown person once, even when they are in several groups. The own id is left
  // out because perfisDoGrupo uses meuPerfil for it and nomeDoGrupo skips it.
  QStringList faltam;
  for (const Grupo& grupo : g)
    for (const QString& id : grupo.membros)
      if (id != _meuId && !faltam.contains(id) && !dados::perfilCache(id)) faltam << id;
  // A hundred per request rather than one after another.
  if (!faltam.isEmpty()) co_await dados::garantirPerfis(faltam);
  if (!_guardaPersiste(eu)) co_return;
  notifyListeners();
}

QString Lobby::statusDoAmigo(const QJsonObject& perfil) const { return efetivo(perfil, _presencaDe(idDe(perfil))); }

// Joins each friendship with the cached profile and the live presence. A friend whose profile is
// not cached yet is missing from the result until a later call finds it.
QList<AmigoComStatus> Lobby::amigosComStatus() const {
  QList<AmigoComStatus> r;
  // Taken once for the whole list. Without a presence service the map is empty and everyone is
  // treated as having no presence.
  const QHash<QString, EntradaPresenca> presenca = _servicos.presenca ? _servicos.presenca->porPessoa() : QHash<QString, EntradaPresenca>{};
  for (const QString& id : _outrosDasAmizades()) {
    const std::optional<QJsonObject> p = dados::perfilCache(id);
    if (!p) continue;
    AmigoComStatus a;
    a.perfil = *p;
    // Stays unset for a friend with no entry; efetivo and legendaDoAmigo both rely on that
    // difference.
    if (presenca.contains(id)) a.presenca = presenca.value(id);
    a.status = efetivo(*p, a.presenca);
    r << a;
  }
  // Stable, so friends whose names differ only in case keep the order of their friendships.
  std::stable_sort(r.begin(), r.end(), [](const AmigoComStatus& a, const AmigoComStatus& b) { return minusculo(a.perfil) < minusculo(b.perfil); });
  return r;
}

// The room is tested before the status, so a friend in a room gets a call caption even when the
// status says offline.
QString Lobby::legendaDoAmigo(const AmigoComStatus& amigo) const {
  if (amigo.presenca && amigo.presenca->sala && !amigo.presenca->sala->isEmpty()) {
    // A call room's name is not shown. Any other room is named, so "geral" gives "Em chamada ·
    // geral".
    if (dados::ehSalaDeLigacao(amigo.presenca->sala)) return QStringLiteral("Em ligação");
    return QStringLiteral("Em chamada · ") + *amigo.presenca->sala;
  }
  if (amigo.status == QLatin1String("offline")) {
    const QJsonValue visto = amigo.perfil.value(QLatin1String("visto_em"));
    // A missing date, or one tempoDesde can't express, falls through to the plain caption.
    if (const std::optional<QString> desde = dados::tempoDesde(visto.isString() ? std::optional<QString>(visto.toString()) : std::nullopt))
      return QStringLiteral("Offline · visto ") + *desde;
    return QStringLiteral("Offline");
  }
  const auto& t = dados::tabelaStatus();
  // A status key absent from the table is shown as online.
  return t.contains(amigo.status) ? t.value(amigo.status).rotulo : QStringLiteral("Online");
}

// Prefers the group's own name, then the names of the other members, then a generic word.
QString Lobby::nomeDoGrupo(const Grupo& grupo) const {
  if (grupo.nome && !grupo.nome->isEmpty()) return *grupo.nome;
  QStringList nomes;
  for (const QString& id : grupo.membros)
    if (id != _meuId) nomes << dados::nomeDe(dados::perfilCache(id));
  QString t = nomes.join(QStringLiteral(", "));
  // Happens when the user is the only member, since the own id adds no name.
  if (t.isEmpty()) return QStringLiteral("Grupo");
  // A text of 40 units keeps its first 33 and gains the ellipsis, 34 in all; one of exactly 34 is
  // left whole.
  if (t.size() > kMaxNomeGrupo) t = t.left(kMaxNomeGrupo - 1) + QChar(0x2026);
  return t;
}

// Gives nothing when no conversation is open, and also for a direct one, whose channel matches no
// group.
std::optional<Grupo> Lobby::grupoDaConversa() const {
  if (!_conversaAberta) return std::nullopt;
  for (const Grupo& g : _grupos)
    if (g.canalId == *_conversaAberta) return g;
  return std::nullopt;
}

// Looks for the group in memory, reloads the list once if it is not there, leaves the active
// community, and then sets the conversation state and opens the chat.
QCoro::Task<void> Lobby::abrirGrupo(QString grupoId) {
  QPointer<Lobby> eu(this);
  // Returns a copy: _grupos can be replaced during a later await, which would leave a reference
  // dangling.
  const auto achar = [this, &grupoId]() -> std::optional<Grupo> {
    for (const Grupo& g : std::as_const(_grupos))
      if (g.id == grupoId) return g;
    return std::nullopt;
  };
  std::optional<Grupo> grupo = achar();
  if (!grupo) {
    co_await carregarGrupos();
    if (!_guardaPersiste(eu)) co_return;
    grupo = achar();
  }
  if (!grupo) {
    mostrarAviso(QStringLiteral("Grupo não encontrado."));
    co_return;
  }
  // The last await comes before any conversation field is set. From there to the end nothing
  // suspends, so no other code sees the fields half changed.
  if (_comunidadeAtiva) {
    co_await irParaInicio();
    if (!_guardaPersiste(eu)) co_return;
  }
  // An open conversation and an open community channel exclude each other, so setting one resets
  // the other.
  _conversaAberta = grupo->canalId;
  _canalAberto.reset();
  naoLidosDasConversas.remove(grupo->canalId);
  // A group has no single counterpart; an empty value here tells it apart from a direct
  // conversation.
  _pessoaDaConversa.reset();
  // Shaped like a community channel row so that _abrirChat can take it, with a null community.
  // Three member ids give the topic "3 pessoas".
  const QJsonObject mapa{{QStringLiteral("id"), grupo->canalId},
                         {QStringLiteral("tipo"), QStringLiteral("grupo")},
                         {QStringLiteral("nome"), nomeDoGrupo(*grupo)},
                         {QStringLiteral("icone"), QStringLiteral("#")},
                         {QStringLiteral("topico"), QString::number(grupo->membros.size()) + QStringLiteral(" pessoas")},
                         {QStringLiteral("comunidade_id"), QJsonValue::Null}};
  ContextoChat ctx;
  ctx.meuId = _meuId;
  ctx.meuCargo = QStringLiteral("membro");
  // Passed as a function so that the chat picks up profiles cached after it opened.
  ctx.membros = perfisDoGrupo(this, grupo->membros);
  ctx.atualizarNaoLidos = _atualizarNaoLidosDoChat();
  _abrirChat(mapa, ctx);
  definirTela(QStringLiteral("chat"));
  notifyListeners();
}

// The own id and an empty id are ignored. The profile is settled before the channel is requested,
// because the chat needs its name and its member entry.
QCoro::Task<void> Lobby::abrirConversaCom(QString perfilId) {
  QPointer<Lobby> eu(this);
  if (perfilId == _meuId || perfilId.isEmpty()) co_return;
  if (_comunidadeAtiva) {
    co_await irParaInicio();
    if (!_guardaPersiste(eu)) co_return;
  }
  std::optional<QJsonObject> perfil = dados::perfilCache(perfilId);
  if (!perfil) {
    perfil = (co_await dados::buscarPerfil(perfilId)).perfil;
    if (!_guardaPersiste(eu)) co_return;
  }
  // Ends without a notice when there is no profile, unlike a channel that could not be opened.
  if (!perfil) co_return;
  // Puts a freshly fetched person where amigosComStatus and perfisDoGrupo look for profiles.
  dados::guardarPerfil(*perfil);
  const std::optional<QString> canal = co_await dados::abrirConversa(perfilId);
  if (!_guardaPersiste(eu)) co_return;
  if (!canal) {
    mostrarAviso(QStringLiteral("Não foi possível abrir a conversa."));
    co_return;
  }
  // Both maps are updated together, so the new conversation is known before the next
  // carregarConversas.
  _conversaComPessoa.insert(perfilId, *canal);
  _conversas.insert(*canal, perfilId);
  _conversaAberta = *canal;
  _canalAberto.reset();
  naoLidosDasConversas.remove(*canal);
  _pessoaDaConversa = perfil;
  const QJsonObject mapa{{QStringLiteral("id"), *canal},
                         {QStringLiteral("tipo"), QStringLiteral("dm")},
                         {QStringLiteral("nome"), perfil->value(QLatin1String("apelido"))},
                         {QStringLiteral("icone"), QStringLiteral("@")},
                         {QStringLiteral("topico"), QJsonValue::Null},
                         {QStringLiteral("comunidade_id"), QJsonValue::Null}};
  ContextoChat ctx;
  ctx.meuId = _meuId;
  ctx.meuCargo = QStringLiteral("membro");
  // A fixed pair: both profiles stay as they are now for this chat's member list, unlike those of
  // a group.
  const QList<QJsonObject> pessoas{*perfil, _meuPerfil};
  ctx.membros = fixos(pessoas);
  ctx.atualizarNaoLidos = _atualizarNaoLidosDoChat();
  _abrirChat(mapa, ctx);
  definirTela(QStringLiteral("chat"));
  notifyListeners();
}

// Both answers share the same error path and the same removal from the list. On failure the
// request stays listed, so it can be answered again.
QCoro::Task<void> Lobby::responderPedidoDoInicio(QString id, bool aceitar) {
  QPointer<Lobby> eu(this);
  Resultado r;
  if (aceitar)
    r = co_await dados::aceitarAmizade(id);
  else
    r = co_await dados::desfazerAmizade(id);
  if (!_guardaPersiste(eu)) co_return;
  if (!r.ok) {
    mostrarAviso(r.erro);
    co_return;
  }
  // Removed by id and not by position, since the list may have been reloaded during the await.
  _pedidos.erase(std::remove_if(_pedidos.begin(), _pedidos.end(), [&id](const QJsonObject& p) { return idDe(p) == id; }), _pedidos.end());
  notifyListeners();
  // Not awaited: the request leaves the screen at once, and the new friend follows with
  // carregarAmizades' own notification.
  if (aceitar) carregarAmizades();
}

QCoro::Task<void> Lobby::responderConviteDoInicio(QJsonObject convite, bool aceitar) {
  QPointer<Lobby> eu(this);
  Resultado r;
  // An exception becomes a failed result, so both kinds of failure reach the user through the
  // check below.
  try {
    r = co_await dados::responderConvite(convite, aceitar, _meuId);
  } catch (const std::exception&) {
    r = Resultado::falha(QStringLiteral("Não foi possível responder ao convite."));
  }
  if (!_guardaPersiste(eu)) co_return;
  if (!r.ok) {
    mostrarAviso(r.erro);
    co_return;
  }
  const QString id = idDe(convite);
  _convitesDeComunidade.erase(std::remove_if(_convitesDeComunidade.begin(), _convitesDeComunidade.end(),
                                             [&id](const QJsonObject& c) { return idDe(c) == id; }),
                              _convitesDeComunidade.end());
  notifyListeners();
  if (!aceitar) co_return;
  // The list must hold the community just joined before it is selected.
  co_await recarregarComunidades();
  if (!_guardaPersiste(eu)) co_return;
  co_await selecionarComunidade(convite.value(QLatin1String("comunidade_id")).toString());
}

// Works in two passes: each member is joined with profile and presence and put in a bucket by
// status, then each bucket is sorted and emitted in the fixed order below. Empty buckets give no
// heading.
QList<QPair<QString, QList<QJsonObject>>> Lobby::membrosAgrupados() const {
  static const QList<QPair<QString, QString>> ordem{{QStringLiteral("online"), QStringLiteral("Online")},
                                                    {QStringLiteral("ausente"), QStringLiteral("Ausente")},
                                                    {QStringLiteral("ocupado"), QStringLiteral("Não perturbe")},
                                                    {QStringLiteral("offline"), QStringLiteral("Offline")}};
  // Sort keys made once per row: comparing by name inside the sort read and lower-cased two
  // names per comparison (a community of 5 000 took 150 ms to group).
  struct Chave {
    int nivel;
    QString nome;
    QJsonObject linha;
  };
  QHash<QString, QList<Chave>> grupos;
  const QHash<QString, EntradaPresenca> presenca = _servicos.presenca ? _servicos.presenca->porPessoa() : QHash<QString, EntradaPresenca>{};
  for (const QJsonObject& m : _membros) {
    const QString id = m.value(QLatin1String("perfil_id")).toString();
    // The cached profile wins; the one embedded in the member row is used only when the cache has
    // none.
    QJsonObject perfil = dados::perfilCache(id).value_or(m.value(QLatin1String("perfil")).toObject());
    std::optional<EntradaPresenca> p;
    if (presenca.contains(id)) p = presenca.value(id);
    if (p && p->status) perfil.insert(QStringLiteral("status"), *p->status);
    QString e = dados::statusEfetivo(perfil, p.has_value());
    // Any other status counts as offline. Otherwise its bucket would have a key that ordem never
    // asks for, and the member would vanish from the list.
    if (e != QLatin1String("online") && e != QLatin1String("ausente") && e != QLatin1String("ocupado")) e = QStringLiteral("offline");
    // The merged profile and status go into a copy, leaving _membros as loaded.
    QJsonObject linha = m;
    linha.insert(QStringLiteral("perfil"), perfil);
    linha.insert(QStringLiteral("efetivo"), e);
    grupos[e] << Chave{dados::nivelCargo(m.value(QLatin1String("cargo")).toString()), minusculo(perfil), std::move(linha)};
  }
  QList<QPair<QString, QList<QJsonObject>>> r;
  for (const auto& [chave, titulo] : ordem) {
    QList<Chave> g = grupos.value(chave);
    if (g.isEmpty()) continue;
    std::stable_sort(g.begin(), g.end(), [](const Chave& a, const Chave& b) {
      // Higher roles come first: level 3 precedes level 1 whatever the names, and names decide
      // only within a level.
      if (a.nivel != b.nivel) return a.nivel > b.nivel;
      return a.nome < b.nome;
    });
    QList<QJsonObject> linhas;
    linhas.reserve(g.size());
    for (Chave& c : g) linhas << std::move(c.linha);
    r.append({titulo, linhas});
  }
  return r;
}

// Needs three things: another person, the permission itself, and a strictly lower role. With level
// 2 one may manage level 1, but not another level 2.
bool Lobby::podeGerenciarMembro(const QJsonObject& membro) const {
  if (membro.value(QLatin1String("perfil_id")).toString() == _meuId) return false;
  const QString cargo = meuCargo();
  if (!dados::pode(cargo, QStringLiteral("remover-membros"))) return false;
  return dados::nivelCargo(membro.value(QLatin1String("cargo")).toString()) < dados::nivelCargo(cargo);
}
