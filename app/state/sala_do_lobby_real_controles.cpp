// What the shell reads of the real engine's peers and the toggles it has so far.
#include "app/state/sala_do_lobby_real.h"

QList<ParDaSala> SalaDoLobbyReal::pares() const {
  QList<ParDaSala> r;
  for (const Par* p : _sala->pares()) {
    ParDaSala d;
    d.peerId = p->peerId;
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

bool SalaDoLobbyReal::contaFalando(const QString& conta) const {
  for (const Par* p : _sala->pares())
    if (p->falando && _sala->contaDoPar().value(p->peerId) == conta) return true;
  return false;
}

void SalaDoLobbyReal::alternarMic() {
  if (_sala->saiu()) return;
  if (_sala->micOn())
    _sala->stopMic();
  else
    _sala->startMic();
}

void SalaDoLobbyReal::sairPeloBotao() { _sala->sairPeloBotao(); }
