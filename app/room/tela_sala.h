#pragma once
// The screen of a joined room or direct call: the header, the stage with the floating control
// bar, the call chat docked beside the stage or floating over it, the two warnings, and the
// joining overlay over everything until the engine is marked loaded.
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/room/sala_vista.h"
#include "app/room/servicos_tela_sala.h"

class Lobby;
class SalaDoLobby;
class Botao;
class Divisoria;
class Rotulo;
class SombraLateral;

class QGraphicsOpacityEffect;
class Animacao;

namespace room {

class BarraDaChamada;
class CabecalhoDaSala;
class CarregamentoDaSala;
class Palco;

// The screen's width classes (pure, so the limits are tested as a table).
struct GeometriaTelaSala {
  bool estreita = false;       // w ≤ 900: the chat floats
  bool chatAcoplado = false;   // wide and shown
  bool chatFlutuante = false;  // narrow and shown
  double larguraChat = 0;
  double larguraPalco = 0;
  bool compacto = false;  // stage ≤ 640
  double reserva = 92;
  bool cabecalhoCompacto = false;  // w ≤ 640
};
GeometriaTelaSala geometriaDaTela(double largura, bool chatMostrado, double larguraSalva);

// What the screen takes from the signed-in state.
struct ChamadaDaTela {
  std::optional<QString> nome;  // the active call's name
  // Channel rooms only: leaves, then enters the same channel again.
  std::function<void()> tentarDeNovo;
};

// A warning card with "Continuar".
class AvisoComBotao : public QWidget {
  Q_OBJECT
 public:
  AvisoComBotao(QString titulo, std::function<void()> acao, QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  const QString& titulo() const { return _titulo; }
  QString texto() const;
  Botao* botao() const { return _botao; }
  QSize sizeHint() const override;
  // Shows the card at `alvo`; a hidden card enters (a fade from transparent while it slides up
  // 12 px, 240 ms).
  void posicionar(QPoint alvo);
  // The entrance's progress, 0..1 (1 at rest).
  double entrada() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _seguirEntrada();
  QString _titulo;
  Rotulo* _texto;
  Botao* _botao;
  Animacao* _entrada;
  QGraphicsOpacityEffect* _opacidade;
  QPoint _alvo;
};

// The call chat panel: the room's name, "Mensagens fixadas", "Fechar o chat", and the chat body.
class ChatDaChamada : public QWidget {
  Q_OBJECT
 public:
  ChatDaChamada(SalaVista* sala, const ServicosTelaSala& servicos, QWidget* pai = nullptr);
  void atualizar();
  QWidget* corpo() const { return _corpo; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<SalaVista> _sala;
  std::function<QWidget*(SalaVista*, QWidget*)> _criarCorpo;
  Rotulo* _nome;
  QWidget* _fixadas;
  QWidget* _fechar;
  // Made for one chat state: another (or none) makes a fresh body.
  QWidget* _corpo = nullptr;
  QPointer<QObject> _estadoDoCorpo;
};

class TelaSala : public QWidget {
  Q_OBJECT
 public:
  TelaSala(SalaVista* sala, ChamadaDaTela chamada, ServicosTelaSala servicos, QWidget* pai = nullptr);
  ~TelaSala() override;

  void definirChamada(ChamadaDaTela chamada);
  void atualizar();
  QString titulo() const;
  const GeometriaTelaSala& geometria() const { return _geo; }

  CabecalhoDaSala* cabecalho() const { return _cabecalho; }
  Palco* palco() const { return _palco; }
  BarraDaChamada* barra() const { return _barra; }
  CarregamentoDaSala* carregamento() const { return _carregamento; }
  ChatDaChamada* chat() const { return _chat; }
  SombraLateral* sombraDoChat() const { return _sombraChat; }
  AvisoComBotao* avisoDeCompartilhamento() const { return _avisoTela; }
  AvisoComBotao* avisoDeInatividade() const { return _avisoInatividade; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void dispor();
  QPointer<SalaVista> _sala;
  ChamadaDaTela _chamada;
  ServicosTelaSala _servicos;
  GeometriaTelaSala _geo;
  CabecalhoDaSala* _cabecalho;
  Palco* _palco;
  BarraDaChamada* _barra;
  ChatDaChamada* _chat;
  SombraLateral* _sombraChat;
  Divisoria* _divisoria;
  AvisoComBotao* _avisoTela;
  AvisoComBotao* _avisoInatividade;
  CarregamentoDaSala* _carregamento = nullptr;
};

// The room screen for the signed-in state's current call, with the process's services (the
// shell's content area shows it while the screen is "chamada"); an empty widget when `sala` is
// not a real room engine. The second form takes the services, for the openers only the shell has
// (the channel drawer).
QWidget* criarTelaSala(Lobby* lobby, SalaDoLobby* sala);
QWidget* criarTelaSalaCom(Lobby* lobby, SalaDoLobby* sala, ServicosTelaSala servicos);

}  // namespace room
