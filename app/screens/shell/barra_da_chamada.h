#pragma once
// The card at the bottom of the channel column during a call: what the call is, its clock,
// hang-up and the microphone, deafen, camera and screen toggles. Mic and deafen show the
// Lobby's mirror, camera and screen the engine itself; everything is inert without an engine.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/state/tipos_lobby.h"
#include "app/ui/clicavel.h"
#include "app/ui/texto.h"

class Lobby;
class SalaDoLobby;
class Temporizador;

namespace shell {

// Epoch ms the clock counts from; 0: no clock. A direct call counts from `desde`, a room call
// from the engine's join time + 2000 (0 before the join).
qint64 inicioDoRelogio(const ChamadaAtiva& chamada, const SalaDoLobby* sala);
// "m:ss" under an hour, "h:mm:ss" from one on; whole seconds, at most 2^30.
QString duracaoEmTexto(double segundos);

// The running clock: rebuilt every second while shown.
class RelogioDaChamada : public QWidget {
  Q_OBJECT
 public:
  explicit RelogioDaChamada(QWidget* pai = nullptr);
  void definirInicio(qint64 inicioMs);
  QString texto() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  qint64 _inicio = 0;
  QPointer<Temporizador> _tique;
};

class BotaoBarra : public Clicavel {
  Q_OBJECT
 public:
  explicit BotaoBarra(QWidget* pai = nullptr);
  void definir(const QString& icone, const QString& dica, bool perigo, bool ativo);
  bool perigo() const { return _perigo; }
  bool ativoVisual() const { return _ativo; }
  const QString& icone() const { return _icone; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _icone;
  bool _perigo = false, _ativo = false;
};

class BarraDaChamada : public QWidget {
  Q_OBJECT
 public:
  explicit BarraDaChamada(Lobby* lobby, QWidget* pai = nullptr);
  void atualizar();
  QString rotulo() const { return _rotulo; }
  QColor corDaChamada() const;
  RelogioDaChamada* relogio() const { return _relogio; }
  Clicavel* resumo() const { return _resumo; }
  Clicavel* desligar() const { return _desligar; }
  BotaoBarra* mic() const { return _botoes[0]; }
  BotaoBarra* surdo() const { return _botoes[1]; }
  BotaoBarra* camera() const { return _botoes[2]; }
  BotaoBarra* tela() const { return _botoes[3]; }
  QSize sizeHint() const override { return {220, 88}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  SalaDoLobby* sala() const;
  QPointer<Lobby> _lobby;
  QString _rotulo, _nome;
  bool _reconectando = false;
  Clicavel* _resumo;
  RelogioDaChamada* _relogio;
  Clicavel* _desligar;
  BotaoBarra* _botoes[4];
};

}  // namespace shell
