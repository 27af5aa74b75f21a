#include "app/ui/foco.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "app/foundation/relogio.h"
#include "app/ui/curvas.h"

Observavel<bool>& focoDaJanela() {
  static Observavel<bool> f(true);
  return f;
}

Observavel<bool>& movimentoReduzido() {
  static Observavel<bool> m(false);
  return m;
}

void acompanharFoco() {
  static bool feito = false;
  if (feito || !qGuiApp) return;
  feito = true;
  focoDaJanela().definir(QGuiApplication::applicationState() == Qt::ApplicationActive);
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
                   [](Qt::ApplicationState s) { focoDaJanela().definir(s == Qt::ApplicationActive); });
}

SoComFoco::SoComFoco(QWidget* filho, QWidget* pai) : QWidget(pai) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  if (filho) l->addWidget(filho);
}

SoComFoco* SoComFoco::de(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* s = qobject_cast<SoComFoco*>(const_cast<QWidget*>(w))) return s;
  return nullptr;
}

Animacao::Animacao(QWidget* dono, int ms, const CubicBezier* curva)
    : QVariantAnimation(dono), _dono(dono), _curva(curva), _ms(ms) {
  setStartValue(0.0);
  setEndValue(1.0);
  setDuration(ms);
  // The value rests at 0 before the first run.
  setCurrentTime(0);
  focoDaJanela().ouvir(this, [this](bool) { seguirFoco(); });
  connect(this, &QAbstractAnimation::stateChanged, this, [this](State novo, State) {
    if (novo == Running) seguirFoco();
  });
}

double Animacao::v() const {
  const double t = linear();
  return _curva ? (*_curva)(t) : t;
}

void Animacao::irPara(double alvo, bool instante) {
  const double agora = linear();
  stop();
  if (instante || movimentoReduzido().valor() || _ms <= 0 || agora == alvo) {
    setStartValue(alvo);
    setEndValue(alvo);
    setDuration(1);
    setCurrentTime(1);
    if (_dono) _dono->update();
    return;
  }
  // Rewound to the present value before the new end is set: at the old position the new end
  // would show for a moment (a finished fade-in read 0, then 1 again, on turning to fade out).
  setStartValue(agora);
  setCurrentTime(0);
  setEndValue(alvo);
  setDuration(std::max(1, int(_ms * std::abs(alvo - agora))));
  start();
}

void Animacao::reiniciar() {
  stop();
  if (movimentoReduzido().valor()) {
    irPara(1, true);
    return;
  }
  setStartValue(0.0);
  setEndValue(1.0);
  setDuration(_ms);
  start();
}

void Animacao::updateCurrentValue(const QVariant& valor) {
  // Starting a run, or setting its ends, hands over the value already shown: repainting the
  // owner then (a whole window, for a modal's backdrop) would redraw an unchanged picture.
  const double v = valor.toDouble();
  if (v == _mostrado) return;
  _mostrado = v;
  if (_dono) _dono->update();
}

void Animacao::seguirFoco() {
  const bool congelar = !focoDaJanela().valor() && _dono && SoComFoco::de(_dono);
  if (congelar && state() == Running) pause();
  else if (!congelar && state() == Paused) resume();
}

Assinatura& Assinatura::operator=(Assinatura&& o) noexcept {
  if (this != &o) {
    if (_cancelar) _cancelar();
    _cancelar = std::exchange(o._cancelar, nullptr);
  }
  return *this;
}

Assinatura::~Assinatura() {
  if (_cancelar) _cancelar();
}

RelogioDePulso::RelogioDePulso(int periodoMs, int quadrosPorSegundo, QObject* pai)
    : QObject(pai), _periodo(std::max(1, periodoMs)), _qps(std::max(1, quadrosPorSegundo)) {}

RelogioDePulso::~RelogioDePulso() { *_vivo = false; }

Assinatura RelogioDePulso::assinar(std::function<void()> aoPulsar) {
  const quint64 id = _proximo++;
  _ouvintes.push_back({id, std::move(aoPulsar)});
  if (_ouvintes.size() == 1) {
    _foco = focoDaJanela().ouvir(this, [this](bool) { ajustar(); });
    ajustar();
  }
  // The clock may die before its listeners (a process-wide clock outlives them, a test's not).
  return Assinatura([this, id, vivo = _vivo] {
    if (!*vivo) return;
    std::erase_if(_ouvintes, [id](const Ouvinte& o) { return o.id == id; });
    if (_ouvintes.empty()) {
      disconnect(_foco);
      if (_timer) _timer->parar();
    }
  });
}

void RelogioDePulso::ajustar() {
  if (!focoDaJanela().valor() || _ouvintes.empty()) {
    if (_timer) _timer->parar();
    return;
  }
  if (!_timer) {
    _timer = Relogio::i().criarTemporizador(this);
    connect(_timer, &Temporizador::disparou, this, [this] {
      const auto copia = _ouvintes;  // a listener may unsubscribe from inside
      for (const Ouvinte& o : copia) o.f();
    });
  }
  if (!_timer->ativo()) _timer->iniciar(intervaloMs());
}

bool RelogioDePulso::tiquetaqueando() const { return _timer && _timer->ativo(); }

double RelogioDePulso::fase() const {
  qint64 r = Relogio::i().agoraMs() % _periodo;
  if (r < 0) r += _periodo;
  return double(r) / _periodo;
}

double RelogioDePulso::onda() const {
  const double f = fase();
  const double x = f < 0.5 ? 2 * f : 2 * (1 - f);
  return curvas::easeInOut(x);
}
