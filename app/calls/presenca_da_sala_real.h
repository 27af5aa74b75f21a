#pragma once
// The room engine's presence over the process's `Presenca`, one per engine.
#include <QPointer>
#include <functional>

#include "app/calls/presenca_da_sala.h"

class Presenca;

class PresencaDaSalaReal : public PresencaDaSala {
  Q_OBJECT
 public:
  // `servico` answers the service to use, asked at each call (none: every call does nothing).
  explicit PresencaDaSalaReal(std::function<Presenca*()> servico, QObject* pai = nullptr);

  // Adds the community to the followed ones; the signed-in state's next list replaces them.
  void seguirComunidade(const QString& comunidadeId) override;
  void anunciarSala(const AnuncioDeSala& anuncio) override;
  void anunciarMidia(const QJsonObject& midia) override;
  void limparSala() override;
  std::optional<OutraSessao> outraChamadaMinha() const override;
  void soltar() override;

 private:
  Presenca* servico() const;

  std::function<Presenca*()> _servico;
  // The service whose changes are forwarded; follows what `_servico` answers.
  mutable QPointer<Presenca> _ouvido;
  mutable QMetaObject::Connection _escuta;
  bool _solto = false;
};
