// Under a real X server: A shares the screen, then one window, on the same sender; B receives
// each in its own size on the stream A announced, and a window's new size when it is resized.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/fontes_tela.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

// Shows `janela` with a title and a size; true once the X server shows it.
bool mostrar(QWidget& janela, const QString& titulo, QSize tamanho) {
  janela.setWindowTitle(titulo);
  janela.resize(tamanho);
  janela.show();
  return ate([&] { return janela.isVisible() && janela.windowHandle()->isExposed(); }, 5000);
}

TEST(WebrtcVideoTela, TelaEJanelaChegamEmBNoTamanhoDelasPeloMesmoStream) {
  Dupla d;
  webrtc::MediaStream* s = tela(*d.a.motor, QStringLiteral("tela:0"));
  const QSize telaInteira = QGuiApplication::primaryScreen()->geometry().size();
  webrtc::RTCRtpSender* sender = d.enviarVideo(s);
  ASSERT_NE(sender, nullptr);
  ASSERT_EQ(d.b.trilhas.first().streams.size(), 1);
  EXPECT_EQ(d.b.trilhas.first().streams.first()->id(), s->id());
  webrtc::FonteVideo* b = d.b.trilhaRecebida()->fonteVideo();
  EXPECT_TRUE(ate([&] { return b->tamanho() == telaInteira; }, 10000)) << b->tamanho().width() << "x" << b->tamanho().height();

  // An odd-sized window arrives even-sized.
  QWidget janela;
  ASSERT_TRUE(mostrar(janela, QStringLiteral("janela de teste"), {401, 300}));
  webrtc::MediaStream* j = tela(*d.a.motor, QStringLiteral("janela:%1").arg(janela.winId()));
  const int negociacoes = d.a.negociacoes;
  esperar(sender->replaceTrack(j->getVideoTracks().first()));
  EXPECT_TRUE(ate([&] { return b->tamanho() == QSize(400, 300); }, 10000)) << b->tamanho().width() << "x" << b->tamanho().height();
  EXPECT_EQ(d.a.negociacoes, negociacoes);
  EXPECT_EQ(sender->streamIds(), QStringList{s->id()});
}

// ximagesrc renegotiates when the window it follows is resized: the track takes the new size and
// every sender encodes it, divided by its scaleResolutionDownBy.
TEST(WebrtcVideoTela, JanelaRedimensionadaChegaEmBNoTamanhoNovoEFechadaTerminaATrilha) {
  Dupla d;
  QWidget janela;
  ASSERT_TRUE(mostrar(janela, QStringLiteral("janela que cresce"), {401, 300}));
  webrtc::MediaStream* s = tela(*d.a.motor, QStringLiteral("janela:%1").arg(janela.winId()));
  webrtc::MediaStreamTrack* trilha = s->getVideoTracks().first();
  webrtc::RTCRtpSender* sender = d.enviarVideo(s);
  ASSERT_NE(sender, nullptr);
  webrtc::FonteVideo* b = d.b.trilhaRecebida()->fonteVideo();
  const auto bMostra = [&](QSize t) { return ate([&] { return b->tamanho() == t; }, 10000); };
  const auto estado = [&] {
    const QVariantMap a = trilha->getSettings();
    return QStringLiteral("B %1x%2; A %3 %4x%5")
        .arg(b->tamanho().width())
        .arg(b->tamanho().height())
        .arg(trilha->readyState())
        .arg(a.value(QStringLiteral("width")).toInt())
        .arg(a.value(QStringLiteral("height")).toInt())
        .toStdString();
  };
  ASSERT_TRUE(bMostra({400, 300})) << estado();
  const int negociacoes = d.a.negociacoes;
  const QString sdp = d.a.pc->localDescription().sdp;

  janela.resize(641, 481);
  EXPECT_TRUE(bMostra({640, 480})) << estado();
  EXPECT_EQ(trilha->getSettings().value(QStringLiteral("width")).toInt(), 640);
  EXPECT_EQ(trilha->getSettings().value(QStringLiteral("height")).toInt(), 480);

  // Right after the resize the sender's size changes again, while its scaler may still be
  // negotiating the last one.
  webrtc::RTCRtpSendParameters p = sender->getParameters();
  p.encodings[0].scaleResolutionDownBy = 2;
  esperar(sender->setParameters(p));
  EXPECT_TRUE(bMostra({320, 240})) << estado();
  // Smaller, at half size: 500×380 ► 250×190.
  janela.resize(500, 380);
  EXPECT_TRUE(bMostra({250, 190})) << estado();

  QCoreApplication::processEvents();
  EXPECT_EQ(d.a.negociacoes, negociacoes);
  EXPECT_EQ(d.a.pc->localDescription().sdp, sdp);

  // The window goes away: the share ends by itself, as the room must hear.
  bool terminou = false;
  QObject::connect(trilha, &webrtc::MediaStreamTrack::ended, trilha, [&] { terminou = true; });
  janela.windowHandle()->destroy();
  EXPECT_TRUE(ate([&] { return terminou; }, 5000)) << estado();
  EXPECT_EQ(trilha->readyState(), QStringLiteral("ended"));
  EXPECT_EQ(sender->track(), trilha);
}

TEST(WebrtcVideoTela, ListaTemTelaEJanelaComMiniaturas) {
  QWidget janela;
  janela.setStyleSheet(QStringLiteral("background: #ff0000"));
  ASSERT_TRUE(mostrar(janela, QStringLiteral("lista de teste ☺"), {640, 360}));
  const QList<webrtc::FonteDeTela> fontes = esperar(webrtc::listarFontesDeTela(QSize(160, 90)));
  const webrtc::FonteDeTela* t = nullptr;
  const webrtc::FonteDeTela* j = nullptr;
  for (const auto& f : fontes) {
    if (f.id == QLatin1String("tela:0")) t = &f;
    if (f.nome == janela.windowTitle()) j = &f;
  }
  ASSERT_NE(t, nullptr);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(t->tipo, QStringLiteral("tela"));
  EXPECT_EQ(t->tamanho, QGuiApplication::primaryScreen()->geometry().size());
  EXPECT_EQ(t->miniatura.size(), QSize(160, 90));
  EXPECT_EQ(j->id, QStringLiteral("janela:%1").arg(janela.winId()));
  EXPECT_EQ(j->tamanho, QSize(640, 360));
  ASSERT_EQ(j->miniatura.size(), QSize(160, 90));
  // The window's own pixels, not the screen's.
  const QColor meio = j->miniatura.pixelColor(80, 45);
  EXPECT_GT(meio.red(), 200) << meio.name().toStdString();
  EXPECT_LT(meio.green(), 60) << meio.name().toStdString();
}

TEST(WebrtcVideoTela, FonteDesconhecidaEhOverconstrained) {
  std::unique_ptr<webrtc::MotorMidia> m(esperar(webrtc::MotorMidia::criar()));
  const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), QStringLiteral("tela:99")}}}};
  EXPECT_EQ(erroDe(m->getDisplayMedia({{QStringLiteral("video"), video}})), QStringLiteral("OverconstrainedError"));
}

}  // namespace
