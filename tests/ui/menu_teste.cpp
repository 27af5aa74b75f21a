// The context menu and popovers over a real root with its overlay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/ui/clicavel.h"
#include "app/ui/controles.h"
#include "app/ui/menu_contexto.h"
#include "tests/ui/suporte.h"

namespace {

// Opens menus and popovers over a root with an overlay and works them with mouse and key events
// sent straight to the widgets. MenuContexto holds at most one open menu, known by its key, as
// state shared by the whole program; tests read it through aberto() and the fixture closes it at
// the end. Press and release are separate helpers because a press outside closes the menu, while
// the release activates the control below. That activation must not reopen the menu, so many
// checks turn on the order of the two and on the fake clock.
void pressionar(QWidget* w, QPoint p = {3, 3}) {
  QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void soltar(QWidget* w, QPoint p = {3, 3}) {
  QMouseEvent e(QEvent::MouseButtonRelease, p, w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
// w has to survive the press, since the release is sent to it as well.
void clicar(QWidget* w, QPoint p = {3, 3}) {
  pressionar(w, p);
  soltar(w, p);
}

// Searches only inside the open box, and gives an empty list when no menu is open.
template <typename W>
QList<W*> linhas() {
  QWidget* c = MenuContexto::caixaAberta();
  return c ? c->findChildren<W*>() : QList<W*>{};
}

// Finds a row by its accessible name; null when there is no such row or no menu, so callers check
// it first.
Clicavel* linha(const QString& nome) {
  for (Clicavel* c : linhas<Clicavel>())
    if (c->accessibleName() == nome) return c;
  return nullptr;
}

class Menu : public ::testing::Test {
 protected:
  Menu() {
    // QApplication::focusWidget() answers for the active window, and the keyboard test depends on
    // it.
    QApplication::setActiveWindow(&raiz);
    ancora = new Clicavel(&raiz);
    ancora->setGeometry(100, 100, 80, 30);
    // Each tap asks for the same key, which is how a second activation is known to mean "close".
    ancora->definirOnTap([this] { MenuContexto::abrir(ancora, itens(), QStringLiteral("barra:mic")); });
    ancora->show();
    outra = new Clicavel(&raiz);
    outra->setGeometry(600, 100, 80, 30);
    outra->definirOnTap([this] { ++toquesOutra; });
    outra->show();
  }
  // The open menu is static state and would leak into the next test. Both steps run while raiz
  // still exists, because members are destroyed after this body.
  ~Menu() override {
    MenuContexto::fechar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The two choices add 1 and 10, so the sum in escolhas tells which row ran.
  QVector<ItemMenu> itens() {
    return {ItemMenu::cabecalho(QStringLiteral("Microfone")), ItemMenu::item(QStringLiteral("Silenciar"), [this] { ++escolhas; }),
            ItemMenu::separadorLinha(), ItemMenu::item(QStringLiteral("Sair"), [this] { escolhas += 10; })};
  }
  std::optional<ChaveMenu> aberto() const { return MenuContexto::aberto().valor(); }

  RelogioFalso relogio;
  SemMovimento semMovimento;
  RaizDeTeste raiz;
  Clicavel* ancora;
  Clicavel* outra;
  int escolhas = 0;
  int toquesOutra = 0;
};

TEST_F(Menu, ChavesAbrirFecharEReabrir) {
  // Ties ancora->aberto() to this key, so the control shows itself as open only while its own menu
  // is.
  MenuContexto::seguirAberto(ancora, QStringLiteral("barra:mic"));
  clicar(ancora);
  EXPECT_EQ(aberto(), QStringLiteral("barra:mic"));
  EXPECT_TRUE(ancora->aberto());
  ASSERT_NE(MenuContexto::caixaAberta(), nullptr);

  // Activating the same control again (keyboard: no outside press) closes it.
  QTest::keyClick(ancora, Qt::Key_Return);
  EXPECT_EQ(aberto(), std::nullopt);
  EXPECT_FALSE(ancora->aberto());

  // A mouse press on the anchor closes the menu as an outside press; its activation right after
  // must not reopen it.
  clicar(ancora);
  ASSERT_TRUE(aberto());
  // The press closes the menu, and the release then activates ancora, whose request to open is
  // swallowed.
  clicar(ancora);
  EXPECT_EQ(aberto(), std::nullopt);
  // The guard lasts 400 ms after a press outside.
  for (int espera : {399, 400}) {
    clicar(ancora);
    ASSERT_TRUE(aberto());
    pressionar(&raiz, QPoint(500, 500));
    EXPECT_EQ(aberto(), std::nullopt);
    relogio.avancar(espera);
    MenuContexto::abrir(ancora, itens(), QStringLiteral("barra:mic"));
    EXPECT_EQ(aberto().has_value(), espera == 400) << espera;
    // Closing by call is not a press outside: the abrir after the loop works with no time passed.
    MenuContexto::fechar();
  }
  MenuContexto::abrir(ancora, itens(), QStringLiteral("barra:mic"));
  EXPECT_EQ(aberto(), QStringLiteral("barra:mic")) << "the guard is spent by the activation it swallowed";

  // Another control's menu replaces it in one step.
  MenuContexto::abrir(outra, itens(), QStringLiteral("barra:cam"));
  EXPECT_EQ(aberto(), QStringLiteral("barra:cam"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Once the deferred deletes have run, only the new menu's box may be left in the overlay.
  EXPECT_EQ(raiz.overlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

  // At the pointer: a fresh key each time, never a control's.
  MenuContexto::abrirNoPonto(raiz.mapToGlobal(QPointF(300, 300)), itens());
  const auto k1 = aberto();
  MenuContexto::abrirNoPonto(raiz.mapToGlobal(QPointF(300, 300)), itens());
  ASSERT_TRUE(k1 && aberto());
  EXPECT_NE(*k1, *aberto());
  EXPECT_NE(*aberto(), QStringLiteral("barra:cam"));
  EXPECT_FALSE(ancora->aberto());
}

// A plain QWidget has no overlay, so every way of opening must do nothing: no key is set, no box
// exists, and the popover pointer is null.
TEST(MenuSemOverlay, NadaAbre) {
  QWidget w;
  w.show();
  auto* c = new Clicavel(&w);
  MenuContexto::abrir(c, {ItemMenu::item(QStringLiteral("a"), [] {})}, QStringLiteral("k"));
  MenuContexto::abrirNoPonto(QPointF(10, 10), {ItemMenu::item(QStringLiteral("a"), [] {})});
  EXPECT_EQ(MenuContexto::aberto().valor(), std::nullopt);
  EXPECT_EQ(MenuContexto::caixaAberta(), nullptr);
  EXPECT_TRUE(MenuContexto::popover(QRectF(0, 0, 10, 10), new QWidget).isNull());
}

TEST(PosicaoMenu, Tabela) {
  // Menus keep 8 px from the overlay's edges, so this one can go no further than x = 800 - 200 - 8
  // = 592 and y = 600 - 150 - 8 = 442.
  const QSizeF W(800, 600), menu(200, 150);
  struct Caso {
    const char* nome;
    // Below, the gap is 4 px: 100 + 30 + 4 = 134. With the anchor at 500 the menu would end at
    // 684, so it goes above: 500 - 4 - 150 = 346. To the right the gap is 8 px: 100 + 80 + 8 =
    // 188, and when the bottom is too near, the bottoms are lined up: 530 - 150 = 380.
    QRectF r;
    ModoMenu modo;
    QPointF esperado;
  } casos[] = {
      {"abaixo", {100, 100, 80, 30}, ModoMenu::abaixo, {100, 134}},
      {"abaixo, preso à direita", {700, 100, 80, 30}, ModoMenu::abaixo, {592, 134}},
      {"sem lugar abaixo: acima", {100, 500, 80, 30}, ModoMenu::abaixo, {100, 346}},
      {"acima sem lugar: preso no topo", {100, 100, 80, 460}, ModoMenu::abaixo, {100, 8}},
      {"à direita", {100, 100, 80, 30}, ModoMenu::aDireita, {188, 100}},
      {"à direita, fundo com fundo", {100, 500, 80, 30}, ModoMenu::aDireita, {188, 380}},
      {"no ponto", {790, 590, 0, 0}, ModoMenu::noPonto, {592, 442}},
      {"no ponto, canto", {-20, -20, 0, 0}, ModoMenu::noPonto, {8, 8}},
  };
  for (const Caso& c : casos) EXPECT_EQ(posicaoMenu(W, menu, c.r, c.modo), c.esperado) << c.nome;
  // Wider and taller than the overlay: the empty ranges give the near margin, never UB.
  EXPECT_EQ(posicaoMenu(QSizeF(100, 100), QSizeF(300, 300), QRectF(50, 50, 0, 0), ModoMenu::noPonto), QPointF(8, 8));
  // Above the anchor: 300 - 100 - 6 = 194.
  EXPECT_EQ(posicaoPopover(W, QSizeF(100, 100), QRectF(300, 300, 50, 20), true), QPointF(300, 194));
  // Below would be 580 + 20 + 6 = 606, so it is held at 600 - 100 - 8 = 492.
  EXPECT_EQ(posicaoPopover(W, QSizeF(100, 100), QRectF(300, 580, 50, 20), false), QPointF(300, 492));
}

// The asked width is the least; a longer label widens the menu up to the window, never cut.
TEST_F(Menu, LarguraPedidaOuDoRotuloMaisLongo) {
  const QString longo = QStringLiteral("Isolamento de voz (IA) — limpa até o teclado e o ventilador");
  // The overlay's width less 8 px on each side.
  const int teto = raiz.overlay->width() - 16;
  struct Caso {
    const char* nome;
    QVector<ItemMenu> itens;
    qreal largura;
    // Equal limits ask for an exact width; the long labels only have to pass the asked width and
    // stay within teto.
    int minimo, maximo;
  } casos[] = {
      {"curto, largura fixa", {ItemMenu::item(QStringLiteral("a"), [] {})}, 240, 240, 240},
      {"curto, padrão", {ItemMenu::item(QStringLiteral("a"), [] {})}, 195, 195, 195},
      {"longo com largura fixa", {ItemMenu::item(QStringLiteral("a"), [] {}), ItemMenu::item(longo, [] {})}, 240, 241, teto},
      {"longo no padrão", {ItemMenu::item(longo, [] {})}, 195, 281, teto},
      {"maior que a janela", {ItemMenu::item(longo + longo + longo + longo, [] {})}, 195, teto, teto},
  };
  int k = 0;
  for (const Caso& c : casos) {
    // A new key for each row, because asking again for the open key would close the menu instead
    // of replacing it.
    MenuContexto::abrir(ancora, c.itens, QStringLiteral("k%1").arg(++k), {false, c.largura});
    // The box is 5 px wider than the menu: 245 for an asked width of 240.
    const int w = MenuContexto::caixaAberta()->width() - 5;
    EXPECT_GE(w, c.minimo) << c.nome;
    EXPECT_LE(w, c.maximo) << c.nome;
  }
}

TEST_F(Menu, MenuAltoRolaDentroDoOverlay) {
  QVector<ItemMenu> muitos;
  // Forty rows are meant to be taller than the overlay, so the box has to stop at its margins.
  for (int i = 0; i < 40; ++i) muitos.append(ItemMenu::item(QStringLiteral("Item %1").arg(i), [] {}));
  MenuContexto::abrir(ancora, muitos, QStringLiteral("k"));
  QWidget* c = MenuContexto::caixaAberta();
  ASSERT_NE(c, nullptr);
  EXPECT_GE(c->y(), 8);
  EXPECT_LE(c->geometry().bottom() - 5, raiz.overlay->height() - 8);
}

TEST_F(Menu, EscolherFechaAntesDeAgir) {
  MenuContexto::abrir(ancora, {ItemMenu::item(QStringLiteral("Silenciar"), [this] {
                                 ++escolhas;
                                 // Checked inside the action itself: by the time it runs, the menu
                                 // must already count as closed, so an action can open another
                                 // one.
                                 EXPECT_EQ(aberto(), std::nullopt);
                               })},
                      QStringLiteral("k"));
  Clicavel* i = linha(QStringLiteral("Silenciar"));
  ASSERT_NE(i, nullptr);
  clicar(i);
  EXPECT_EQ(escolhas, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(MenuContexto::caixaAberta(), nullptr);
}

TEST_F(Menu, TecladoPercorreEscolheEFecha) {
  QTest::keyClick(ancora, Qt::Key_Return);
  QWidget* caixa = MenuContexto::caixaAberta();
  ASSERT_NE(caixa, nullptr);
  // Focus starts on the box and not on a row, so the first Tab reaches the first choice. The
  // header and the separator are passed over.
  EXPECT_EQ(QApplication::focusWidget(), caixa);
  // Tab stays inside the menu: Silenciar, Sair, Silenciar again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Silenciar"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Sair"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Silenciar"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // One, not ten: Space ran the focused row, Silenciar, and no other.
  EXPECT_EQ(escolhas, 1);
  EXPECT_EQ(aberto(), std::nullopt);

  // Escape closes from outside: the anchor's activation right after does not reopen it.
  QTest::keyClick(ancora, Qt::Key_Return);
  ASSERT_TRUE(aberto());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(aberto(), std::nullopt);
  // Escape starts the same guard as a press outside, so this Return is swallowed.
  QTest::keyClick(ancora, Qt::Key_Return);
  EXPECT_EQ(aberto(), std::nullopt);
}

TEST_F(Menu, DeslizanteRestauraEPressaoForaAlcancaOQueEstaEmbaixo) {
  std::vector<int> valores;
  MenuContexto::abrir(ancora, {ItemMenu::controleDeslizante(QStringLiteral("Volume"), 40, [&](int v) { valores.push_back(v); }, 200, 100)},
                      QStringLiteral("vol"));
  Clicavel* restaurar = linha(QStringLiteral("Restaurar 100%"));
  ASSERT_NE(restaurar, nullptr);
  Deslizante* d = MenuContexto::caixaAberta()->findChild<Deslizante*>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->valor(), 40);
  clicar(restaurar);
  // Restoring reports the value once, moves the slider with it, and leaves the menu open.
  EXPECT_EQ(valores, std::vector<int>{100});
  EXPECT_EQ(d->valor(), 100);
  EXPECT_EQ(aberto(), QStringLiteral("vol"));
  // Dragging reports whole numbers.
  pressionar(d, QPoint(d->width() / 4, 10));
  // The 100 from the restore, and at least one more from this press.
  ASSERT_GE(valores.size(), 2u);
  EXPECT_EQ(valores.back(), int(std::lround(d->valor())));
  // A point on the track need not match a whole value, so the slider has to round what it keeps as
  // well as what it reports.
  EXPECT_EQ(d->valor(), std::round(d->valor()));
  soltar(d, QPoint(d->width() / 4, 10));

  // The press closes the menu without being used up, so outra still gets its tap from the same
  // click.
  clicar(outra);
  EXPECT_EQ(aberto(), std::nullopt);
  EXPECT_EQ(toquesOutra, 1);
}

TEST_F(Menu, PopoverFechaComPressaoForaSemTocarNoMenu) {
  MenuContexto::abrir(ancora, itens(), QStringLiteral("barra:mic"));
  auto* conteudo = new QWidget;
  conteudo->setFixedSize(120, 80);
  // Placed above the given rectangle: 650 - 80 - 6 = 564. QPointer turns null when the popover is
  // destroyed, which is what the end of the test looks for.
  QPointer<QWidget> pop = MenuContexto::popover(QRectF(raiz.mapToGlobal(QPointF(400, 650)), QSizeF(50, 20)), conteudo, true);
  ASSERT_FALSE(pop.isNull());
  EXPECT_EQ(aberto(), QStringLiteral("barra:mic"));
  EXPECT_EQ(pop->geometry(), QRect(400, 650 - 80 - 6, 120, 80));
  // A press on the popover's own content is not outside, so it stays open.
  clicar(conteudo);
  EXPECT_FALSE(pop.isNull());
  clicar(outra);
  // The popover is gone only after its deferred delete has run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pop.isNull());
  EXPECT_EQ(toquesOutra, 1);
}

}  // namespace
