/*
 * Drives the application root through start-up, sign-in, the app and the offline screen without a
 * network. A fake clock replaces waiting, and a set of service functions answers at once from
 * fields that each test sets and counts. Tests create the clock, then these answers, then the
 * root; avancar(0) runs the first start-up steps, and larger steps fire the retries. Palette,
 * preferences, chat portraits and the overlay are process-wide, so tests that change them set them
 * up or put them back themselves.
 */
#include "app/raiz/raiz_ondrel.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/raiz/telas_provisorias.h"
#include "app/screens/entrada/fundo_entrada.h"
#include "app/state/chat_retratos.h"
#include "app/state/lobby.h"
#include "app/state/sala_do_lobby_real.h"
#include "app/ui/paleta.h"
#include "app/ui/camadas.h"
#include "app/ui/temas.h"
#include "app/ui/toast.h"
#include "tests/support/relogio_falso.h"

namespace {

// Stand-ins for the network and the session, with call counts and answers set per test.
struct Mundo {
  // The answer of the configuration read. It starts false, so a test that does not set it begins
  // offline.
  bool siteNoAr = false;
  int leiturasConfig = 0;
  int inicioCliente = 0;
  int decisoes = 0;
  int atividade = 0;
  int saidas = 0;
  // Read when the decision runs, so a test can change it between two retries.
  Destino destino;
  // Handed over by the root when the client starts and empty until then. Calling it plays the
  // client's signed-out event.
  std::function<void()> aoSairDaSessao;

  // The functions keep a pointer to this object, so it must outlive the root; the tests declare it
  // first for that reason.
  ServicosRaiz servicos() {
    ServicosRaiz s;
    s.carregarConfig = [this]() -> QCoro::Task<bool> {
      ++leiturasConfig;
      co_return siteNoAr;
    };
    s.iniciarCliente = [this](std::function<void()> aoSair) -> QCoro::Task<bool> {
      ++inicioCliente;
      aoSairDaSessao = std::move(aoSair);
      co_return true;
    };
    s.decidir = [this]() -> QCoro::Task<Destino> {
      ++decisoes;
      co_return destino;
    };
    // Always leads to the app as user "u1", with an empty profile object when none is passed.
    s.entrarNoApp = [](std::optional<QJsonObject> perfil) -> QCoro::Task<Entrada> {
      Entrada e;
      e.destino.tipo = Destino::Tipo::app;
      e.meuId = QStringLiteral("u1");
      e.destino.perfil = perfil.value_or(QJsonObject{});
      co_return e;
    };
    s.tratarLink = [](QUrl link, bool iniciado, FaseRaiz fase) -> QCoro::Task<AcaoLink> {
      AcaoLink a;
      if (!iniciado) a.tipo = AcaoLink::Tipo::segurar;
      else if (link.path() == QLatin1String("/login") && fase != FaseRaiz::app) a.irParaLogin = true;
      co_return a;
    };
    s.marcarAtividade = [this] { ++atividade; };
    s.sair = [this] { ++saidas; };
    return s;
  }
};

Destino paraApp(const char* apelido) {
  Destino d;
  d.tipo = Destino::Tipo::app;
  d.perfil = QJsonObject{{QStringLiteral("apelido"), QString::fromUtf8(apelido)}};
  return d;
}

}  // namespace

TEST(RaizOndrel, ForaDoArTentaACada5sEDepoisDecide) {
  RelogioFalso relogio;
  Mundo m;
  RaizOndrel raiz(m.servicos());
  // No time passes, but the work already due runs, so the first read has failed by the next line.
  relogio.avancar(0);
  EXPECT_EQ(raiz.fase(), Fase::offline);
  auto* aviso = qobject_cast<TelaAviso*>(raiz.telaAtual());
  ASSERT_NE(aviso, nullptr);
  EXPECT_EQ(aviso->titulo(), QStringLiteral("Sem conexão"));
  EXPECT_EQ(m.leiturasConfig, 1);

  // One millisecond short of the interval nothing is read; the next one brings the second read.
  relogio.avancar(4999);
  EXPECT_EQ(m.leiturasConfig, 1);
  relogio.avancar(1);
  EXPECT_EQ(m.leiturasConfig, 2);
  // Two more intervals, at 10 s and 15 s, bring the count from 2 to 4. A second chain running
  // beside the first would count more.
  relogio.avancar(10000);
  EXPECT_EQ(m.leiturasConfig, 4);
  EXPECT_EQ(relogio.ativos(), 1) << "one retry chain only";

  m.siteNoAr = true;
  m.destino = paraApp("ana");
  // The retry at 20 s is read 5 and finds the site up; start-up then begins again and makes read
  // 6.
  relogio.avancar(5000);
  EXPECT_EQ(m.leiturasConfig, 6) << "the restarted steps read the configuration once more";
  EXPECT_EQ(m.inicioCliente, 1);
  EXPECT_EQ(raiz.fase(), Fase::app);
  relogio.avancar(60000);
  EXPECT_EQ(m.leiturasConfig, 6) << "no retries once up";
  EXPECT_EQ(relogio.ativos(), 0);
  ASSERT_NE(raiz.lobby(), nullptr);
  EXPECT_EQ(raiz.lobby()->meuPerfil().value(QStringLiteral("apelido")).toString(), QStringLiteral("ana"));
  // The process-wide current Lobby is the root's own, not a second one.
  EXPECT_EQ(Lobby::i().data(), raiz.lobby());

  // The client's signed-out event in the app leads back to sign-in; a second one changes nothing.
  m.aoSairDaSessao();
  m.aoSairDaSessao();
  EXPECT_EQ(raiz.fase(), Fase::entrada);
  EXPECT_EQ(raiz.passo(), PassoEntrada::login);
  EXPECT_EQ(raiz.lobby(), nullptr);
  EXPECT_FALSE(Lobby::i()) << "the sign-out steps clear the current Lobby";
}

// Maps each decision to its first screen. The step stays at login where the phase is not sign-in,
// as it has no part there.
TEST(RaizOndrel, PrimeiraTela) {
  struct Caso {
    Destino::Tipo tipo;
    Fase fase;
    PassoEntrada passo;
  } casos[] = {
      {Destino::Tipo::login, Fase::entrada, PassoEntrada::login},
      {Destino::Tipo::cadastroApelido, Fase::entrada, PassoEntrada::cadastroApelido},
      {Destino::Tipo::app, Fase::app, PassoEntrada::login},
      {Destino::Tipo::offline, Fase::offline, PassoEntrada::login},
  };
  for (const Caso& c : casos) {
    RelogioFalso relogio;
    Mundo m;
    m.siteNoAr = true;
    m.destino.tipo = c.tipo;
    RaizOndrel raiz(m.servicos());
    relogio.avancar(0);
    EXPECT_EQ(raiz.fase(), c.fase) << int(c.tipo);
    EXPECT_EQ(raiz.passo(), c.passo);
    // Here the site is up and only the decision failed, so the client has already started when the
    // retry comes.
    if (c.fase == Fase::offline) {
      // A failed profile read retries the whole start-up; the client is not started twice.
      m.destino = paraApp("bia");
      relogio.avancar(5000);
      EXPECT_EQ(raiz.fase(), Fase::app);
      EXPECT_EQ(m.inicioCliente, 1);
    }
  }
}

// The next account must not inherit this one's colours.
TEST(RaizOndrel, SairVoltaAPaletaPadraoEEsqueceOsChats) {
  RelogioFalso relogio;
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  // Reloaded after the store is replaced, so values cached from an earlier test are dropped.
  Prefs::i().recarregar();
  temas::esquecerUltimo();
  Mundo m;
  m.siteNoAr = true;
  m.destino = paraApp("ana");
  RaizOndrel raiz(m.servicos());
  relogio.avancar(0);
  ASSERT_EQ(raiz.fase(), Fase::app);
  const TemaZumel& tema = temas::todos().at(3);
  ASSERT_TRUE(temas::escolherTema(tema.codigo, QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}}));
  // Shows that the theme really took effect; without this, the default palette after sign-out
  // would prove nothing.
  ASSERT_EQ(T::p(), temas::paletaDoTema(tema));
  // The owner is set before the portrait is stored, so the portrait belongs to the signed-in user
  // "u1".
  chat_retratos::conferirDono(QStringLiteral("u1"));
  chat_retratos::guardar(QStringLiteral("c1"), Retrato{});
  m.aoSairDaSessao();
  EXPECT_EQ(raiz.fase(), Fase::entrada);
  EXPECT_EQ(T::p(), paletaPadrao());
  EXPECT_FALSE(chat_retratos::ler(QStringLiteral("c1")));  // the next account sees none of them
  // The store is process-wide and is taken away again for the tests that follow.
  dados::definirPrefsLocais(nullptr);
}

// A call of the signed-in state gets a room engine for its room and the user's profile.
TEST(RaizOndrel, ChamadaDoLobbyGanhaUmaSala) {
  RelogioFalso relogio;
  Mundo m;
  m.siteNoAr = true;
  m.destino = paraApp("ana");
  // A copy of the usual answers in which only the room factory is replaced.
  ServicosRaiz s = m.servicos();
  s.fabricaDeSala = fabricaCom([] { return ContextoSala{}; });
  RaizOndrel raiz(s);
  relogio.avancar(0);
  ASSERT_EQ(raiz.fase(), Fase::app);
  raiz.lobby()->entrarNaChamada(QJsonObject{{"id", "v1"}, {"sala_slug", "s9"}, {"nome", "Voz"}});
  auto* sala = qobject_cast<SalaDoLobbyReal*>(raiz.lobby()->sala());
  ASSERT_TRUE(sala);
  // The room comes from the channel's sala_slug "s9", not from its id "v1".
  EXPECT_EQ(sala->sala()->salaSlug(), "s9");
  EXPECT_EQ(sala->sala()->meuPerfil().value("apelido"), "ana");
}

TEST(RaizOndrel, LinkDuranteACargaEsperaOClienteENaoDecide) {
  RelogioFalso relogio;
  Mundo m;
  m.destino = paraApp("ana");
  RaizOndrel raiz(m.servicos());
  // Both links arrive before the clock has moved, so no client exists and they are held. Only the
  // second has the path "/login", so reaching sign-in shows which one was kept.
  raiz.receberLink(QUrl(QStringLiteral("ondrel://auth/perfil?code=a")));
  raiz.receberLink(QUrl(QStringLiteral("ondrel://auth/login?code=b")));  // the latest wins
  relogio.avancar(0);
  EXPECT_EQ(raiz.fase(), Fase::offline);
  // The kept link must survive the failed start. The decision would have led to the app, so the
  // sign-in screen can only come from the link.
  m.siteNoAr = true;
  relogio.avancar(5000);
  EXPECT_EQ(raiz.fase(), Fase::entrada);
  EXPECT_EQ(raiz.passo(), PassoEntrada::login);
  EXPECT_EQ(m.decisoes, 0) << "the first-screen decision did not run";
}

TEST(RaizOndrel, TeclasCtrlQEAtividade) {
  RelogioFalso relogio;
  Mundo m;
  m.siteNoAr = true;
  QWidget janela;
  auto* raiz = new RaizOndrel(m.servicos(), &janela);
  // The field is a sibling of the root, not inside it, so the root must notice keys typed anywhere
  // in the window.
  auto* campo = new QLineEdit(&janela);
  janela.show();
  relogio.avancar(0);
  campo->setFocus();
  QApplication::setActiveWindow(&janela);

  // Ctrl+Shift+Q is a different shortcut and must not quit.
  QTest::keyClick(campo, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(m.saidas, 0);
  QTest::keyClick(campo, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(m.saidas, 1);

  // Counted from here because the earlier shortcuts may have added to it. "oi" is two presses and
  // adds 2; counting releases as well would add 4.
  const int antes = m.atividade;
  QTest::keyClicks(campo, QStringLiteral("oi"));
  EXPECT_EQ(m.atividade, antes + 2);
  EXPECT_EQ(campo->text(), QStringLiteral("oi")) << "keys still reach the focused field";
  (void)raiz;
}

// Quitting signed in, in a call: the window that holds the root is destroyed with the shell, a
// focused control in it and the call's room. The root made a placeholder screen while its own
// window was being torn down, which crashed every quit.
TEST(RaizOndrel, JanelaDestruidaComOAppEmChamadaNaoQuebra) {
  RelogioFalso relogio;
  Mundo m;
  m.siteNoAr = true;
  m.destino = paraApp("ana");
  ServicosRaiz s = m.servicos();
  s.fabricaDeSala = fabricaCom([] { return ContextoSala{}; });
  // On the heap, so that the test decides when the window dies; the root is its child and dies
  // with it.
  auto* janela = new QWidget;
  janela->resize(1280, 800);
  auto* raiz = new RaizOndrel(s, janela);
  raiz->resize(janela->size());
  janela->show();
  relogio.avancar(0);
  ASSERT_EQ(raiz->fase(), Fase::app);
  raiz->lobby()->entrarNaChamada(QJsonObject{{"id", "v1"}, {"sala_slug", "s9"}, {"nome", "Voz"}});
  janela->activateWindow();
  // Puts the focus on a control inside the shell, so that destroying it also moves the focus
  // during the teardown.
  if (QWidget* w = raiz->telaAtual()->nextInFocusChain()) w->setFocus();
  // A QPointer turns null when its object is destroyed, which proves below that the root went with
  // the window.
  QPointer<RaizOndrel> vigia(raiz);
  delete janela;
  EXPECT_FALSE(vigia);
}

// A toast shown on one screen stays above the next one: changing screens raises the new page,
// which covered the overlay and every toast or dialog already in it.
TEST(RaizOndrel, CamadasFicamAcimaDaTelaSeguinte) {
  RelogioFalso relogio;
  Mundo m;
  RaizOndrel raiz(m.servicos());
  raiz.resize(900, 700);
  auto* overlay = new OverlayRaiz(&raiz);
  camadas::registrarOverlay(overlay);
  raiz.show();
  relogio.avancar(0);
  ASSERT_EQ(raiz.fase(), Fase::offline);
  auto noTopo = [&](const char* onde) {
    const QList<Toast*> ts = overlay->findChildren<Toast*>();
    ASSERT_EQ(ts.size(), 1) << onde;
    // childAt() gives the topmost widget at a point in the root's coordinates, while the toast's
    // geometry is relative to the overlay, so the two agree with the overlay at the root's origin.
    // The 8 pixel inset keeps the points off the toast's edge.
    const QRect r = ts.first()->geometry().adjusted(8, 8, -8, -8);
    for (const QPoint& p : {r.center(), r.topLeft(), r.bottomRight()})
      EXPECT_EQ(raiz.childAt(p), ts.first()) << onde << " at " << p.x() << "," << p.y();
  };
  // The retry is due at 5 s. Shown at 4 s, the toast is only one second old when the screen
  // changes, so it has not yet run out.
  relogio.avancar(4000);
  mostrarToast(QStringLiteral("Sem câmera"), {QStringLiteral("Nenhuma câmera encontrada."), true});
  noTopo("offline");
  m.siteNoAr = true;
  m.destino = paraApp("ana");
  relogio.avancar(1000);
  ASSERT_EQ(raiz.fase(), Fase::app);
  noTopo("app");
  // The registration is process-wide and the overlay dies with this root, so it is cleared before
  // later tests show anything.
  camadas::registrarOverlay(nullptr);
}
