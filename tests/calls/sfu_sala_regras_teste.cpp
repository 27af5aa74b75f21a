// The room engine's SFU rules on the engine's fake clock, with a stand-in SFU client: the
// reconnection cycle, the grace of a disconnected link, the pull retries and their count, which
// local roles are paused, the local stream labels, and the diagnostic without an SFU.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/calls/sala_acesso.h"
#include "tests/calls/sfu_de_teste.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"
#include "supabase/transporte.h"

namespace {

// A local remote track with a settable volume: the grouping rules need no media.
class TrilhaDeTeste : public webrtc::MediaStreamTrack {
 public:
  explicit TrilhaDeTeste(const QString& kind) : MediaStreamTrack(kind, {}, true, nullptr) {}
};

// One record the room wrote through ctx.registrar. The level, its first argument, is dropped, so
// tests tell records apart by message and context alone.
struct Evento {
  QString mensagem;
  QJsonObject contexto;
};

// A room in SFU mode that never joined: the stand-in client is made by its first connection.
struct SalaSfu {
  // Members are destroyed in reverse order, so the room goes before the client and the clock, to
  // which its context holds plain pointers. Keep both declared above it.
  RelogioFalso relogio;
  // Shared with the clients made by criarSfu, so counts such as conexoes run on across
  // reconnections and a failure set here applies to whichever client is current.
  std::shared_ptr<SfuDeTeste::Estado> sfu = std::make_shared<SfuDeTeste::Estado>();
  std::shared_ptr<supabase::TransporteGravador> rede = std::make_shared<supabase::TransporteGravador>();
  std::unique_ptr<supabase::Cliente> cliente;
  std::unique_ptr<Sala> sala;
  QList<Evento> eventos;

  // With sfuAtivo false no connection is made and the room has no SFU client. telaSoQuemAssiste
  // only matters to the test of paused roles.
  explicit SalaSfu(bool sfuAtivo = true, bool telaSoQuemAssiste = false) {
    cliente = std::make_unique<supabase::Cliente>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("k"),
                                                  supabase::OpcoesCliente{rede, {}, {}, {}});
    ContextoSala ctx;
    ctx.peerId = QStringLiteral("eu");
    ctx.cliente = cliente.get();
    ctx.config.origem = QStringLiteral("http://127.0.0.1:9");
    ctx.config.sfuAtivo = sfuAtivo;
    ctx.config.telaSoQuemAssiste = telaSoQuemAssiste;
    ctx.relogio = &relogio;
    ctx.registrar = [this](const QString&, const QString& m, const QJsonObject& c) { eventos << Evento{m, c}; };
    // Captures a copy of the shared pointer. Each client made here overwrites ganchos in the
    // shared state, so a test reports through the hooks of the latest one.
    ctx.criarSfu = [e = sfu](ContextoSfu, GanchosSfu g) { return std::make_unique<SfuDeTeste>(e, std::move(g)); };
    sala = std::make_unique<Sala>(ctx, QStringLiteral("s"), QJsonObject{}, false, false, Sala::AoSair{}, Sala::AoMudarFase{}, Sala::AoAvisar{});
    // This first connection is counted too, so conexoes is already 1 when a test starts.
    if (sfuAtivo) teste::esperar(SalaTeste::conectarSfu(sala.get()));
  }
  // Moves the fake clock, then runs the event loop several times, because a step resumed in one
  // pass may queue another for the next. Without it a test could count before the room had
  // reacted.
  void avancar(qint64 ms) {
    relogio.avancar(ms);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // The state is stored before the hook runs, so a room that asks the client for estado() during
  // the hook reads the value being reported.
  void estado(const QString& s) {
    sfu->estado = s;
    sfu->ganchos.aoMudarEstado(s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Plays a state message from a participant. The four fields below are inserted last and win over
  // the same keys in mais, which is for extras such as "assistindo".
  void estadoDoPar(const QString& peer, const QString& sessao, const QStringList& trilhas, QJsonObject mais = {}) {
    mais.insert(QStringLiteral("from"), peer);
    mais.insert(QStringLiteral("modo"), QStringLiteral("sfu"));
    mais.insert(QStringLiteral("sfuSessao"), sessao);
    mais.insert(QStringLiteral("sfuTrilhas"), QJsonArray::fromStringList(trilhas));
    SalaTeste::aplicarEstado(*sala, mais);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // "message:attempt" for each reconnection record.
  QStringList reconexoes() const {
    // Other records are skipped, so the list shows just the order of attempts, failures and giving
    // up.
    QStringList r;
    for (const Evento& e : eventos) {
      if (e.mensagem == QLatin1String("Reconectando ao SFU"))
        r << QStringLiteral("tentativa %1").arg(e.contexto.value(QStringLiteral("tentativa")).toInt());
      else if (e.mensagem == QLatin1String("Falha ao reconectar ao SFU"))
        r << QStringLiteral("falhou");
      else if (e.mensagem == QLatin1String("SFU nao reconectou"))
        r << QStringLiteral("desistiu apos %1").arg(e.contexto.value(QStringLiteral("tentativas")).toInt());
    }
    return r;
  }
  int contar(const QString& mensagem) const {
    int n = 0;
    for (const Evento& e : eventos) n += e.mensagem == mensagem;
    return n;
  }
};

// With every connection failing, attempts fall at 0, 8 and 16 s, the room gives up at 24 s and a
// new cycle starts at 44 s. The connection made by the constructor adds one to each count, so
// three attempts read as 4.
TEST(SfuSalaRegras, TresTentativasOitoSegundosAPartePausaDeVinteERecomeca) {
  SalaSfu s;
  Par* p = SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
  ASSERT_EQ(s.sfu->conexoes, 1);
  s.sfu->falhaAoConectar = QStringLiteral("fora do ar");
  s.estado(QStringLiteral("failed"));  // at once
  EXPECT_EQ(s.sfu->conexoes, 2);
  EXPECT_EQ(p->estadoDoEnlace, QStringLiteral("reconnecting"));
  s.avancar(7999);
  EXPECT_EQ(s.sfu->conexoes, 2);
  s.avancar(1);
  EXPECT_EQ(s.sfu->conexoes, 3);
  s.avancar(8000);
  EXPECT_EQ(s.sfu->conexoes, 4);
  s.avancar(8000);  // the fourth turn gives up for 20 s
  EXPECT_EQ(s.sfu->conexoes, 4);
  EXPECT_EQ(p->estadoDoEnlace, QStringLiteral("lost"));
  s.avancar(19999);
  EXPECT_EQ(s.sfu->conexoes, 4);
  s.avancar(1);
  EXPECT_EQ(s.sfu->conexoes, 5);
  EXPECT_EQ(s.reconexoes(), (QStringList{"tentativa 1", "falhou", "tentativa 2", "falhou", "tentativa 3", "falhou",
                                         "desistiu apos 3", "tentativa 1", "falhou"}));

  // Back: the participant's link is fine, and once connected the count starts over.
  s.sfu->falhaAoConectar.reset();
  // The second attempt of the new cycle is due 8 s after the first and now succeeds. The link is
  // "ok" from that alone, before any "connected" is reported.
  s.avancar(8000);
  EXPECT_EQ(s.sfu->conexoes, 6);
  EXPECT_EQ(p->estadoDoEnlace, QStringLiteral("ok"));
  // This report resets the count: the next failure is logged as "tentativa 1", not as attempt 3 of
  // the same cycle.
  s.estado(QStringLiteral("connected"));
  s.eventos.clear();
  s.sfu->falhaAoConectar = QStringLiteral("fora do ar");
  s.estado(QStringLiteral("failed"));
  EXPECT_EQ(s.reconexoes(), (QStringList{"tentativa 1", "falhou"}));
}

TEST(SfuSalaRegras, DesconectadoSoReconectaDepoisDeOitoSegundosSeguidos) {
  SalaSfu s;
  SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
  s.estado(QStringLiteral("disconnected"));
  s.avancar(7999);
  s.estado(QStringLiteral("connected"));
  s.avancar(20000);
  EXPECT_EQ(s.sfu->conexoes, 1) << "back within the grace";
  // A second "disconnected" starts the 8 s again.
  s.estado(QStringLiteral("disconnected"));
  // The two waits add up to 11999 ms since the first "disconnected". A timer left running from
  // that one would fire at 8000 and fail the check below.
  s.avancar(4000);
  s.estado(QStringLiteral("disconnected"));
  s.avancar(7999);
  EXPECT_EQ(s.sfu->conexoes, 1);
  s.avancar(1);
  EXPECT_EQ(s.sfu->conexoes, 2);
  EXPECT_EQ(s.reconexoes(), QStringList{"tentativa 1"});
}

// One pull at once and five retries make 6, the last 11.4 s after the first. Each failed pull
// writes one record and adds one to tentativasPuxar.
TEST(SfuSalaRegras, PuxadaQueFalhaTentaCincoVezesEDepoisSoComAlgoNovo) {
  SalaSfu s;
  Par* p = SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
  s.sfu->falhaAoPuxar = QStringLiteral("sem trilha");
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")});
  ASSERT_EQ(s.sfu->puxadas.size(), 1);
  EXPECT_EQ(s.sfu->puxadas.first(), QStringList{QStringLiteral("mic")});
  int puxadas = 1;
  // Each delay is checked one millisecond early and then exactly on time, counted from the failure
  // before it.
  for (const int atraso : {400, 1000, 2000, 3000, 5000}) {
    s.avancar(atraso - 1);
    EXPECT_EQ(s.sfu->puxadas.size(), puxadas) << atraso;
    s.avancar(1);
    EXPECT_EQ(s.sfu->puxadas.size(), ++puxadas) << atraso;
  }
  s.avancar(60000);
  EXPECT_EQ(s.sfu->puxadas.size(), 6);
  EXPECT_EQ(s.contar(QStringLiteral("Falha ao puxar trilha do SFU")), 6);
  // Something new tries once more; still failing, it waits for the next new thing.
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")});
  s.avancar(60000);
  EXPECT_EQ(s.sfu->puxadas.size(), 7);

  // Nothing to pull is no success: the count stays.
  EXPECT_EQ(p->tentativasPuxar, 7);
  // An empty role list leads to no pull, so neither the pull count nor tentativasPuxar moves.
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {});
  EXPECT_EQ(s.sfu->puxadas.size(), 7);
  EXPECT_EQ(p->tentativasPuxar, 7);
  // A pull that goes through does reset it: the next failure retries after 0.4 s again.
  s.sfu->falhaAoPuxar.reset();
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")});
  EXPECT_EQ(p->tentativasPuxar, 0);
  s.sfu->falhaAoPuxar = QStringLiteral("sem trilha");
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")});
  const qsizetype antes = s.sfu->puxadas.size();
  // A retry after 400 ms proves the reset: with the count still past five, nothing would be pulled
  // until the next state.
  s.avancar(400);
  EXPECT_EQ(s.sfu->puxadas.size(), antes + 1);
}

TEST(SfuSalaRegras, SoltarQueFalhaNaoImpedeAPuxadaDaNovaSessao) {
  SalaSfu s;
  SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")});
  ASSERT_EQ(s.sfu->puxadas.size(), 1);
  // The participant reconnected: everything of the old session is released, then pulled anew.
  s.sfu->falhaAoSoltar = QStringLiteral("soltura recusada");
  s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s2"), {QStringLiteral("mic"), QStringLiteral("cameraVideo")});
  EXPECT_EQ(s.sfu->soltos, QStringList{QStringLiteral("p1")});
  ASSERT_EQ(s.sfu->puxadas.size(), 2);
  EXPECT_EQ(s.sfu->puxadas.last(), (QStringList{QStringLiteral("mic"), QStringLiteral("cameraVideo")}));
  // The failed release is logged under the same message as a failed pull. The count is 1 because
  // the pull that follows succeeds.
  ASSERT_EQ(s.contar(QStringLiteral("Falha ao puxar trilha do SFU")), 1);
  EXPECT_EQ(s.eventos.last().contexto.value(QStringLiteral("erro")).toString(), QStringLiteral("soltura recusada"));
}

TEST(SfuSalaRegras, PapeisPausadosPelaPlateia) {
  // Cuts "pausados=[...]" out of the diagnostic, up to the first closing bracket after it. For
  // "pausados=[screenVideo]" at index 10 the bracket is at 31, so 31 - 10 + 1 = 22 characters are
  // kept.
  const auto pausados = [](const Sala& sala) {
    const QString d = sala.diagSfu();
    const qsizetype i = d.indexOf(QLatin1String("pausados="));
    return d.mid(i, d.indexOf(QLatin1Char(']'), i) - i + 1);
  };
  {
    SalaSfu s(true, true);
    EXPECT_EQ(pausados(*s.sala), QStringLiteral("pausados=[cameraVideo, screenVideo, screenAudio]")) << "alone: only the voice";
    SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
    EXPECT_EQ(pausados(*s.sala), QStringLiteral("pausados=[screenVideo, screenAudio]")) << "nobody watches";
    // "eu" is this room's own peerId, so p1 is announcing that it watches us. The next state lacks
    // the field, which counts as having stopped watching.
    s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {}, {{QStringLiteral("assistindo"), QStringLiteral("eu")}});
    EXPECT_EQ(pausados(*s.sala), QStringLiteral("pausados=[]"));
    s.estadoDoPar(QStringLiteral("p1"), QStringLiteral("s1"), {});
    EXPECT_EQ(pausados(*s.sala), QStringLiteral("pausados=[screenVideo, screenAudio]"));
  }
  {
    // Without telaSoQuemAssiste one participant in the room is enough to unpause the screen roles,
    // with no "assistindo" needed.
    SalaSfu s(true, false);
    SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
    EXPECT_EQ(pausados(*s.sala), QStringLiteral("pausados=[]")) << "everyone watches";
  }
  SalaSfu malha(false);
  EXPECT_EQ(malha.sala->diagSfu(), QStringLiteral("sem sfu"));
}

TEST(SfuSalaRegras, TrilhasPuxadasViramStreamsRotuladosEmMicrossegundos) {
  SalaSfu s;
  Par* p = SalaTeste::criarPar(*s.sala, QStringLiteral("p1"));
  TrilhaDeTeste mic(QStringLiteral("audio")), tela(QStringLiteral("video"));
  // The label carries the clock's time when the track arrived, milliseconds times 1000. Advancing
  // 3 ms before the screen track therefore gives us + 3000.
  const qint64 us = s.relogio.agoraUtc().toMSecsSinceEpoch() * 1000;
  // Calls the room's hook directly, as the client would on a track's arrival, so no pull is
  // needed.
  s.sfu->ganchos.aoReceberTrilha(QStringLiteral("p1"), QStringLiteral("mic"), &mic);
  ASSERT_TRUE(p->streamDaCamera);
  EXPECT_EQ(p->streamDaCamera->id(), QStringLiteral("sfu-p1:camera-%1").arg(us));
  EXPECT_EQ(p->streamDaCamera->getTracks(), QList<webrtc::MediaStreamTrack*>{&mic});
  EXPECT_FALSE(p->streamDaTela);
  s.avancar(3);
  s.sfu->ganchos.aoReceberTrilha(QStringLiteral("p1"), QStringLiteral("screenVideo"), &tela);
  ASSERT_TRUE(p->streamDaTela);
  EXPECT_EQ(p->streamDaTela->id(), QStringLiteral("sfu-p1:tela-%1").arg(us + 3000));
  // A track gone takes its group's stream with it.
  s.sfu->ganchos.aoReceberTrilha(QStringLiteral("p1"), QStringLiteral("screenVideo"), nullptr);
  EXPECT_FALSE(p->streamDaTela);
  EXPECT_TRUE(p->streamDaCamera);
}

}  // namespace
