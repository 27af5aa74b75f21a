#pragma once
// A stand-in SFU client for room tests that need no media: connects at once and reports the
// state, send session and round trip a test sets.
#include <QStringList>
#include <stdexcept>

#include "app/calls/sfu.h"

class SfuDeTeste : public Sfu {
 public:
  struct Estado {
    QString estado = QStringLiteral("connected");
    std::optional<QString> sessao;
    std::optional<int> rtt;
    QStringList apps;  // every definirApp
    int conexoes = 0;
    QStringList soltos;                   // every participant released
    std::optional<QString> falhaAoSoltar;  // set: releasing throws it
  };
  explicit SfuDeTeste(std::shared_ptr<Estado> e) : Sfu(ContextoSfu{}, GanchosSfu{}), _e(std::move(e)) {}
  QCoro::Task<std::optional<QString>> conectar(Trilhas, QList<QVariantMap>, QString, Streams) override {
    ++_e->conexoes;
    const std::optional<QString> sessao = _e->sessao;  // `co_return member;` would move it out
    co_return sessao;
  }
  void encerrar() override {}
  QString estado() const override { return _e->estado; }
  QStringList publicadas() const override { return {}; }
  std::optional<QString> idDaSessaoEnvio() const override { return _e->sessao; }
  void definirApp(QString app) override { _e->apps << app; }
  QCoro::Task<std::optional<int>> rtt() override { co_return _e->rtt; }
  QCoro::Task<> soltar(QString peerId, std::optional<QStringList>) override {
    _e->soltos << peerId;
    if (_e->falhaAoSoltar) throw std::runtime_error(_e->falhaAoSoltar->toStdString());
    co_return;
  }

 private:
  std::shared_ptr<Estado> _e;
};
