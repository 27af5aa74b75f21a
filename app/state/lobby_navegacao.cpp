// Which shell screen shows, which community is active, which channel or chat is open, the
// active rooms of the home page and the member column switch.
#include "app/foundation/armazem_local.h"
#include "app/foundation/canais.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/convites.h"
#include "app/foundation/nao_lidos.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/trilha_acoes.h"
#include "app/state/lobby.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"

namespace {
// Written by selecionarComunidade and removed by deixarComunidade and irParaInicio, so it is
// present only while a community was the last place chosen.
const QString kUltimaComunidade = QStringLiteral("disc:ultima-comunidade");
const QString kMembrosVisiveis = QStringLiteral("nativo:membros-visiveis");

// One key per community, so each remembers its own last channel: id "c1" gives
// "disc:ultimo-canal:c1".
QString chaveUltimoCanal(const QString& comunidadeId) { return QStringLiteral("disc:ultimo-canal:") + comunidadeId; }

QString idDe(const QJsonObject& linha) { return linha.value(QLatin1String("id")).toString(); }

QString citadoNome(const QJsonObject& linha) {
  return QLatin1Char('"') + linha.value(QLatin1String("nome")).toString() + QLatin1Char('"');
}

// Rows without a string id are dropped, because channels are found by id and a missing one would
// read as an empty string.
QList<QJsonObject> linhasDe(const QJsonArray& a) {
  QList<QJsonObject> r;
  for (const QJsonValue& v : a)
    if (v.isObject() && v.toObject().value(QLatin1String("id")).isString()) r << v.toObject();
  return r;
}

// Returns a function instead of a list, so the chat reads the members as they are when it asks,
// even if they were reloaded after it opened. The QPointer makes it return an empty array once the
// lobby is gone.
std::function<QJsonArray()> perfisDosMembros(Lobby* lobby) {
  QPointer<Lobby> alvo(lobby);
  return [alvo] {
    QJsonArray r;
    if (!alvo) return r;
    for (const QJsonObject& m : alvo->membros())
      if (m.value(QLatin1String("perfil")).isObject()) r << m.value(QLatin1String("perfil")).toObject();
    return r;
  };
}
}  // namespace

// Both the lobby and the hook are checked when the function runs, not when it is made, so a chat
// may hold it after either has gone.
std::function<void()> Lobby::_atualizarNaoLidosDoChat() {
  QPointer<Lobby> alvo(this);
  return [alvo] {
    if (alvo && alvo->naoLidos.atualizar) alvo->naoLidos.atualizar();
  };
}

// Does not notify: callers finish their other changes and then call notifyListeners once. Asking
// for the current screen neither raises _escolhas nor adds to the action trail.
void Lobby::definirTela(const QString& tela) {
  if (tela == _tela) return;
  _tela = tela;
  ++_escolhas;
  trilhaAcoes().registrar(QStringLiteral("Abriu ") + trilha_acoes::nomeDaTela(tela));
}

void Lobby::_definirComunidadeAtiva(std::optional<QJsonObject> comunidade) {
  // A row with the same id only refreshes the stored data, without hooks or trail entry. Nullopt
  // counts as a change even when no community was active.
  const bool outra = !comunidade || !_comunidadeAtiva || idDe(*comunidade) != idDe(*_comunidadeAtiva);
  if (outra) ++_escolhas;
  if (outra && plugins.comunidadeMudou) plugins.comunidadeMudou();
  if (outra && naoLidos.comunidadeMudou) naoLidos.comunidadeMudou();
  if (outra && comunidade) trilhaAcoes().registrar(QStringLiteral("Entrou na comunidade ") + citadoNome(*comunidade));
  // Assigned last, so the hooks above still run with the previous community in place.
  _comunidadeAtiva = std::move(comunidade);
}

std::optional<QJsonObject> Lobby::_canalPorId(const QString& id) const {
  for (const QJsonObject& c : _canais)
    if (idDe(c) == id) return c;
  return std::nullopt;
}

void Lobby::mostrarAviso(std::optional<QString> texto) {
  _aviso = std::move(texto);
  notifyListeners();
}

// Drops the community's data and the remembered choice, but leaves the screen and the open channel
// alone and does not notify; irParaInicio covers those as well.
void Lobby::deixarComunidade() {
  _definirComunidadeAtiva(std::nullopt);
  _canais.clear();
  _membros.clear();
  _ordemCategorias.clear();
  if (ArmazemLocal* a = dados::prefsLocais()) a->remover(kUltimaComunidade);
}

// Everything local is cleared and notified before the first co_await, so the home page shows at
// once and its contents arrive afterwards.
QCoro::Task<void> Lobby::irParaInicio() {
  QPointer<Lobby> eu(this);
  _definirComunidadeAtiva(std::nullopt);
  _canalAberto.reset();
  _conversaAberta.reset();
  _pessoaDaConversa.reset();
  _canais.clear();
  _ordemCategorias.clear();
  _membros.clear();
  _fecharChat();
  if (ArmazemLocal* a = dados::prefsLocais()) a->remover(kUltimaComunidade);
  definirTela(QStringLiteral("inicio"));
  notifyListeners();
  co_await carregarInicio();
}

QCoro::Task<void> Lobby::carregarInicio() {
  QPointer<Lobby> eu(this);
  co_await _recarregarConvitesDeComunidade();
  if (!_guardaPersiste(eu)) co_return;
  co_await carregarSalasAtivas();
}

// Reloads the rooms of all the user's communities. Each call takes a new number from _geracaoSalas
// and only the newest may write: if call 2 starts while call 1 waits, the late answer compares 1
// with 2 and is dropped.
QCoro::Task<void> Lobby::carregarSalasAtivas() {
  QPointer<Lobby> eu(this);
  const quint64 geracao = ++_geracaoSalas;
  QStringList ids;
  for (const QJsonObject& c : std::as_const(_comunidades)) ids << idDe(c);
  // The counter was already raised, so a query still in flight cannot refill the list emptied
  // here.
  if (ids.isEmpty() || !sbIniciado()) {
    _salasAtivas.clear();
    notifyListeners();
    co_return;
  }
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("canais"))
                                   .select(QStringLiteral("id,sala_slug,nome,comunidade_id,criado_em"))
                                   .notNull(QStringLiteral("sala_slug"))
                                   .in(QStringLiteral("comunidade_id"), ids)
                                   .order(QStringLiteral("criado_em"))
                                   .executar();
  if (!_guardaPersiste(eu) || geracao != _geracaoSalas) co_return;
  // On failure the previous rooms stay on screen; the list is cleared only once a good answer is
  // in hand.
  if (!r.ok()) {
    registrarEvento(QStringLiteral("error"), QStringLiteral("Falha ao carregar salas"),
                    {{QStringLiteral("erro"), r.erro->mensagem}});
  } else {
    _salasAtivas.clear();
    for (const QJsonValue& v : r.linhas()) {
      const QJsonObject o = v.toObject();
      // Both fields are needed to enter the room later: entrarNaSalaDoInicio searches by slug and
      // opens the channel by id. A missing name is tolerated.
      if (!o.value(QLatin1String("id")).isString() || !o.value(QLatin1String("sala_slug")).isString()) continue;
      SalaDoBanco s;
      s.id = idDe(o);
      s.salaSlug = o.value(QLatin1String("sala_slug")).toString();
      if (o.value(QLatin1String("nome")).isString()) s.nome = o.value(QLatin1String("nome")).toString();
      s.comunidadeId = o.value(QLatin1String("comunidade_id")).toString();
      _salasAtivas << s;
    }
  }
  notifyListeners();
}

// Makes a community active, fetches its channels, members and unread counts, and then opens a
// channel. An id that is not among _comunidades leads to the home page.
QCoro::Task<void> Lobby::selecionarComunidade(QString id) {
  QPointer<Lobby> eu(this);
  std::optional<QJsonObject> achada;
  for (const QJsonObject& c : std::as_const(_comunidades))
    if (idDe(c) == id) achada = c;
  if (!achada) {
    co_await irParaInicio();
    co_return;
  }
  _definirComunidadeAtiva(achada);
  if (ArmazemLocal* a = dados::prefsLocais()) a->gravar(kUltimaComunidade, id);
  _canalAberto.reset();
  _conversaAberta.reset();
  _pessoaDaConversa.reset();
  _fecharChat();
  // Started together, applied only if the same community is still active: a later selection wins.
  // Asked before the screens rebuild on the notification, so the rebuild overlaps the requests.
  QCoro::Task<QJsonArray> canais = dados::listarCanais(id);
  QCoro::Task<QJsonArray> membros = dados::listarMembros(id);
  QCoro::Task<QHash<QString, NaoLido>> naoLidosAgora = dados::naoLidosDoCanal(id);
  notifyListeners();
  // The three requests are already running, so awaiting them in turn costs about as much as the
  // slowest: 100, 300 and 200 ms take some 300 ms, not 600.
  const QJsonArray c = co_await std::move(canais);
  const QJsonArray m = co_await std::move(membros);
  const QHash<QString, NaoLido> n = co_await std::move(naoLidosAgora);
  // If the user moved from A to B during the wait, A's answers fail this id check and do not
  // overwrite B's lists.
  if (!_guardaPersiste(eu) || !_comunidadeAtiva || idDe(*_comunidadeAtiva) != id) co_return;
  _canais = linhasDe(c);
  _membros.clear();
  for (const QJsonValue& v : m)
    if (v.isObject()) _membros << v.toObject();
  naoLidosDosCanais = n;
  // The remembered order belongs to the previous selection; canaisPorCategoria builds a new one
  // from the new channels.
  _ordemCategorias.clear();
  abrirPrimeiroCanal();
}

// Picks the remembered channel, else the first text channel, else the first of any type. With no
// channels it shows the home page. Both outcomes notify, which is why selecionarComunidade does
// not do so again.
void Lobby::abrirPrimeiroCanal() {
  if (_descartado) return;
  std::optional<QJsonObject> escolhido;
  // The remembered id is looked up among the current channels, so one that has since been deleted
  // falls through to the next choice.
  if (_comunidadeAtiva)
    if (ArmazemLocal* a = dados::prefsLocais())
      if (const std::optional<QString> lembrado = a->texto(chaveUltimoCanal(idDe(*_comunidadeAtiva))))
        escolhido = _canalPorId(*lembrado);
  if (!escolhido)
    for (const QJsonObject& c : std::as_const(_canais))
      if (c.value(QLatin1String("tipo")).toString() == QLatin1String("texto")) {
        escolhido = c;
        break;
      }
  if (!escolhido && !_canais.isEmpty()) escolhido = _canais.first();
  if (!escolhido) {
    definirTela(QStringLiteral("inicio"));
    notifyListeners();
    return;
  }
  abrirCanal(*escolhido);
}

// A text channel opens its chat. A voice channel closes any chat and shows its own screen, and the
// call is joined only when entrarNaVoz is true.
void Lobby::abrirCanal(QJsonObject canal, bool entrarNaVoz) {
  if (_descartado) return;
  const bool voz = canal.value(QLatin1String("tipo")).toString() == QLatin1String("voz");
  trilhaAcoes().registrar(QStringLiteral("Abriu o canal ") + (voz ? QStringLiteral("de voz") : QStringLiteral("de texto")) +
                          QLatin1Char(' ') + citadoNome(canal));
  _canalAberto = canal;
  // A channel and a private conversation are never left open together here; podeColunaMembros
  // depends on _conversaAberta being empty for channels.
  _conversaAberta.reset();
  _pessoaDaConversa.reset();
  const QString comunidade = canal.value(QLatin1String("comunidade_id")).toString();
  if (!comunidade.isEmpty())
    if (ArmazemLocal* a = dados::prefsLocais()) a->gravar(chaveUltimoCanal(comunidade), idDe(canal));
  if (voz) {
    _fecharChat();
    // The channel of the current call goes straight to the call screen. A direct call has no id
    // and so matches no channel.
    definirTela(_chamada && _chamada->id == idDe(canal) ? QStringLiteral("chamada") : QStringLiteral("voz"));
    notifyListeners();
    if (entrarNaVoz) entrarNaChamada(canal);
    return;
  }
  _abrirChat(canal, _contextoDaComunidade());
  definirTela(QStringLiteral("chat"));
  _descontar(idDe(canal));
  notifyListeners();
}

// Two invitations, one request and conversations with 3 and 4 unread give 2 + 1 + 7 = 10.
int Lobby::totalInicio() const {
  int n = int(_convitesDeComunidade.size() + _pedidos.size());
  for (int q : naoLidosDasConversas) n += q;
  return n;
}

// Only one hook runs: abriuCanal when it is set, descontarDoTrilho otherwise. The channel's local
// count is removed in either case.
void Lobby::_descontar(const QString& canalId) {
  if (naoLidos.abriuCanal)
    naoLidos.abriuCanal(canalId);
  else if (naoLidos.descontarDoTrilho)
    naoLidos.descontarDoTrilho(canalId);
  naoLidosDosCanais.remove(canalId);
}

// The id and role are fixed when the chat opens, while members and the unread refresh are
// functions evaluated at each use.
ContextoChat Lobby::_contextoDaComunidade() {
  ContextoChat c;
  c.meuId = _meuId;
  c.meuCargo = meuCargo();
  c.membros = perfisDosMembros(this);
  c.atualizarNaoLidos = _atualizarNaoLidosDoChat();
  return c;
}

// Replaces the open chat unless it belongs to the same channel, in which case the new contexto is
// discarded. The channel is recorded even when no chat can be created.
void Lobby::_abrirChat(QJsonObject canal, ContextoChat contexto) {
  // The same chat stays open with its messages.
  if (_canalDoChat && idDe(*_canalDoChat) == idDe(canal)) return;
  _fecharChat();
  _canalDoChat = canal;
  if (_servicos.criarChat) {
    _chat = _servicos.criarChat(canal, std::move(contexto));
    // The lobby becomes the QObject parent, so a chat still open is destroyed along with it.
    if (_chat) _chat->setParent(this);
  }
}

void Lobby::_fecharChat() {
  // Deleted at once, not through the event loop, so a raw pointer to the chat is invalid after
  // this call.
  if (_chat) delete _chat.data();
  _chat = nullptr;
  // Must be cleared with the chat; otherwise reopening the same channel would return early in
  // _abrirChat and leave no chat.
  _canalDoChat.reset();
}

void Lobby::deixarCanal() {
  _fecharChat();
  _canalAberto.reset();
  _conversaAberta.reset();
  _pessoaDaConversa.reset();
}

// When another community is named, its selection is awaited first, which opens a default channel
// before the requested one. An id that is not found leaves that default in place.
QCoro::Task<void> Lobby::irParaCanal(QString canalId, std::optional<QString> comunidadeId) {
  QPointer<Lobby> eu(this);
  if (comunidadeId && (!_comunidadeAtiva || idDe(*_comunidadeAtiva) != *comunidadeId)) {
    co_await selecionarComunidade(*comunidadeId);
    // The user may have chosen something else during the wait, and the requested channel must not
    // then be pulled up over it.
    if (!_guardaPersiste(eu) || !_comunidadeAtiva || idDe(*_comunidadeAtiva) != *comunidadeId) co_return;
  }
  if (const std::optional<QJsonObject> c = _canalPorId(canalId)) abrirCanal(*c);
}

// Any channel outside the current call is available; for the call's own channel the engine
// decides, and without an engine the answer is false.
bool Lobby::chatDoCanalDeVozDisponivel(const QJsonObject& canal) const {
  if (!_chamada || _chamada->id != idDe(canal)) return true;
  return _sala && _sala->temChat();
}

// For the channel of the current call, the chat is shown inside the call screen through the
// engine. For any other voice channel it opens on the ordinary chat screen, without joining the
// call.
void Lobby::abrirChatDoCanalDeVoz(QJsonObject canal) {
  if (_descartado || canal.value(QLatin1String("tipo")).toString() != QLatin1String("voz")) return;
  if (_chamada && _chamada->id == idDe(canal)) {
    if (!chatDoCanalDeVozDisponivel(canal)) return;
    abrirCanal(canal);
    if (_sala) _sala->mostrarChat(true);
    return;
  }
  _canalAberto = canal;
  _conversaAberta.reset();
  _pessoaDaConversa.reset();
  // The icon is changed on a copy, so the speech balloon reaches only the chat and _canalAberto
  // keeps the channel as it was.
  QJsonObject copia = canal;
  copia.insert(QStringLiteral("icone"), QStringLiteral("💬"));
  _abrirChat(copia, _contextoDaComunidade());
  definirTela(QStringLiteral("chat"));
  _descontar(idDe(canal));
  notifyListeners();
}

void Lobby::voltarParaChamada() {
  if (_descartado || !_chamada) return;
  // Reselects the call's channel if it is among the loaded ones. A direct call, or a channel of
  // another community, leaves the open channel unchanged.
  if (_chamada->id)
    if (const std::optional<QJsonObject> c = _canalPorId(*_chamada->id)) _canalAberto = c;
  definirTela(QStringLiteral("chamada"));
  notifyListeners();
}

QCoro::Task<void> Lobby::entrarNaSalaDoInicio(QString salaSlug) {
  QPointer<Lobby> eu(this);
  // Copied out of the list, because _salasAtivas may be reloaded while the selection below is
  // awaited.
  std::optional<SalaDoBanco> sala;
  for (const SalaDoBanco& s : std::as_const(_salasAtivas))
    if (s.salaSlug == salaSlug) sala = s;
  if (!sala) co_return;
  // Stored before the selection so that abrirPrimeiroCanal lands on this same channel, not on
  // another one first. The final abrirCanal then adds the joining.
  if (ArmazemLocal* a = dados::prefsLocais()) a->gravar(chaveUltimoCanal(sala->comunidadeId), sala->id);
  co_await selecionarComunidade(sala->comunidadeId);
  if (!_guardaPersiste(eu) || !_comunidadeAtiva || idDe(*_comunidadeAtiva) != sala->comunidadeId) co_return;
  if (const std::optional<QJsonObject> c = _canalPorId(sala->id)) abrirCanal(*c, true);
}

void Lobby::abrirAmigos() {
  if (_descartado) return;
  definirTela(QStringLiteral("amigos"));
  notifyListeners();
}

void Lobby::alternarMembros() {
  if (_descartado) return;
  _membrosVisiveis = !_membrosVisiveis;
  if (ArmazemLocal* a = dados::prefsLocais()) a->gravar(kMembrosVisiveis, _membrosVisiveis);
  notifyListeners();
}

// Falls back to "membro" when no community is active or its row has no cargo.
QString Lobby::meuCargo() const {
  const QString c = _comunidadeAtiva ? _comunidadeAtiva->value(QLatin1String("cargo")).toString() : QString();
  return c.isEmpty() ? QStringLiteral("membro") : c;
}

// Conversations use the "chat" screen too, so the screen name alone cannot tell; an open
// conversation hides the column.
bool Lobby::podeColunaMembros() const {
  return _comunidadeAtiva && (_tela == QLatin1String("chat") || _tela == QLatin1String("voz")) && !_conversaAberta;
}
