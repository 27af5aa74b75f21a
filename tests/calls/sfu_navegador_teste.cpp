// A web member of a room in SFU mode (Chromium's own WebRTC publishing and pulling through the
// site's "/sfu" and its Janus, inside the test's namespace) and the engine: voice both ways,
// speaking and mute seen on the other side, a camera from each side, a link mended from each
// side, and leaving.
#include <gtest/gtest.h>

#include <QUuid>

#include "plugins/webrtc/fonte_video.h"
#include "tests/calls/navegador_de_teste.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/calls/sfu_apoio.h"
#include "tests/support/ferramenta.h"

using namespace teste;

namespace {

constexpr double kNivelWeb = 0.02;  // the web side's inbound audio level with the engine's tone
constexpr int kVezes = 5;

class SfuNavegador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Navegador::faltando().isEmpty() || rede_sfu::semRede()) return;
    rede_sfu::configurarSite();
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    navegador = new Navegador(site.origem());
  }
  static void TearDownTestSuite() {
    delete navegador;
    navegador = nullptr;
  }
  void SetUp() override {
    if (const QString f = Navegador::faltando(); !f.isEmpty()) ONDREL_SEM_FERRAMENTA(f.toStdString());
    ASSERT_TRUE(navegador->pronto());
  }

  static std::unique_ptr<Sessao> sessao() {
    auto s = std::make_unique<Sessao>(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
    s->ctx.config.sfuAtivo = true;
    s->ctx.enderecosLocais = {rede_sfu::endereco()};
    s->ctx.criarSfu = [](ContextoSfu c, GanchosSfu g) { return std::make_unique<Sfu>(std::move(c), std::move(g)); };
    s->prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
    s->criar(mundo->sala);
    return s;
  }
  QString entrarWeb(const QString& pagina) {
    const QString peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SiteDeTeste& site = SiteDeTeste::i();
    navegador->chamar(pagina, QStringLiteral("entrar"),
                      {QJsonObject{{QStringLiteral("url"), site.origem()},
                                   {QStringLiteral("anon"), QString::fromLatin1(site.anonKey())},
                                   {QStringLiteral("token"), mundo->bia.accessToken},
                                   {QStringLiteral("sala"), mundo->sala},
                                   {QStringLiteral("peerId"), peerId},
                                   {QStringLiteral("userId"), mundo->bia.id},
                                   {QStringLiteral("nome"), QStringLiteral("bia")},
                                   {QStringLiteral("sfuAtivo"), true}}});
    return peerId;
  }
  // The leave waits for the page's steps under way, so its errors are the whole call's: none.
  void sairWeb(const QString& pagina) {
    navegador->chamar(pagina, QStringLiteral("sair"));
    EXPECT_EQ(QJsonDocument(navegador->relatorio(pagina).value(QStringLiteral("erros")).toArray()).toJson(QJsonDocument::Compact).toStdString(), "[]");
    navegador->chamar(pagina, QStringLiteral("fechar"));
  }
  QJsonObject naWeb(const QString& pagina, const QString& peerId) { return navegador->par(pagina, peerId); }
  double nivelNaWeb(const QString& pagina, const QString& peerId) { return naWeb(pagina, peerId).value(QStringLiteral("nivel")).toDouble(); }
  std::string diagnostico(Sessao& a, const QString& pagina) {
    const QJsonObject r = navegador->relatorio(pagina);
    QString d = QStringLiteral("engine: ") + a.sala->diagSfu() + QStringLiteral("; web: ") +
                QString::fromUtf8(QJsonDocument(r.value(QStringLiteral("sfu")).toObject()).toJson(QJsonDocument::Compact)) +
                QStringLiteral(" erros ") + QString::fromUtf8(QJsonDocument(r.value(QStringLiteral("erros")).toArray()).toJson(QJsonDocument::Compact));
    for (const Registro& g : a.registros)
      if (g.nivel != QLatin1String("info")) d += QStringLiteral("\n  ") + g.nivel + u' ' + g.mensagem + u' ' + QString::fromUtf8(QJsonDocument(g.contexto).toJson(QJsonDocument::Compact));
    return d.toStdString();
  }
  static bool entrar(Sessao& s) {
    bool feito = false;
    auto t = [](Sala* sala, bool* f) -> QCoro::Task<> {
      co_await sala->entrar();
      *f = true;
    }(s.sala.get(), &feito);
    ate([&] { return feito; }, 30000);
    EXPECT_TRUE(feito) << "the engine's join stopped at " << s.sala->passos.valor().join(QLatin1Char(',')).toStdString();
    return feito && !s.sala->falha.valor();
  }

  static MundoRealtime* mundo;
  static Navegador* navegador;
};
MundoRealtime* SfuNavegador::mundo = nullptr;
Navegador* SfuNavegador::navegador = nullptr;

quint64 quadrosNoMotor(Sessao& a, const QString& web) {
  Par* p = a.sala->par(web);
  if (!p || !p->streamDaCamera || p->streamDaCamera->getVideoTracks().isEmpty()) return 0;
  webrtc::FonteVideo* f = p->streamDaCamera->getVideoTracks().first()->fonteVideo();
  return f ? f->quadrosEntregues() : 0;
}

// Whoever joins first (or both at once), each side hears the other and sees it speak; a mute on
// either side is seen as a mute, with silence and no speaking, and the voice comes back; then one
// side leaves (alternately) and the other lets it go.
TEST_F(SfuNavegador, VozFalaMudoESaida) {
  const QString w = QStringLiteral("w");
  enum class Ordem { motor, web, juntos };
  for (int vez = 0; vez < 3 * kVezes; ++vez) {
    const Ordem ordem = Ordem(vez % 3);
    SCOPED_TRACE(QStringLiteral("vez %1, ordem %2").arg(vez).arg(int(ordem)).toStdString());
    auto a = sessao();
    QString web;
    if (ordem == Ordem::web) web = entrarWeb(w);
    if (ordem == Ordem::juntos) {
      // The engine's join runs on the event loop while the page joins.
      bool feito = false;
      auto t = [](Sala* sala, bool* f) -> QCoro::Task<> {
        co_await sala->entrar();
        *f = true;
      }(a->sala.get(), &feito);
      web = entrarWeb(w);
      ASSERT_TRUE(ate([&] { return feito; }, 30000));
      ASSERT_FALSE(a->sala->falha.valor());
    } else {
      ASSERT_TRUE(entrar(*a));
    }
    if (ordem == Ordem::motor) web = entrarWeb(w);
    const QString pa = a->ctx.peerId;
    const auto ouvemSe = [&] {
      return ate([&] { return a->nivelDe(web) > kComSom && nivelNaWeb(w, pa) > kNivelWeb; }, 20000);
    };
    ASSERT_TRUE(ouvemSe()) << diagnostico(*a, w);
    // "falando" goes out on a change only, so one who speaks before the other joins is seen
    // speaking from its next change on: here after each side's unmute.
    EXPECT_EQ(a->sala->par(web)->estadoDoEnlace, QStringLiteral("ok"));

    navegador->chamar(w, QStringLiteral("mudo"), {true});
    EXPECT_TRUE(ate([&] { return !a->sala->par(web)->micOn && !a->sala->falando(web) && a->nivelDe(web) < 0.01; }, 10000))
        << "the web side's mute";
    navegador->chamar(w, QStringLiteral("mudo"), {false});
    EXPECT_TRUE(ate([&] { return a->sala->par(web)->micOn && a->nivelDe(web) > kComSom && a->sala->falando(web); }, 10000))
        << "the web member speaking again, at the engine";

    esperar(a->sala->alternarMic());
    EXPECT_TRUE(ate([&] {
      const QJsonObject p = naWeb(w, pa);
      return p.value(QStringLiteral("estado")).toObject().value(QStringLiteral("micOn")) == QJsonValue(false) &&
             !p.value(QStringLiteral("falando")).toBool() && p.value(QStringLiteral("nivel")).toDouble() < 0.01;
    }, 10000)) << "the engine's mute";
    esperar(a->sala->alternarMic());
    EXPECT_TRUE(ate([&] { return nivelNaWeb(w, pa) > kNivelWeb && naWeb(w, pa).value(QStringLiteral("falando")).toBool(); }, 10000))
        << "the engine speaking again, at the web side";

    if (vez % 2 == 0) {
      sairWeb(w);
      EXPECT_TRUE(ate([&] { return !a->sala->par(web); }, 10000)) << "the web side's leave";
      esperar(a->sala->sair());
    } else {
      esperar(a->sala->sair());
      EXPECT_TRUE(ate([&] { return naWeb(w, pa).isEmpty(); }, 10000)) << "the engine's leave";
      const QJsonObject sfu = navegador->relatorio(w).value(QStringLiteral("sfu")).toObject();
      EXPECT_EQ(sfu.value(QStringLiteral("puxadas")).toArray(), QJsonArray{}) << "pulls of a member who left";
      sairWeb(w);
    }
  }
}

// A camera from each side, in either order: each side sees the other's frames, the first camera
// keeps going once the second is on, and the voice too.
TEST_F(SfuNavegador, CameraDeCadaLado) {
  const QString w = QStringLiteral("w");
  for (int vez = 0; vez < 2 * kVezes; ++vez) {
    const bool motorPrimeiro = vez % 2 == 0;
    SCOPED_TRACE(QStringLiteral("vez %1, %2 first").arg(vez).arg(motorPrimeiro ? "engine" : "web").toStdString());
    auto a = sessao();
    ASSERT_TRUE(entrar(*a));
    const QString web = entrarWeb(w), pa = a->ctx.peerId;
    ASSERT_TRUE(ate([&] { return a->nivelDe(web) > kComSom && nivelNaWeb(w, pa) > kNivelWeb; }, 20000)) << diagnostico(*a, w);
    const auto webVe = [&] {
      const qint64 antes = naWeb(w, pa).value(QStringLiteral("quadrosVideo")).toInteger();
      return ate([&] { return naWeb(w, pa).value(QStringLiteral("quadrosVideo")).toInteger() >= antes + 10; }, 15000);
    };
    const auto motorVe = [&] {
      const quint64 antes = quadrosNoMotor(*a, web);
      return ate([&] { return quadrosNoMotor(*a, web) >= antes + 10; }, 15000);
    };
    const auto cameraDoMotor = [&] {
      esperar(a->sala->startCamera());
      ASSERT_TRUE(a->sala->cameraOn());
      EXPECT_TRUE(webVe()) << "engine's camera at the web side " << diagnostico(*a, w);
    };
    const auto cameraDaWeb = [&] {
      navegador->chamar(w, QStringLiteral("camera"), {true});
      EXPECT_TRUE(ate([&] { return a->sala->par(web) && a->sala->par(web)->cameraOn; }, 10000));
      EXPECT_TRUE(motorVe()) << "web camera at the engine " << diagnostico(*a, w);
    };
    if (motorPrimeiro) {
      cameraDoMotor();
      cameraDaWeb();
      EXPECT_TRUE(webVe()) << "engine's camera with both on " << diagnostico(*a, w);
    } else {
      cameraDaWeb();
      cameraDoMotor();
      EXPECT_TRUE(motorVe()) << "web camera with both on " << diagnostico(*a, w);
    }
    EXPECT_TRUE(ate([&] { return a->nivelDe(web) > kComSom && nivelNaWeb(w, pa) > kNivelWeb; }, 10000)) << "voice with both cameras";
    EXPECT_EQ(navegador->relatorio(w).value(QStringLiteral("sfu")).toObject().value(QStringLiteral("falhas")).toArray(), QJsonArray{});

    navegador->chamar(w, QStringLiteral("camera"), {false});
    sairWeb(w);
    esperar(a->sala->sair());
  }
}

// Over the SFU a link is mended by connecting anew (new connections and send session, no ICE
// restart of the old ones): after either side does, the other pulls its new session and both
// hear each other again.
TEST_F(SfuNavegador, ReconexaoDeCadaLado) {
  const QString w = QStringLiteral("w");
  for (int vez = 0; vez < kVezes; ++vez) {
    SCOPED_TRACE(QStringLiteral("vez %1").arg(vez).toStdString());
    auto a = sessao();
    ASSERT_TRUE(entrar(*a));
    const QString web = entrarWeb(w), pa = a->ctx.peerId;
    const auto ouvemSe = [&] { return ate([&] { return a->nivelDe(web) > kComSom && nivelNaWeb(w, pa) > kNivelWeb; }, 20000); };
    ASSERT_TRUE(ouvemSe()) << diagnostico(*a, w);
    for (const bool daWeb : {vez % 2 == 0, vez % 2 != 0}) {
      SCOPED_TRACE(daWeb ? "the web side reconnects" : "the engine reconnects");
      if (daWeb) {
        const QString antes = navegador->relatorio(w).value(QStringLiteral("sfu")).toObject().value(QStringLiteral("sessao")).toString();
        const QString nova = navegador->chamar(w, QStringLiteral("reconectarSfu")).toString();
        ASSERT_FALSE(nova.isEmpty());
        ASSERT_NE(nova, antes);
        EXPECT_TRUE(ate([&] { return a->sala->par(web) && a->sala->par(web)->sfuSessaoPuxada == nova; }, 10000)) << diagnostico(*a, w);
      } else {
        const QString antes = a->sala->sfu()->sessaoEnvio().value_or(QString());
        SalaTeste::reconectarSfu(*a->sala);
        EXPECT_TRUE(ate([&] {
          const std::optional<QString> s = a->sala->sfu()->sessaoEnvio();
          return s && *s != antes && naWeb(w, pa).value(QStringLiteral("sessaoPuxada")).toString() == *s;
        }, 15000)) << diagnostico(*a, w);
      }
      EXPECT_TRUE(ouvemSe()) << diagnostico(*a, w);
      EXPECT_EQ(a->sala->par(web)->estadoDoEnlace, QStringLiteral("ok"));
    }
    sairWeb(w);
    esperar(a->sala->sair());
  }
}

}  // namespace
