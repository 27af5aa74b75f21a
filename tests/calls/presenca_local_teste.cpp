// The service without a socket: which topics it follows, and the entry it builds.
#include <gtest/gtest.h>

#include "app/calls/presenca.h"
#include "tests/support/relogio_falso.h"

namespace {

QJsonObject midia(bool voz, bool camera) { return {{"voz", voz}, {"camera", camera}}; }

TEST(PresencaLocal, TopicosSeguidos) {
  RelogioFalso relogio;
  Presenca p({});
  p.definirComunidades({"k1", "", "k2"});
  p.definirAmigos({"f1"});
  EXPECT_TRUE(p.topicos().isEmpty());
  p.iniciar(QStringLiteral("eu"));
  EXPECT_EQ(p.topicos(), (QStringList{"presenca:user:eu", "presenca:com:k1", "presenca:com:k2", "presenca:user:f1"}));
  p.definirAmigos({"f2"});
  p.definirComunidades({"k2"});
  EXPECT_EQ(p.topicos(), (QStringList{"presenca:user:eu", "presenca:com:k2", "presenca:user:f2"}));
  p.definirAmigos({});
  EXPECT_EQ(p.topicos(), (QStringList{"presenca:user:eu", "presenca:com:k2"}));
}

TEST(PresencaLocal, EntradaAnunciada) {
  RelogioFalso relogio;
  Presenca p({});
  p.iniciar(QStringLiteral("eu"));
  p.perfilMudou();
  const qint64 agora = relogio.agoraMs();
  p.anunciar({QStringLiteral("Eu"), QStringLiteral("s1"), std::nullopt, QStringLiteral("a.png"),
              QJsonObject{{"voz", true}, {"tela", "sim"}}, agora - 5});
  QJsonObject e = *p.meuPayload();
  EXPECT_EQ(e.value("id"), "eu");
  EXPECT_EQ(e.value("status"), "online");
  EXPECT_EQ(e.value("cliente"), "app");
  EXPECT_EQ(e.value("pv").toDouble(), double(agora));
  EXPECT_EQ(e.value("desde").toDouble(), double(agora - 5));
  EXPECT_EQ(e.value("midia").toObject(),
            (QJsonObject{{"voz", true}, {"camera", false}, {"tela", false}, {"surdo", false}, {"n", double(agora)}}));

  // Camera on and off within one millisecond: each change its own, growing number; the same media keeps it.
  p.anunciarMidia(midia(true, true));
  const double n1 = p.meuPayload()->value("midia").toObject().value("n").toDouble();
  p.anunciarMidia(midia(true, false));
  const double n2 = p.meuPayload()->value("midia").toObject().value("n").toDouble();
  p.anunciarMidia(midia(true, false));
  EXPECT_EQ(n1, double(agora + 1));
  EXPECT_EQ(n2, double(agora + 2));
  EXPECT_EQ(p.meuPayload()->value("midia").toObject().value("n").toDouble(), n2);
  EXPECT_EQ(p.meuPayload()->value("desde").toDouble(), double(agora - 5));

  p.anunciarAtividade(QJsonObject{{"chave", "x|y"}, {"plugin_id", "x"}, {"papel", "azul"}});
  EXPECT_TRUE(p.meuPayload()->contains("atividade"));
  p.anunciarSala();
  e = *p.meuPayload();
  EXPECT_EQ(e.value("nome"), "Eu");
  EXPECT_EQ(e.value("avatar"), "a.png");
  EXPECT_TRUE(e.value("sala").isNull());
  EXPECT_FALSE(e.contains("midia") || e.contains("desde"));
  EXPECT_TRUE(e.contains("atividade"));
  p.anunciarMidia(midia(true, true));  // outside a room: nothing
  EXPECT_FALSE(p.meuPayload()->contains("midia"));
  p.anunciar({QStringLiteral("Eu"), QStringLiteral("s1"), {}, {}, {}, 0});  // a room without media or time
  EXPECT_FALSE(p.meuPayload()->contains("midia") || p.meuPayload()->contains("desde"));
}

// A second sign-in in the same process announces and follows nothing of the first account.
TEST(PresencaLocal, EncerrarNaoLevaNadaParaOProximoLogin) {
  RelogioFalso relogio;
  Presenca p({});
  p.iniciar(QStringLiteral("ana"));
  p.anunciar({QStringLiteral("Ana"), {}, {}, {}, {}, {}});
  p.encerrar();
  EXPECT_FALSE(p.meuPayload());
  EXPECT_TRUE(p.topicos().isEmpty());
  // Ana's lists and activity, given while presence was stopped, die with her sign-out.
  p.definirComunidades({"k-ana"});
  p.definirAmigos({"amigo-ana"});
  p.anunciarAtividade(QJsonObject{{"chave", "x|y"}});
  p.encerrar();
  p.iniciar(QStringLiteral("bia"));
  p.anunciar({QStringLiteral("Bia"), {}, {}, {}, {}, {}});
  EXPECT_FALSE(p.meuPayload()->contains("atividade"));
  EXPECT_EQ(p.meuPayload()->value("id"), "bia");
  EXPECT_EQ(p.topicos(), QStringList{"presenca:user:bia"});
}

}  // namespace
