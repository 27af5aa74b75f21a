// A web member of the room (Chromium's own WebRTC, a peer written from the room's protocol)
// and the engine in one call: who joins first, audio both ways, mute, cameras, ICE restarts,
// leaving, and hostile signals from the web side.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include "app/calls/protocolo_sala.h"
#include "plugins/webrtc/fonte_video.h"
#include "tests/calls/navegador_de_teste.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/support/ferramenta.h"

using namespace teste;

namespace {

constexpr double kNivelWeb = 0.02;  // the web side's inbound audio level with the engine's tone
constexpr int kVezes = 5;  // random peer ids each time: both politeness roles occur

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
    if (const QString f = Navegador::faltando(); !f.isEmpty()) ONDREL_SEM_FERRAMENTA(f.toStdString());
    ASSERT_TRUE(navegador->pronto());
  }

  // The web member `pagina` joins as Bia with a fresh peer id; returns it.
  QString entrarWeb(const QString& pagina, bool microfone = true, QString peerId = {}) {
    if (peerId.isEmpty()) peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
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
    ASSERT_TRUE(ate([&] { return a.conectadoA(web) && webConectadoA(pagina, a.ctx.peerId); }, 20000)) << diagnostico(a, pagina, web);
    EXPECT_TRUE(ate([&] { return a.nivelDe(web) > kComSom; }, 20000)) << "web to engine" << diagnostico(a, pagina, web);
    EXPECT_TRUE(ate([&] { return nivelNaWeb(pagina, a.ctx.peerId) > kNivelWeb; }, 20000)) << "engine to web" << diagnostico(a, pagina, web);
  }
  // The engine's descriptions that the browser refused.
  std::string recusasNaWeb(const QString& pagina) {
    return QJsonDocument(navegador->relatorio(pagina).value(QStringLiteral("recusas")).toArray()).toJson(QJsonDocument::Compact).toStdString();
  }
  std::string diagnostico(Sessao& a, const QString& pagina, const QString& web) {
    Par* p = a.sala->par(web);
    QJsonObject d = navegador->par(pagina, a.ctx.peerId);
    d.remove(QStringLiteral("estado"));
    QString r = QStringLiteral("engine: ");
    if (p && p->pc)
      r += QStringLiteral("%1 %2 id %3 pcRemoto %4 polite %5; ").arg(p->pc->connectionState(), p->pc->signalingState(), p->id,
                                                                   p->pcRemoto.value_or(QStringLiteral("-"))).arg(p->polite);
    r += QStringLiteral("web: ") + QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) + QStringLiteral(" erros ") +
         QString::fromUtf8(QJsonDocument(navegador->relatorio(pagina).value(QStringLiteral("erros")).toArray()).toJson(QJsonDocument::Compact));
    for (const Registro& g : a.registros) r += QStringLiteral("\n  ") + g.nivel + u' ' + g.mensagem + u' ' + QString::fromUtf8(QJsonDocument(g.contexto).toJson(QJsonDocument::Compact));
    return r.toStdString();
  }
  // Leaves the room and closes the page: each repetition starts in a fresh one. The leave waits
  // for the page's steps under way, so its errors are the whole call's: none.
  void sairWeb(const QString& pagina) {
    navegador->chamar(pagina, QStringLiteral("sair"));
    EXPECT_EQ(QJsonDocument(navegador->relatorio(pagina).value(QStringLiteral("erros")).toArray()).toJson(QJsonDocument::Compact).toStdString(), "[]");
    navegador->chamar(pagina, QStringLiteral("fechar"));
  }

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
      // Once settled (both stable, nothing queued), no offer of the engine negotiated nothing.
      EXPECT_TRUE(ate([&] {
        return navegador->par(QStringLiteral("w"), a.ctx.peerId).value(QStringLiteral("sinalizacao")) == QLatin1String("stable") &&
               a.sala->par(web)->pc->signalingState() == QLatin1String("stable") && SalaTeste::filas(*a.sala) == 0;
      }, 10000));
      EXPECT_EQ(navegador->par(QStringLiteral("w"), a.ctx.peerId).value(QStringLiteral("ofertasRedundantes")).toInt(), 0)
          << diagnostico(a, QStringLiteral("w"), web);
      // Either side leaves (alternately) and the other lets it go.
      if (vez % 2 == 0) {
        sairWeb(QStringLiteral("w"));
        EXPECT_TRUE(ate([&] { return !a.sala->par(web); }, 10000)) << "the web side's leave";
      } else {
        esperar(a.sala->sair());
        EXPECT_TRUE(ate([&] { return navegador->par(QStringLiteral("w"), a.ctx.peerId).isEmpty(); }, 10000)) << "the engine's leave";
        sairWeb(QStringLiteral("w"));
      }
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

// A mute on either side is seen on the other: its state, silence and no speaking; the unmute
// brings the voice and the speaking back.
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
    EXPECT_FALSE(a.sala->falando(web));
    navegador->chamar(w, QStringLiteral("mudo"), {false});
    // "falando" goes out on a change: each side is seen speaking again after its unmute.
    EXPECT_TRUE(ate([&] { return a.sala->par(web)->micOn && a.nivelDe(web) > kComSom && a.sala->falando(web); }, 5000));
    esperar(a.sala->alternarMic());
    EXPECT_TRUE(ate([&] {
      return estadoNaWeb().value(QStringLiteral("micOn")) == QJsonValue(false) && !navegador->par(w, pa).value(QStringLiteral("falando")).toBool();
    }, 5000));
    esperar(a.sala->alternarMic());
    EXPECT_TRUE(ate([&] { return estadoNaWeb().value(QStringLiteral("micOn")) == QJsonValue(true); }, 5000));
    EXPECT_TRUE(ate([&] { return nivelNaWeb(w, pa) > kNivelWeb && navegador->par(w, pa).value(QStringLiteral("falando")).toBool(); }, 5000));
    EXPECT_EQ(recusasNaWeb(w), "[]");
    sairWeb(w);
  }
}

// 20 s of each side's voice at the other's output with no gap over 200 ms, once with the web
// member polite and once impolite.
TEST_F(SalaNavegador, AudioSemFalhasPor20s) {
  const QString w = QStringLiteral("w");
  for (const bool webEducado : {true, false}) {
    SCOPED_TRACE(webEducado ? "web polite" : "web impolite");
    Chamada c(*mundo);
    Sessao& a = c.a;
    // Ids compare as text: a leading "f" or "0" puts the web member on the chosen side of the engine.
    const QString web = entrarWeb(w, true, (webEducado ? QStringLiteral("ffffffff") : QStringLiteral("00000000")) +
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).mid(8));
    esperarChamada(a, w, web);
    ASSERT_EQ(navegador->par(w, c.pa).value(QStringLiteral("polite")).toBool(), webEducado);
    // The engine's side sampled on this thread while the page watches its own. A gap is the span
    // its silent samples witnessed: a sample that comes late (a loaded machine) proves nothing.
    QElapsedTimer relogio;
    relogio.start();
    qint64 silencioDesde = -1, maiorSilencio = 0;
    QTimer amostra;
    QObject::connect(&amostra, &QTimer::timeout, [&] {
      const qint64 agora = relogio.elapsed();
      if (a.nivelDe(web) >= 0.01) {
        silencioDesde = -1;
        return;
      }
      if (silencioDesde < 0) silencioDesde = agora;
      maiorSilencio = std::max(maiorSilencio, agora - silencioDesde);
    });
    amostra.start(10);
    const QJsonObject naWeb = navegador->chamar(w, QStringLiteral("vigiarAudio"), {c.pa, 20000, kNivelWeb}, 40000).toObject();
    amostra.stop();
    EXPECT_GE(relogio.elapsed(), 20000);
    EXPECT_LE(maiorSilencio, 200) << "web to engine; at the page's own sender "
                                  << naWeb.value(QStringLiteral("maiorSilencioNaFonteMs")).toInt() << " ms";
    EXPECT_LE(naWeb.value(QStringLiteral("maiorSilencioMs")).toInt(), 200) << "engine to web, " << naWeb.value(QStringLiteral("amostras")).toInt() << " samples";
    EXPECT_EQ(recusasNaWeb(w), "[]");
    sairWeb(w);
  }
}

// An ICE restart from either side ends on a new connection both sides rebuilt for (a new
// "dePc"), with sound again; hostile signals from the web side leave the call as it was.
TEST_F(SalaNavegador, ReinicioDeIceEEntradaHostil) {
  const QString w = QStringLiteral("w");
  for (int vez = 0; vez < kVezes; ++vez) {
    SCOPED_TRACE(QStringLiteral("vez %1").arg(vez).toStdString());
    Chamada c(*mundo);
    Sessao& a = c.a;
    const QString web = entrarWeb(w), pa = c.pa;
    esperarChamada(a, w, web);
    const auto ouvemSe = [&] {
      return ate([&] { return a.conectadoA(web) && webConectadoA(w, pa); }, 20000) &&
             ate([&] { return a.nivelDe(web) > kComSom && nivelNaWeb(w, pa) > kNivelWeb; }, 10000);
    };
    for (const bool daWeb : {true, false}) {
      SCOPED_TRACE(daWeb ? "restart from the web side" : "restart from the engine");
      const QString antes = a.sala->par(web)->id;
      if (daWeb)
        navegador->chamar(w, QStringLiteral("reiniciarIce"), {pa});
      else
        SalaTeste::tentarIceRestart(*a.sala, a.sala->par(web));
      EXPECT_TRUE(ate([&] { return a.sala->par(web) && a.sala->par(web)->id != antes; }, 10000));
      EXPECT_TRUE(ouvemSe());
      EXPECT_EQ(navegador->par(w, pa).value(QStringLiteral("pcRemoto")).toString(), a.sala->par(web)->id);
    }
    EXPECT_EQ(recusasNaWeb(w), "[]");

    const auto sinal = [&](const QJsonObject& conteudo) {
      QJsonObject s{{QStringLiteral("to"), pa}, {QStringLiteral("from"), web},
                    {QStringLiteral("dePc"), navegador->par(w, pa).value(QStringLiteral("id"))},
                    {QStringLiteral("paraPc"), a.sala->par(web)->id}};
      for (auto it = conteudo.begin(); it != conteudo.end(); ++it) s.insert(it.key(), it.value());
      return s;
    };
    QJsonArray mil;
    for (int i = 0; i < 1000; ++i)
      mil << QJsonObject{{QStringLiteral("candidate"), QStringLiteral("candidate:%1 1 udp 1 127.0.0.%2 9 typ host").arg(i).arg(2 + i % 200)},
                         {QStringLiteral("sdpMid"), QStringLiteral("0")}, {QStringLiteral("sdpMLineIndex"), 0}};
    const QList<QPair<QString, QJsonObject>> hostis{
        {protocolo::kSinal, sinal({{QStringLiteral("candidatos"), mil}})},
        {QStringLiteral("desconhecido"), sinal({{QStringLiteral("x"), 1}})},
        {protocolo::kSinal, sinal({{QStringLiteral("from"), QStringLiteral("intruso")}, {QStringLiteral("reiniciar"), true}})},
        {protocolo::kEstado, QJsonObject{{QStringLiteral("from"), pa}, {QStringLiteral("micOn"), false}}},
    };
    // Settled first: the restarts' last exchange done.
    ASSERT_TRUE(ate([&] { return navegador->par(w, pa).value(QStringLiteral("sinalizacao")) == QLatin1String("stable") &&
                                 a.sala->par(web)->pc->signalingState() == QLatin1String("stable") && SalaTeste::filas(*a.sala) == 0; }, 10000));
    const QString id = a.sala->par(web)->id;
    // The site closes a socket that sends 1 MB, so that one is handed to the engine directly.
    SalaTeste::receberSinal(*a.sala, sinal({{QStringLiteral("descricao"), QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")},
                                                                                     {QStringLiteral("sdp"), QString(1 << 20, u'v')}}}}));
    ASSERT_TRUE(ate([&] { return SalaTeste::filas(*a.sala) == 0; }, 10000));
    EXPECT_EQ(a.sala->par(web)->id, id);
    for (const auto& [evento, carga] : hostis) navegador->chamar(w, QStringLiteral("bruto"), {evento, carga});
    // The channel keeps one sender's order: once its mute is seen, all of the above arrived.
    navegador->chamar(w, QStringLiteral("mudo"), {true});
    ASSERT_TRUE(ate([&] { return a.sala->par(web) && !a.sala->par(web)->micOn; }, 10000));
    ASSERT_TRUE(ate([&] { return SalaTeste::filas(*a.sala) == 0; }, 10000));
    navegador->chamar(w, QStringLiteral("mudo"), {false});
    EXPECT_EQ(a.sala->pares().size(), 1);
    EXPECT_FALSE(a.sala->par(QStringLiteral("intruso")));
    EXPECT_TRUE(ouvemSe()) << "the call after the hostile signals";
    EXPECT_EQ(a.sala->par(web)->id, id);
    sairWeb(w);
    EXPECT_TRUE(ate([&] { return !a.sala->par(web); }, 10000));
  }
}

}  // namespace

namespace {

// Frames the engine has taken of the web member's camera, on the stream its "estado" names.
quint64 quadrosNoMotor(Sessao& a, const QString& web) {
  Par* p = a.sala->par(web);
  if (!p || !p->streamDaCamera || p->streamDaCamera->getVideoTracks().isEmpty()) return 0;
  webrtc::FonteVideo* f = p->streamDaCamera->getVideoTracks().first()->fonteVideo();
  return f ? f->quadrosEntregues() : 0;
}

}  // namespace

// A camera from either side first, then the other's: each side sees the other's frames on the
// stream its "estado" names, and the first camera keeps going once the second is on.
TEST_F(SalaNavegador, CamerasDosDoisLadosEmCadaOrdem) {
  const QString w = QStringLiteral("w");
  for (const bool motorPrimeiro : {true, false}) {
    for (int vez = 0; vez < kVezes; ++vez) {
      SCOPED_TRACE(QStringLiteral("%1 first, vez %2").arg(motorPrimeiro ? "engine" : "web").arg(vez).toStdString());
      Chamada c(*mundo);
      Sessao& a = c.a;
      const QString web = entrarWeb(w), pa = c.pa;
      esperarChamada(a, w, web);
      const auto quadrosNaWeb = [&] { return navegador->par(w, pa).value(QStringLiteral("quadrosVideo")).toInteger(); };
      const auto webVe = [&] {
        const qint64 antes = quadrosNaWeb();
        return ate([&] { return quadrosNaWeb() >= antes + 10; }, 15000);
      };
      const auto motorVe = [&] {
        const quint64 antes = quadrosNoMotor(a, web);
        return ate([&] { return quadrosNoMotor(a, web) >= antes + 10; }, 15000);
      };
      const auto cameraDoMotor = [&] {
        esperar(a.sala->startCamera());
        EXPECT_TRUE(webVe()) << "engine's camera at the web side " << diagnostico(a, w, web);
      };
      const auto cameraDaWeb = [&] {
        navegador->chamar(w, QStringLiteral("camera"), {true});
        EXPECT_TRUE(ate([&] { return a.sala->par(web) && a.sala->par(web)->cameraOn; }, 5000));
        EXPECT_TRUE(motorVe()) << "web camera at the engine " << diagnostico(a, w, web);
      };
      if (motorPrimeiro) {
        cameraDoMotor();
        cameraDaWeb();
        EXPECT_TRUE(webVe()) << "engine's camera with both on " << diagnostico(a, w, web);
      } else {
        cameraDaWeb();
        cameraDoMotor();
        EXPECT_TRUE(motorVe()) << "web camera with both on " << diagnostico(a, w, web);
      }
      EXPECT_TRUE(ate([&] { return a.nivelDe(web) > kComSom && nivelNaWeb(w, pa) > kNivelWeb; }, 10000)) << "voice with both cameras";
      EXPECT_EQ(recusasNaWeb(w), "[]");
      EXPECT_FALSE(a.registrou(QStringLiteral("Falha ao processar sinal"))) << diagnostico(a, w, web);
      navegador->chamar(w, QStringLiteral("camera"), {false});
      sairWeb(w);
    }
  }
}
