#pragma once
// What the room engine asks of the presence service: announcing the user's room and media,
// following the room's community, and whether the user's web session has taken the call.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

#include "app/foundation/sessao_backend.h"

struct AnuncioDeSala {
  QString nome;
  QString sala;
  QString status;
  QString avatar;
  QJsonObject midia;  // {"voz", "camera", "tela", "surdo"}
  qint64 desde = 0;
};

class PresencaDaSala : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void seguirComunidade(const QString& comunidadeId) { (void)comunidadeId; }
  virtual void anunciarSala(const AnuncioDeSala& anuncio) { (void)anuncio; }
  virtual void anunciarMidia(const QJsonObject& midia) { (void)midia; }
  virtual void limparSala() {}
  // The user's latest web session in a room (not this process): its key and since when.
  virtual std::optional<OutraSessao> outraChamadaMinha() const { return std::nullopt; }
  // A newer engine owns the process's presence room: this engine's later calls change nothing.
  virtual void soltar() {}
 Q_SIGNALS:
  // Any change of what the service knows.
  void mudou();
};
