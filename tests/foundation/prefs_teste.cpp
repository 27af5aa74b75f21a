#include "app/foundation/prefs.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"

namespace {

// A fresh store holding `guardado` under "disc:prefs" (nothing when null).
ArmazemLocal* prepararArmazem(const char* guardado) {
  auto a = std::make_unique<ArmazemMemoria>();
  if (guardado) a->gravar(QStringLiteral("disc:prefs"), QString::fromUtf8(guardado));
  ArmazemLocal* bruto = a.get();
  dados::definirPrefsLocais(std::move(a));
  Prefs::i().recarregar();
  return bruto;
}

QJsonObject guardadoEm(ArmazemLocal* a) {
  return QJsonDocument::fromJson(a->texto(QStringLiteral("disc:prefs")).value_or(QString()).toUtf8()).object();
}

}  // namespace

TEST(Prefs, CarregarEMigrar) {
  struct Caso {
    const char* guardado;
    const char* chave;
    QString esperado;
  } casos[] = {
      {nullptr, "qualidadeTela", QStringLiteral("720p")},
      {nullptr, "versaoPrefs", QStringLiteral("2")},
      {nullptr, "volumeMic", QStringLiteral("100")},
      {nullptr, "teclaFalar", QStringLiteral("KeyK")},
      {R"({"qualidadeTela":"480p"})", "qualidadeTela", QStringLiteral("720p")},
      {R"({"qualidadeTela":"480p","versaoPrefs":null})", "qualidadeTela", QStringLiteral("720p")},
      {R"({"qualidadeTela":"480p","versaoPrefs":2})", "qualidadeTela", QStringLiteral("480p")},
      {R"({"reducaoRuido":"forte"})", "reducaoRuido", QStringLiteral("isolamento")},
      {R"({"reducaoRuido":"padrao"})", "reducaoRuido", QStringLiteral("padrao")},
      {R"({"versaoPrefs":1})", "versaoPrefs", QStringLiteral("2")},
      {R"({"outra":"fica"})", "outra", QStringLiteral("fica")},
      {"{nao json", "volumeSaida", QStringLiteral("100")},
      {"[1,2]", "badges", QStringLiteral("true")},
  };
  for (const Caso& c : casos) {
    prepararArmazem(c.guardado);
    EXPECT_EQ(Prefs::i().s(QString::fromLatin1(c.chave)), c.esperado) << (c.guardado ? c.guardado : "(nada)") << " " << c.chave;
  }
}

TEST(Prefs, AcessoresNuncaQuebramComTiposErrados) {
  prepararArmazem(R"({"volumeMic":99.9,"fonteChat":"120","badges":"true","micId":5,
                      "sensibilidadeDb":-1e300,"avisoDM":null,"temaZumel":{"codigo":"noite","conta":"u1"}})");
  Prefs& p = Prefs::i();
  EXPECT_EQ(p.n(QStringLiteral("volumeMic")), 99);
  EXPECT_EQ(p.n(QStringLiteral("fonteChat")), 0) << "a text under a numeric key reads as missing";
  EXPECT_FALSE(p.b(QStringLiteral("badges"))) << "only the JSON value true";
  EXPECT_EQ(p.s(QStringLiteral("micId")), QStringLiteral("5"));
  EXPECT_EQ(p.n(QStringLiteral("sensibilidadeDb")), INT_MIN);
  EXPECT_FALSE(p.b(QStringLiteral("avisoDM")));
  EXPECT_EQ(p.s(QStringLiteral("avisoDM")), QString());
  EXPECT_EQ(p.n(QStringLiteral("naoExiste")), 0);
  EXPECT_EQ(p.s(QStringLiteral("temaZumel")), QString());
  EXPECT_EQ(p.valor(QStringLiteral("temaZumel")).toObject().value(QStringLiteral("codigo")).toString(), QStringLiteral("noite"));
}

TEST(Prefs, DefinirNotificaSoNaMudancaEGravaTudo) {
  ArmazemLocal* a = prepararArmazem(R"({"qualidadeTela":"480p"})");
  Prefs& p = Prefs::i();
  QSignalSpy espiao(&p, &Prefs::mudou);
  p.definir(QStringLiteral("volumeMic"), 100);
  EXPECT_EQ(espiao.count(), 0);
  EXPECT_TRUE(p.ultimaChave().isEmpty());
  EXPECT_FALSE(a->texto(QStringLiteral("disc:prefs"))->contains(QStringLiteral("versaoPrefs"))) << "migrated map not written yet";

  p.definir(QStringLiteral("volumeMic"), 80);
  EXPECT_EQ(espiao.count(), 1);
  EXPECT_EQ(p.ultimaChave(), QStringLiteral("volumeMic"));
  const QJsonObject g = guardadoEm(a);
  EXPECT_EQ(g.value(QStringLiteral("volumeMic")).toInt(), 80);
  EXPECT_EQ(g.value(QStringLiteral("versaoPrefs")).toInt(), 2);
  EXPECT_EQ(g.value(QStringLiteral("qualidadeTela")).toString(), QStringLiteral("720p"));
  EXPECT_EQ(g.size(), Prefs::padroes().size()) << "the whole map, defaults included";

  // Two distinct maps never compare equal: an object value always notifies.
  p.definir(QStringLiteral("temaZumel"), QJsonObject{{QStringLiteral("codigo"), QStringLiteral("a")}});
  p.definir(QStringLiteral("temaZumel"), QJsonObject{{QStringLiteral("codigo"), QStringLiteral("a")}});
  EXPECT_EQ(espiao.count(), 3);
}

TEST(Prefs, PresetsEComunidadesMudas) {
  prepararArmazem(R"({"qualidadeTela":"720p60","versaoPrefs":2})");
  Prefs& p = Prefs::i();
  EXPECT_EQ(p.nomeDoPresetDaTela(), QStringLiteral("720p")) << "test preset without a site or a session";
  EXPECT_TRUE(presetDisponivel(QStringLiteral("360p")));
  EXPECT_FALSE(presetDisponivel(QStringLiteral("4k")));
  p.definir(QStringLiteral("qualidadeTela"), QStringLiteral("nenhum"));
  EXPECT_EQ(p.nomeDoPresetDaTela(), QStringLiteral("720p"));

  p.silenciarComunidade(QStringLiteral("c1"), true);
  p.silenciarComunidade(QStringLiteral("c1"), true);
  p.silenciarComunidade(QStringLiteral("c2"), true);
  EXPECT_EQ(p.s(QStringLiteral("comunidadesMudas")), QStringLiteral("c1,c2"));
  EXPECT_TRUE(p.comunidadeSilenciada(QStringLiteral("c2")));
  p.silenciarComunidade(QStringLiteral("c1"), false);
  p.silenciarComunidade(QStringLiteral("c2"), false);
  EXPECT_EQ(p.s(QStringLiteral("comunidadesMudas")), QString());
  EXPECT_TRUE(p.comunidadesSilenciadas().isEmpty());
}
