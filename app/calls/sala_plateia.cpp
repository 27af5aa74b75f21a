// The audience of the user's screen, in both modes: roles nobody receives pause on the SFU, and
// a share nobody watched for ten minutes warns during its last minute, then stops.
#include <cmath>

#include "app/calls/sala.h"

namespace {
constexpr qint64 kSemPlateiaAvisoMs = 540000;
constexpr qint64 kSemPlateiaLimiteMs = 600000;
}  // namespace

void Sala::_plateiaMudou() {
  if (_ctx.config.sfuAtivo && _sfu) _sfu->pausarEnvio(_papeisPausados());
  if (!_sharing || _espectadores() > 0 || _saiu) {
    _semPlateiaDesde.reset();
    cancelar(_timerPlateia);
    avisoDeCompartilhamento.definir(std::nullopt);
    return;
  }
  if (_semPlateiaDesde) return;
  _semPlateiaDesde = _agoraMs();
  _timerPlateia = _temporizador(1000, false, [this] { _conferirPlateia(); });
}

void Sala::_conferirPlateia() {
  if (!_semPlateiaDesde) return;
  const qint64 passou = _agoraMs() - *_semPlateiaDesde;
  if (passou >= kSemPlateiaLimiteMs) {
    _registrar(QStringLiteral("warn"), QStringLiteral("Tela encerrada sem ninguem assistindo"), {{QStringLiteral("sala"), _salaSlug}});
    // Stopping waits its turn behind other screen steps: the count ends now, so it stops once.
    _semPlateiaDesde.reset();
    cancelar(_timerPlateia);
    avisoDeCompartilhamento.definir(std::nullopt);
    stopShare();
    if (_aoAvisar) _aoAvisar(QStringLiteral("Compartilhamento encerrado"), QStringLiteral("Ninguém assistia há 10 minutos."), false);
  } else if (passou >= kSemPlateiaAvisoMs) {
    const qint64 faltam = (kSemPlateiaLimiteMs - passou + 999) / 1000;
    avisoDeCompartilhamento.definir(QStringLiteral("A tela para em %1 s.").arg(faltam));
  }
}

void Sala::continuarCompartilhando() {
  avisoDeCompartilhamento.definir(std::nullopt);
  if (_semPlateiaDesde) _semPlateiaDesde = _agoraMs();
}
