/*
 * Runs one sign-in from start to teardown and keeps the user's presence announced. iniciar loads
 * the lists one after another, opens a first screen, then subscribes to the realtime topics and
 * announces the user; dispose ends all of it for good. In between, presence changes pass through
 * _aoMudarPresenca, which picks the profiles to read again, and _relerPerfisMudados, which
 * refreshes the user's own one if it is among them. _descartado is the shared stop flag: the Lobby
 * may be disposed or deleted during a wait, so the coroutines hold a QPointer and test both before
 * touching state again.
 */
#include "app/state/lobby.h"

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/trilha_acoes.h"
#include "supabase/cliente.h"
#include "supabase/realtime/realtime.h"

namespace {
const QString kMembrosVisiveis = QStringLiteral("nativo:membros-visiveis");
const QString kUltimaComunidade = QStringLiteral("disc:ultima-comunidade");

// Not awaited: the last-seen time is a courtesy to friends, its failure is nobody's business.
QCoro::Task<void> gravarVistoEm(QString meuId) {
  if (!sbIniciado()) co_return;
  const QJsonObject campos{{QStringLiteral("visto_em"), Relogio::i().agoraIso()}};
  co_await sb().from(QStringLiteral("profiles")).schema(QStringLiteral("people")).update(campos).eq(QStringLiteral("id"), meuId).executar();
}

QCoro::Task<void> atualizarNaoLidosConversasPadrao(QPointer<Lobby> lobby) {
  const QHash<QString, int> contagens = co_await dados::naoLidosDasConversas();
  if (!lobby || lobby->descartado()) co_return;
  lobby->naoLidosDasConversas = contagens;
  // The open conversation is being read, so its count is dropped rather than shown as unread.
  if (lobby->conversaAberta()) lobby->naoLidosDasConversas.remove(*lobby->conversaAberta());
}

// The hook captures a QPointer, not the raw pointer, so a call that outlives the Lobby ends
// without touching it.
std::function<QCoro::Task<void>()> conversasPadrao(Lobby* lobby) {
  QPointer<Lobby> alvo(lobby);
  return [alvo] { return atualizarNaoLidosConversasPadrao(alvo); };
}

// Null, missing and non-text values give nullopt; an empty string is still a value.
std::optional<QString> textoOuNada(const QJsonValue& v) {
  if (!v.isString()) return std::nullopt;
  return v.toString();
}
}  // namespace

// One shared instance, filled in place. Each Lobby keeps its own copy, so a service set here later
// doesn't reach a Lobby already built.
ServicosLobby& ServicosLobby::padrao() {
  static ServicosLobby s;
  return s;
}

Lobby::Lobby(QString meuId, QJsonObject meuPerfil, ServicosLobby servicos, QObject* pai)
    : QObject(pai), _meuId(std::move(meuId)), _meuPerfil(std::move(meuPerfil)), _servicos(std::move(servicos)) {
  if (ArmazemLocal* a = dados::prefsLocais()) _membrosVisiveis = a->verdade(kMembrosVisiveis).value_or(true);
  // Set before criarNaoLidos runs, so that unit can replace it; without a unit this default stays.
  naoLidos.atualizarConversas = conversasPadrao(this);
  if (_servicos.criarNaoLidos)
    if (QObject* unidade = _servicos.criarNaoLidos(this)) unidade->setParent(this);
  if (_servicos.criarPlugins)
    if (QObject* unidade = _servicos.criarPlugins(this)) unidade->setParent(this);
  if (_servicos.aplicarTema) _servicos.aplicarTema(_meuPerfil);
}

Lobby::~Lobby() {
  dispose();
}

QPointer<Lobby>& Lobby::i() {
  static QPointer<Lobby> atual;
  return atual;
}

void Lobby::notifyListeners() {
  if (!_descartado) Q_EMIT mudou();
}

QCoro::Task<void> Lobby::iniciar() {
  QPointer<Lobby> eu(this);
  // Compared after the loads: a different value means the user has navigated meanwhile, and the
  // saved community must not be opened over that choice.
  const quint64 escolhas = _escolhas;
  if (plugins.iniciar) plugins.iniciar();
  if (_descartado) co_return;
  gravarVistoEm(_meuId);
  if (PresencaDoLobby* p = _servicos.presenca) {
    p->iniciar(_meuId);
    _escutaPresenca = connect(p, &PresencaDoLobby::mudou, this, &Lobby::_aoMudarPresenca);
  }
  // A sign-out may land during any of these waits: each step re-checks before going on, so a
  // disposed Lobby subscribes nothing and announces nothing.
  co_await recarregarComunidades();
  if (!_guardaPersiste(eu)) co_return;
  co_await carregarConversas();
  if (!_guardaPersiste(eu)) co_return;
  co_await carregarGrupos();
  if (!_guardaPersiste(eu)) co_return;
  if (naoLidos.atualizarConversas) {
    co_await naoLidos.atualizarConversas();
    if (!_guardaPersiste(eu)) co_return;
  }
  co_await carregarAmizades();
  if (!_guardaPersiste(eu)) co_return;
  co_await atualizarPedidos();
  if (!_guardaPersiste(eu)) co_return;

  // The rail is usable from the first load: what the person opened meanwhile stays open.
  if (_escolhas == escolhas) {
    std::optional<QString> ultima;
    if (ArmazemLocal* a = dados::prefsLocais()) ultima = a->texto(kUltimaComunidade);
    // The saved id counts only if it is in the list just loaded; a community the user no longer
    // belongs to leads to the home screen instead.
    bool existe = false;
    if (ultima)
      for (const QJsonObject& c : _comunidades)
        if (c.value(QLatin1String("id")).toString() == *ultima) existe = true;
    if (existe)
      co_await selecionarComunidade(*ultima);
    else
      co_await irParaInicio();
    if (!_guardaPersiste(eu)) co_return;
  }

  _assinarAvisos();
  if (plugins.recarregarConvitesDeAtividade) plugins.recarregarConvitesDeAtividade();
  anunciarPresenca();
}

void Lobby::dispose() {
  if (_descartado) return;
  // Raised before the teardown, so whatever the steps below trigger finds the Lobby disposed and
  // notifyListeners stays silent. It also makes the destructor's second call return at once.
  _descartado = true;
  if (plugins.encerrar) plugins.encerrar();
  if (naoLidos.encerrar) naoLidos.encerrar();
  disconnect(_escutaPresenca);
  for (const QMetaObject::Connection& c : std::as_const(_escutaSala)) disconnect(c);
  _escutaSala.clear();
  for (const QPointer<supabase::CanalRealtime>& t : std::as_const(_topicos)) _removerTopico(t);
  for (const QPointer<supabase::CanalRealtime>& t : std::as_const(_topicosComunidades)) _removerTopico(t);
  _topicos.clear();
  _topicosComunidades.clear();
  for (const QPointer<Temporizador>& t : std::as_const(_recargas))
    if (t) {
      t->parar();
      t->deleteLater();
    }
  _recargas.clear();
  _fecharChat();
  // The presence service isn't owned, so it is ended and not deleted; its signal was disconnected
  // above and can't call back from here.
  if (_servicos.presenca) _servicos.presenca->encerrar();
}

void Lobby::anunciarPresenca() {
  if (_descartado || !_servicos.presenca) return;
  AnuncioDoLobby a;
  a.nome = _meuPerfil.value(QLatin1String("apelido")).toString();
  a.status = _meuPerfil.value(QLatin1String("status")).toString();
  if (a.status.isEmpty()) a.status = QStringLiteral("online");
  a.avatar = textoOuNada(_meuPerfil.value(QLatin1String("avatar_url")));
  // During a call whose room doesn't exist yet, the announcement carries the room's slug with all
  // media off and no start time.
  if (_chamada) {
    a.sala = _chamada->salaSlug;
    MidiaAnunciada m;
    if (_sala) {
      m.voz = _sala->micLigado();
      m.camera = _sala->cameraLigada();
      m.tela = _sala->compartilhando();
      // Without it a profile edit during a call would announce an undeafened user.
      m.surdo = _sala->surdo();
      a.desde = _sala->entrouEm();
    }
    a.midia = m;
  }
  _servicos.presenca->anunciar(a);
}

void Lobby::atualizarMeuPerfil(QJsonObject perfil) {
  if (_descartado) return;
  _meuPerfil = perfil;
  if (_servicos.aplicarTema) _servicos.aplicarTema(_meuPerfil);
  dados::guardarPerfil(_meuPerfil);
  if (_servicos.presenca) _servicos.presenca->perfilMudou();
  anunciarPresenca();
  notifyListeners();
  if (plugins.conferir) plugins.conferir();
}

std::optional<EntradaPresenca> Lobby::_presencaDe(const QString& id) const {
  if (!_servicos.presenca) return std::nullopt;
  const QHash<QString, EntradaPresenca> todas = _servicos.presenca->porPessoa();
  const auto it = todas.constFind(id);
  if (it == todas.constEnd()) return std::nullopt;
  // Copied out, because the iterator points into a local hash that dies on return.
  return *it;
}

void Lobby::_aoMudarPresenca() {
  if (_descartado || !_servicos.presenca) return;
  // Presence payloads are written by other clients: a name or picture that differs from the
  // cached profile only makes us re-read that profile from the database, never replaces it.
  QStringList reler;
  const QHash<QString, EntradaPresenca> todas = _servicos.presenca->porPessoa();
  for (auto it = todas.constBegin(); it != todas.constEnd(); ++it) {
    const std::optional<QJsonObject> cache = dados::perfilCache(it.key());
    if (!cache) continue;
    // A field the peer didn't announce falls back to the cached value, so its absence never counts
    // as a difference.
    const QString nome = it->nome.value_or(cache->value(QLatin1String("apelido")).toString());
    const QString avatar = it->avatar.value_or(cache->value(QLatin1String("avatar_url")).toString());
    // The null character keeps the two parts apart: "ab" with "c" and "a" with "bc" would
    // otherwise give the same key.
    const QString visto = nome + QChar(0) + avatar;
    if (nome == cache->value(QLatin1String("apelido")).toString() &&
        avatar == cache->value(QLatin1String("avatar_url")).toString())
      continue;
    // Once per announced pair: a peer repeating a false name costs one read, not one per change.
    if (_presencaRelida.value(it.key()) == visto) continue;
    // Recorded before the read, so a failed one isn't repeated for the same pair. Only the latest
    // pair is kept: A, then B, then A again costs three reads.
    _presencaRelida.insert(it.key(), visto);
    reler << it.key();
  }
  // Adds the people the service reports as changed even where the announced values match the
  // cache; profiles not in the cache are skipped.
  for (const QString& id : _servicos.presenca->perfisMudados())
    if (dados::perfilCache(id) && !reler.contains(id)) reler << id;
  if (!reler.isEmpty()) _relerPerfisMudados(reler);
  if (plugins.aoMudarPresenca) plugins.aoMudarPresenca();
  notifyListeners();
}

// `ids` is taken by value because the caller's list is gone before the wait ends. A failed read
// changes and notifies nothing.
QCoro::Task<void> Lobby::_relerPerfisMudados(QStringList ids) {
  QPointer<Lobby> eu(this);
  const bool leu = co_await dados::relerPerfis(ids);
  if (!leu || !_guardaPersiste(eu)) co_return;
  if (ids.contains(_meuId))
    if (const std::optional<QJsonObject> meu = dados::perfilCache(_meuId)) {
      _meuPerfil = *meu;
      if (_servicos.aplicarTema) _servicos.aplicarTema(_meuPerfil);
      anunciarPresenca();
    }
  notifyListeners();
}
