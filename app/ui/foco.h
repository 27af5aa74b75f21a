#pragma once
// Window focus, and the animations and pulse clocks that stop while the window is not focused.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/foundation/observavel.h"

class CubicBezier;
class Temporizador;

// True while the application is active; initially true.
Observavel<bool>& focoDaJanela();
// Follows the application's state from now on; call right after QApplication is made.
void acompanharFoco();
// The kit's "reduce motion" switch: icons stop moving, every transition is instant.
Observavel<bool>& movimentoReduzido();

// Everything animated inside it freezes while the window is not focused.
class SoComFoco : public QWidget {
  Q_OBJECT
 public:
  explicit SoComFoco(QWidget* filho = nullptr, QWidget* pai = nullptr);
  static SoComFoco* de(const QWidget* w);  // nearest enclosing one, or null
};

// The kit's animation: a 0..1 scalar (colours are mixed at paint time from the current
// tokens). Repaints its widget on every step; pauses under an unfocused SoComFoco.
class Animacao : public QVariantAnimation {
  Q_OBJECT
 public:
  Animacao(QWidget* dono, int ms, const CubicBezier* curva = nullptr);
  // The eased value.
  double v() const;
  double linear() const { return currentValue().toDouble(); }
  // Running or paused: the value may still move.
  bool emCurso() const { return state() != Stopped; }
  // Runs from the present value toward `alvo` (0 or 1), taking the share of the duration the
  // distance needs; an instant jump when `instante`.
  void irPara(double alvo, bool instante = false);
  // Plays 0 -> 1 once from the start.
  void reiniciar();
  void definirCurva(const CubicBezier* curva) { _curva = curva; }
  // The full run's length for later moves (a fade-out shorter than the entrance).
  void definirDuracao(int ms) { _ms = ms; }

 protected:
  void updateCurrentValue(const QVariant&) override;

 private:
  void seguirFoco();
  QPointer<QWidget> _dono;
  const CubicBezier* _curva;
  int _ms;
  double _mostrado = 0;  // the value the owner was last asked to repaint with
};

// An Animacao made on its first move away from 0: most controls on a page never animate, and
// each animation is an object listening to the window's focus.
class AnimacaoSobDemanda {
 public:
  AnimacaoSobDemanda(QWidget* dono, int ms, const CubicBezier* curva = nullptr) : _dono(dono), _curva(curva), _ms(ms) {}
  double v() const { return _a ? _a->v() : 0; }
  bool emCurso() const { return _a && _a->emCurso(); }
  void irPara(double alvo, bool instante = false) {
    if (!_a && alvo == 0) return;
    if (!_a) _a = new Animacao(_dono, _ms, _curva);
    _a->irPara(alvo, instante);
  }

 private:
  QWidget* _dono;
  const CubicBezier* _curva;
  int _ms;
  Animacao* _a = nullptr;  // owned by _dono
};

// RAII listener of a pulse clock: unsubscribes when destroyed.
class Assinatura {
 public:
  Assinatura() = default;
  explicit Assinatura(std::function<void()> cancelar) : _cancelar(std::move(cancelar)) {}
  Assinatura(Assinatura&& o) noexcept : _cancelar(std::exchange(o._cancelar, nullptr)) {}
  Assinatura& operator=(Assinatura&& o) noexcept;
  Assinatura(const Assinatura&) = delete;
  Assinatura& operator=(const Assinatura&) = delete;
  ~Assinatura();

 private:
  std::function<void()> _cancelar;
};

// A shared low-rate clock whose phase comes from the wall clock, so every view driven by
// clocks of one period moves in step. Ticks only while listened to and the window is focused.
class RelogioDePulso : public QObject {
  Q_OBJECT
 public:
  explicit RelogioDePulso(int periodoMs, int quadrosPorSegundo = 12, QObject* pai = nullptr);
  ~RelogioDePulso() override;
  [[nodiscard]] Assinatura assinar(std::function<void()> aoPulsar);
  double fase() const;  // [0, 1)
  double onda() const;  // [0, 1], eased triangle of the phase
  bool tiquetaqueando() const;
  int intervaloMs() const { return 1000 / _qps; }

 private:
  void ajustar();
  struct Ouvinte {
    quint64 id;
    std::function<void()> f;
  };
  int _periodo;
  int _qps;
  quint64 _proximo = 1;
  std::vector<Ouvinte> _ouvintes;
  Temporizador* _timer = nullptr;
  QMetaObject::Connection _foco;
  std::shared_ptr<bool> _vivo = std::make_shared<bool>(true);
};
