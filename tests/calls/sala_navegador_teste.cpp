// A web member of the room (Chromium's own WebRTC, a peer written from the room's protocol)
// and the engine in one call: who joins first, audio both ways, mute, cameras, ICE restarts,
// leaving, and hostile signals from the web side.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUuid>

#include "app/calls/protocolo_sala.h"
#include "plugins/webrtc/fonte_video.h"
#include "tests/calls/navegador_de_teste.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr double kNivelWeb = 0.02;
constexpr int kVezes = 5;  // random peer ids each time: both politeness roles occur  // the web side's inbound audio level with the engine's tone

class SalaNavegador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Navegador::faltando().isEmpty()) return;
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    nomeBia = site.sqlAdmin(QStringLiteral("select apelido from people.profiles where id = $1"), {mundo->bia.id})
                  .at(0).toObject().value(QStringLiteral("apelido")).toString();
    navegador = new Navegador(site.origem());
  }
  static void TearDownTestSuite() {
    delete navegador;
    navegador = nullptr;
  }
  void SetUp() override {
    if (const QString f = Navegador::faltando(); !f.isEmpty()) GTEST_SKIP() << f.toStdString();
    ASSERT_TRUE(navegador->pronto());
  }

  // The web member `pagina` joins as Bia with a fresh peer id; returns it.
  QString entrarWeb(const QString& pagina, bool microfone = true) {
    const QString peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SiteDeTeste& site = SiteDeTeste::i();
    navegador->chamar(pagina, QStringLiteral("entrar"),
                      {QJsonObject{{QStringLiteral("url"), site.origem()},
                                   {QStringLiteral("anon"), QString::fromLatin1(site.anonKey())},
                                   {QStringLiteral("token"), mundo->bia.accessToken},
                                   {QStringLiteral("sala"), mundo->sala},
                                   {QStringLiteral("peerId"), peerId},
                                   {QStringLiteral("userId"), mundo->bia.id},
                                   {QStringLiteral("nome"), nomeBia},
                                   {QStringLiteral("microfone"), microfone}}});
    return peerId;
  }
  bool webConectadoA(const QString& pagina, const QString& peerId) {
    return navegador->par(pagina, peerId).value(QStringLiteral("conexao")) == QLatin1String("connected");
  }
  double nivelNaWeb(const QString& pagina, const QString& peerId) {
    return navegador->par(pagina, peerId).value(QStringLiteral("nivel")).toDouble();
  }
  // Both sides connected and each hearing the other.
  void esperarChamada(Sessao& a, const QString& pagina, const QString& web) {
    ASSERT_TRUE(ate([&] { return a.conectadoA(web) && webConectadoA(pagina, a.ctx.peerId); }, 20000))
        << "engine: " << (a.sala->par(web) && a.sala->par(web)->pc ? a.sala->par(web)->pc->connectionState().toStdString() : "-")
        << " web: " << QJsonDocument(navegador->relatorio(pagina)).toJson().toStdString();
    EXPECT_TRUE(ate([&] { return a.nivelDe(web) > kComSom; }, 10000)) << "web to engine";
    EXPECT_TRUE(ate([&] { return nivelNaWeb(pagina, a.ctx.peerId) > kNivelWeb; }, 10000)) << "engine to web";
  }
  // The engine's descriptions that the browser refused.
  std::string recusasNaWeb(const QString& pagina) {
    return QJsonDocument(navegador->relatorio(pagina).value(QStringLiteral("recusas")).toArray()).toJson(QJsonDocument::Compact).toStdString();
  }
  void sairWeb(const QString& pagina) { navegador->chamar(pagina, QStringLiteral("sair")); }

  static MundoRealtime* mundo;
  static QString nomeBia;
  static Navegador* navegador;
};
MundoRealtime* SalaNavegador::mundo = nullptr;
QString SalaNavegador::nomeBia;
Navegador* SalaNavegador::navegador = nullptr;

TEST_F(SalaNavegador, QuemEntraPrimeiro) {
  enum class Ordem { web, motor, juntos };
  for (const Ordem ordem : {Ordem::web, Ordem::motor, Ordem::juntos}) {
    for (int vez = 0; vez < kVezes; ++vez) {
      SCOPED_TRACE(QStringLiteral("ordem %1, vez %2").arg(int(ordem)).arg(vez).toStdString());
      Sessao a(mundo->ana, QStringLiteral("ana"));
      a.criar(mundo->sala);
      QString web;
      if (ordem == Ordem::web) web = entrarWeb(QStringLiteral("w"));
      if (ordem == Ordem::juntos) {
        // The join is awaited on the event loop while the page joins.
        auto entrada = a.sala->entrar();
        web = entrarWeb(QStringLiteral("w"));
        esperar(std::move(entrada));
      } else {
        esperar(a.sala->entrar());
      }
      if (ordem == Ordem::motor) web = entrarWeb(QStringLiteral("w"));
      esperarChamada(a, QStringLiteral("w"), web);
      const QJsonObject p = navegador->par(QStringLiteral("w"), a.ctx.peerId);
      EXPECT_EQ(p.value(QStringLiteral("polite")).toBool(), web > a.ctx.peerId);
      EXPECT_EQ(recusasNaWeb(QStringLiteral("w")), "[]");
      sairWeb(QStringLiteral("w"));
      EXPECT_TRUE(ate([&] { return !a.sala->par(web); }, 10000)) << "the web side's leave";
    }
  }
}

// One engine and one web member in a call, made afresh for each repetition.
struct Chamada {
  Sessao a;
  QString web, pa;
  explicit Chamada(const MundoRealtime& m) : a(m.ana, QStringLiteral("ana")) {
    a.prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
    a.criar(m.sala);
    esperar(a.sala->entrar());
    pa = a.ctx.peerId;
  }
};

TEST_F(SalaNavegador, MudoVistoDosDoisLados) {
  const QString w = QStringLiteral("w");
  for (int vez = 0; vez < kVezes; ++vez) {
    SCOPED_TRACE(QStringLiteral("vez %1").arg(vez).toStdString());
    Chamada c(*mundo);
    Sessao& a = c.a;
    const QString web = entrarWeb(w), pa = c.pa;
    esperarChamada(a, w, web);
    const auto estadoNaWeb = [&] { return navegador->par(w, pa).value(QStringLiteral("estado")).toObject(); };
    navegador->chamar(w, QStringLiteral("mudo"), {true});
    EXPECT_TRUE(ate([&] { return !a.sala->par(web)->micOn; }, 5000));
    EXPECT_TRUE(ate([&] { return a.nivelDe(web) < 0.01; }, 5000)) << "the web side's silence";
    navegador->chamar(w, QStringLiteral("mudo"), {false});
    EXPECT_TRUE(ate([&] { return a.sala->par(web)->micOn && a.nivelDe(web) > kComSom; }, 5000));
    esperar(a.sala->alternarMic());
    EXPECT_TRUE(ate([&] { return estadoNaWeb().value(QStringLiteral("micOn")) == QJsonValue(false); }, 5000));
    esperar(a.sala->alternarMic());
    EXPECT_TRUE(ate([&] { return estadoNaWeb().value(QStringLiteral("micOn")) == QJsonValue(true); }, 5000));
    EXPECT_TRUE(ate([&] { return nivelNaWeb(w, pa) > kNivelWeb; }, 5000));
    EXPECT_EQ(recusasNaWeb(w), "[]");
    sairWeb(w);
  }
}

}  // namespace
