// A direct call inside its room, against the real site: the caller's phase as the callee's rows
// and the mesh move, ring-back while it rings, the clock, each outcome's one notice and leave,
// the timed give-up and a cancel the site never answers (on the engine's fake clock).
#include <gtest/gtest.h>

#include <cmath>

#include "app/calls/duracao.h"
#include "app/calls/ligacao_na_sala.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/calls/sfu_de_teste.h"
#include "tests/support/relogio_falso.h"

using namespace teste;

namespace {

// Sends every request to the site; holds the requests whose path ends with `segurar` forever.
class TransporteQueSegura : public supabase::Transporte {
 public:
  // Matched as a suffix of the URL path; left empty it holds nothing, so the transport just passes
  // requests on.
  QString segurar;
  // Goes up before the wait begins, so a test can tell that the request has arrived before it
  // moves the fake clock.
  int segurados = 0;
  QCoro::Task<supabase::RespostaHttp> enviar(supabase::PedidoHttp p) override {
    if (!segurar.isEmpty() && p.url.path().endsWith(segurar)) {
      ++segurados;
      // Nothing sets `_nunca`, so a held request stays suspended here and does not reach the real
      // transport below. The await is on a copy in the coroutine's own frame, not on the member.
      const supabase::Futuro<bool> nunca = _nunca;
      co_await nunca;
    }
    co_return co_await _qt.enviar(p);
  }

 private:
  supabase::TransporteQt _qt;
  supabase::Futuro<bool> _nunca;
};

// The condition is never true, so `ate` runs to its time limit. This is real time: a RelogioFalso
// does not move meanwhile.
void esperarMs(int ms) { ate([] { return false; }, ms); }

// Reads the first row only. No rows, or a missing column, gives an empty string, so the comparison
// in the test fails instead of the process crashing.
QString texto(const QJsonArray& linhas, const char* coluna) {
  return linhas.isEmpty() ? QString() : linhas.first().toObject().value(QLatin1String(coluna)).toString();
}

// The tests share one world of accounts and the site's call tables, while each makes its own
// sessions. A session's client and `ctx` are set up before `ligar` and `entrarNaLigacao`, because
// the first uses the client and the second creates the room.
class SalaLigacao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i())); }
  static MundoRealtime* mundo;

  // A call a test left running would make the next call find Caio busy.
  void TearDown() override {
    // Touches every call still open on the site, not just this test's, and leaves the reason of
    // those already ended as it was.
    SiteDeTeste::i().sqlAdmin(QStringLiteral("update public.ligacoes set encerrada_em = now(), motivo_fim = 'desligou' where encerrada_em is null"));
  }

  // Ana calls Caio (friends); the call's room slug and id.
  struct Chamada {
    QString id, slug;
  };
  // Runs as the signed-in user of `quemLiga`, who becomes the caller. It returns a value, so it
  // can only use EXPECT: after a refused call it still returns, with an empty id and slug.
  static Chamada ligar(Sessao& quemLiga, const UsuarioTeste& outro) {
    const supabase::Resposta r =
        esperar(quemLiga.cliente->rpc(QStringLiteral("iniciar_ligacao"), {{QStringLiteral("p_outro"), outro.id}, {QStringLiteral("p_tipo"), QStringLiteral("voz")}})
                    .executar());
    EXPECT_TRUE(r.ok()) << (r.erro ? r.erro->texto().toStdString() : "");
    return {r.dados.toObject().value(QLatin1String("id")).toString(), r.dados.toObject().value(QLatin1String("sala_slug")).toString()};
  }
  // Calls the procedure as the user of `s`. A refusal is recorded as a failure but does not stop
  // the test, so a later wait may time out because of it.
  static void chamar(Sessao& s, const QString& procedimento, QJsonObject parametros) {
    const supabase::Resposta r = esperar(s.cliente->rpc(procedimento, parametros).executar());
    EXPECT_TRUE(r.ok()) << procedimento.toStdString() << ": " << (r.erro ? r.erro->texto().toStdString() : "");
  }
  // Empty until `criar` has made the room.
  static QString fase(const Sessao& s) { return s.sala ? s.sala->estadoDaLigacao() : QString(); }
  static QString apelido(const UsuarioTeste& u) {
    return texto(SiteDeTeste::i().sqlAdmin(QStringLiteral("select apelido from people.profiles where id = $1"), {u.id}), "apelido");
  }
  // Joined, with the call's rows followed and read once the call's channel was joined. (Whether
  // a busy decline reads as busy depends on its participant row arriving before a read that also
  // sees the call row ended: the site ends the call as "recusada".)
  static void entrarNaLigacao(Sessao& s, const QString& slug) {
    s.criar(slug);
    esperar(s.sala->entrar());
    // An ASSERT in a helper leaves only the helper: the calling test records the failure and
    // carries on with its next line.
    ASSERT_EQ(s.sala->falha.valor(), std::nullopt);
    // Both halves are needed: a joined channel delivers later row changes, and no read in progress
    // means the rows as they stood have been taken in. Acting on the call before that could make a
    // test depend on timing.
    ASSERT_TRUE(ate([&] {
      auto* c = SalaTeste::canalDaLigacao(*s.sala);
      return c && c->estado() == supabase::CanalRealtime::Estado::juntado && !SalaTeste::lendoLigacao(*s.sala);
    }, 10000));
  }
  // Counts reports of the phase, not changes into it: a repaint in the same phase adds one more.
  static int fasesIguais(const Sessao& s, const QString& f) {
    int n = 0;
    for (const auto& x : s.fases) n += x.first == f;
    return n;
  }
};
MundoRealtime* SalaLigacao::mundo = nullptr;

// Walks one call from start to hang-up on the real clock, with both engines running, so the waits
// are upper limits and the tick checks allow some slack.
TEST_F(SalaLigacao, QuemLigaVeChamandoTocandoConectadoERelogio) {
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao caio(mundo->caio, QStringLiteral("caio"));
  const Chamada c = ligar(ana, mundo->caio);
  ASSERT_TRUE(c.slug.startsWith(QLatin1String("lig-")));
  entrarNaLigacao(ana, c.slug);
  EXPECT_TRUE(ana.sala->euLiguei());
  ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::calling; }, 5000));
  EXPECT_EQ(ana.sala->textoDaFase(), QStringLiteral("Chamando…"));
  EXPECT_TRUE(ana.sala->mostraDesistir());
  EXPECT_EQ(ana.sala->ocupacaoDaLigacao(), 2);
  // With no profile yet, the empty object yields an empty id and the check fails without throwing.
  EXPECT_EQ(ana.sala->perfilDoOutroLado().value_or(QJsonObject{}).value(QLatin1String("id")).toString(), mundo->caio.id);
  // Ring-back at once, at the tone's gain for the default output volume.
  ASSERT_GE(ana.midia->notas.size(), 1);
  EXPECT_NEAR(ana.midia->notas.first().ganho, 0.07, 1e-9);
  EXPECT_EQ(ana.midia->notas.first().notas.first().freq, 440.0);

  // Caio has no room yet, so only his participant row can move Ana's phase from calling to
  // ringing.
  chamar(caio, QStringLiteral("marcar_tocando"), {{QStringLiteral("p_ligacao"), c.id}});
  ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::ringing; }, 5000));
  EXPECT_EQ(ana.sala->textoDaFase(), QStringLiteral("Tocando…"));

  chamar(caio, QStringLiteral("responder_ligacao"), {{QStringLiteral("p_ligacao"), c.id}, {QStringLiteral("p_aceitar"), true}});
  entrarNaLigacao(caio, c.slug);
  EXPECT_FALSE(caio.sala->euLiguei());
  ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::connected && fase(caio) == ligacao::connected; }, 20000));
  EXPECT_TRUE(ana.conectadoA(caio.ctx.peerId));
  // The phase went through connecting (the call row connected before the mesh did).
  EXPECT_GE(fasesIguais(ana, ligacao::connecting), 1);
  EXPECT_FALSE(ana.sala->mostraDesistir());
  EXPECT_FALSE(SalaTeste::retornoTocando(*ana.sala));
  EXPECT_FALSE(SalaTeste::desistirArmado(*ana.sala));
  EXPECT_TRUE(caio.midia->notas.isEmpty()) << "the receiver never hears the ring-back";
  // Taken once connected, to be compared after the clock check: any ring-back note played in
  // between would raise the count.
  const int toques = int(ana.midia->notas.size());

  // The clock: once a second, on the call's whole seconds (repaints for media changes report
  // the phase too, at any time).
  const qsizetype antes = ana.fases.size();
  // Ticks come one second apart, so 3.3 s holds at least three wherever in a second the wait
  // begins.
  esperarMs(3300);
  QList<long> segundos;
  for (qsizetype i = antes; i < ana.fases.size(); ++i) {
    const double s = ana.fases[i].second;
    const long inteiro = std::lround(s);
    // Keeps a report only if it is within 0.1 s of a whole second and that second was not the last
    // one kept. For example 4.02 gives 4, a repaint at 4.05 is dropped as a repeat, and one at
    // 4.48 is dropped as no tick.
    if (ana.fases[i].first == ligacao::connected && std::abs(s - inteiro) < 0.1 && (segundos.isEmpty() || segundos.last() != inteiro))
      segundos << inteiro;
  }
  // Only for the failure message: every report since `antes`, as phase@seconds.
  QStringList todos;
  for (qsizetype i = antes; i < ana.fases.size(); ++i) todos << ana.fases[i].first + QLatin1Char('@') + QString::number(ana.fases[i].second, 'f', 3);
  ASSERT_GE(segundos.size(), 3) << todos.join(QLatin1Char(' ')).toStdString();
  // Each second must follow the one before, so a skipped tick fails even when there are enough of
  // them.
  for (qsizetype i = 1; i < segundos.size(); ++i) EXPECT_EQ(segundos[i], segundos[i - 1] + 1);
  EXPECT_EQ(ana.sala->textoDaFase(), duracaoEmTexto(ana.sala->duracaoDaLigacao()));
  EXPECT_EQ(int(ana.midia->notas.size()), toques) << "no ring-back once connected";

  // Caio hangs up: Ana gets one notice and leaves once, 1.8 s after the leave tone.
  const QString nomeCaio = apelido(mundo->caio);
  esperar(caio.sala->sair());
  // The end has two stages: the phase turns to ended and the tone plays while no exit has been
  // reported, then the exit follows. Checking `saidas` as empty here pins that order.
  ASSERT_TRUE(ate([&] { return ana.sala->encerrandoLigacao(); }, 10000));
  EXPECT_EQ(fase(ana), ligacao::ended);
  EXPECT_TRUE(ana.saidas.isEmpty());
  EXPECT_EQ(ana.midia->tons.last(), (QList<double>{880.0, 587.33}));
  ASSERT_TRUE(ate([&] { return !ana.saidas.isEmpty(); }, 5000));
  // Time for a second, unwanted exit to show up before the count is checked.
  esperarMs(300);
  ASSERT_EQ(ana.saidas.size(), 1);
  EXPECT_EQ(ana.saidas.first().first, QStringLiteral("Chamada com %1 encerrada.").arg(nomeCaio));
  EXPECT_TRUE(ana.cliente->realtime().canais().isEmpty());
}

// TearDown runs only after the whole loop, so each round relies on its own decline to end the call
// and leave Caio free for the next `ligar`.
TEST_F(SalaLigacao, CadaRecusaDaUmAvisoEUmaSaida) {
  const QString nomeCaio = apelido(mundo->caio);
  const struct {
    const char* motivo;
    QString aviso;
  } casos[] = {{"recusado", QStringLiteral("%1 recusou a chamada.").arg(nomeCaio)},
               {"ocupado", QStringLiteral("%1 está em outra chamada.").arg(nomeCaio)},
               {"perdido", QStringLiteral("%1 não atendeu.").arg(nomeCaio)}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.motivo);
    Sessao ana(mundo->ana, QStringLiteral("ana"));
    Sessao caio(mundo->caio, QStringLiteral("caio"));
    const Chamada c = ligar(ana, mundo->caio);
    entrarNaLigacao(ana, c.slug);
    ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::calling; }, 5000));
    chamar(caio, QStringLiteral("responder_ligacao"),
           {{QStringLiteral("p_ligacao"), c.id}, {QStringLiteral("p_aceitar"), false}, {QStringLiteral("p_motivo"), QLatin1String(caso.motivo)}});
    ASSERT_TRUE(ate([&] { return ana.sala->encerrandoLigacao(); }, 10000));
    // A pulse in the same window finds the call over: it re-reads, and changes nothing more.
    esperar(SalaTeste::baterPulso(ana.sala.get()));
    ASSERT_TRUE(ate([&] { return !ana.saidas.isEmpty(); }, 5000));
    esperarMs(500);
    ASSERT_EQ(ana.saidas.size(), 1);
    EXPECT_EQ(ana.saidas.first().first, caso.aviso);
    // The second half of an exit carries a failure code when a join fails; a declined call is an
    // ordinary outcome and has none.
    EXPECT_EQ(ana.saidas.first().second, std::nullopt);
    // The leave tone is recognised by its two frequencies, so other tones played during the call
    // do not count.
    int tonsDeSaida = 0;
    for (const auto& t : ana.midia->tons) tonsDeSaida += t == QList<double>{880.0, 587.33};
    EXPECT_EQ(tonsDeSaida, 1);
  }
}

TEST_F(SalaLigacao, SemRespostaEm60sCancelaEAvisaQueNaoAtendeu) {
  RelogioFalso relogio;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao caio(mundo->caio, QStringLiteral("caio"));
  // Both engines share one clock, so any timer of Caio's would get the same 60 s as Ana's.
  ana.ctx.relogio = caio.ctx.relogio = &relogio;
  const Chamada c = ligar(ana, mundo->caio);
  entrarNaLigacao(ana, c.slug);
  ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::calling; }, 5000));
  // Caio's engine is in the room while his phone still rings: he is not the one who gives up.
  entrarNaLigacao(caio, c.slug);
  // Caio sees ringing while Ana stays at calling: nobody has called `marcar_tocando`, so being in
  // the room does not count as his phone ringing.
  ASSERT_TRUE(ate([&] { return fase(caio) == ligacao::ringing; }, 5000));
  EXPECT_EQ(fase(ana), ligacao::calling);
  EXPECT_FALSE(caio.sala->mostraDesistir());
  EXPECT_FALSE(SalaTeste::desistirArmado(*caio.sala));

  // Steps of 3 s match the ring-back's period. 19 × 3000 + 2999 = 59999 ms, one short of the
  // limit, and the notes at 0, 3, … 57 s make the 20 checked below.
  for (int i = 0; i < 19; ++i) relogio.avancar(3000);  // 57 s
  relogio.avancar(2999);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ana.sala->encerrandoLigacao());
  EXPECT_EQ(ana.midia->notas.size(), 20);
  relogio.avancar(1);
  // Checked with no wait: the room is marked as ending within the clock step itself, before the
  // site has answered the cancel.
  EXPECT_TRUE(ana.sala->encerrandoLigacao());
  // The fake clock is not moved again, so this exit needs no further timer of the engine.
  ASSERT_TRUE(ate([&] { return !ana.saidas.isEmpty(); }, 10000));
  EXPECT_EQ(ana.saidas.first().first, QStringLiteral("%1 não atendeu.").arg(apelido(mundo->caio)));
  // The site stores a cancel, since it was Ana's side that ended the call, although the notice she
  // gets says that Caio did not answer.
  const QJsonArray linha = SiteDeTeste::i().sqlAdmin(QStringLiteral("select motivo_fim from public.ligacoes where id = $1"), {c.id});
  EXPECT_EQ(texto(linha, "motivo_fim"), QStringLiteral("cancelada"));
  EXPECT_TRUE(caio.midia->notas.isEmpty());
  EXPECT_TRUE(caio.saidas.isEmpty()) << "the receiver leaves on the outcome, 1.8 s later, not by itself";
}

TEST_F(SalaLigacao, RetornoCalaSurdoEmTesteDeMicOuSemVolume) {
  RelogioFalso relogio;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  ana.ctx.relogio = &relogio;
  const Chamada c = ligar(ana, mundo->caio);
  entrarNaLigacao(ana, c.slug);
  ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::calling; }, 5000));
  ASSERT_EQ(ana.midia->notas.size(), 1);
  // The order of the rows matters. The volume rows undo nothing: 200 replaces 0, and it must stay
  // last because the gain check after the loop reads the last note played.
  const struct {
    const char* nome;
    std::function<void()> antes, depois;
    bool toca;
  } casos[] = {
      {"surdo", [&] { esperar(ana.sala->alternarSurdo()); }, [&] { esperar(ana.sala->alternarSurdo()); }, false},
      {"teste de microfone", [&] { esperar(ana.sala->pausarParaTesteDeMic()); }, [&] { esperar(ana.sala->retomarAposTesteDeMic()); }, false},
      {"volume 0", [&] { ana.prefs->definir(QStringLiteral("volumeSaida"), 0); }, [] {}, false},
      {"volume 200", [&] { ana.prefs->definir(QStringLiteral("volumeSaida"), 200); }, [] {}, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.antes();
    // Counted after `antes`, so only the notes of the next 3 s period are compared.
    const qsizetype n = ana.midia->notas.size();
    relogio.avancar(3000);
    EXPECT_EQ(ana.midia->notas.size(), n + (caso.toca ? 1 : 0));
    caso.depois();
  }
  // Gain follows the volume: 0.14 at 200 is twice the 0.07 heard at the default volume.
  EXPECT_NEAR(ana.midia->notas.last().ganho, 0.14, 1e-9);
  EXPECT_EQ(fase(ana), ligacao::calling) << "the call rings on, only silently";
}

TEST_F(SalaLigacao, ChamadaComTelaSemTelaEscolhidaAvisa) {
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  const Chamada c = ligar(ana, mundo->caio);
  // The missing picker must not fail the join: the room is entered without sharing, and a plain
  // toast tells the user how to start.
  ana.criar(c.slug, false, true);  // no screen picker: sharing does not start
  esperar(ana.sala->entrar());
  EXPECT_FALSE(ana.sala->sharing());
  ASSERT_EQ(ana.toasts.size(), 1);
  EXPECT_EQ(ana.toasts.first().titulo, QStringLiteral("Compartilhar tela"));
  EXPECT_EQ(ana.toasts.first().texto, QStringLiteral("Clique no botão de tela para começar."));
  EXPECT_FALSE(ana.toasts.first().erro);
  EXPECT_EQ(fase(ana), ligacao::calling) << "the phase follows the join's end";
}

TEST_F(SalaLigacao, CancelamentoQueNaoVoltaSaiEm5s) {
  RelogioFalso relogio;
  auto rede = std::make_shared<TransporteQueSegura>();
  // Only the cancel is held. The call's start, the join and the leave still reach the site, which
  // the last check of this test depends on.
  rede->segurar = QStringLiteral("/rpc/cancelar_ligacao");
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  supabase::OpcoesCliente opcoes;
  opcoes.transporte = rede;
  // Must come before `ligar`, which sends its request through the session's current client.
  ana.usarCliente(SiteDeTeste::i().origem(), opcoes);
  ana.ctx.relogio = &relogio;
  const Chamada c = ligar(ana, mundo->caio);
  entrarNaLigacao(ana, c.slug);
  ASSERT_TRUE(ate([&] { return fase(ana) == ligacao::calling; }, 5000));
  bool terminou = false;
  // The room and the flag are passed as parameters because a coroutine keeps its parameters in its
  // frame, while captures would go with the temporary lambda once this statement ends.
  auto desistindo = [](Sala* sala, bool* fim) -> QCoro::Task<> {
    co_await sala->desistir();
    *fim = true;
  }(ana.sala.get(), &terminou);
  // Once the request is held, the ending mark and the silenced ring-back can only come from the
  // engine itself, not from a reply.
  ASSERT_TRUE(ate([&] { return rede->segurados == 1; }, 5000));
  EXPECT_TRUE(ana.sala->encerrandoLigacao());
  EXPECT_FALSE(SalaTeste::retornoTocando(*ana.sala));
  relogio.avancar(4999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ana.saidas.isEmpty());
  relogio.avancar(1);
  ASSERT_TRUE(ate([&] { return terminou; }, 5000));
  ASSERT_EQ(ana.saidas.size(), 1);
  EXPECT_EQ(ana.saidas.first().first, QStringLiteral("Você desistiu de ligar para %1.").arg(apelido(mundo->caio)));
  EXPECT_TRUE(ana.registrou(QStringLiteral("Cancelamento da ligacao sem resposta")));
  // The call is left on the site even so.
  ASSERT_TRUE(ate([&] {
    return texto(SiteDeTeste::i().sqlAdmin(QStringLiteral("select estado from public.ligacao_participantes where ligacao_id = $1 and perfil_id = $2"),
                                            {c.id, mundo->ana.id}),
                 "estado") == QLatin1String("fora");
  }, 5000));
}

}  // namespace

namespace {

// Say the duration reads 12.8 when the clock starts: the first tick must report exactly 13 and the
// next, 1000 ms later, exactly 14.
TEST_F(SalaLigacao, RelogioTicaNoProximoSegundoInteiroDepoisACadaSegundo) {
  // A call connected 12.3 s ago, in SFU mode, so the room's connection is the SFU client's.
  RelogioFalso relogio;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  ana.ctx.relogio = &relogio;
  ana.ctx.config.sfuAtivo = true;
  // Shared with the client that the engine owns, so the test can still change the connection's
  // state after handing the client over.
  auto sfu = std::make_shared<SfuDeTeste::Estado>();
  ana.ctx.criarSfu = [sfu](ContextoSfu, GanchosSfu) { return std::make_unique<SfuDeTeste>(sfu); };
  const Chamada c = ligar(ana, mundo->caio);
  SiteDeTeste::i().sqlAdmin(
      QStringLiteral("update public.ligacao_participantes set estado = 'dentro', entrou_em = now() where ligacao_id = $1 and perfil_id = $2"),
      {c.id, mundo->caio.id});
  // Written before Ana joins, so her first read already finds Caio inside and the call connected.
  // No engine runs for Caio, which is why the phase stops at connecting until a peer is added by
  // hand.
  SiteDeTeste::i().sqlAdmin(QStringLiteral("update public.ligacoes set conectada_em = now() - interval '12.3 seconds' where id = $1"), {c.id});
  entrarNaLigacao(ana, c.slug);
  // `conectada_em` is the site's time while the engine runs on the fake clock, so the duration is
  // read only once the offset between them is known.
  ASSERT_TRUE(ate([&] { return SalaTeste::desvio(*ana.sala) != 0; }, 5000)) << "the pulse's clock offset";
  EXPECT_EQ(fase(ana), ligacao::connecting) << "nobody else in the room yet";
  SalaTeste::criarPar(*ana.sala, QStringLiteral("outro"));
  // The peer was put in directly, so the phase has to be recomputed by hand.
  SalaTeste::atualizarFase(*ana.sala);
  ASSERT_EQ(fase(ana), ligacao::connected);
  const double d = ana.sala->duracaoDaLigacao();
  ASSERT_GE(d, 12.3);
  // Allows up to 1.7 s of real time for the join and the reads since `conectada_em` was written.
  ASSERT_LT(d, 14.0);
  const int atraso = atrasoDoPrimeiroTique(d);
  // The ticks: reports on whole seconds (a media change repaints too, at whatever time it is).
  auto tiques = [&] {
    QList<double> r;
    // The tolerance can be this tight because the fake clock lands on the tick exactly, unlike the
    // 0.1 s needed on the real clock.
    for (const auto& f : ana.fases)
      if (f.first == ligacao::connected && std::abs(f.second - std::round(f.second)) < 1e-9) r << f.second;
    return r;
  };
  // Drops the reports made while joining, so that `tiques` sees only what the steps below cause.
  ana.fases.clear();
  relogio.avancar(atraso - 1);
  EXPECT_TRUE(tiques().isEmpty());
  relogio.avancar(1);
  EXPECT_EQ(tiques(), QList<double>{std::ceil(d)}) << "d=" << d << " atraso=" << atraso;
  // 999 ms brings nothing new and the next 1 ms brings the second tick, which fixes the period at
  // exactly one second.
  relogio.avancar(999);
  EXPECT_EQ(tiques().size(), 1);
  relogio.avancar(1);
  EXPECT_EQ(tiques(), (QList<double>{std::ceil(d), std::ceil(d) + 1}));
  EXPECT_EQ(ana.sala->textoDaFase(), duracaoEmTexto(std::ceil(d) + 1));
  // Back to "connecting" the clock stops.
  sfu->estado = QStringLiteral("connecting");
  SalaTeste::atualizarFase(*ana.sala);
  EXPECT_FALSE(SalaTeste::relogioDaLigacao(*ana.sala));
}

}  // namespace
