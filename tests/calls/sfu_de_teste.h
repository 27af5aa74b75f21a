#pragma once
// The SFU client's seam in tests, until the SFU exists: connects at once and reports the state,
// send session and round trip a test sets.
#include <QStringList>

#include "app/calls/sfu.h"

class SfuDeTeste : public Sfu {
 public:
  struct Estado {
    QString estado = QStringLiteral("connected");
    std::optional<QString> sessao;
    std::optional<int> rtt;
    QStringList apps;  // every definirApp
    int conexoes = 0;
  };
  explicit SfuDeTeste(std::shared_ptr<Estado> e) : _e(std::move(e)) {}
  QCoro::Task<> conectar() override {
    ++_e->conexoes;
    co_return;
  }
  QCoro::Task<> encerrar() override { co_return; }
  QString estado() const override { return _e->estado; }
  std::optional<QString> idDaSessaoEnvio() const override { return _e->sessao; }
  void definirApp(QString app) override { _e->apps << app; }
  QCoro::Task<std::optional<int>> rtt() override { co_return _e->rtt; }

 private:
  std::shared_ptr<Estado> _e;
};
