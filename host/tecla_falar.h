#pragma once
// Push-to-talk: watches one key system-wide without swallowing it, drives the microphone
// processor's push-to-talk flags and reports every change of the key's state ("ptt").
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "host/mic/processador.h"

namespace tecla_falar {

// Key names of the preference (KeyA..KeyZ, Digit0..Digit9, Space, F1..F24, CapsLock,
// Backquote, ShiftLeft, ControlLeft, AltLeft) to Windows virtual-key codes; anything else is K.
int codigoDe(const QString& nome);
inline constexpr int kTeclaPadrao = 75;  // tabela_teclas::kTeclaPadrao

// Where key events come from (X11 here). It reports only the watched key and never consumes it.
class FonteTeclas {
 public:
  virtual ~FonteTeclas() = default;
  // Starts watching (or retargets to) `codigo`; false when the system offers no global keys.
  virtual bool instalar(int codigo) = 0;
  virtual void remover() = 0;
  // The key's physical state now, for a key-up that was never delivered.
  virtual bool apertada() = 0;
  std::function<void(bool apertada)> aoMudar;
  // A source that accepted `instalar` but then found it cannot listen (a portal that refused).
  std::function<void()> aoFalhar;
};

class TeclaFalar : public QObject {
  Q_OBJECT
 public:
  TeclaFalar(processador_mic::Processador& p, std::unique_ptr<FonteTeclas> fonte,
             std::function<void(bool)> enviarPtt, QObject* pai = nullptr);
  ~TeclaFalar() override;

  // False when push-to-talk was asked for but no key source can listen: it stays off then,
  // since an unheard key would keep the microphone silent.
  bool definir(bool ligado, const QString& tecla);
  // When the main window goes: off, key K.
  void redefinir() { definir(false, QString()); }
  int tecla() const { return _tecla; }
  bool instalada() const { return _instalada; }

  // While the key is held its state is checked again every 250 ms: a lost key-up can't keep
  // the microphone open.
  void verificar();

 private:
  void aoMudar(bool apertada);
  void aoFalharFonte();

  processador_mic::Processador& _p;
  std::unique_ptr<FonteTeclas> _fonte;
  std::function<void(bool)> _enviarPtt;
  int _tecla = kTeclaPadrao;
  bool _ultimo = false;
  bool _instalada = false;
  QTimer _verificacao;
};

}  // namespace tecla_falar
