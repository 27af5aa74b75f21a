/*
 * Drives the channel messenger from both ends: a handler is set under a channel name, a call goes
 * out by that name, and its answer arrives later as a RespostaCanal. Handlers are set on the
 * messenger itself or through a CanalMetodo bound to one side. An unknown channel, a silent
 * handler and a refused value all reach the caller as implementado being false, so waiting on a
 * call ends in these cases too.
 */
#include "engine/mensageiro.h"

#include <gtest/gtest.h>

#include "engine/codec_padrao.h"
#include <QPoint>
#include <QUrl>
#include "tests/support/qcoro_teste.h"

using engine::Mensageiro;
using engine::Resposta;
using engine::RespostaCanal;

TEST(Mensageiro, MetodoDesconhecidoNaoImplementado) {
  Mensageiro m;
  engine::CanalMetodo canal(&m, QStringLiteral("ondrel/audio"), engine::Lado::host);
  // For "nada" the handler returns without calling responder; dropping r unanswered is what
  // produces the not-implemented answer.
  canal.definirManipulador([](const QString& metodo, const QVariant&, Resposta r) {
    if (metodo == QLatin1String("eco")) r.responder(QStringLiteral("oi"));
  });
  RespostaCanal desconhecido = teste::esperar(m.invocar(QStringLiteral("ondrel/audio"), QStringLiteral("nada"), {}));
  EXPECT_FALSE(desconhecido.implementado);
  RespostaCanal eco = teste::esperar(m.invocar(QStringLiteral("ondrel/audio"), QStringLiteral("eco"), {}));
  EXPECT_TRUE(eco.implementado);
  EXPECT_EQ(eco.valor.toString(), QStringLiteral("oi"));

  RespostaCanal semCanal = teste::esperar(m.invocar(QStringLiteral("outro"), QStringLiteral("eco"), {}));
  EXPECT_FALSE(semCanal.implementado);
}

TEST(Mensageiro, CadaChamadaRespondidaUmaVezEDepois) {
  Mensageiro m;
  std::optional<Resposta> guardada;
  m.definirManipulador(QStringLiteral("c"), [&](const QString&, const QVariant&, Resposta r) {
    r.responder(1);
    r.responder(2);  // ignored
    // The copy outlives the handler, so the last Resposta is released only by the reset below,
    // after an answer was given.
    guardada = r;
  });
  int respostas = 0;
  QVariant valor;
  m.enviar(QStringLiteral("c"), QStringLiteral("m"), {}, [&](RespostaCanal r) {
    ++respostas;
    valor = r.valor;
  });
  EXPECT_EQ(respostas, 0) << "answers never arrive inside the call";
  guardada.reset();  // dropping the last copy must not answer again
  teste::ate([&] { return respostas > 0; });
  // One more turn of the event loop gives a second queued answer the chance to arrive before the
  // count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(respostas, 1);
  EXPECT_EQ(valor.toInt(), 1);
}

TEST(Mensageiro, ManipuladorQueNaoRespondeDaNaoImplementado) {
  Mensageiro m;
  m.definirManipulador(QStringLiteral("c"), [](const QString&, const QVariant&, Resposta) {});
  RespostaCanal r = teste::esperar(m.invocar(QStringLiteral("c"), QStringLiteral("m"), {}));
  EXPECT_FALSE(r.implementado);
}

TEST(CodecPadrao, SoOsTiposDoCodec) {
  // 1 << 40 needs a 64-bit integer. The last two rows hide a refused type inside a list and a map,
  // so the check has to descend into containers.
  struct Caso {
    QVariant v;
    bool valido;
  } casos[] = {
      {QVariant(), true},
      {QVariant(true), true},
      {QVariant(int(3)), true},
      {QVariant(qlonglong(1) << 40), true},
      {QVariant(2.5), true},
      {QVariant(QStringLiteral("x")), true},
      {QVariantList{1, QStringLiteral("a"), QVariantMap{{QStringLiteral("k"), 2.0}}}, true},
      {QVariant(QByteArray("b")), false},
      {QVariantList{QVariant(QPoint(1, 2))}, false},
      {QVariantMap{{QStringLiteral("k"), QVariant(QUrl())}}, false},
  };
  for (const Caso& c : casos) EXPECT_EQ(codec::valido(c.v), c.valido) << c.v.typeName();

  // A value outside the codec is refused at the boundary: not implemented, never a crash.
  Mensageiro m;
  bool chamado = false;
  m.definirManipulador(QStringLiteral("c"), [&](const QString&, const QVariant&, Resposta r) {
    chamado = true;
    r.responder(1);
  });
  RespostaCanal r = teste::esperar(m.invocar(QStringLiteral("c"), QStringLiteral("m"), QVariant(QByteArray("x"))));
  EXPECT_FALSE(r.implementado);
  EXPECT_FALSE(chamado);
}

TEST(Mensageiro, CadaLadoAtendeOOutro) {
  Mensageiro m;
  // Both objects share messenger and channel name and differ only in Lado; the prefix in each
  // answer shows which side's handler ran.
  engine::CanalMetodo host(&m, QStringLiteral("ondrel/audio"), engine::Lado::host);
  engine::CanalMetodo app(&m, QStringLiteral("ondrel/audio"), engine::Lado::app);
  host.definirManipulador([](const QString& metodo, const QVariant&, Resposta r) { r.responder(QStringLiteral("host:") + metodo); });
  app.definirManipulador([](const QString& metodo, const QVariant&, Resposta r) { r.responder(QStringLiteral("app:") + metodo); });
  EXPECT_EQ(teste::esperar(app.invocar(QStringLiteral("processadorMic"))).valor.toString(), QStringLiteral("host:processadorMic"));
  EXPECT_EQ(teste::esperar(host.invocar(QStringLiteral("ptt"), true)).valor.toString(), QStringLiteral("app:ptt"));
}
