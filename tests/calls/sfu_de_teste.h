#pragma once
// A stand-in SFU client for room tests that need no media: connects at once (or fails as told)
// and reports the state, send session and round trip a test sets; keeps the room's hooks, so a
// test can report states and tracks, and counts pulls and releases.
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
    std::optional<QString> falhaAoConectar;
    std::optional<QString> falhaAoPuxar;
    QList<QStringList> puxadas;  // the roles of every pull
    GanchosSfu ganchos;          // the room's
  };
  explicit SfuDeTeste(std::shared_ptr<Estado> e, GanchosSfu g = {}) : Sfu(ContextoSfu{}, GanchosSfu{}), _e(std::move(e)) {
    _e->ganchos = std::move(g);
  }
  QCoro::Task<std::optional<QString>> conectar(Trilhas, QList<QVariantMap>, QString, Streams) override {
    ++_e->conexoes;
    if (_e->falhaAoConectar) throw std::runtime_error(_e->falhaAoConectar->toStdString());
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
  QCoro::Task<> puxar(QString, QString, QStringList papeis) override {
    _e->puxadas << papeis;
    if (_e->falhaAoPuxar) throw std::runtime_error(_e->falhaAoPuxar->toStdString());
    co_return;
  }
  bool puxado(const QString&) const override { return false; }

 private:
  std::shared_ptr<Estado> _e;
};
