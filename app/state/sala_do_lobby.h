#pragma once
// What the signed-in state uses of a room engine. `criarSala` (set by the root) builds one per
// call; the engine reports its departure and a direct call's phases through the signals.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// One other session in the room as the engine knows it. `conta` comes from the room's presence
// entry, which the site accepts only under the entry's own account.
struct ParDaSala {
  QString peerId;
  std::optional<QString> conta;
  std::optional<QString> nome;  // what the peer says; never proof of who it is
  bool voz = false, camera = false, tela = false, surdo = false;
};

class SalaDoLobby : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool micLigado() const = 0;
  virtual bool surdo() const = 0;
  virtual bool cameraLigada() const = 0;
  virtual bool compartilhando() const = 0;
  // Epoch ms; 0 before the join passed the membership check.
  virtual qint64 entrouEm() const = 0;
  // Starts joining; not awaited.
  virtual void entrar() = 0;
  // Leaves once. With `donoDosEfeitos` false a newer call owns the process-wide effects
  // (push-to-talk, the presence room), so this engine leaves them as they are.
  virtual void sair(std::optional<QString> aviso, std::optional<QString> codigo, bool donoDosEfeitos) = 0;
  virtual void mostrarChat(bool mostrar) = 0;
  // Whether the room has a chat to show; until then its voice channel offers none.
  virtual bool temChat() const { return false; }

  // What the shell reads and toggles; an engine without them answers nothing and does nothing.
  virtual QList<ParDaSala> pares() const { return {}; }
  virtual std::optional<QJsonObject> perfilDaConta(const QString& conta) const {
    (void)conta;
    return std::nullopt;
  }
  virtual bool contaFalando(const QString& conta) const {
    (void)conta;
    return false;
  }
  virtual void alternarMic() {}
  virtual void alternarSurdo() {}
  virtual void alternarCamera() {}
  virtual void alternarTela() {}
  // Leave tone, then leave.
  virtual void sairPeloBotao() {}
  // Pointer or key activity of the user (keeps the inactivity warning away).
  virtual void marcarAtividade() {}
  // The microphone test's pause: the call's microphone stops and the room goes silent until
  // the resume, which restarts the microphone when it was on (and the user is not deafened).
  virtual QCoro::Task<> pausarParaTesteDeMic() { co_return; }
  virtual QCoro::Task<> retomarAposTesteDeMic() { co_return; }

 Q_SIGNALS:
  // Media flags or anything else the screens read changed.
  void mudou();
  // The leave report, last step of `sair`.
  void saiu(std::optional<QString> aviso, std::optional<QString> codigo);
  // A direct call's state and seconds connected.
  void fase(QString fase, double segundos);
  // Who is speaking changed (more often than `mudou`).
  void falaMudou();
};
