// What the shell reads of the real engine's peers and its toggles (marking activity is not in
// the engine yet).
#include "app/state/sala_do_lobby_real.h"

QList<ParDaSala> SalaDoLobbyReal::pares() const {
  QList<ParDaSala> r;
  for (const Par* p : _sala->pares()) {
    ParDaSala d;
    d.peerId = p->peerId;
    // An unset `conta` means the engine has no account for this peer; `nome` is no substitute,
    // being only the peer's claim.
    if (_sala->contaDoPar().contains(p->peerId)) d.conta = _sala->contaDoPar().value(p->peerId);
    d.nome = p->nome;
    d.voz = p->micOn;
    d.camera = p->cameraOn;
    d.tela = p->sharing;
    d.surdo = p->deafened;
    r << d;
  }
  return r;
}

std::optional<QJsonObject> SalaDoLobbyReal::perfilDaConta(const QString& conta) const {
  const auto it = _sala->perfisPorConta().constFind(conta);
  if (it == _sala->perfisPorConta().cend()) return std::nullopt;
  return *it;
}

bool SalaDoLobbyReal::contaFalando(const QString& conta) const { return _sala->contaFalando(conta); }

void SalaDoLobbyReal::alternarMic() {
  // Ignored once the engine has left, as a click can still arrive before the deferred deletion;
  // the other three toggles do the same.
  if (!_sala->saiu()) _sala->alternarMic();
}

void SalaDoLobbyReal::alternarSurdo() {
  if (!_sala->saiu()) _sala->alternarSurdo();
}

void SalaDoLobbyReal::alternarCamera() {
  if (!_sala->saiu()) _sala->alternarCamera();
}

void SalaDoLobbyReal::alternarTela() {
  if (!_sala->saiu()) _sala->alternarTela();
}

void SalaDoLobbyReal::sairPeloBotao() { _sala->sairPeloBotao(); }

QCoro::Task<> SalaDoLobbyReal::pausarParaTesteDeMic() {
  // A microphone test can outlast the call, so after the leave report this ends at once.
  if (_saiu || !_sala) co_return;
  auto t = _sala->pausarParaTesteDeMic();  // named: GCC 12 mishandles temporaries in co_await
  co_await std::move(t);
}

QCoro::Task<> SalaDoLobbyReal::retomarAposTesteDeMic() {
  if (_saiu || !_sala) co_return;
  auto t = _sala->retomarAposTesteDeMic();
  // Nothing of this object is used after the wait; keep it so, since the adapter may be deleted
  // while the coroutine is suspended.
  co_await std::move(t);
}
