// The inactivity rule: a user who shows no sign of life for 20 minutes leaves the room, after a
// countdown in the last minute. Speaking, watching or being watched, recent input anywhere on the
// computer and hearing someone speak all count as taking part.
#include <cmath>

#include "app/calls/sala.h"

namespace {
constexpr qint64 kAvisoMs = 1139999;
constexpr qint64 kLimiteMs = 1200000;
constexpr int kOciosoPresenteS = 60;
}  // namespace

void Sala::marcarAtividade() {
  _ultimaAtividadeEm = _agoraMs();
  if (_avisouInatividade) {
    _avisouInatividade = false;
    avisoDeInatividade.definir(std::nullopt);
  }
}

bool Sala::_presencaNaChamada() const {
  if (_euFalando) return true;
  if (telaQueAssisto() || (_sharing && _espectadores() > 0)) return true;
  if (_ctx.ociosidade)
    if (const std::optional<int> s = _ctx.ociosidade(); s && *s < kOciosoPresenteS) return true;
  if (_deafened) return false;
  for (const Par* p : pares())
    if (p->falando && p->micOn) return true;
  return false;
}

void Sala::_iniciarInatividade() {
  if (_timerInatividade) return;
  _ultimaAtividadeEm = _agoraMs();
  _timerInatividade = _temporizador(1000, false, [this] { _conferirInatividade(); });
}

void Sala::_conferirInatividade() {
  if (_saiu || !_canalDaSala) return;
  if (_presencaNaChamada()) marcarAtividade();
  const qint64 ocioso = _agoraMs() - _ultimaAtividadeEm;
  if (ocioso >= kLimiteMs) {
    _registrar(QStringLiteral("warn"), QStringLiteral("Desconectado por inatividade"), {{QStringLiteral("sala"), _salaSlug}});
    cancelar(_timerInatividade);
    sair(QStringLiteral("Você foi desconectado da chamada por inatividade."));
    return;
  }
  if (ocioso > kAvisoMs) {
    const qint64 s = (kLimiteMs - ocioso + 999) / 1000;
    avisoDeInatividade.definir(QStringLiteral("Você sai da chamada em %1 s.").arg(s));
    if (!_avisouInatividade && aoFicarInativo) aoFicarInativo();
    _avisouInatividade = true;
  }
}
