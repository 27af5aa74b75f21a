// Glare without rollback: both sides offer at once; the polite side's rollback replaces its
// connection, and one connected session remains, at the start of a call and mid-call.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

constexpr double comSom = 0.2;

// Both create and set an offer; the impolite side ignores the polite one's offer, the polite
// side rolls back and answers. When the impolite side cannot take that answer (the polite side
// answered from a fresh connection mid-call), it restarts, as a room does on a failed signal.
void colidir(Lado& impolido, Lado& polido) {
  auto ofertaI = esperar(impolido.pc->createOffer());
  auto ofertaP = esperar(polido.pc->createOffer());
  esperar(impolido.pc->setLocalDescription(ofertaI));
  esperar(polido.pc->setLocalDescription(ofertaP));
  ASSERT_EQ(polido.pc->signalingState(), QStringLiteral("have-local-offer"));
  polido.pendentes.clear();  // candidates of the connection the rollback drops
  esperar(polido.pc->setLocalDescription({QStringLiteral("rollback"), {}}));
  EXPECT_EQ(polido.pc->signalingState(), QStringLiteral("stable"));
  esperar(polido.pc->setRemoteDescription(ofertaI));
  entregarPendentes(impolido, polido);
  auto resposta = esperar(polido.pc->createAnswer());
  esperar(polido.pc->setLocalDescription(resposta));
  const QString erro = erroDe(impolido.pc->setRemoteDescription(resposta));
  if (erro.isEmpty()) {
    entregarPendentes(polido, impolido);
    return;
  }
  EXPECT_EQ(erro, webrtc::erros::estadoInvalido);
  impolido.pendentes.clear();
  polido.pendentes.clear();
  const int antes = impolido.negociacoes;
  ASSERT_TRUE(ate([&] { return impolido.negociacoes > antes; }, 2000));
  Dupla::negociar(impolido, polido);
}

struct Chamada {
  Dupla d;
  webrtc::MediaStream* micA = nullptr;
  webrtc::MediaStream* micB = nullptr;
  Chamada() {
    micA = microfone(*d.a.motor, QStringLiteral("ondrel.tom.440"));
    micB = microfone(*d.b.motor, QStringLiteral("ondrel.tom.660"));
    d.a.pc->addTrack(micA->getAudioTracks().first(), {micA});
    d.b.pc->addTrack(micB->getAudioTracks().first(), {micB});
  }
  bool ouvemUmAoOutro() {
    return ate([&] {
      return d.a.trilhaRecebida() && d.b.trilhaRecebida() && d.a.trilhaRecebida()->audioLevel() > comSom &&
             d.b.trilhaRecebida()->audioLevel() > comSom;
    }, 8000);
  }
};

TEST(WebrtcColisao, NoInicioUmaSessaoSobraEOSomVaiNosDoisSentidos) {
  Chamada c;
  colidir(c.d.a, c.d.b);
  EXPECT_EQ(c.d.b.pc->geracao(), 1);
  ASSERT_TRUE(c.d.conectados());
  EXPECT_TRUE(c.ouvemUmAoOutro()) << c.d.a.trilhas.size() << " " << c.d.b.trilhas.size() << " "
                                  << (c.d.a.trilhaRecebida() ? c.d.a.trilhaRecebida()->audioLevel() : -1) << " "
                                  << (c.d.b.trilhaRecebida() ? c.d.b.trilhaRecebida()->audioLevel() : -1);
  EXPECT_EQ(c.d.a.pc->signalingState(), QStringLiteral("stable"));
  EXPECT_EQ(c.d.b.pc->signalingState(), QStringLiteral("stable"));
}

TEST(WebrtcColisao, NoMeioDaChamadaReconectaENovaTrilhaChega) {
  Chamada c;
  Dupla::negociar(c.d.a, c.d.b);
  ASSERT_TRUE(c.d.conectados());
  ASSERT_TRUE(c.ouvemUmAoOutro());
  webrtc::MediaStreamTrack* ouvidaEmB = c.d.b.trilhaRecebida();
  // Both add a track at once, so both offer.
  auto* telaA = microfone(*c.d.a.motor, QStringLiteral("ondrel.tom.880"));
  auto* telaB = microfone(*c.d.b.motor, QStringLiteral("ondrel.tom.990"));
  c.d.a.pc->addTrack(telaA->getAudioTracks().first(), {telaA});
  c.d.b.pc->addTrack(telaB->getAudioTracks().first(), {telaB});
  QElapsedTimer relogio;
  relogio.start();
  qint64 silencioDesde = -1, silencioAte = -1;
  auto amostrar = [&] {
    const bool ouve = ouvidaEmB->audioLevel() > comSom;
    if (!ouve && silencioDesde < 0) silencioDesde = relogio.elapsed();
    if (ouve && silencioDesde >= 0 && silencioAte < 0) silencioAte = relogio.elapsed();
  };
  QTimer amostragem;
  QObject::connect(&amostragem, &QTimer::timeout, amostrar);
  amostragem.start(5);
  colidir(c.d.a, c.d.b);
  ASSERT_TRUE(c.d.conectados());
  EXPECT_TRUE(c.ouvemUmAoOutro());
  ASSERT_TRUE(ate([&] { return silencioAte >= 0 || (silencioDesde < 0 && relogio.elapsed() > 500); }, 8000));
  // The gap is reported, not judged: it depends on the machine (see docs/architecture.md).
  if (silencioDesde >= 0)
    qInfo("audio gap at B during mid-call glare: %lld ms", silencioAte - silencioDesde);
  EXPECT_EQ(c.d.b.trilhaRecebida(), ouvidaEmB) << "the same remote track object plays on";
  ASSERT_TRUE(ate([&] { return c.d.a.trilhas.size() == 2 && c.d.b.trilhas.size() == 2; }, 8000));
  EXPECT_EQ(c.d.b.trilhas[1].streams.value(0)->id(), telaA->id());
  EXPECT_EQ(c.d.a.trilhas[1].streams.value(0)->id(), telaB->id());
  EXPECT_TRUE(ate([&] { return c.d.b.trilhaRecebida(1)->audioLevel() > comSom; }, 5000));
}

// A re-offer from the side whose answer kept its role (webrtcbin wrote "active", the answer said
// "passive") leaves the role open rather than flipping it; the call carries on.
TEST(WebrtcColisao, ReofertaDeixaOPapelDtlsAberto) {
  Chamada c;
  Dupla::negociar(c.d.a, c.d.b);  // A offers: A passive, B active
  ASSERT_TRUE(c.d.conectados());
  auto* nova = microfone(*c.d.b.motor, QStringLiteral("ondrel.tom.880"));
  c.d.b.pc->addTrack(nova->getAudioTracks().first(), {nova});
  Dupla::negociar(c.d.b, c.d.a);  // A answers and keeps "passive"
  ASSERT_EQ(webrtc::sdp::setup(c.d.a.pc->currentLocalDescription().sdp), QStringLiteral("passive"));
  auto* outra = microfone(*c.d.a.motor, QStringLiteral("ondrel.tom.990"));
  c.d.a.pc->addTrack(outra->getAudioTracks().first(), {outra});
  const auto oferta = esperar(c.d.a.pc->createOffer());
  for (const QString& l : oferta.sdp.split(QStringLiteral("\r\n")))
    if (l.startsWith(QLatin1String("a=setup:"))) EXPECT_EQ(l.toStdString(), "a=setup:actpass");
  esperar(c.d.a.pc->setLocalDescription(oferta));
  esperar(c.d.b.pc->setRemoteDescription(oferta));
  const auto resposta = esperar(c.d.b.pc->createAnswer());
  EXPECT_EQ(webrtc::sdp::setup(resposta.sdp), QStringLiteral("active"));
  esperar(c.d.b.pc->setLocalDescription(resposta));
  esperar(c.d.a.pc->setRemoteDescription(resposta));
  EXPECT_TRUE(c.d.conectados());
  EXPECT_TRUE(c.ouvemUmAoOutro());
  EXPECT_TRUE(ate([&] { return c.d.b.trilhas.size() == 2 && c.d.b.trilhaRecebida(1)->audioLevel() > comSom; }, 8000));
}

}  // namespace
