/*
 * Decides when this room must give its call up to the user's web session, in two steps. conferir
 * arms a one-shot timer at the first losing answer and drops it at a winning one; confirmar asks
 * again when the timer fires. Both stop at _cedeu, so the callback runs at most once.
 */
#include "app/calls/presenca_chamada_no_site.h"

#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"

namespace {
constexpr int kConfirmacaoMs = 3000;
}

bool perdiAChamadaNoSite(const Presenca& presenca, qint64 entrouEm) {
  const std::optional<ChamadaNoSite> web = presenca.outraChamadaMinha();
  if (!web) return false;
  return perdiAChamada(presenca.peerId(), entrouEm, OutraSessao{web->chave, web->desde});
}

ConferenciaChamadaNoSite::ConferenciaChamadaNoSite(Presenca& presenca, QString sala, qint64 entrouEm,
                                                   std::function<void()> ceder, QObject* pai)
    : QObject(pai), _presenca(&presenca), _sala(std::move(sala)), _entrouEm(entrouEm), _ceder(std::move(ceder)) {
  connect(&presenca, &Presenca::aoMudar, this, &ConferenciaChamadaNoSite::conferir);
  // Presence may already show the web call, and no change would then arrive to trigger the first
  // check.
  conferir();
}

void ConferenciaChamadaNoSite::conferir() {
  if (_cedeu || !_presenca) return;
  if (!perdiAChamadaNoSite(*_presenca, _entrouEm)) {
    if (_timer) {
      _timer->parar();
      _timer->deleteLater();
      _timer = nullptr;
    }
    return;
  }
  // A running wait is kept, so changes at 1 s and 2 s still let it end at 3 s.
  if (_timer) return;
  _timer = _presenca->relogio().criarTemporizador(this);
  _timer->definirUnico(true);
  connect(_timer, &Temporizador::disparou, this, &ConferenciaChamadaNoSite::confirmar);
  _timer->iniciar(kConfirmacaoMs);
}

void ConferenciaChamadaNoSite::confirmar() {
  if (_timer) _timer->deleteLater();
  _timer = nullptr;
  if (_cedeu || !_presenca || !perdiAChamadaNoSite(*_presenca, _entrouEm)) return;
  _cedeu = true;
  registrarEvento(QStringLiteral("info"), QStringLiteral("Chamada cedida ao site"), {{QStringLiteral("sala"), _sala}});
  if (_ceder) _ceder();
}
