/*
 * Wraps one `Sala` for the signed-in state: the constructor builds it through the factory and
 * turns its callbacks and signals into the `SalaDoLobby` ones, and the methods pass commands and
 * reads to it. The engine's leave report ends in `aoSairDaSala`, which emits `saiu` once and
 * schedules this object's deletion. Until that deletion runs the engine still exists but has left,
 * so several commands check `saiu()` first.
 */
#include "app/state/sala_do_lobby_real.h"

#include <QPointer>

#include "app/foundation/desktop.h"

namespace {
// Plain helpers: GCC 12 mishandles lambdas turned into std::function temporaries in coroutines.
Sala::AoSair aoSairDe(QPointer<SalaDoLobbyReal> eu, std::function<void(std::optional<QString>, std::optional<QString>)> f) {
  // `f` holds a bare `this` of the adapter, so it may run only while `eu` is still set.
  return [eu, f](std::optional<QString> aviso, std::optional<QString> codigo) {
    if (eu) f(std::move(aviso), std::move(codigo));
  };
}
}  // namespace

SalaDoLobbyReal::SalaDoLobbyReal(const FabricaDeSala& fabrica, const ChamadaAtiva& chamada, QJsonObject meuPerfil,
                                 bool comCamera, bool comTela, Sala::AoAvisar avisar, QObject* pai)
    : SalaDoLobby(pai) {
  QPointer<SalaDoLobbyReal> eu(this);
  Sala::AoMudarFase aoFase = [eu](QString f, double segundos) {
    if (eu) Q_EMIT eu->fase(f, segundos);
  };
  _sala = fabrica(chamada.salaSlug, std::move(meuPerfil), comCamera, comTela,
                  aoSairDe(eu, [this](std::optional<QString> a, std::optional<QString> c) { aoSairDaSala(a, c); }),
                  std::move(aoFase), std::move(avisar));
  connect(_sala.get(), &Sala::mudou, this, &SalaDoLobby::mudou);
  // Kept apart from `mudou` so that frequent speech changes don't make listeners reread
  // everything.
  connect(&_sala->versaoDeFala, &ObservavelBase::mudou, this, &SalaDoLobby::falaMudou);
  // A minute before an idle user is disconnected; the notice's click counts as a sign of life.
  _sala->aoFicarInativo = [s = QPointer<Sala>(_sala.get())] {
    Desktop::i().notificar(QStringLiteral("Ondrel"), QStringLiteral("Você está inativo: a chamada cai em 1 minuto. Clique aqui para continuar."),
                           [s] {
                             if (s) s->marcarAtividade();
                           });
  };
}

void SalaDoLobbyReal::marcarAtividade() {
  if (_sala && !_sala->saiu()) _sala->marcarAtividade();
}

SalaDoLobbyReal::~SalaDoLobbyReal() {
  // An engine deleted without leaving (the Lobby went first) still releases its room; its
  // report would reach an object being destroyed.
  _saiu = true;
  // `_saiu` is already true here because `eu` is not cleared until the QObject base is destroyed:
  // a report made inside `sair()` would still get through that guard.
  if (_sala && !_sala->saiu()) {
    if (_sala->contexto().presenca) _sala->contexto().presenca->soltar();
    _sala->sair();
  }
}

bool SalaDoLobbyReal::micLigado() const { return _sala->micOn(); }
bool SalaDoLobbyReal::surdo() const { return _sala->deafened(); }
bool SalaDoLobbyReal::cameraLigada() const { return _sala->cameraOn(); }
bool SalaDoLobbyReal::compartilhando() const { return _sala->sharing(); }
qint64 SalaDoLobbyReal::entrouEm() const { return _sala->entrouEm(); }

void SalaDoLobbyReal::entrar() { _sala->entrar(); }

void SalaDoLobbyReal::sair(std::optional<QString> aviso, std::optional<QString> codigo, bool donoDosEfeitos) {
  // Must come before the engine's own leave, which would otherwise still hold the presence room a
  // newer call is using.
  if (!donoDosEfeitos && _sala->contexto().presenca) _sala->contexto().presenca->soltar();
  _sala->sair(std::move(aviso), std::move(codigo));
}

void SalaDoLobbyReal::mostrarChat(bool mostrar) {
  if (!_sala->saiu()) _sala->mostrarChat(mostrar);
}

bool SalaDoLobbyReal::temChat() const { return _sala->chatDaChamada() != nullptr; }

void SalaDoLobbyReal::aoSairDaSala(std::optional<QString> aviso, std::optional<QString> codigo) {
  // Only the first report counts. The flag is set before the signal, so a slot that causes another
  // report cannot emit `saiu` twice. Deletion is deferred because this runs inside a callback of
  // the engine that this object owns.
  if (_saiu) return;
  _saiu = true;
  Q_EMIT saiu(std::move(aviso), std::move(codigo));
  deleteLater();
}
