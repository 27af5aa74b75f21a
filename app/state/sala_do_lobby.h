#pragma once
// What the signed-in state uses of a room engine. `criarSala` (set by the root) builds one per
// call; the engine reports its departure and a direct call's phases through the signals.
#include <QObject>
#include <QString>
#include <optional>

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

 Q_SIGNALS:
  // Media flags or anything else the screens read changed.
  void mudou();
  // The leave report, last step of `sair`.
  void saiu(std::optional<QString> aviso, std::optional<QString> codigo);
  // A direct call's state and seconds connected.
  void fase(QString fase, double segundos);
};
