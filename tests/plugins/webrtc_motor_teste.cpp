// The engine around the connections: statistics shapes, lifetimes under pending steps, the
// capture hook, the audio threads' priority, devices and capture errors, codec preferences,
// description parsing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include <gst/gst.h>

#include "plugins/webrtc/conexao_gst.h"
#include "plugins/webrtc/gancho_captura.h"
#include "plugins/webrtc/media_devices.h"
#include "plugins/webrtc/sdp_info.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

QList<QVariantMap> doTipo(const webrtc::RTCStatsReport& r, const QString& tipo) {
  QList<QVariantMap> l;
  for (const QVariantMap& m : r)
    if (m.value(QStringLiteral("type")) == tipo) l << m;
  return l;
}

TEST(WebrtcEstatisticas, FormasDoPadraoComValoresPlausiveis) {
  Dupla d;
  auto* mic = microfone(*d.a.motor, QStringLiteral("ondrel.tom.440"));
  auto* senderA = d.a.pc->addTrack(mic->getAudioTracks().first(), {mic});
  auto* micB = microfone(*d.b.motor, QStringLiteral("ondrel.tom.660"));
  d.b.pc->addTrack(micB->getAudioTracks().first(), {micB});
  Dupla::negociar(d.a, d.b);
  ASSERT_TRUE(d.conectados());
  // remote-inbound-rtp needs a receiver report from B (RTCP every few seconds at most).
  webrtc::RTCStatsReport a;
  ASSERT_TRUE(ate([&] {
    a = esperar(d.a.pc->getStats());
    const auto entrada = doTipo(a, QStringLiteral("inbound-rtp"));
    return !doTipo(a, QStringLiteral("remote-inbound-rtp")).isEmpty() && !entrada.isEmpty() &&
           entrada[0].value(QStringLiteral("packetsReceived")).toLongLong() > 50 &&
           entrada[0].value(QStringLiteral("audioLevel")).toDouble() > 0.1;
  }, 15000));

  const auto pares = doTipo(a, QStringLiteral("candidate-pair"));
  ASSERT_FALSE(pares.isEmpty());
  EXPECT_EQ(pares[0].value(QStringLiteral("state")), QStringLiteral("succeeded"));
  EXPECT_TRUE(pares[0].value(QStringLiteral("nominated")).toBool());
  EXPECT_GE(pares[0].value(QStringLiteral("currentRoundTripTime")).toDouble(), 0.0);
  const QString idLocal = pares[0].value(QStringLiteral("localCandidateId")).toString();
  ASSERT_TRUE(a.contains(idLocal));
  EXPECT_EQ(a[idLocal].value(QStringLiteral("type")), QStringLiteral("local-candidate"));
  EXPECT_EQ(a[idLocal].value(QStringLiteral("candidateType")), QStringLiteral("host"));
  EXPECT_EQ(a[idLocal].value(QStringLiteral("address")), QStringLiteral("127.0.0.1"));

  const auto saida = doTipo(a, QStringLiteral("outbound-rtp"));
  ASSERT_EQ(saida.size(), 1);
  EXPECT_EQ(saida[0].value(QStringLiteral("kind")), QStringLiteral("audio"));
  EXPECT_GT(saida[0].value(QStringLiteral("bytesSent")).toLongLong(), 0);
  EXPECT_EQ(saida[0].value(QStringLiteral("encoderImplementation")), QStringLiteral("opusenc"));
  EXPECT_EQ(saida[0].value(QStringLiteral("qualityLimitationReason")), QStringLiteral("none"));
  const QString codec = saida[0].value(QStringLiteral("codecId")).toString();
  ASSERT_TRUE(a.contains(codec));
  EXPECT_EQ(a[codec].value(QStringLiteral("mimeType")), QStringLiteral("audio/opus"));
  const QString fonte = saida[0].value(QStringLiteral("mediaSourceId")).toString();
  ASSERT_TRUE(a.contains(fonte));
  EXPECT_GT(a[fonte].value(QStringLiteral("audioLevel")).toDouble(), 0.2);

  const auto entrada = doTipo(a, QStringLiteral("inbound-rtp"));
  ASSERT_EQ(entrada.size(), 1);
  EXPECT_GT(entrada[0].value(QStringLiteral("packetsReceived")).toLongLong(), 0);
  EXPECT_GT(entrada[0].value(QStringLiteral("bytesReceived")).toLongLong(), 0);
  EXPECT_TRUE(entrada[0].contains(QStringLiteral("packetsLost")));
  EXPECT_GT(entrada[0].value(QStringLiteral("audioLevel")).toDouble(), 0.1);
  const QString codecEntrada = entrada[0].value(QStringLiteral("codecId")).toString();
  EXPECT_EQ(a.value(codecEntrada).value(QStringLiteral("mimeType")), QStringLiteral("audio/opus"));
  EXPECT_GE(doTipo(a, QStringLiteral("remote-inbound-rtp"))[0].value(QStringLiteral("roundTripTime")).toDouble(), 0.0);

  // A sender's report holds its own RTP reports only.
  const auto doSender = esperar(senderA->getStats());
  EXPECT_EQ(doTipo(doSender, QStringLiteral("outbound-rtp")).size(), 1);
  EXPECT_TRUE(doTipo(doSender, QStringLiteral("inbound-rtp")).isEmpty());
  EXPECT_EQ(doTipo(doSender, QStringLiteral("media-source")).size(), 1);
}

TEST(WebrtcVida, FecharOuDestruirComPassosPendentesFalhaSemQuebrar) {
  Dupla d;
  d.a.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {}});
  // Closing while an offer is being made: the step fails with InvalidStateError.
  auto oferta = d.a.pc->createOffer();
  d.a.pc->close();
  EXPECT_EQ(erroDe(std::move(oferta)), webrtc::erros::estadoInvalido);
  EXPECT_EQ(d.a.pc->signalingState(), QStringLiteral("closed"));
  EXPECT_EQ(erroDe(d.a.pc->createOffer()), webrtc::erros::estadoInvalido);
  // Destroying the connection while the remote description is being applied.
  auto* c = d.b.motor->createPeerConnection(configLoopback());
  auto* outro = d.b.motor->createPeerConnection(configLoopback());
  outro->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {}});
  const auto desc = esperar(outro->createOffer());
  auto aplicar = c->setRemoteDescription(desc);
  delete c;
  EXPECT_EQ(erroDe(std::move(aplicar)), webrtc::erros::estadoInvalido);
  // Destroying the whole engine with a capture still opening and a connection mid-offer.
  auto* mic = new QVariantMap{{QStringLiteral("audio"), QVariantMap{{QStringLiteral("deviceId"), QStringLiteral("ondrel.tom.300")}}}};
  auto captura = d.b.motor->getUserMedia(*mic);
  delete mic;
  auto ofertaOutro = outro->createOffer();
  d.b.motor.reset();
  EXPECT_EQ(erroDe(std::move(ofertaOutro)), webrtc::erros::estadoInvalido);
  EXPECT_EQ(erroDe(std::move(captura)), webrtc::erros::abortado);
}

// Every message holds its source; a bus handler that dropped messages without letting them go
// kept every element that ever posted one (a track's level element posts twenty a second).
TEST(WebrtcVida, MensagensDoBarramentoNaoPrendemQuemAsPostou) {
  std::unique_ptr<webrtc::MotorMidia> m(esperar(webrtc::MotorMidia::criar(nullptr)));
  GstElement* e = gst_element_factory_make("identity", nullptr);
  gst_bin_add(GST_BIN(m->pipeline()), e);
  const int antes = GST_OBJECT_REFCOUNT_VALUE(e);
  for (const char* nome : {"level", "outra"})
    for (int i = 0; i < 50; ++i)
      gst_element_post_message(e, gst_message_new_element(GST_OBJECT(e), gst_structure_new_empty(nome)));
  QCoreApplication::processEvents();  // the engine's handling of levels on the UI thread
  EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(e), antes);
  gst_bin_remove(GST_BIN(m->pipeline()), e);
}

// A pass-through element for the capture hook whose buffers `ver` sees.
GstElement* identidadeQueVe(GstPadProbeCallback ver) {
  GstElement* e = gst_element_factory_make("identity", nullptr);
  GstPad* pad = gst_element_get_static_pad(e, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, ver, nullptr, nullptr);
  gst_object_unref(pad);
  return e;
}

TEST(WebrtcGancho, ProcessadorRecebeBlocosDe10msEmF32Le48k) {
  struct Contagem {
    std::atomic<int> blocos{0};
    std::atomic<int> errados{0};
  };
  static Contagem contagem;
  webrtc::definirGanchoCaptura([] {
    return identidadeQueVe([](GstPad* p, GstPadProbeInfo* info, gpointer) {
      GstCaps* caps = gst_pad_get_current_caps(p);
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      int canais = 0, taxa = 0;
      gst_structure_get_int(s, "channels", &canais);
      gst_structure_get_int(s, "rate", &taxa);
      const bool certo = g_str_equal(gst_structure_get_string(s, "format"), "F32LE") && taxa == 48000 &&
                         canais >= 1 && canais <= 2 &&
                         gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)) == gsize(480 * canais * 4);
      gst_caps_unref(caps);
      (certo ? contagem.blocos : contagem.errados)++;
      return GST_PAD_PROBE_OK;
    });
  });
  EXPECT_TRUE(webrtc::temGanchoCaptura());
  std::unique_ptr<webrtc::MotorMidia> m(esperar(webrtc::MotorMidia::criar()));
  auto* s = microfone(*m, QStringLiteral("ondrel.tom.440"));
  EXPECT_TRUE(ate([] { return contagem.blocos > 20; }, 5000));
  EXPECT_EQ(contagem.errados, 0);
  // The level is measured after the processor.
  EXPECT_TRUE(ate([&] { return s->getAudioTracks().first()->audioLevel() > 0.2; }, 3000));
  webrtc::definirGanchoCaptura({});
  EXPECT_FALSE(webrtc::temGanchoCaptura());
  // Without a factory the branch passes audio through.
  auto* sem = microfone(*m, QStringLiteral("ondrel.tom.440"));
  EXPECT_TRUE(ate([&] { return sem->getAudioTracks().first()->audioLevel() > 0.2; }, 3000));
}

// Whether this process may make a thread real-time by itself (root or a real-time limit).
bool podeTempoReal() {
  bool pode = false;
  std::thread([&pode] {
    sched_param p{};
    p.sched_priority = 1;
    pode = pthread_setschedparam(pthread_self(), SCHED_RR, &p) == 0;
  }).join();
  return pode;
}

TEST(WebrtcPrioridade, FiosDaVozEmTempoRealSemPassarAosQueCriam) {
  if (!podeTempoReal()) GTEST_SKIP() << "no real-time priority for this process";
  struct Politicas {
    std::atomic<int> captura{-1}, reproducao{-1}, filho{-1};
  };
  static Politicas vistas;
  // The capture thread, seen from the processor's slot.
  webrtc::definirGanchoCaptura([] {
    return identidadeQueVe([](GstPad*, GstPadProbeInfo*, gpointer) {
      vistas.captura = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
      return GST_PAD_PROBE_OK;
    });
  });
  Dupla d;
  auto* mic = microfone(*d.a.motor, QStringLiteral("ondrel.tom.440"));
  d.a.pc->addTrack(mic->getAudioTracks().first(), {mic});
  d.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
  Dupla::negociar(d.a, d.b);
  ASSERT_TRUE(d.conectados());
  ASSERT_TRUE(ate([&] { return d.b.trilhas.size() == 1; }, 5000));
  // The playback thread once remote audio is mixed in, and a thread it starts.
  GstPad* entrada = gst_element_get_static_pad(d.b.motor->elementoDeSaida(), "sink");
  gst_pad_add_probe(
      entrada, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer) {
        vistas.reproducao = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        if (vistas.filho < 0) std::thread([] { vistas.filho = sched_getscheduler(0); }).join();
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  gst_object_unref(entrada);
  EXPECT_TRUE(ate([] { return vistas.captura >= 0 && vistas.reproducao >= 0 && vistas.filho >= 0; }, 5000));
  EXPECT_EQ(vistas.captura, SCHED_RR);
  EXPECT_EQ(vistas.reproducao, SCHED_RR);
  EXPECT_EQ(vistas.filho, SCHED_OTHER);
  webrtc::definirGanchoCaptura({});
}

TEST(WebrtcAparelhos, ListaTemOsFalsosECapturaNomeiaOsErros) {
  auto& md = webrtc::MediaDevices::instancia();
  md.incluirFalsos(true);
  const auto lista = esperar(md.enumerateDevices());
  auto tem = [&](const QString& id, const QString& kind) {
    for (const auto& d : lista)
      if (d.deviceId == id && d.kind == kind) return true;
    return false;
  };
  EXPECT_TRUE(tem(QStringLiteral("ondrel.tom.440"), QStringLiteral("audioinput")));
  EXPECT_TRUE(tem(QStringLiteral("ondrel.nulo"), QStringLiteral("audiooutput")));
  // An output's monitor is a microphone only as the server's default source: one at most.
  int monitores = 0;
  for (const auto& d : lista) monitores += d.kind == QLatin1String("audioinput") && d.deviceId.endsWith(QLatin1String(".monitor"));
  EXPECT_LE(monitores, 1);

  std::unique_ptr<webrtc::MotorMidia> m(esperar(webrtc::MotorMidia::criar()));
  auto abrir = [&](const QVariantMap& audio) {
    return erroDe(m->getUserMedia({{QStringLiteral("audio"), audio}}));
  };
  EXPECT_EQ(abrir({{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), QStringLiteral("ondrel.nada")}}}}),
            webrtc::erros::restricao);
  EXPECT_EQ(erroDe(m->getUserMedia({{QStringLiteral("video"), true}})), webrtc::erros::naoEncontrado);
  EXPECT_EQ(erroDe(m->getUserMedia({})), QStringLiteral("TypeError"));
  // The default device: whatever this machine has, a failure carries one of the browser's names.
  const QString padrao = abrir({{QStringLiteral("echoCancellation"), false}});
  const QStringList nomes{webrtc::erros::naoEncontrado, webrtc::erros::ilegivel, webrtc::erros::naoPermitido};
  EXPECT_TRUE(padrao.isEmpty() || nomes.contains(padrao)) << padrao.toStdString();
  // Output devices: the null one is accepted, an unknown one is refused and the old one stays.
  EXPECT_TRUE(m->setOutputDevice(QStringLiteral("ondrel.nulo")));
  EXPECT_FALSE(m->setOutputDevice(QStringLiteral("saida.que.nao.existe")));
  EXPECT_EQ(m->outputDevice(), QStringLiteral("ondrel.nulo"));
}

TEST(WebrtcCodecs, PreferenciasOrdenamAOfertaERecusamODesconhecido) {
  Dupla d;
  auto* t = d.a.pc->addTransceiver(QStringLiteral("video"), {QStringLiteral("recvonly"), {}});
  const auto caps = webrtc::RTCRtpReceiver::getCapabilities(QStringLiteral("video")).codecs;
  ASSERT_FALSE(caps.isEmpty());
  QList<webrtc::RTCRtpCodecCapability> invertida(caps.rbegin(), caps.rend());
  t->setCodecPreferences(invertida);
  EXPECT_EQ(t->codecPreferences(), invertida);
  const auto oferta = esperar(d.a.pc->createOffer());
  const auto desc = webrtc::sdp::ler(oferta.sdp);
  ASSERT_EQ(desc.midias.size(), 1);
  ASSERT_EQ(desc.midias[0].codecs.size(), invertida.size());
  for (int i = 0; i < invertida.size(); ++i)
    EXPECT_EQ((QStringLiteral("video/") + desc.midias[0].codecs[i].nome).toUpper(), invertida[i].mimeType.toUpper());
  EXPECT_THROW(t->setCodecPreferences({{QStringLiteral("video/AV1X"), 90000, 0, {}}}), webrtc::ErroWebrtc);
  const auto audio = webrtc::RTCRtpSender::getCapabilities(QStringLiteral("audio")).codecs;
  ASSERT_EQ(audio.size(), 1);
  EXPECT_EQ(audio[0].mimeType, QStringLiteral("audio/opus"));
  EXPECT_EQ(audio[0].channels, 2);
}

TEST(WebrtcSdp, StreamsPorMidNasDuasFormasECredenciais) {
  const QString texto = QStringLiteral(
      "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=ice-ufrag:sessao\r\n"
      "a=fingerprint:sha-256 AA:BB\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\na=mid:0\r\na=sendrecv\r\na=msid:cam-1 trilha-a\r\n"
      "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\n"
      "a=ssrc:42 cname:x\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\na=ice-ufrag:propria\r\na=recvonly\r\n"
      "a=ssrc:7 msid:tela-2 trilha-b\r\na=rtpmap:96 VP8/90000\r\n"
      "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=inactive\r\na=msid:- trilha-c\r\n");
  const auto d = webrtc::sdp::ler(texto);
  ASSERT_EQ(d.midias.size(), 3);
  EXPECT_EQ(d.midias[0].streams, QStringList{QStringLiteral("cam-1")});
  EXPECT_EQ(d.midias[0].trilha, QStringLiteral("trilha-a"));
  EXPECT_EQ(d.midias[0].ssrcs, QList<quint32>{42});
  EXPECT_EQ(d.midias[1].streams, QStringList{QStringLiteral("tela-2")});
  EXPECT_TRUE(d.midias[2].streams.isEmpty());
  EXPECT_EQ(d.midias[2].direcao, QStringLiteral("inactive"));
  EXPECT_EQ(d.ufrag(0), QStringLiteral("sessao"));
  EXPECT_EQ(d.ufrag(1), QStringLiteral("propria"));
  EXPECT_EQ(d.indiceDoMid(QStringLiteral("video1")), 1);
  EXPECT_EQ(d.fingerprint, QStringLiteral("sha-256 AA:BB"));
  ASSERT_EQ(d.midias[0].codecs.size(), 2);
  EXPECT_EQ(d.midias[0].codecs[0].nome, QStringLiteral("opus"));
  EXPECT_EQ(d.midias[0].codecs[0].canais, 2);
  EXPECT_EQ(d.midias[0].codecs[0].fmtp, QStringLiteral("minptime=10;useinbandfec=1"));
  EXPECT_EQ(d.midias[0].codecs[1].clockRate, 8000);
}

// The DTLS role an answer keeps, and the direction an exchange settles on.
TEST(WebrtcSdp, PapelDtlsEDirecaoFinal) {
  const QString oferta = QStringLiteral(
      "v=0\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=setup:actpass\r\na=mid:0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=setup:actpass\r\na=mid:1\r\n");
  EXPECT_EQ(webrtc::sdp::setup(oferta), QStringLiteral("actpass"));
  EXPECT_EQ(webrtc::sdp::setup(QStringLiteral("v=0\r\nm=audio 9 RTP/AVP 0\r\n")), QString());
  const QString passiva = webrtc::sdp::comSetup(oferta, QStringLiteral("passive"));
  EXPECT_EQ(passiva, QString(oferta).replace(QStringLiteral("actpass"), QStringLiteral("passive")));
  EXPECT_EQ(webrtc::sdp::setup(passiva), QStringLiteral("passive"));
  // Bare line feeds stay bare; a value with trailing spaces is replaced whole.
  EXPECT_EQ(webrtc::sdp::comSetup(QStringLiteral("a=setup:active  \nx\n"), QStringLiteral("passive")),
            QStringLiteral("a=setup:passive\nx\n"));

  struct Caso {
    const char *local, *remota, *final;
  };
  const Caso casos[] = {
      {"sendrecv", "sendrecv", "sendrecv"}, {"sendrecv", "recvonly", "sendonly"}, {"sendrecv", "sendonly", "recvonly"},
      {"sendrecv", "inactive", "inactive"}, {"sendonly", "sendrecv", "sendonly"}, {"recvonly", "sendrecv", "recvonly"},
      {"recvonly", "recvonly", "inactive"}, {"", "recvonly", "sendonly"},         {"inactive", "sendrecv", "inactive"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(webrtc::sdp::direcaoFinal(QString::fromLatin1(c.local), QString::fromLatin1(c.remota)), QString::fromLatin1(c.final))
        << c.local << " against " << c.remota;
}

// An answer whose first section was rejected: webrtcbin copies the offer's section (with the
// peer's ICE credentials) and leaves it out of the bundle. The connection's own credentials are
// the bundle leader's; every section can be given them; the peer's H.264 parameter sets go.
TEST(WebrtcSdp, CredenciaisDoGrupoESemParametrosH264) {
  const QString resposta = QStringLiteral(
      "v=0\r\ns=-\r\na=group:BUNDLE audio1\r\n"
      "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=ice-ufrag:dopar\r\na=ice-pwd:senhadopar\r\na=mid:video0\r\n"
      "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LA,aM48;level-asymmetry-allowed=1\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ice-ufrag:nossa\r\na=ice-pwd:senhanossa\r\na=mid:audio1\r\n"
      "a=fmtp:111 minptime=10\r\n"
      "m=video 0 UDP/TLS/RTP/SAVPF 97\r\na=bundle-only\r\na=mid:video2\r\na=fmtp:97 sprop-parameter-sets=Z0LA\r\n");
  using P = std::pair<QString, QString>;
  EXPECT_EQ(webrtc::sdp::credenciaisIce(resposta), P(QStringLiteral("nossa"), QStringLiteral("senhanossa")));
  // Without a group, the first section with credentials; else the session's.
  EXPECT_EQ(webrtc::sdp::credenciaisIce(QString(resposta).remove(QStringLiteral("a=group:BUNDLE audio1\r\n"))),
            P(QStringLiteral("dopar"), QStringLiteral("senhadopar")));
  EXPECT_EQ(webrtc::sdp::credenciaisIce(QStringLiteral("v=0\na=ice-ufrag:s\na=ice-pwd:p\nm=audio 9 RTP/AVP 0\n")),
            P(QStringLiteral("s"), QStringLiteral("p")));

  const auto d = webrtc::sdp::ler(webrtc::sdp::comCredenciaisIce(resposta, QStringLiteral("nossa"), QStringLiteral("senhanossa")));
  EXPECT_EQ(d.ufrag(0), QStringLiteral("nossa"));
  EXPECT_EQ(d.ufrag(1), QStringLiteral("nossa"));
  EXPECT_TRUE(d.midias[0].recusada);
  EXPECT_FALSE(d.midias[1].recusada);
  EXPECT_FALSE(d.midias[2].recusada);  // bundle-only: port 0 inside the bundle

  const auto sem = webrtc::sdp::ler(webrtc::sdp::semParametrosH264(resposta));
  EXPECT_EQ(sem.midias[0].codecs[0].fmtp, QStringLiteral("packetization-mode=1;level-asymmetry-allowed=1"));
  EXPECT_EQ(sem.midias[1].codecs[0].fmtp, QStringLiteral("minptime=10"));
  EXPECT_TRUE(sem.midias[2].codecs[0].fmtp.isEmpty());  // the line had nothing else and went
  EXPECT_FALSE(webrtc::sdp::semParametrosH264(resposta).contains(QStringLiteral("sprop")));
}

TEST(WebrtcSdp, ServidoresIceNaFormaDoWebrtcbin) {
  using webrtc::detalhe::uriDoServidor;
  struct Caso {
    QString url, usuario, senha, esperado;
  };
  const QList<Caso> casos{
      {QStringLiteral("stun:stun.exemplo:3478"), {}, {}, QStringLiteral("stun://stun.exemplo:3478")},
      // A time-limited user name carries ':' and the secret may carry '/', '+' and '='.
      {QStringLiteral("turn:127.0.0.1:3478?transport=udp"), QStringLiteral("1700000000:ana"),
       QStringLiteral("a/b+c="), QStringLiteral("turn://1700000000%3Aana:a%2Fb%2Bc%3D@127.0.0.1:3478?transport=udp")},
      {QStringLiteral("turns:relay.exemplo:5349?transport=tcp"), QStringLiteral("u"), QStringLiteral("p"),
       QStringLiteral("turns://u:p@relay.exemplo:5349?transport=tcp")},
      {QStringLiteral("http://x"), {}, {}, {}},
  };
  for (const Caso& c : casos) EXPECT_EQ(uriDoServidor(c.url, c.usuario, c.senha), c.esperado) << c.url.toStdString();
  const auto config = webrtc::RTCConfiguration::deMapa(
      {{QStringLiteral("iceServers"),
        QVariantList{QVariantMap{{QStringLiteral("urls"), QStringLiteral("stun:a:1")}},
                     QVariantMap{{QStringLiteral("urls"), QVariantList{QStringLiteral("turn:b:2"), QStringLiteral("turn:c:3")}},
                                 {QStringLiteral("username"), QStringLiteral("u")},
                                 {QStringLiteral("credential"), QStringLiteral("p")}}}},
       {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}});
  ASSERT_EQ(config.iceServers.size(), 2);
  EXPECT_EQ(config.iceServers[1].urls.size(), 2);
  EXPECT_EQ(config.bundlePolicy, QStringLiteral("max-bundle"));
}

}  // namespace
