// Room presence (peers in and out, sessions of one account, the call taken over on the web) and
// the handlers of "estado", "falando" and "latencia".
#include <algorithm>
#include <cmath>

#include "app/calls/dados_da_sala.h"
#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"
#include "app/foundation/sessao_backend.h"

namespace {
// "estado" held for senders that are not peers yet: at most this many, each for at most this
// long unless its key is in the room's presence.
constexpr int kMaxPendentes = 64;
constexpr qint64 kPendenteMs = 10000;
}  // namespace

bool Sala::_naPresenca(const QString& chave) const {
  // Tests the key alone: a key with an empty entry list counts as present here, while
  // `_sincronizarPresenca` passes over it.
  return _canalDaSala && _canalDaSala->estadoPresenca().contains(chave);
}

void Sala::_sincronizarPresenca() {
  if (_saiu || !_canalDaSala) return;
  const supabase::EstadoPresenca& estado = _canalDaSala->estadoPresenca();
  QStringList chaves;
  QHash<QString, QJsonObject> entradas;
  for (auto it = estado.begin(); it != estado.end(); ++it) {
    // A key without entries is treated as absent, so its peer is removed further down. For the
    // others only the first entry is read.
    if (it.value().isEmpty()) continue;
    chaves << it.key();
    entradas.insert(it.key(), it.value().first());
  }
  chaves.sort();
  const QString& eu = _ctx.peerId;

  // One session per account: the newest stays. `entrouEm` is the other machine's clock, so a
  // skewed clock can pick the wrong one; both sides apply the same rule and agree.
  if (entradas.contains(eu)) {
    const QJsonObject minha = entradas.value(eu);
    const QString meuUsuario = minha.value(QLatin1String("userId")).toString();
    // A missing `entrouEm` reads as 0, so a session of the same account with a positive time wins
    // over it.
    const double minhaEntrada = minha.value(QLatin1String("entrouEm")).toDouble(0);
    for (const QString& k : chaves) {
      if (k == eu) continue;
      const QJsonObject outra = entradas.value(k);
      if (meuUsuario.isEmpty() || outra.value(QLatin1String("userId")).toString() != meuUsuario) continue;
      const double entrada = outra.value(QLatin1String("entrouEm")).toDouble(0);
      // The key breaks a tie so that exactly one side leaves. With equal times and keys "a" and
      // "b", "a" sees a greater key and leaves, while "b" sees a smaller one and stays.
      if (entrada > minhaEntrada || (entrada == minhaEntrada && k > eu)) {
        sair(std::nullopt, QStringLiteral("sessao-substituida"));
        return;
      }
    }
  }

  bool novo = false, mudou = false, saiuAlguem = false;
  for (const QString& k : chaves) {
    const QJsonObject e = entradas.value(k);
    if (const auto usuario = protocolo::textoOuNada(e.value(QLatin1String("userId")))) {
      // The person's key moves from the peer id to the account: its volumes follow.
      const bool novaConta = _contaDoPar.value(k) != *usuario;
      _contaDoPar.insert(k, *usuario);
      // Volumes are re-applied only when the account changed, and after it was recorded. A key
      // whose peer is created further down gives null here.
      if (Par* p = novaConta ? par(k) : nullptr) _aplicarVolumesDoPar(p);
      _carregarPerfilDaConta(*usuario);
    }
    if (k == eu) continue;
    const std::optional<QString> conexao = protocolo::textoOuNada(e.value(QLatin1String("conexao")));
    const std::optional<QString> nome = protocolo::textoOuNada(e.value(QLatin1String("nome")));
    Par* p = _pares.value(k);
    if (!p) {
      // The keys differ, so of two sides only one passes true: between "a" and "b", it is "b".
      p = _criarPar(k, eu > k, nome);
      p->conexao = conexao;
      novo = mudou = true;
      continue;
    }
    // The same key with another `conexao` is handled like a newcomer: state is published and asked
    // for again. If either value is missing, nothing is concluded.
    if (p->conexao && conexao && *p->conexao != *conexao) novo = true;
    if (conexao) p->conexao = conexao;
    if (nome && p->nome != nome) {
      p->nome = nome;
      mudou = true;
    }
  }
  // Walks a copy, so the loop stays valid when `_removerPar` changes the order list.
  for (const QString& id : QStringList(_ordemDosPares)) {
    if (entradas.contains(id)) continue;
    _removerPar(id);
    mudou = saiuAlguem = true;
  }
  for (auto it = _estadosPendentes.begin(); it != _estadosPendentes.end();)
    it = !entradas.contains(it.key()) && _agoraMs() - it->em > kPendenteMs ? _estadosPendentes.erase(it) : std::next(it);

  if (mudou) _avisar();
  if (mudou) _atualizarFase();
  if (novo) {
    // Both directions are needed: the newcomer gets this side's state and is asked for its own.
    publicarEstado();
    _enviar(protocolo::kPedirEstado, {});
  }
  if (!_jaSincronizou) {
    _bip({587.33, 880.0});
    _sincronizouEm = _agoraMs();
  } else {
    // Joins stay silent for the first 5 s after the first sync, while the room settles. With a
    // first sync at 10000, a join at 14000 is silent and one at 15001 sounds. Departures have no
    // such wait.
    if (novo && _agoraMs() - _sincronizouEm > 5000) _bip({587.33, 880.0});
    if (saiuAlguem) _bip({880.0, 587.33});
  }
  _jaSincronizou = true;
}

QCoro::Task<> Sala::_carregarPerfilDaConta(QString userId) {
  if (_perfisPorConta.contains(userId)) co_return;
  QPointer<Sala> eu(this);
  // The placeholder goes in before the wait, so another sync meanwhile does not start a second
  // fetch. On failure it is removed, which lets a later sync try again.
  _perfisPorConta.insert(userId, {{QStringLiteral("id"), userId}});
  const std::optional<QJsonObject> perfil = co_await dados_sala::buscarPerfil(_ctx.cliente, userId);
  if (!eu) co_return;
  if (!perfil) {
    _perfisPorConta.remove(userId);
    co_return;
  }
  _perfisPorConta.insert(userId, *perfil);
  _avisar();
}

bool Sala::_perdiAChamadaNoSite() const {
  const std::optional<OutraSessao> outra = _ctx.presenca->outraChamadaMinha();
  return outra && perdiAChamada(_ctx.peerId, _entrouEm, outra);
}

void Sala::_conferirChamadaNoSite() {
  if (_saiu) return;
  if (!_perdiAChamadaNoSite()) {
    cancelar(_timerChamadaNoSite);
    return;
  }
  // A countdown already running is kept, so repeated checks do not push the deadline back. After 3
  // s the loss is tested again, and the call is left only if it still holds.
  if (_timerChamadaNoSite) return;
  _timerChamadaNoSite = _temporizador(3000, true, [this] {
    if (_saiu || !_perdiAChamadaNoSite()) return;
    _registrar(QStringLiteral("info"), QStringLiteral("Chamada cedida ao site"), {{QStringLiteral("sala"), _salaSlug}});
    sair(std::nullopt, QStringLiteral("chamada-no-site"));
  });
}

void Sala::_guardarEstadoPendente(const QString& from, const QJsonObject& campos) {
  const qint64 agora = _agoraMs();
  for (auto it = _estadosPendentes.begin(); it != _estadosPendentes.end();)
    it = !_naPresenca(it.key()) && agora - it->em > kPendenteMs ? _estadosPendentes.erase(it) : std::next(it);
  // A sender already held replaces its own entry even when the table is full. With 64 held, a 65th
  // sender pushes out the one with the smallest `em`.
  if (!_estadosPendentes.contains(from) && _estadosPendentes.size() >= kMaxPendentes) {
    auto velho = std::min_element(_estadosPendentes.begin(), _estadosPendentes.end(),
                                  [](const EstadoPendente& a, const EstadoPendente& b) { return a.em < b.em; });
    _estadosPendentes.erase(velho);
  }
  _estadosPendentes.insert(from, {campos, agora});
}

void Sala::_aplicarEstadoPendente(const QString& peerId) {
  const auto it = _estadosPendentes.constFind(peerId);
  if (it == _estadosPendentes.constEnd()) return;
  // Copied before the erase, which invalidates the iterator; applying it may also store the entry
  // again if the peer is still unknown.
  const QJsonObject campos = it->campos;
  _estadosPendentes.erase(it);
  _aplicarEstadoRemoto(campos);
}

void Sala::_aplicarEstadoRemoto(const QJsonObject& c) {
  const std::optional<QString> from = protocolo::textoOuNada(c.value(QLatin1String("from")));
  if (!from || *from == _ctx.peerId) return;
  Par* p = _pares.value(*from);
  if (!p) {
    _guardarEstadoPendente(*from, c);
    return;
  }
  // Only a JSON true counts. A missing field, 1 or "true" reads as false, so each message is a
  // full snapshot and not a set of changes.
  auto verdade = [&](const char* k) { return c.value(QLatin1String(k)) == QJsonValue(true); };
  const bool compartilhava = p->sharing, assistia = p->meAssiste;
  p->sharing = verdade("sharing");
  p->cameraOn = verdade("cameraOn");
  p->micOn = verdade("micOn");
  p->deafened = verdade("deafened");
  // A muted peer cannot stay marked as speaking; the version is raised so that its observers read
  // the flag again.
  if (!p->micOn && p->falando) {
    p->falando = false;
    versaoDeFala.definir(versaoDeFala.valor() + 1);
  }
  p->telaStreamId = protocolo::textoOuNada(c.value(QLatin1String("telaStreamId")));
  p->cameraStreamId = protocolo::textoOuNada(c.value(QLatin1String("cameraStreamId")));
  if (_ctx.config.sfuAtivo) {
    p->sfuSessao = protocolo::textoOuNada(c.value(QLatin1String("sfuSessao")));
    p->sfuTrilhas.clear();
    for (const QJsonValue& v : c.value(QLatin1String("sfuTrilhas")).toArray()) p->sfuTrilhas << v.toVariant().toString();
  }
  p->meAssiste = c.value(QLatin1String("assistindo")) == QJsonValue(_ctx.peerId);
  _aplicarStreamsDoPar(p);
  if (p->meAssiste != assistia && _ctx.config.telaSoQuemAssiste) applyQualitySettings();
  // The steps from here on read the peer's new fields, so they must come after all the
  // assignments. The old `sharing` and `meAssiste` were saved above to tell whether anything
  // changed.
  if (p->sharing != compartilhava) _acertarTeatro();
  _depoisDoEstadoRemoto(p, c);
  _plateiaMudou();
  if (_sfu) _sincronizarPuxadasSfu(p->peerId);
  _avisar();
}

void Sala::_aplicarFalando(const QJsonObject& c) {
  Par* p = _pares.value(c.value(QLatin1String("from")).toString());
  if (!p) return;
  p->falando = c.value(QLatin1String("on")) == QJsonValue(true);
  versaoDeFala.definir(versaoDeFala.valor() + 1);
}

void Sala::_aplicarLatenciaRemota(const QJsonObject& c) {
  if (!_ctx.config.sfuAtivo) return;
  const QString from = c.value(QLatin1String("from")).toString();
  Par* p = from == _ctx.peerId ? nullptr : _pares.value(from);
  const QJsonValue ms = c.value(QLatin1String("ms"));
  // Accepts 0 to 10000 inclusive, tested before rounding: 12.5 becomes 13, and 10000.4 is dropped.
  if (!p || !ms.isDouble() || ms.toDouble() < 0 || ms.toDouble() > 10000) return;
  p->latenciaMs = int(std::lround(ms.toDouble()));
  _avisar();
}
