// The default microphone on a sound server without a real source, as PulseAudio sets one up with
// a single output: the server makes that output's monitor the default source, and the default
// capture records it. The device list and the room's verdict must say the same; monitors that
// are not the default stay out, and with no source at all neither lists nor opens one.
#include <QProcess>
#include <gtest/gtest.h>

#include <gst/gst.h>

#include "app/calls/veredito.h"
#include "host/dispositivos_padrao.h"
#include "plugins/webrtc/media_devices.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/media_stream.h"
#include "tests/support/ferramenta.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"

namespace {

using webrtc::MediaDeviceInfo;

QStringList entradas(const QList<MediaDeviceInfo>& lista) {
  QStringList r;
  for (const auto& d : lista)
    if (d.kind == QLatin1String("audioinput")) r << d.deviceId;
  return r;
}
std::string texto(const QStringList& l) { return l.join(QLatin1Char(',')).toStdString(); }

// The error name a capture fails with, "" when it opens.
std::string erroDe(QCoro::Task<webrtc::MediaStream*> t) {
  auto envolta = [](QCoro::Task<webrtc::MediaStream*> t) -> QCoro::Task<QString> {
    try {
      co_await std::move(t);
    } catch (const webrtc::ErroWebrtc& e) {
      co_return e.nome();
    }
    co_return QString();
  };
  return teste::esperar(envolta(std::move(t))).toStdString();
}

class AparelhosPadrao : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!_pulse.iniciar(QStringLiteral("saida"))) ONDREL_SEM_FERRAMENTA("pulseaudio");
    // The daemon opens its socket a moment after it starts; the device monitor must find it.
    ASSERT_TRUE(teste::ate([&] { return pactl({QStringLiteral("info")}); }, 15000));
  }
  bool pactl(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(_pulse.ambiente());
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // The device list once it shows `quer` (the monitor reports changes a moment after the server).
  QList<MediaDeviceInfo> listaQuando(const std::function<bool(const QStringList&)>& quer) {
    QList<MediaDeviceInfo> lista;
    teste::ate([&] {
      lista = teste::esperar(webrtc::MediaDevices::instancia().enumerateDevices());
      return quer(entradas(lista));
    }, 10000);
    return lista;
  }
  teste::PulsePrivado _pulse;
};

TEST_F(AparelhosPadrao, MonitorPadraoEOMicrofoneQueACapturaGrava) {
  // One null output: its monitor is the server's default source, so it is the list's microphone.
  QList<MediaDeviceInfo> lista = listaQuando([](const QStringList& e) { return !e.isEmpty(); });
  EXPECT_EQ(texto(entradas(lista)), "saida.monitor");
  EXPECT_EQ(dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Captura).toStdString(), "saida.monitor");
  EXPECT_NE(vereditoDaEntrada(0, true, lista, 1).toStdString(), "sem-microfone");

  // The default capture records what plays on that output: silence, then a tone.
  std::unique_ptr<webrtc::MotorMidia> motor(teste::esperar(webrtc::MotorMidia::criar()));
  const QVariantMap audio{{QStringLiteral("echoCancellation"), false},
                          {QStringLiteral("noiseSuppression"), false},
                          {QStringLiteral("autoGainControl"), false}};
  webrtc::MediaStream* mic = teste::esperar(motor->getUserMedia({{QStringLiteral("audio"), audio}}));
  ASSERT_TRUE(mic && !mic->getAudioTracks().isEmpty());
  auto* trilha = mic->getAudioTracks().first();
  double maior = 0;
  teste::ate([&] {
    maior = std::max(maior, trilha->audioLevel());
    return false;
  }, 600);
  EXPECT_LT(maior, 0.02) << "nothing plays yet";
  GError* erro = nullptr;
  GstElement* tom = gst_parse_launch("audiotestsrc is-live=true freq=440 volume=0.5 ! audioconvert ! pulsesink device=saida", &erro);
  ASSERT_TRUE(tom) << (erro ? erro->message : "");
  gst_element_set_state(tom, GST_STATE_PLAYING);
  EXPECT_TRUE(teste::ate([&] { return trilha->audioLevel() > 0.1; }, 10000)) << trilha->audioLevel();
  gst_element_set_state(tom, GST_STATE_NULL);
  gst_object_unref(tom);

  // A real source made the default: it is listed, and no monitor is.
  ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=outra")}));
  ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=outra.monitor"),
                     QStringLiteral("source_name=mic")}));
  ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
  lista = listaQuando([](const QStringList& e) { return e == QStringList{QStringLiteral("mic")}; });
  EXPECT_EQ(texto(entradas(lista)), "mic");

  // No source at all: nothing to list, and the default capture finds nothing to open either.
  for (const char* modulo : {"module-remap-source", "module-null-sink"})
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QLatin1String(modulo)}));
  lista = listaQuando([](const QStringList& e) { return e.isEmpty(); });
  EXPECT_EQ(texto(entradas(lista)), "");
  motor.reset(teste::esperar(webrtc::MotorMidia::criar()));
  EXPECT_NE(erroDe(motor->getUserMedia({{QStringLiteral("audio"), audio}})), "") << "a capture opened with no source";
}

}  // namespace
