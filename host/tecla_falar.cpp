/*
 * Connects a key source to the microphone processor. Switching on installs the source; its reports
 * then pass through aoMudar, which updates the processor, the timer and the callback. A source
 * that fails later is removed and push-to-talk goes off.
 */
#include "host/tecla_falar.h"

#include "host/tabela_teclas.h"

namespace tecla_falar {

int codigoDe(const QString& nome) { return tabela_teclas::codigo(nome.toStdString()); }

TeclaFalar::TeclaFalar(processador_mic::Processador& p, std::unique_ptr<FonteTeclas> fonte,
                       std::function<void(bool)> enviarPtt, QObject* pai)
    : QObject(pai), _p(p), _fonte(std::move(fonte)), _enviarPtt(std::move(enviarPtt)) {
  _verificacao.setInterval(250);
  connect(&_verificacao, &QTimer::timeout, this, &TeclaFalar::verificar);
  if (_fonte) {
    _fonte->aoMudar = [this](bool apertada) { aoMudar(apertada); };
    _fonte->aoFalhar = [this] { aoFalharFonte(); };
  }
}

TeclaFalar::~TeclaFalar() {
  if (_fonte && _instalada) _fonte->remover();
}

bool TeclaFalar::definir(bool ligado, const QString& tecla) {
  _tecla = codigoDe(tecla);
  // Retargeting forgets any held key, so the new key starts released and the timer idle.
  _ultimo = false;
  _verificacao.stop();
  _p.definirPttApertado(false);
  if (ligado) {
    // A failure leaves it uninstalled, so the next call tries again.
    _instalada = _fonte && _fonte->instalar(_tecla);
    // Follows the result of installing, so a failed source doesn't leave the processor waiting for
    // a key.
    _p.definirPttLigado(_instalada);
    return _instalada;
  }
  _p.definirPttLigado(false);
  if (_instalada) {
    _fonte->remover();
    _instalada = false;
  }
  return true;
}

void TeclaFalar::aoFalharFonte() {
  if (!_instalada) return;
  qWarning("apertar para falar: a fonte de teclas não escuta; desligado");
  _fonte->remover();
  _instalada = false;
  _ultimo = false;
  _verificacao.stop();
  _p.definirPttApertado(false);
  _p.definirPttLigado(false);
}

void TeclaFalar::aoMudar(bool apertada) {
  // Drops repeats of the same state, such as a second press while held, and reports that arrive
  // after removal.
  if (!_instalada || apertada == _ultimo) return;
  _ultimo = apertada;
  _p.definirPttApertado(apertada);
  if (apertada)
    _verificacao.start();
  else
    _verificacao.stop();
  if (_enviarPtt) _enviarPtt(apertada);
}

void TeclaFalar::verificar() {
  // Takes the same path as a real release, so flag, timer and callback stay in step.
  if (_ultimo && _fonte && !_fonte->apertada()) aoMudar(false);
}

}  // namespace tecla_falar
