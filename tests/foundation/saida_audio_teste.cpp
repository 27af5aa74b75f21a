// Interface tones go to the host's audio-player service when one is registered.
#include "app/foundation/saida_audio_plugin.h"

#include <gtest/gtest.h>

#include "app/foundation/saida_audio_qt.h"
#include "engine/motor.h"
#include "plugins/audioplayer/tocador_audio.h"

namespace {

// The counts live outside the player because the output under test owns the player; the test reads
// them here instead.
struct Registro {
  QList<QByteArray> tocados;
  double volume = 1;
  int paradas = 0;
};

// The coroutines finish without suspending, so the test can check the results straight after each
// call with no event loop.
class TocadorGravado : public plugins::TocadorAudio {
 public:
  explicit TocadorGravado(Registro* r) : _r(r) {}
  QCoro::Task<bool> carregar(plugins::FonteSom) override { co_return true; }
  QCoro::Task<bool> tocar(plugins::FonteSom f) override {
    _r->tocados << f.bytes;
    co_return true;
  }
  void parar() override { ++_r->paradas; }
  void definirVolume(double v) override { _r->volume = v; }
  double volume() const override { return _r->volume; }
  qint64 duracaoMs() const override { return 0; }
  bool tocando() const override { return false; }
  QString erro() const override { return {}; }
  void aoTerminar(std::function<void(bool)>) override {}

 private:
  // Borrowed: the record belongs to the service, which must outlive each player it hands out.
  Registro* _r;
};

class ServicoGravado : public QObject, public plugins::TocadoresAudio {
  Q_OBJECT
  Q_INTERFACES(plugins::TocadoresAudio)
 public:
  Registro registro;
  std::unique_ptr<plugins::TocadorAudio> novoTocador() override { return std::make_unique<TocadorGravado>(&registro); }
};

}  // namespace

TEST(SaidaAudioPlugin, UsaOServicoQuandoRegistrado) {
  // Must run before an engine is made current, since criar() picks the output from what is
  // registered at that moment.
  EXPECT_NE(dynamic_cast<SaidaAudioQt*>(SaidaAudioPlugin::criar().get()), nullptr) << "no engine: the system output";

  engine::Motor motor({}, nullptr);
  engine::Motor::definirAtual(&motor);
  auto* servico = new ServicoGravado;
  motor.plugins()->registrar(QStringLiteral("audioplayer"), servico);
  std::unique_ptr<SaidaAudio> saida = SaidaAudioPlugin::criar();
  ASSERT_NE(dynamic_cast<SaidaAudioPlugin*>(saida.get()), nullptr);
  saida->definirVolume(0.4);
  saida->tocar("RIFF....");
  saida->parar();
  EXPECT_EQ(servico->registro.tocados, QList<QByteArray>{"RIFF...."});
  EXPECT_DOUBLE_EQ(servico->registro.volume, 0.4);
  EXPECT_EQ(servico->registro.paradas, 1);
  // The current engine is a process-wide pointer to a local, so it is cleared before `motor` goes
  // out of scope.
  engine::Motor::definirAtual(nullptr);
}

#include "saida_audio_teste.moc"
