#pragma once
// The "voz" settings section: devices, volumes, noise reduction, input sensitivity with the
// test's level bar, echo cancellation, push-to-talk and its key, the microphone test, the
// camera and the screen-sharing quality. Every control only writes a preference; a running
// call applies each change itself.
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/room/dispositivos.h"
#include "app/screens/community/painel_config.h"

class Botao;
class QGraphicsOpacityEffect;
class SalaDoLobby;

namespace configuracoes {

class TesteMic;

struct ServicosVoz {
  room::ListarDispositivos listarDispositivos;
  std::function<QCoro::Task<bool>()> processadorMic;
  std::function<QCoro::Task<QVariantMap>()> processadorMicStats;
  // A test run for the call's engine (or none) reporting its meter level.
  std::function<TesteMic*(SalaDoLobby* sala, std::function<void(double)> aoNivel, QObject* dono)> criarTeste;
  // The process's: the audio channel client and the WebRTC engine.
  static ServicosVoz& padrao();
};

// The level bar over the sensitivity slider: its share of the width, and whether the voice
// passes the manual threshold (never while the sensitivity is automatic).
struct BarraSensibilidade {
  double fracao = 0;
  bool passa = false;
  bool operator==(const BarraSensibilidade&) const = default;
};
BarraSensibilidade barraSensibilidade(double vozDb, bool automatica, int limiarDb);

// The screen-sharing presets the user may choose, in table order, with their labels.
QList<QPair<QString, QString>> opcoesDeResolucao();

class MedidorMic;
class BlocoSensibilidade;

class SecaoVoz : public QWidget {
  Q_OBJECT
 public:
  SecaoVoz(const ContextoSecao& contexto, ServicosVoz* servicos = &ServicosVoz::padrao(), QWidget* pai = nullptr);
  ~SecaoVoz() override;

  // Starts a test when none runs, else stops it.
  QCoro::Task<> alternarTeste();
  bool testando() const { return _testando; }
  TesteMic* teste() const;
  double nivelTeste() const { return _nivel; }
  double vozDb() const { return _vozDb; }
  bool passa() const { return _passa; }
  int segmentos() const;
  Botao* botaoTeste() const { return _botaoTeste; }
  // Device lists have loaded (once per opening).
  bool listasProntas() const { return _listasProntas; }

 private:
  static QCoro::Task<> carregarListas(QPointer<SecaoVoz> eu);
  static QCoro::Task<> sondar(QPointer<SecaoVoz> eu);
  QCoro::Task<> reiniciarTeste();
  void montar();
  void atualizarTeste();
  void aoNivel(double nivel);

  ContextoSecao _ctx;
  ServicosVoz* _servicos;
  QList<room::Dispositivo> _mics, _saidas, _cameras;
  bool _listasProntas = false;
  QWidget* _corpo = nullptr;
  QPointer<TesteMic> _teste;
  bool _testando = false;
  double _nivel = 0, _vozDb = -100;
  bool _passa = false;
  QTimer _sonda;
  bool _sondando = false;
  Botao* _botaoTeste = nullptr;
  MedidorMic* _medidor = nullptr;
  BlocoSensibilidade* _sensibilidade = nullptr;
};

}  // namespace configuracoes
