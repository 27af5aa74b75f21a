// The settings panel: who sees the administrators' entries and the badge, the content keyed by
// section, the preference switch and slider, and the appearance and notification sections.
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/community/blocos_config.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "tests/screens/config_suporte.h"

using namespace config_teste;

namespace {

// Walks the list of sections in its own order, so the result can be compared as a list and a wrong
// order fails too.
QStringList entradasVisiveis(configuracoes::PainelConfiguracoes* p) {
  QStringList r;
  for (const configuracoes::EntradaSecao& e : configuracoes::entradasSecoes())
    if (teste::achar(p, e.rotulo)) r << e.chave;
  return r;
}

TEST(PainelConfig, SoAdministradoresVeemAsEntradasDeAdministracaoEOContadorSegueALista) {
  const QStringList todos = {"perfil", "conta", "voz", "aparencia", "notificacoes", "sobre"};
  struct Caso {
    bool admin;
    int pendentes;
    QString badge;  // empty: none shown
  };
  // The badge shows the count up to 99 and "99+" beyond it, so 99 and 150 stand on either side of
  // that limit. Zero shows none, and neither does a person who is not an administrator, even with
  // 3 pending.
  for (const Caso& c : {Caso{false, 3, {}}, Caso{true, 0, {}}, Caso{true, 1, "1"}, Caso{true, 99, "99"}, Caso{true, 150, "99+"}}) {
    SCOPED_TRACE(c.pendentes);
    Mundo m;
    // Set before the release below, since the first count is made when the check answers.
    m.pendentes = c.pendentes;
    configuracoes::PainelConfiguracoes* p = m.abrir();
    ASSERT_NE(p, nullptr);
    // Shown before the check answers, without the administrators' entries.
    EXPECT_EQ(entradasVisiveis(p), todos);
    m.admin.soltar(c.admin);
    const QStringList esperadas = c.admin ? todos + QStringList{"admin", "admin-plugins", "admin-denuncias"} : todos;
    EXPECT_EQ(entradasVisiveis(p), esperadas);
    // For others the panel must neither follow the list nor count it.
    EXPECT_EQ(m.assinaturas, c.admin ? 1 : 0);
    EXPECT_EQ(m.contagens, c.admin ? 1 : 0);
    EXPECT_EQ(p->bolinhaAdmin()->isVisibleTo(p), !c.badge.isEmpty());
    if (!c.badge.isEmpty()) EXPECT_EQ(p->bolinhaAdmin()->texto(), c.badge);
    if (c.admin) {
      // A row change anywhere in the list recounts.
      m.pendentes = 0;
      // Calls what the panel subscribed with, as a changed row would.
      m.aoMudarWaitlist();
      QCoreApplication::processEvents();
      // One count on opening and one for the change. The new count is 0, so the badge goes away.
      EXPECT_EQ(m.contagens, 2);
      EXPECT_FALSE(p->bolinhaAdmin()->isVisibleTo(p));
    }
    m.fecharTudo();
    // Closing must end the subscription, or a later change would call into a panel that no longer
    // exists.
    EXPECT_EQ(m.cancelamentos, c.admin ? 1 : 0);
  }
}

TEST(PainelConfig, FecharAntesDaRespostaNaoAbreOCanal) {
  Mundo m;
  m.abrir();
  m.fecharTudo();
  // Shows that the check was already waiting when the panel closed. The release then resumes it
  // without a panel, and nothing may be subscribed or counted.
  ASSERT_TRUE(m.admin.pedida);
  m.admin.soltar(true);
  EXPECT_EQ(m.assinaturas, 0);
  EXPECT_EQ(m.contagens, 0);
}

TEST(PainelConfig, SecaoDeAdministracaoPedidaPorQuemNaoEAdminMostraSobre) {
  Mundo m;
  bool construida = false;
  // Takes the place of the real section and records that it was built. Hiding the content would
  // not be enough: the section must not be built at all for someone who is not an administrator.
  m.servicos.secoes.insert(QStringLiteral("admin"), [&](const configuracoes::ContextoSecao&, QWidget* pai) {
    construida = true;
    return new QWidget(pai);
  });
  configuracoes::PainelConfiguracoes* p = m.abrir(QStringLiteral("admin"));
  // Before the check answers, the panel already shows About, so the request for "admin" is not
  // taken on trust.
  EXPECT_EQ(p->secaoMostrada(), "sobre");
  EXPECT_FALSE(construida);
  m.admin.soltar(false);
  EXPECT_FALSE(construida);
  EXPECT_EQ(p->conteudo()->objectName(), "secao:sobre");

  // An administrator gets it once the check answers.
  Mundo n;
  // The copied builder still sets the same `construida`, which is false up to here, so the check
  // below speaks for this second panel.
  n.servicos.secoes = m.servicos.secoes;
  p = n.abrir(QStringLiteral("admin"));
  // The requested section is remembered while the check runs and replaces About without another
  // click.
  n.admin.soltar(true);
  EXPECT_TRUE(construida);
  EXPECT_EQ(p->conteudo()->objectName(), "secao:admin");
  // Unknown keys show About too.
  p->escolher(QStringLiteral("nada"));
  EXPECT_EQ(p->conteudo()->objectName(), "secao:sobre");
}

TEST(PainelConfig, TrocarDeSecaoDescartaOQueFoiDigitado) {
  Mundo m;
  // Stands in for the account section and always starts with "guardado", so any other text in the
  // field must come from the typing.
  m.servicos.secoes.insert(QStringLiteral("conta"), [](const configuracoes::ContextoSecao&, QWidget* pai) {
    auto* c = new Campo(OpcoesCampo{QStringLiteral("Apelido")}, pai);
    c->definirTexto(QStringLiteral("guardado"));
    return c;
  });
  configuracoes::PainelConfiguracoes* p = m.abrir(QStringLiteral("conta"));
  auto* campo = p->conteudo()->findChild<QLineEdit*>();
  ASSERT_NE(campo, nullptr);
  QTest::keyClicks(campo, QStringLiteral("-digitado"));
  clicar(achar<QWidget>(p, QStringLiteral("Aparência")));
  EXPECT_EQ(p->conteudo()->objectName(), "secao:aparencia");
  // Going back builds the section anew. `campo` belonged to the earlier content and must not be
  // used from here on, so the field is looked up again.
  clicar(achar(p, QStringLiteral("Conta")));
  QCoreApplication::processEvents();
  auto* outro = p->conteudo()->findChild<QLineEdit*>();
  ASSERT_NE(outro, nullptr);
  EXPECT_EQ(outro->text(), "guardado");
}

TEST(PainelConfig, OPainelTomaAJanelaComoPedido) {
  Mundo m;
  configuracoes::PainelConfiguracoes* p = m.abrir(QStringLiteral("voz"));
  EXPECT_EQ(p->secao(), "voz");
  // 96 % of 900 is 864 (under 1040), 84 % of 700 is 588; the panel sits inside the border.
  const QRect cartao = p->parentWidget()->geometry();
  EXPECT_NEAR(cartao.width() - 8, 864, 1);
  EXPECT_NEAR(cartao.height() - 8, 588, 1);
  m.raiz.resize(1400, 900);
  QCoreApplication::processEvents();
  // 96 % of 1400 would be 1344, so the upper limit of 1040 applies.
  EXPECT_NEAR(p->parentWidget()->width() - 8, 1040, 1);
}

TEST(BlocosConfig, InterruptorEDeslizanteGuardamNaPreferencia) {
  Mundo m;
  QWidget w;
  auto* l = new QVBoxLayout(&w);
  QList<bool> avisados;
  // The key has no default, which tests the starting state of a switch whose preference was never
  // stored.
  auto* sw = new configuracoes::Interruptor(QStringLiteral("chaveQueNaoExiste"), QStringLiteral("Teste"), QStringLiteral("d"),
                                     [&](bool v) { avisados << v; });
  auto* sl = new configuracoes::DeslizantePref(QStringLiteral("fonteChat"), QStringLiteral("Tamanho da fonte"), QStringLiteral("%"), 85, 130, 5);
  l->addWidget(sw);
  l->addWidget(sl);
  w.resize(400, 200);
  w.show();
  QCoreApplication::processEvents();
  // A missing key counts as off: the first tap stores true, anywhere on the row.
  QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Prefs::i().valor(QStringLiteral("chaveQueNaoExiste")), QJsonValue(true));
  // A tap near the right end turns it off again, so the callback has seen true and then false.
  QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(sw->width() - 10, sw->height() / 2));
  EXPECT_EQ(avisados, (QList<bool>{true, false}));

  // (130 - 85) / 5 = 9 steps.
  EXPECT_EQ(sl->divisoes(), 9);
  EXPECT_EQ(sl->textoDoValor(), "100%");
  sl->setFocus();
  QTest::keyClick(sl, Qt::Key_Right);
  // One key press moves one step, from the default of 100 to 105, and stores it at once.
  EXPECT_EQ(Prefs::i().valor(QStringLiteral("fonteChat")), QJsonValue(105));
  EXPECT_TRUE(Prefs::i().valor(QStringLiteral("fonteChat")).toVariant().typeId() != QMetaType::Double ||
              Prefs::i().valor(QStringLiteral("fonteChat")).toDouble() == 105.0);
  // Dragging to a point between steps snaps and stores an integer.
  Deslizante* d = sl->deslizante();
  // 52 % of the range is about 85 + 0.52 * 45 = 108.4, which is not a step. The exact result
  // depends on how the track is drawn, so the test asks just for a whole number of steps from 85:
  // 110 passes, as 25 % 5 is 0.
  QTest::mousePress(d, Qt::LeftButton, {}, QPoint(d->width() * 0.52, d->height() / 2));
  QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(d->width() * 0.52, d->height() / 2));
  const int v = Prefs::i().n(QStringLiteral("fonteChat"));
  EXPECT_EQ((v - 85) % 5, 0);
  QTest::mousePress(d, Qt::LeftButton, {}, QPoint(d->width() - 1, d->height() / 2));
  // Checked before any release: pressing alone already stores the value, and the right end gives
  // the maximum.
  EXPECT_EQ(Prefs::i().n(QStringLiteral("fonteChat")), 130);
  EXPECT_EQ(sl->textoDoValor(), "130%");
}

TEST(SecoesConfig, AparenciaENotificacoesPartemDosPadroesEFicamGuardadas) {
  Mundo m;
  configuracoes::PainelConfiguracoes* p = m.abrir(QStringLiteral("aparencia"));
  auto* amostra = p->conteudo()->findChild<Rotulo*>(QStringLiteral("amostraFonte"));
  ASSERT_NE(amostra, nullptr);
  // The height the sample needs at a fixed width of 300 stands for its font size: larger letters
  // need taller or more lines.
  const qreal antes = amostra->heightForWidth(300);
  Deslizante* d = p->conteudo()->findChild<Deslizante*>();
  QTest::mousePress(d, Qt::LeftButton, {}, QPoint(d->width() - 1, d->height() / 2));
  QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(d->width() - 1, d->height() / 2));
  EXPECT_EQ(Prefs::i().n(QStringLiteral("fonteChat")), 130);
  EXPECT_GT(amostra->heightForWidth(300), antes);

  clicar(achar(p, QStringLiteral("Notificações")));
  QStringList ligados, desligados;
  // Sorts the switches by their state, so a changed default shows up by name or by count.
  for (auto* s : p->conteudo()->findChildren<configuracoes::Interruptor*>()) (s->ligado() ? ligados : desligados) << s->accessibleName();
  EXPECT_EQ(ligados.size(), 5);
  EXPECT_EQ(desligados, QStringList{"Aviso na área de trabalho"});
  clicar(achar(p, QStringLiteral("Bolinhas de não lidas")));
  EXPECT_EQ(Prefs::i().valor(QStringLiteral("badges")), QJsonValue(false));
  m.fecharTudo();
  // Stored: a reload from the store and another panel see it.
  Prefs::i().recarregar();
  p = m.abrir(QStringLiteral("notificacoes"));
  EXPECT_FALSE(achar<configuracoes::Interruptor>(p, QStringLiteral("Bolinhas de não lidas"))->ligado());
}

TEST(PainelConfig, Imagem) {
  Mundo m;
  configuracoes::PainelConfiguracoes* p = m.abrir(QStringLiteral("notificacoes"));
  m.admin.soltar(true);
  // Changed after the first count, so the 4 in the badge arrives through the change callback on
  // the next line.
  m.pendentes = 4;
  m.aoMudarWaitlist();
  // Lets the recount and the layout finish before the picture is taken.
  QCoreApplication::processEvents();
  EXPECT_TRUE(igualAGuardada(p->grab().toImage(), QStringLiteral("notificacoes-admin")));
}

}  // namespace
