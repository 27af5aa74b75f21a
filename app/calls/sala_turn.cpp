// TURN credentials from the site and the ICE servers of every connection.
#include "app/calls/credencial_turn.h"
#include "app/calls/dados_da_sala.h"
#include "app/calls/sala.h"
#include "plugins/webrtc/rtc_peer_connection.h"

// The list is read at call time, so a connection created or reconfigured after _trocarTurn gets
// the new TURN entries without extra work.
webrtc::RTCConfiguration Sala::_configuracaoRtc() const {
  QVariantList servidores;
  for (const QVariantMap& s : _servidoresIce) servidores << s;
  webrtc::RTCConfiguration c = webrtc::RTCConfiguration::deMapa(
      {{QStringLiteral("iceServers"), servidores}, {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}});
  c.iceTransportPolicy = _ctx.politicaIce;
  c.enderecosLocais = _ctx.enderecosLocais;
  return c;
}

// Reports a missing client or a missing answer by throwing, so both callers deal with them in one
// catch. Any other HTTP status is returned as it came and judged by lerCredencialTurn.
QCoro::Task<supabase::RespostaHttp> Sala::_pedirTurn() {
  const std::shared_ptr<supabase::Transporte> transporte = _ctx.cliente ? _ctx.cliente->contexto().transporte : nullptr;
  if (!transporte) throw std::runtime_error("sem cliente do site");
  supabase::PedidoHttp p;
  p.metodo = "GET";
  p.url = _ctx.config.rota(QStringLiteral("/turn.json"));
  p.definirCabecalho("Authorization", "Bearer " + dados_sala::tokenDe(_ctx.cliente).toUtf8());
  p.limiteMs = _ctx.limiteTurnMs;
  const supabase::RespostaHttp r = co_await transporte->enviar(p);
  if (r.status == 0)
    throw std::runtime_error((r.erroRede.isEmpty() ? QStringLiteral("/turn.json sem resposta") : r.erroRede).toStdString());
  co_return r;
}

// First load of the credential. A failure is only logged and sets no timer, unlike _renovarTurn,
// which schedules another attempt.
QCoro::Task<> Sala::_carregarTurn() {
  QPointer<Sala> eu(this);
  QString erro;
  try {
    const supabase::RespostaHttp r = co_await _pedirTurn();
    // The room can be destroyed or left while the request is out, so `eu` is tested before any
    // member is touched.
    if (!eu || _saiu) co_return;
    const CredencialTurn c = lerCredencialTurn(r.status, r.corpo);
    if (!c.servico || c.iceServers.isEmpty()) co_return;
    _trocarTurn(c.iceServers);
    _temRelay = true;
    _agendarRenovacaoTurn(c.expiraEm);
    co_return;
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
  }
  if (eu) _registrar(QStringLiteral("warn"), QStringLiteral("Sem credencial TURN; chamada segue apenas com STUN"), {{QStringLiteral("erro"), erro}});
}

// With two site servers and one TURN entry the list has 3 items: 3 - 1 = 2 are kept and the new
// entries follow them. The cut uses the old size of _servidoresTurn, so that field must be
// replaced last.
void Sala::_trocarTurn(QList<QVariantMap> lista) {
  // The TURN entries are always the tail of the list; the site's servers stay first.
  _servidoresIce = _servidoresIce.mid(0, _servidoresIce.size() - _servidoresTurn.size()) + lista;
  _servidoresTurn = std::move(lista);
}

// Cancelling first keeps a single renewal pending. When atrasoDaRenovacao gives no delay, no timer
// is left running.
void Sala::_agendarRenovacaoTurn(std::optional<qint64> expiraEm) {
  cancelar(_timerTurn);
  if (const std::optional<int> atraso = atrasoDaRenovacao(expiraEm, _agoraMs()))
    _timerTurn = _temporizador(*atraso, true, [this] { _renovarTurn(); });
}

QCoro::Task<> Sala::_renovarTurn() {
  if (_saiu) co_return;
  QPointer<Sala> eu(this);
  QString erro;
  try {
    const supabase::RespostaHttp r = co_await _pedirTurn();
    if (!eu || _saiu) co_return;
    const CredencialTurn c = lerCredencialTurn(r.status, r.corpo);
    // An answer without the service becomes an exception here, so a renewal reaches the retry
    // below; the first load just returns in that case.
    if (!c.servico) throw std::runtime_error("/turn.json respondeu 204");
    if (c.iceServers.isEmpty()) co_return;
    _trocarTurn(c.iceServers);
    // These tasks are not awaited: each connection is updated on its own, and the next renewal is
    // scheduled without waiting for their statistics.
    for (Par* p : pares())
      if (p->pc) _reconfigurarIce(p);
    _agendarRenovacaoTurn(c.expiraEm);
    co_return;
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
  }
  if (!eu || _saiu) co_return;
  _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao renovar credencial TURN"), {{QStringLiteral("erro"), erro}});
  _tentarTurnDeNovo();
}

// A failed request brings no expiry to compute a delay from, so a constant one is used. The next
// success replaces this timer through _agendarRenovacaoTurn.
void Sala::_tentarTurnDeNovo() {
  cancelar(_timerTurn);
  _timerTurn = _temporizador(60000, true, [this] { _renovarTurn(); });
}

QCoro::Task<> Sala::_reconfigurarIce(QPointer<Par> par) {
  QPointer<Sala> eu(this);
  QString erro;
  try {
    QPointer<webrtc::RTCPeerConnection> pc = par ? par->pc : nullptr;
    if (!pc) co_return;
    // New TURN servers reach the next gathering; a connection on a relay is restarted so its
    // allocation moves to the new credentials.
    pc->setConfiguration(_configuracaoRtc());
    const webrtc::RTCStatsReport stats = co_await pc->getStats();
    // The report describes `pc`. If the pair went away or took another connection during the wait,
    // the result no longer applies to it.
    if (!eu || !par || !pc || par->pc != pc) co_return;
    bool viaRele = false;
    for (const QVariantMap& r : stats) {
      if (r.value(QStringLiteral("type")) != QLatin1String("candidate-pair")) continue;
      // The engine reports only the selected pair; state and nomination count when given.
      const QVariant estado = r.value(QStringLiteral("state"));
      const QVariant nomeado = r.value(QStringLiteral("nominated"));
      // An absent value passes: a pair with no state but nominated true is examined, while one in
      // state "in-progress" is skipped.
      if (estado.isValid() && estado.toString() != QLatin1String("succeeded")) continue;
      if (nomeado.isValid() && !nomeado.toBool()) continue;
      const QVariantMap local = stats.value(r.value(QStringLiteral("localCandidateId")).toString());
      if (local.value(QStringLiteral("candidateType")) == QLatin1String("relay")) viaRele = true;
    }
    if (viaRele) pc->restartIce();
    co_return;
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
  }
  if (eu) _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao aplicar TURN renovado"), {{QStringLiteral("erro"), erro}});
}
