// The outgoing videos' quality formula and the theater's state, as tables.
#include <gtest/gtest.h>

#include "app/calls/qualidade_envio.h"
#include "app/calls/teatro.h"

namespace {

using qualidade::Ajuste;
using qualidade::Entrada;

// The result is dereferenced unchecked, so the key must be one that Prefs::preset knows.
PresetTela preset(const char* chave) { return *Prefs::preset(QLatin1String(chave)); }

TEST(QualidadeEnvio, MalhaSemPlateia) {
  // Ajuste is filled by position: ativo, maxBitrate, escala, fps, degradacao. An empty field means
  // the formula gives no value for it, which is different from false or zero.
  struct Caso {
    const char* nome;
    const char* preset;
    std::optional<double> alturaDaTrilha, alturaDaCaptura;
    bool escalaConferida, fluidez;
    int pares, maxBitrate;
    Ajuste tela, camera;
  };
  const QString resolucao = QStringLiteral("maintain-resolution"), quadros = QStringLiteral("maintain-framerate"),
                equilibrio = QStringLiteral("balanced");
  // Screen bitrate is the site's limit divided by the receivers, held between 800000 and the
  // preset's own: one receiver gets 2500000 instead of 4000000, two get 2000000, and two under a
  // 1000000 limit get 800000 instead of 500000. The camera divides 600000 the same way with a
  // floor of 250000, so two receivers give 300000 and four give 250000. Screen scale multiplies
  // the capture's excess over the preset by a factor for the receivers: 1080 / 720 × 1.5 = 2.25
  // with four. Zero receivers must not divide.
  const QList<Caso> casos{
      // Four receivers share the site's 4 Mbit/s; the camera's share lies under its floor.
      {"4 pares 720p", "720p", 720, {}, false, false, 4, 4000000,
       {{}, 1000000, 1.5, {}, resolucao}, {{}, 250000, 1.5, {}, equilibrio}},
      {"4 pares, captura 1080p", "720p", 1080, {}, false, false, 4, 4000000,
       {{}, 1000000, 1.5 * 1.5, {}, resolucao}, {{}, 250000, 1.5, {}, equilibrio}},
      {"um par", "720p", 720, {}, false, false, 1, 4000000,
       {{}, 2500000, 1.0, {}, resolucao}, {{}, 600000, 1.0, {}, equilibrio}},
      {"cinco pares", "1080p", 1080, {}, false, false, 5, 4000000,
       {{}, 800000, 2.0, {}, resolucao}, {{}, 250000, 2.0, {}, equilibrio}},
      // 360p never scales for the receivers: altura / 360 = 1.
      {"360p com 4 pares", "360p", 360, {}, false, false, 4, 4000000,
       {{}, 800000, 1.0, {}, resolucao}, {{}, 250000, 1.5, {}, equilibrio}},
      // The encoder ignored down-scaling of a 1440-line capture: 720 × 30 / 1440 = 15 fps.
      {"escala ignorada", "720p", {}, 1440, true, false, 1, 4000000,
       {{}, 2500000, 2.0, 15.0, resolucao}, {{}, 600000, 1.0, {}, equilibrio}},
      {"escala ignorada, 1000 linhas", "720p", {}, 1000, true, false, 1, 4000000,
       {{}, 2500000, 1.0 * 1000 / 720, 22.0, resolucao}, {{}, 600000, 1.0, {}, equilibrio}},
      {"escala ainda nao conferida", "720p", {}, 1440, false, false, 1, 4000000,
       {{}, 2500000, 2.0, {}, resolucao}, {{}, 600000, 1.0, {}, equilibrio}},
      {"fluidez nunca limita", "720p", {}, 1440, true, true, 1, 4000000,
       {{}, 2500000, 2.0, {}, quadros}, {{}, 600000, 1.0, {}, equilibrio}},
      // A capture no taller than the preset: no down-scale, no cap.
      {"captura menor", "720p", 600, 600, true, false, 2, 4000000,
       {{}, 2000000, 1.0, {}, resolucao}, {{}, 300000, 1.0, {}, equilibrio}},
      {"teto do site", "720p", 720, {}, false, false, 2, 1000000,
       {{}, 800000, 1.0, {}, resolucao}, {{}, 300000, 1.0, {}, equilibrio}},
      {"sem altura", "720p", {}, {}, false, false, 0, 4000000,
       {{}, 2500000, 1.0, {}, resolucao}, {{}, 600000, 1.0, {}, equilibrio}},
  };
  // The frame-rate cap needs three things together: a capture taller than the preset,
  // escalaConferida set and fluidez off. For 1000 lines it is 720 × 30 / 1000 = 21.6, expected as
  // 22, and the scale is still requested alongside it.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Entrada e;
    e.preset = preset(c.preset);
    e.alturaDaTrilha = c.alturaDaTrilha;
    e.alturaDaCaptura = c.alturaDaCaptura;
    e.escalaConferida = c.escalaConferida;
    e.fluidez = c.fluidez;
    e.pares = c.pares;
    e.maxBitrateDoSite = c.maxBitrate;
    // The second argument says whether this peer watches. It has no effect here because
    // telaSoQuemAssiste keeps its default, which is why ativo is expected empty below and not
    // false.
    const qualidade::AjustesDoPar a = qualidade::ajustesDaMalha(e, false);
    EXPECT_EQ(a.telaVideo.maxBitrate, c.tela.maxBitrate);
    // Must be an ASSERT: the next line dereferences the optional. A failure here ends the whole
    // test, so later rows do not run.
    ASSERT_TRUE(a.telaVideo.escala);
    // Compared with a few units of rounding tolerance, since some rows expect a quotient such as
    // 1000 / 720.
    EXPECT_DOUBLE_EQ(*a.telaVideo.escala, *c.tela.escala);
    EXPECT_EQ(a.telaVideo.fps, c.tela.fps);
    EXPECT_EQ(a.telaVideo.degradacao, c.tela.degradacao);
    EXPECT_EQ(a.telaVideo.ativo, std::nullopt);  // everyone receives the screen
    EXPECT_EQ(a.telaAudio, Ajuste{});
    EXPECT_EQ(a.cameraVideo, c.camera);
  }
}

// With telaSoQuemAssiste on, the screen keeps the preset's full bitrate and takes no extra scale
// for the six receivers: 1440 / 720 = 2. The camera still goes to everyone and is still divided,
// 600000 / 6 = 100000, which the floor lifts to 250000.
TEST(QualidadeEnvio, SoQuemAssisteRecebeATelaEOSfuNaoDivide) {
  Entrada e;
  e.preset = preset("720p");
  e.alturaDaTrilha = 1440;
  e.pares = 6;
  e.telaSoQuemAssiste = true;
  for (const bool assiste : {true, false}) {
    const qualidade::AjustesDoPar a = qualidade::ajustesDaMalha(e, assiste);
    // An empty optional equals neither true nor false, so a peer who does not watch must get an
    // explicit false. Left empty, comAjuste would keep whatever the sender had before.
    EXPECT_EQ(a.telaVideo.ativo, assiste);
    EXPECT_EQ(a.telaAudio.ativo, assiste);
    EXPECT_EQ(a.telaVideo.maxBitrate, 2500000);  // the preset's, not shared among receivers
    EXPECT_EQ(a.telaVideo.escala, 2.0);
    EXPECT_EQ(a.cameraVideo.maxBitrate, 250000);
  }
  // Through the SFU one upload serves all receivers, so the same six peers leave the camera at its
  // undivided 600000 and scale 1.
  const qualidade::AjustesDoPar sfu = qualidade::ajustesDoSfu(e);
  EXPECT_EQ(sfu.telaVideo.maxBitrate, 2500000);
  EXPECT_EQ(sfu.telaVideo.escala, 2.0);
  EXPECT_EQ(sfu.cameraVideo, (Ajuste{{}, 600000, 1.0, {}, QStringLiteral("balanced")}));
}

TEST(QualidadeEnvio, AjusteSobreOsParametrosDoSender) {
  // No encodings: one default encoding (active, low priority) takes the values.
  webrtc::RTCRtpSendParameters vazio;
  // Cleared explicitly so the case does not depend on what a default-constructed object holds.
  vazio.encodings.clear();
  const webrtc::RTCRtpSendParameters p = qualidade::comAjuste(vazio, {false, 250000, 1.5, 15.0, QStringLiteral("maintain-framerate")});
  // Stops the test before encodings[0] is read from an empty list.
  ASSERT_EQ(p.encodings.size(), 1);
  EXPECT_FALSE(p.encodings[0].active);
  EXPECT_EQ(p.encodings[0].maxBitrate, 250000);
  EXPECT_EQ(p.encodings[0].scaleResolutionDownBy, 1.5);
  EXPECT_EQ(p.encodings[0].maxFramerate, 15.0);
  EXPECT_EQ(p.encodings[0].priority, QStringLiteral("low"));
  EXPECT_EQ(p.degradationPreference, QStringLiteral("maintain-framerate"));
  // What is not given stays; a cap no longer given goes.
  const webrtc::RTCRtpSendParameters q = qualidade::comAjuste(p, {{}, 600000, {}, {}, {}});
  // The second call starts from the result of the first, so false, 1.5 and maintain-framerate can
  // only have been carried over.
  EXPECT_FALSE(q.encodings[0].active);
  EXPECT_EQ(q.encodings[0].maxBitrate, 600000);
  EXPECT_EQ(q.encodings[0].scaleResolutionDownBy, 1.5);
  // Unlike the other fields, an empty fps erases the old value. Otherwise a 15 fps cap set while
  // scaling was ignored would outlive the condition that called for it.
  EXPECT_EQ(q.encodings[0].maxFramerate, std::nullopt);
  EXPECT_EQ(q.degradationPreference, QStringLiteral("maintain-framerate"));

  EXPECT_EQ(qualidade::presetDe(QStringLiteral("360p"), false).altura, 360);
  EXPECT_EQ(qualidade::presetDe(QStringLiteral("720p60"), false).frameRate, 30);  // testers only
  EXPECT_EQ(qualidade::presetDe(QStringLiteral("720p60"), true).frameRate, 60);
  // An unknown key falls back to the 720-line preset, so presetDe can take text that names no
  // preset, which the preset() helper above cannot.
  EXPECT_EQ(qualidade::presetDe(QStringLiteral("nenhum"), true).altura, 720);
}

TEST(Teatro, CicloZoomEPan) {
  // sujeito is dereferenced for every row, so it must always be set.
  struct Caso {
    const char* nome;
    std::optional<QString> sujeito;
    QStringList sharers;
    int passo;
    std::optional<QString> depois;
  };
  const QStringList tres{QStringLiteral("self"), QStringLiteral("p1"), QStringLiteral("p2")};
  // The expected subjects follow index arithmetic modulo the list size. From p1 (index 1), a step
  // of -4 gives -3, which wraps to 0, self. A subject no longer in the list counts as index -1: +1
  // reaches 0, the first, and -1 gives -2, which wraps to 1, p1.
  const QList<Caso> casos{
      {"p2 +1 volta ao inicio", QStringLiteral("p2"), tres, 1, QStringLiteral("self")},
      {"self -1 vai ao fim", QStringLiteral("self"), tres, -1, QStringLiteral("p2")},
      {"p1 +1", QStringLiteral("p1"), tres, 1, QStringLiteral("p2")},
      {"-4 da volta", QStringLiteral("p1"), tres, -4, QStringLiteral("self")},
      {"quem parou +1 vai ao primeiro", QStringLiteral("p9"), tres, 1, QStringLiteral("self")},
      {"quem parou -1 vai ao penultimo", QStringLiteral("p9"), tres, -1, QStringLiteral("p1")},
      {"um so: nada", QStringLiteral("p1"), {QStringLiteral("p1")}, 1, QStringLiteral("p1")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EstadoTeatro t;
    teatro::entrar(t, *c.sujeito);
    // Zoom, pan and the hidden picture-in-picture are all moved off their defaults first; without
    // that the reset checks below would pass even if ciclar reset nothing.
    teatro::definirZoom(t, 2.0, QSizeF(100, 100));
    t.pan = {10, 10};
    t.pipOculto = true;
    const bool mudou = teatro::ciclar(t, c.sharers, c.passo);
    EXPECT_EQ(mudou, c.sharers.size() > 1);
    EXPECT_EQ(t.theaterId, c.depois);
    if (mudou) {
      EXPECT_EQ(t.zoom, 1.0);
      EXPECT_EQ(t.pan, QPointF());
      EXPECT_FALSE(t.pipOculto);
    }
  }

  // One state runs through all the steps below, so each expectation depends on the calls before
  // it.
  EstadoTeatro t;
  teatro::entrar(t, QStringLiteral("p1"));
  teatro::definirZoom(t, 5.0, std::nullopt);
  EXPECT_EQ(t.zoom, 4.0);
  // Zoom 4 in a 200 × 100 box: ±300 and ±150.
  teatro::moverPan(t, {1000, -40}, QSizeF(200, 100));
  // The bound on each axis is (zoom - 1) × side / 2: 3 × 200 / 2 = 300 and 3 × 100 / 2 = 150. Only
  // x exceeds it here.
  EXPECT_EQ(t.pan, QPointF(300, -40));
  teatro::moverPan(t, {0, -1000}, QSizeF(200, 100));
  // Movements add to the current pan: -40 - 1000 = -1040, clamped to -150, while x stays at 300.
  EXPECT_EQ(t.pan, QPointF(300, -150));
  // Zooming out clamps the pan to the smaller bound (zoom 2: ±100 and ±50).
  teatro::definirZoom(t, 2.0, QSizeF(200, 100));
  EXPECT_EQ(t.pan, QPointF(100, -50));
  // Zoom is held between 1 and 4. Back at 1 the pan must return to the origin even though no box
  // size is given.
  teatro::definirZoom(t, 0.5, std::nullopt);
  EXPECT_EQ(t.zoom, 1.0);
  EXPECT_EQ(t.pan, QPointF());
  // At zoom 1 the bound is zero on both axes, so dragging moves nothing.
  teatro::moverPan(t, {30, 30}, QSizeF(200, 100));
  EXPECT_EQ(t.pan, QPointF());

  teatro::definirZoom(t, 3.0, std::nullopt);
  // Swapping the picture-in-picture is kept per sharer id and toggles; it also resets the zoom,
  // since the large picture changes.
  teatro::alternarPipTrocado(t, QStringLiteral("p1"));
  EXPECT_TRUE(t.pipTrocados.contains(QStringLiteral("p1")));
  EXPECT_EQ(t.zoom, 1.0);
  teatro::alternarPipTrocado(t, QStringLiteral("p1"));
  EXPECT_TRUE(t.pipTrocados.isEmpty());
  // Leaving keeps the picture-in-picture hidden as it was.
  t.pipOculto = true;
  teatro::sair(t);
  EXPECT_EQ(t.layout, QStringLiteral("grid"));
  EXPECT_EQ(t.theaterId, std::nullopt);
  EXPECT_TRUE(t.pipOculto);
}

TEST(Teatro, SujeitoQueParouDeCompartilhar) {
  // A state that never entered the theater has no subject to correct, so an empty sharer list is
  // not reported as leaving.
  EstadoTeatro grade;
  EXPECT_EQ(teatro::acertar(grade, {}), teatro::Acerto::nada);

  EstadoTeatro t;
  teatro::entrar(t, QStringLiteral("p2"));
  // A subject who still shares is kept, yet the result is anunciar all the same: it does not mean
  // that the subject changed.
  EXPECT_EQ(teatro::acertar(t, {QStringLiteral("p1"), QStringLiteral("p2")}), teatro::Acerto::anunciar);
  EXPECT_EQ(t.theaterId, QStringLiteral("p2"));
  // p2 is gone, so the remaining sharer takes its place; only an empty list, next, closes the
  // theater.
  EXPECT_EQ(teatro::acertar(t, {QStringLiteral("p1")}), teatro::Acerto::anunciar);
  EXPECT_EQ(t.theaterId, QStringLiteral("p1"));
  EXPECT_EQ(teatro::acertar(t, {}), teatro::Acerto::saiu);
  EXPECT_EQ(t.layout, QStringLiteral("grid"));
  EXPECT_EQ(t.theaterId, std::nullopt);
}

TEST(Teatro, CapaDaLigacao) {
  struct Caso {
    teatro::Capa capa;
    bool usa;
  };
  // Wraps the text in an optional so that a missing state stays distinct from any state text.
  const auto e = [](const char* s) { return std::optional<QString>(QLatin1String(s)); };
  // The third value is the number of people and the last whether someone shows video. Outcomes win
  // over both, as the ended row with five people and video shows. Ringing and calling ignore video
  // but not a third person. Connected and reconnecting use the cover only without video.
  const QList<Caso> casos{
      {{false, e("connected"), 2, false}, false},  // not a direct call
      {{true, std::nullopt, 2, false}, false},     // no state holder
      {{true, e("ended"), 5, true}, true},         // an outcome always
      {{true, e("busy"), 2, true}, true},
      {{true, e("ringing"), 3, false}, false},     // a group call shows the stage
      {{true, e("calling"), 2, true}, true},
      {{true, e("ringing"), 2, true}, true},
      {{true, e("connected"), 2, false}, true},    // nobody shows video
      {{true, e("connected"), 2, true}, false},
      {{true, e("reconnecting"), 1, false}, true},
  };
  for (const Caso& c : casos) {
    // Several rows share a state, so the trace alone does not single out a failing row; the other
    // Capa values must be compared too.
    SCOPED_TRACE((c.capa.estado ? *c.capa.estado : QStringLiteral("-")).toStdString());
    EXPECT_EQ(teatro::usaCapa(c.capa), c.usa);
  }
}

}  // namespace
