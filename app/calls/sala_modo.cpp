// The room's mode (mesh or SFU) against the site's, the SFU application a split room converges
// to, the latency probe and the ring-back tone.
#include <algorithm>

#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"

namespace {

// Keeps a room's sessions on the same mode and the same SFU application, and measures latency.
// Remote "estado" messages only trigger checks: the mode is confirmed against the site's
// configuration before the room is left, and the application is compared across present peers
// before a reconnection. Timestamps limit how often either can happen. A repeating timer measures
// latency through the SFU or peer by peer in mesh.
constexpr qint64 kConferirModoMs = 30000;
constexpr int kConferirAppMs = 3000;
// "estado" is written by the other sessions: however often they claim a split room, the
// session moves at most once a minute.
constexpr qint64 kMoverAppMs = 60000;
constexpr int kLatenciaMinimaMs = 250;

}  // namespace

void Sala::_depoisDoEstadoRemoto(Par* par, const QJsonObject& campos) {
  // Other sessions write "estado": only one the room's presence holds may set off a re-read or a move.
  if (_naPresenca(par->peerId)) {
    if (_ctx.config.sfuAtivo) _agendarConferenciaDoApp();
    // A state without "modo" counts as mesh, so in an SFU room it leads to a check of the site's
    // mode.
    const QString modo = protocolo::textoOuNada(campos.value(QLatin1String("modo"))).value_or(QStringLiteral("malha"));
    if (modo != this->modo()) _conferirModoDaSala();
  }
  _ligacaoNotarMidia();
}

QCoro::Task<> Sala::_conferirModoDaSala() {
  if (_saiu || !_ctx.releerConfig) co_return;
  const qint64 agora = _agoraMs();
  // Zero means never checked, so the first call passes. After a check at 100000, a call at 120000
  // returns and one at 130000 goes ahead. The time is stored before the wait, which also stops
  // calls that arrive during it.
  if (_modoConferidoEm != 0 && agora - _modoConferidoEm < kConferirModoMs) co_return;
  _modoConferidoEm = agora;
  QPointer<Sala> eu(this);
  const std::optional<ConfigSite> nova = co_await _ctx.releerConfig();
  if (!eu || _saiu || !nova || nova->sfuAtivo == _ctx.config.sfuAtivo) co_return;
  _registrar(QStringLiteral("warn"), QStringLiteral("Modo da sala mudou; recarregando"), {{QStringLiteral("de"), modo()}});
  if (_aoAvisar) _aoAvisar(QStringLiteral("Chamada"), QStringLiteral("A chamada foi atualizada. Reconectando…"), false);
  // The new configuration is handed over before leaving, so it is already in place when the room
  // ends with the modo-mudou code.
  if (_ctx.adotarConfig) _ctx.adotarConfig(*nova);
  const std::optional<QString> codigo = QStringLiteral("modo-mudou");
  co_await sair(std::nullopt, codigo);
}

// States arriving within the same three seconds share one check. The callback clears the pointer
// first so that a later state can schedule the next.
void Sala::_agendarConferenciaDoApp() {
  if (!_ctx.config.sfuMultiAtivo || _timerConferenciaDoApp || _saiu) return;
  _timerConferenciaDoApp = _temporizador(kConferirAppMs, true, [this] {
    _timerConferenciaDoApp = nullptr;
    _conferirAppDoSfu();
  });
}

QCoro::Task<> Sala::_conferirAppDoSfu() {
  if (_saiu || _reconectandoSfu || !_sfu) co_return;
  const std::optional<QString> meu = appDaSessao(_sfu->idDaSessaoEnvio());
  QStringList dosPares;
  // Only sessions the room's presence holds: a stale peer's claim counts for nothing.
  for (Par* p : pares())
    if (_naPresenca(p->peerId))
      if (const std::optional<QString> app = appDaSessao(p->sfuSessao)) dosPares << *app;
  const std::optional<QString> alvo = appAlvoDaSala(meu, dosPares);
  if (!alvo) co_return;
  const qint64 agora = _agoraMs();
  // Counted from the last move, not the last check: finding no target uses up nothing. After a
  // move at 100000, another is refused until 160000.
  if (_appMovidoEm != 0 && agora - _appMovidoEm < kMoverAppMs) co_return;
  _appMovidoEm = agora;
  _registrar(QStringLiteral("warn"), QStringLiteral("Sala rachada entre apps do SFU"),
             {{QStringLiteral("sala"), _salaSlug}, {QStringLiteral("de"), *meu}, {QStringLiteral("para"), *alvo}});
  // The target must be set before reconnecting, so that the new connection is made with it.
  _sfu->definirApp(*alvo);
  _reconectarSfu();
}

void Sala::_iniciarLatencias() {
  if (_timerLatencia || _saiu) return;
  // A configured 100 becomes 250, 1000 stays 1000, and zero or a negative value gives 3000.
  const int periodo = _ctx.config.latencyPingMs > 0 ? std::max(_ctx.config.latencyPingMs, kLatenciaMinimaMs) : 3000;
  _timerLatencia = _temporizador(periodo, false, [this] { _medirLatencias(); });
}

QCoro::Task<> Sala::_medirLatencias() {
  // A round may last longer than the period, so a tick during one is skipped.
  if (_saiu || _medindoLatencias) co_return;
  QPointer<Sala> eu(this);
  _medindoLatencias = true;
  if (_ctx.config.sfuAtivo) {
    std::optional<int> ms;
    if (_sfu) {
      try {
        ms = co_await _sfu->rtt();
      } catch (...) {
        // A failed reading clears the value, so an old latency is not shown as current.
        ms.reset();
      }
      if (!eu) co_return;
    }
    _minhaLatenciaMs = ms;
    const qint64 agora = _agoraMs();
    // The local value changes every round, but it is sent only when deveEnviarLatencia agrees,
    // judging by the last value sent and its time.
    if (ms && !_saiu && deveEnviarLatencia(_ultimaLatenciaEnviada, *ms, agora)) {
      _ultimaLatenciaEnviada = {agora, ms};
      _enviar(protocolo::kLatencia, {{QStringLiteral("from"), _ctx.peerId}, {QStringLiteral("ms"), *ms}});
    }
  } else {
    // Peers can disappear while another is being measured, so the loop walks a list of guarded
    // pointers and checks each one before and after its wait.
    QList<QPointer<Par>> lista;
    for (Par* p : pares()) lista << p;
    for (const QPointer<Par>& p : lista) {
      if (!p) continue;
      QPointer<webrtc::RTCPeerConnection> pc = p->pc;
      std::optional<int> ms;
      if (pc) {
        try {
          const webrtc::RTCStatsReport relatorio = co_await pc->getStats();
          ms = rttDoRelatorio(relatorio);
        } catch (...) {
          ms.reset();
        }
        if (!eu) co_return;
      }
      if (p) p->latenciaMs = ms;
    }
  }
  _medindoLatencias = false;
  if (!_saiu) _avisar();
}

// In SFU mode this is the session's own reading; in mesh it is worked out from the peers' values,
// with unmeasured ones passed on as empty.
std::optional<int> Sala::mediaLatenciaPropria() const {
  if (_ctx.config.sfuAtivo) return _minhaLatenciaMs;
  QList<std::optional<int>> valores;
  for (Par* p : pares()) valores << p->latenciaMs;
  return mediaDasLatencias(valores);
}

// Silent while deafened or paused for the microphone test. Without preferences, or with a volume
// that is not a number, 100 is used; an empty gain means no tone.
void Sala::_emitirRetorno() {
  if (_deafened || _pausadoParaTeste) return;
  const double volume = _ctx.prefs ? _ctx.prefs->valor(QStringLiteral("volumeSaida")).toDouble(100) : 100;
  const std::optional<double> ganho = ganhoDoRetorno(volume);
  if (!ganho) return;
  _ctx.midia->tocarNotas({Nota{440.0, 0.0, 0.9, false, 0.05}}, *ganho);
}

void Sala::_pararModo() {
  // Goes through the members' addresses so that cancelar works on the timers' own pointers and not
  // on copies.
  for (QPointer<Temporizador>* t : {&_timerConferenciaDoApp, &_timerLatencia}) cancelar(*t);
}
