// Rooms in SFU mode through the site's Janus, inside the test's network namespace (and X
// server): alone only the voice is published; two, then eight engines hear and see each other; a
// lost send session reconnects and the others pull the new one; with "only who watches" a
// screen is pulled while it is watched in the theater, and its video cost is logged; the senders
// follow the preset and a shared screen's sound its own volume; a direct call's phase follows an
// SFU link cut and restored, and both hear each other again after it.
#include <gtest/gtest.h>

#include "app/calls/ligacao_estado.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/rtc_rtp.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/calls/sfu_apoio.h"
#include "tests/support/ferramenta.h"

using namespace teste;

namespace {

class SfuSala : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (rede_sfu::semRede()) return;
    rede_sfu::configurarSite();
    som = new SomDasSalas;
    if (!som->iniciar()) {
      delete som;
      som = nullptr;
    }
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    for (int i = 0; i < 6; ++i) {
      outros << site.criarUsuario();
      site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'p' || substr(md5(random()::text), 1, 8))"),
                    {outros.last().id});
      site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo->k1, outros.last().id});
    }
  }
  void SetUp() override {
    if (rede_sfu::semRede()) ONDREL_SEM_FERRAMENTA("SFU tests need a network namespace: " + qgetenv("ONDREL_SEM_REDE_SFU").toStdString());
    if (!som) ONDREL_SEM_FERRAMENTA("these tests listen to each engine's output on a PulseAudio server of their own");
  }
  static std::unique_ptr<Sessao> sessao(const UsuarioTeste& u, const QString& nome, int hz) {
    auto s = std::make_unique<Sessao>(u, nome, QStringLiteral("ondrel.tom.%1").arg(hz));
    s->ctx.config.sfuAtivo = true;
    s->ctx.enderecosLocais = {rede_sfu::endereco()};
    s->ctx.criarSfu = [](ContextoSfu c, GanchosSfu g) { return std::make_unique<Sfu>(std::move(c), std::move(g)); };
    som->tocarEm(*s, hz);
    return s;
  }
  // The join, bounded: a join that never ends shows where it stopped.
  static bool entrar(Sessao& s) {
    bool feito = false;
    auto t = [](Sala* sala, bool* f) -> QCoro::Task<> {
      co_await sala->entrar();
      *f = true;
    }(s.sala.get(), &feito);
    ate([&] { return feito; }, 30000);
    EXPECT_TRUE(feito) << s.apelido.toStdString() << " stopped at " << s.sala->passos.valor().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(s.sala->falha.valor()) << s.sala->falha.valor().value_or(QString()).toStdString();
    return feito && !s.sala->falha.valor();
  }
  // Each one's sound reaches every other (level on each pulled track), and each output plays
  // the others' tones, not its own.
  static bool ouvemTodos(const QList<Sessao*>& ss, int ms) {
    const bool niveis = ate(
        [&] {
          for (Sessao* a : ss)
            for (Sessao* b : ss)
              if (a != b && a->nivelDe(b->ctx.peerId) <= kComSom) return false;
          return true;
        },
        ms);
    std::string detalhe;
    const bool tons = niveis && som->todosOuvem({ss.begin(), ss.end()}, &detalhe);
    EXPECT_TRUE(!niveis || tons) << detalhe;
    return tons;
  }
  static quint64 quadros(webrtc::MediaStream* s) {
    if (!s || s->getVideoTracks().isEmpty() || !s->getVideoTracks().first()->fonteVideo()) return 0;
    return s->getVideoTracks().first()->fonteVideo()->quadrosEntregues();
  }
  // Frames keep arriving on the stream `de`'s participant plays in `b` (its camera or screen).
  static bool chegamQuadros(Sessao& b, const QString& de, bool tela) {
    const auto stream = [&]() -> webrtc::MediaStream* {
      Par* p = b.sala->par(de);
      return !p ? nullptr : tela ? p->streamDaTela.data() : p->streamDaCamera.data();
    };
    const quint64 antes = quadros(stream());
    return ate([&] { return quadros(stream()) >= antes + 5; }, 15000);
  }
  static std::optional<QJsonObject> custo(const Sessao& s, const QString& alvo) {
    for (const Registro& r : s.registros)
      if (r.mensagem == QLatin1String("Custo do video") && r.contexto.value(QStringLiteral("alvo")) == alvo) return r.contexto;
    return std::nullopt;
  }
  // The sound server goes with the suite: a daemon left running would outlive the test program.
  static void TearDownTestSuite() {
    delete som;
    som = nullptr;
  }
  static MundoRealtime* mundo;
  static QList<UsuarioTeste> outros;
  static SomDasSalas* som;
};
MundoRealtime* SfuSala::mundo = nullptr;
SomDasSalas* SfuSala::som = nullptr;
QList<UsuarioTeste> SfuSala::outros;

TEST_F(SfuSala, DoisSeOuvemEReconectamAoPerderOEnvio) {
  auto a = sessao(mundo->ana, QStringLiteral("Ana"), 440), b = sessao(mundo->bia, QStringLiteral("Bia"), 660);
  a->criar(mundo->sala);
  ASSERT_TRUE(entrar(*a));
  ASSERT_TRUE(ate([&] { return a->sala->sfu()->publicadas() == QStringList{QStringLiteral("mic")}; }, 10000))
      << a->sala->diagSfu().toStdString();
  b->criar(mundo->sala);
  ASSERT_TRUE(entrar(*b));
  ASSERT_TRUE(ouvemTodos({a.get(), b.get()}, 15000)) << a->sala->diagSfu().toStdString() << " / " << b->sala->diagSfu().toStdString();
  EXPECT_EQ(a->sala->par(b->ctx.peerId)->estadoDoEnlace, QStringLiteral("ok"));
  EXPECT_EQ(a->sala->diagSfu().left(16), QStringLiteral("estado=connected"));
  // Speaking is measured on the SFU's mic sender. A steady tone was speech since before Bia
  // came and "falando" goes out only on a change, so each one's microphone goes off and on with
  // the other there: silent, then speaking.
  for (Sessao* s : {a.get(), b.get()}) {
    Sessao* outro = s == a.get() ? b.get() : a.get();
    esperar(s->sala->alternarMic());
    ASSERT_FALSE(s->sala->micOn());
    EXPECT_TRUE(ate([&] { return !outro->sala->falando(s->ctx.peerId); }, 10000)) << s->apelido.toStdString();
    esperar(s->sala->alternarMic());
    ASSERT_TRUE(s->sala->micOn());
    EXPECT_TRUE(ate([&] { return s->sala->falando(QStringLiteral("self")) && outro->sala->falando(s->ctx.peerId); }, 10000))
        << s->apelido.toStdString() << " " << s->sala->diagSfu().toStdString();
  }

  // The site forgets Ana's send session: her next request gets 410, she reconnects with a new
  // session, and Bia pulls from that one.
  const QString velha = *a->sala->sfu()->sessaoEnvio();
  rede_sfu::espiao("POST", {{QStringLiteral("perder"), velha}});
  webrtc::MediaStream* camera = esperar(a->sala->motor()->getUserMedia(
      {{QStringLiteral("video"), QVariantMap{{QStringLiteral("deviceId"), QStringLiteral("ondrel.camera.bola")},
                                             {QStringLiteral("width"), 320},
                                             {QStringLiteral("height"), 240}}}}));
  EXPECT_THROW(esperar(a->sala->sfu()->trocarTrilha(QStringLiteral("cameraVideo"), camera->getVideoTracks().value(0))), ErroSfu);
  ASSERT_TRUE(ate([&] { return a->registrou(QStringLiteral("Sessao de envio do SFU perdida")); }, 15000));
  ASSERT_TRUE(ate([&] { return a->sala->sfu()->sessaoEnvio() && *a->sala->sfu()->sessaoEnvio() != velha; }, 15000));
  EXPECT_TRUE(a->registrou(QStringLiteral("Reconectando ao SFU")));
  ASSERT_TRUE(ate([&] {
    const Par* p = b->sala->par(a->ctx.peerId);
    return p && p->sfuSessaoPuxada == a->sala->sfu()->sessaoEnvio();
  }, 15000));
  EXPECT_TRUE(ouvemTodos({a.get(), b.get()}, 15000));
}

TEST_F(SfuSala, OitoSeOuvem) {
  std::vector<std::unique_ptr<Sessao>> ss;
  ss.push_back(sessao(mundo->ana, QStringLiteral("Ana"), 300));
  ss.push_back(sessao(mundo->bia, QStringLiteral("Bia"), 400));
  for (int i = 0; i < outros.size(); ++i) ss.push_back(sessao(outros[i], QStringLiteral("P%1").arg(i), 500 + 100 * i));
  QList<Sessao*> todos;
  for (auto& s : ss) {
    // Seven voices mixed at the default 1.25 would clip, and clipping makes tones of its own.
    s->prefs->mapa.insert(QStringLiteral("volumeSaida"), 20);
    s->criar(mundo->sala);
    ASSERT_TRUE(entrar(*s));
    todos << s.get();
  }
  EXPECT_TRUE(ouvemTodos(todos, 30000));
  // One upload per engine whatever the size of the room: every send session carries one voice.
  for (Sessao* s : todos) EXPECT_EQ(s->sala->sfu()->publicadas(), (QStringList{QStringLiteral("mic")}));

  // Two cameras (eight would be more decoding than the shared test machine keeps up with):
  // each published once and seen by the seven others. Heard already: nobody plays to a sound
  // server any more, which spares the machine eight playbacks.
  for (Sessao* s : todos) s->sala->motor()->setOutputDevice(QStringLiteral("ondrel.nulo"));
  const QList<Sessao*> comCamera{todos.first(), todos.last()};
  for (Sessao* s : comCamera) {
    s->prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
    esperar(s->sala->startCamera());
    ASSERT_TRUE(s->sala->cameraOn()) << s->apelido.toStdString();
  }
  for (Sessao* c : comCamera)
    for (Sessao* b : todos)
      if (b != c) {
        EXPECT_TRUE(chegamQuadros(*b, c->ctx.peerId, false)) << b->apelido.toStdString() << " <- " << c->apelido.toStdString();
      }
  for (Sessao* s : comCamera) EXPECT_EQ(s->sala->sfu()->publicadas(), (QStringList{QStringLiteral("mic"), QStringLiteral("cameraVideo")}));
}

TEST_F(SfuSala, TelaSoQuemAssisteSegueOTeatroEOCustoFicaNoRegistro) {
  auto a = sessao(mundo->ana, QStringLiteral("Ana"), 440), b = sessao(mundo->bia, QStringLiteral("Bia"), 660);
  for (Sessao* s : {a.get(), b.get()}) s->ctx.config.telaSoQuemAssiste = true;
  a->ctx.escolherTela = []() -> QCoro::Task<std::optional<EscolhaDeTela>> { co_return EscolhaDeTela{false, QStringLiteral("tela:0")}; };
  a->criar(mundo->sala);
  ASSERT_TRUE(entrar(*a));
  b->criar(mundo->sala);
  ASSERT_TRUE(entrar(*b));
  const QString pa = a->ctx.peerId, pb = b->ctx.peerId;
  ASSERT_TRUE(ouvemTodos({a.get(), b.get()}, 15000));
  const auto puxouTela = [&] { return b->sala->sfu()->puxadas().contains(pa + QStringLiteral(":screenVideo")); };

  esperar(a->sala->startShare());
  ASSERT_TRUE(a->sala->sharing());
  ASSERT_TRUE(ate([&] { return b->sala->par(pa) && b->sala->par(pa)->sharing; }, 10000));
  // Nobody watches: not pulled, and paused at the source.
  EXPECT_FALSE(ate(puxouTela, 1500));
  EXPECT_TRUE(a->sala->diagSfu().contains(QLatin1String("pausados=[screenVideo, screenAudio]"))) << a->sala->diagSfu().toStdString();

  b->sala->enterTheater(pa);
  ASSERT_TRUE(ate(puxouTela, 15000)) << b->sala->diagSfu().toStdString();
  ASSERT_TRUE(ate([&] { return a->sala->par(pb)->meAssiste; }, 10000));
  ASSERT_TRUE(chegamQuadros(*b, pa, true)) << a->sala->diagSfu().toStdString();

  // A baseline, a few seconds of video, then the rounds as if the records were due.
  esperar(SalaTeste::medirCustoDoVideo(a->sala.get()));
  esperar(SalaTeste::medirCustoDoVideo(b->sala.get()));
  const quint64 visto = quadros(b->sala->par(pa)->streamDaTela);
  ASSERT_TRUE(ate([&] { return quadros(b->sala->par(pa)->streamDaTela) >= visto + 30; }, 15000));
  SalaTeste::vencerCustoDoVideo(*a->sala);
  SalaTeste::vencerCustoDoVideo(*b->sala);
  esperar(SalaTeste::medirCustoDoVideo(a->sala.get()));
  esperar(SalaTeste::medirCustoDoVideo(b->sala.get()));
  const std::optional<QJsonObject> saindo = custo(*a, QStringLiteral("tela-saindo"));
  ASSERT_TRUE(saindo);
  EXPECT_EQ(saindo->value(QStringLiteral("modo")), QStringLiteral("sfu"));
  EXPECT_EQ(saindo->value(QStringLiteral("preset")), QStringLiteral("720p"));
  EXPECT_GT(saindo->value(QStringLiteral("quadros")).toDouble(), 0);
  EXPECT_GT(saindo->value(QStringLiteral("kbps")).toDouble(), 0);
  EXPECT_TRUE(saindo->value(QStringLiteral("codec")).isString()) << QJsonDocument(*saindo).toJson().toStdString();
  const std::optional<QJsonObject> entrando = custo(*b, QStringLiteral("tela-entrando"));
  ASSERT_TRUE(entrando);
  EXPECT_GT(entrando->value(QStringLiteral("quadros")).toDouble(), 0);
  EXPECT_GT(entrando->value(QStringLiteral("kbps")).toDouble(), 0);
  EXPECT_FALSE(entrando->contains(QStringLiteral("preset")));

  // Leaving the theater releases the screen and tells Ana nobody watches any more.
  rede_sfu::pedidosNovos();
  b->sala->exitTheater();
  EXPECT_TRUE(b->sala->meuEstado().value(QStringLiteral("assistindo")).isNull());
  ASSERT_TRUE(ate([&] { return !puxouTela() && !b->sala->sfu()->puxadas().contains(pa + QStringLiteral(":screenAudio")); }, 15000));
  EXPECT_TRUE(b->sala->sfu()->puxadas().contains(pa + QStringLiteral(":mic")));
  ASSERT_TRUE(ate([&] { return !a->sala->par(pb)->meAssiste; }, 10000));
  // The site stops forwarding the screen: Bia's connection keeps the voice.
  // (Read without clearing: a request logged between a read and a clear would be lost.)
  QStringList acoes;
  EXPECT_TRUE(ate([&] {
    acoes.clear();
    for (const QJsonValue& p : rede_sfu::espiao().value(QStringLiteral("pedidos")).toArray())
      acoes << p.toObject().value(QStringLiteral("acao")).toString();
    return acoes.contains(QStringLiteral("fechar"));
  }, 10000)) << acoes.join(QLatin1Char(',')).toStdString() << " | " << b->sala->diagSfu().toStdString();
  EXPECT_TRUE(ouvemTodos({a.get(), b.get()}, 5000));
  EXPECT_TRUE(a->sala->sharing());
}

// Over the SFU one sender per role serves everyone: its parameters follow the preset, and the
// screen's sound plays at the screen volume, not the voice's.
TEST_F(SfuSala, QualidadeDosSendersEVolumeDaTela) {
  auto a = sessao(mundo->ana, QStringLiteral("Ana"), 440), b = sessao(mundo->bia, QStringLiteral("Bia"), 660);
  a->ctx.escolherTela = []() -> QCoro::Task<std::optional<EscolhaDeTela>> { co_return EscolhaDeTela{true, QStringLiteral("tela:0")}; };
  a->criar(mundo->sala);
  ASSERT_TRUE(entrar(*a));
  b->criar(mundo->sala);
  ASSERT_TRUE(entrar(*b));
  const QString pa = a->ctx.peerId;
  ASSERT_TRUE(ouvemTodos({a.get(), b.get()}, 15000));
  a->prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
  esperar(a->sala->startCamera());
  esperar(a->sala->startShare());
  ASSERT_TRUE(a->sala->sharing());
  const auto sender = [&](const char* papel) { return a->sala->sfu()->sender(QString::fromLatin1(papel)); };
  ASSERT_TRUE(ate([&] { return sender("screenVideo") && sender("cameraVideo") && sender("screenAudio"); }, 15000))
      << a->sala->diagSfu().toStdString();
  // Published after the share began: adjusted once published. 1080 lines against 720p.
  const auto parametros = [&](const char* papel) { return sender(papel)->getParameters(); };
  ASSERT_TRUE(ate([&] { return parametros("screenVideo").encodings[0].maxBitrate == 2500000; }, 10000));
  EXPECT_EQ(parametros("screenVideo").encodings[0].scaleResolutionDownBy, 1.5);
  EXPECT_EQ(parametros("screenVideo").degradationPreference, QStringLiteral("maintain-resolution"));
  ASSERT_TRUE(ate([&] { return parametros("cameraVideo").encodings[0].maxBitrate == 600000; }, 10000));
  EXPECT_EQ(parametros("cameraVideo").encodings[0].scaleResolutionDownBy, 1.0);
  EXPECT_EQ(parametros("cameraVideo").degradationPreference, QStringLiteral("balanced"));
  // The frame-height probe reads the SFU's sender.
  EXPECT_TRUE(ate([&] { return a->sala->alturaDaCaptura().has_value(); }, 8000));
  a->prefs->definir(QStringLiteral("qualidadeTela"), QStringLiteral("360p"));
  EXPECT_EQ(parametros("screenVideo").encodings[0].maxBitrate, 800000);
  EXPECT_EQ(parametros("screenVideo").encodings[0].scaleResolutionDownBy, 3.0);
  a->prefs->definir(QStringLiteral("fluidezTela"), true);
  EXPECT_EQ(parametros("screenVideo").degradationPreference, QStringLiteral("maintain-framerate"));
  EXPECT_EQ(parametros("cameraVideo").encodings[0].maxBitrate, 600000);

  // Bia plays Ana's screen sound (what the default sink plays: silence here) at the screen
  // volume (1.0 by default), her voice at 1.25.
  const auto volume = [&](bool tela) -> double {
    const Par* p = b->sala->par(pa);
    webrtc::MediaStream* s = !p ? nullptr : tela ? p->streamDaTela.data() : p->streamDaCamera.data();
    return s && !s->getAudioTracks().isEmpty() ? s->getAudioTracks().first()->volume() : -1;
  };
  ASSERT_TRUE(ate([&] { return volume(true) >= 0; }, 15000)) << b->sala->diagSfu().toStdString();
  EXPECT_DOUBLE_EQ(volume(true), 1.0);
  EXPECT_DOUBLE_EQ(volume(false), 1.25);
  b->sala->definirVolumeDoPar(pa, QStringLiteral("tela"), 50);
  EXPECT_DOUBLE_EQ(volume(true), 0.5);
  EXPECT_DOUBLE_EQ(volume(false), 1.25);
}

// A link counts as dead when media goes out and the SFU stops reporting on it; with both
// microphones off nothing goes out and the SFU says nothing, which must not count.
TEST_F(SfuSala, MudosSeguemConectados) {
  auto a = sessao(mundo->ana, QStringLiteral("Ana"), 440), b = sessao(mundo->bia, QStringLiteral("Bia"), 660);
  for (Sessao* s : {a.get(), b.get()}) {
    s->criar(mundo->sala);
    ASSERT_TRUE(entrar(*s));
  }
  ASSERT_TRUE(ouvemTodos({a.get(), b.get()}, 15000));
  for (Sessao* s : {a.get(), b.get()}) esperar(s->sala->alternarMic());
  EXPECT_FALSE(ate([&] { return a->sala->sfu()->estado() != QLatin1String("connected") || b->sala->sfu()->estado() != QLatin1String("connected"); },
                   sfu::kSilencioMs + 3000))
      << a->sala->diagSfu().toStdString() << " | " << b->sala->diagSfu().toStdString();
  for (Sessao* s : {a.get(), b.get()}) esperar(s->sala->alternarMic());
  EXPECT_TRUE(ouvemTodos({a.get(), b.get()}, 15000));
  EXPECT_FALSE(a->registrou(QStringLiteral("Reconectando ao SFU")) || b->registrou(QStringLiteral("Reconectando ao SFU")));
}

// A direct call over the SFU: its phase follows the SFU link, and the voice comes back after an
// outage. Caio answers while no UDP gets through, so his link fails ("Reconectando…") until the
// path is back. Meanwhile Janus drops Ana's publisher, as it does once its checks go
// unanswered, while her engine still calls the link connected: she must notice and publish again.
TEST_F(SfuSala, LigacaoSegueOEnlaceDoSfu) {
  auto a = sessao(mundo->ana, QStringLiteral("Ana"), 440), c = sessao(mundo->caio, QStringLiteral("Caio"), 660);
  const supabase::Resposta r = esperar(a->cliente->rpc(QStringLiteral("iniciar_ligacao"),
                                                       {{QStringLiteral("p_outro"), mundo->caio.id}, {QStringLiteral("p_tipo"), QStringLiteral("voz")}})
                                           .executar());
  ASSERT_TRUE(r.ok());
  const QString id = r.dados.toObject().value(QLatin1String("id")).toString();
  const QString slug = r.dados.toObject().value(QLatin1String("sala_slug")).toString();
  a->criar(slug);
  ASSERT_TRUE(entrar(*a));
  ASSERT_TRUE(ate([&] { return a->sala->sfu()->estado() == QLatin1String("connected"); }, 15000)) << a->sala->diagSfu().toStdString();
  const QString velha = *a->sala->sfu()->sessaoEnvio();
  ASSERT_TRUE(esperar(c->cliente->rpc(QStringLiteral("responder_ligacao"), {{QStringLiteral("p_ligacao"), id}, {QStringLiteral("p_aceitar"), true}})
                          .executar())
                  .ok());
  const auto fases = [](const Sessao& s) {
    QStringList l;
    for (const auto& f : s.fases)
      if (l.isEmpty() || l.last() != f.first) l << f.first;
    return l.join(QLatin1Char(',')).toStdString();
  };
  {
    rede_sfu::CorteUdp corte;
    c->criar(slug);
    ASSERT_TRUE(entrar(*c));
    ASSERT_TRUE(ate([&] { return c->sala->textoDaFase() == QStringLiteral("Reconectando…"); }, 60000))
        << fases(*c) << " | " << c->sala->diagSfu().toStdString();
    rede_sfu::espiao("POST", {{QStringLiteral("desligar"), velha}});
    ASSERT_TRUE(ate([&] { return rede_sfu::espiao().value(QStringLiteral("mortas")).toArray().contains(velha); }, 10000));
  }
  ASSERT_TRUE(ate([&] { return c->sala->estadoDaLigacao() == ligacao::connected && SalaTeste::relogioDaLigacao(*c->sala); }, 60000))
      << fases(*c) << " | " << c->sala->diagSfu().toStdString();
  EXPECT_TRUE(c->registrou(QStringLiteral("Reconectando ao SFU")));
  EXPECT_TRUE(ouvemTodos({a.get(), c.get()}, 60000)) << a->sala->diagSfu().toStdString() << " | " << c->sala->diagSfu().toStdString();
  EXPECT_TRUE(a->registrou(QStringLiteral("Reconectando ao SFU")));
  EXPECT_NE(a->sala->sfu()->sessaoEnvio(), velha);
  SiteDeTeste::i().sqlAdmin(QStringLiteral("update public.ligacoes set encerrada_em = now(), motivo_fim = 'desligou' where id = $1"), {id});
}

}  // namespace
