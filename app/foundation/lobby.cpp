/*
 * Holds one account's lobby state and shares the current instance through a static pointer that
 * turns null when the object is destroyed.
 */
#include "app/foundation/lobby.h"

#include "app/foundation/perfis.h"

Lobby::Lobby(QString meuId, QJsonObject meuPerfil, QObject* pai)
    : QObject(pai), _meuId(std::move(meuId)), _meuPerfil(std::move(meuPerfil)) {}

QPointer<Lobby>& Lobby::i() {
  static QPointer<Lobby> atual;
  return atual;
}

QCoro::Task<void> Lobby::iniciar() { co_return; }

void Lobby::dispose() {
  if (_descartado) return;
  // Set before mudou is emitted, so a slot calling dispose again returns at once.
  _descartado = true;
  _chamadaAtiva.reset();
  Q_EMIT mudou();
}

QString Lobby::statusDoAmigo(const QJsonObject& perfil) const { return dados::statusEfetivo(perfil, true); }
