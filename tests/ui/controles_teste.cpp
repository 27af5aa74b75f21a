// The clickable base, icons inside clickables, buttons, the text field, small controls and
// dividers, driven with real events offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "app/foundation/armazem_local.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/clicavel.h"
#include "app/ui/controles.h"
#include "app/ui/divisoria.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/temas.h"
#include "tests/ui/suporte.h"

namespace {

// sendEvent delivers the event before it returns, so a test can check the new state on the very
// next line. The position (2, 2) must lie inside the widget.
void entrar(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}
void sair(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}
// The two button arguments of QMouseEvent differ by kind. A press carries b both as its cause and
// as held, a release has b as its cause and nothing held, and a move has no cause but keeps b
// held. A MouseMove sent through here is therefore a drag.
void mouse(QWidget* w, QEvent::Type tipo, QPointF pos, Qt::MouseButton b = Qt::LeftButton) {
  const Qt::MouseButtons botoes = tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
  QMouseEvent e(tipo, pos, w->mapToGlobal(pos), tipo == QEvent::MouseMove ? Qt::NoButton : b, botoes, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
// Press and release share one point, so the release falls inside the widget and counts as a tap.
// The right-click check in TabelaDeEstados relies on this exact point, (3, 3).
void clicar(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, QPointF(3, 3), b);
  mouse(w, QEvent::MouseButtonRelease, QPointF(3, 3), b);
}

// The widget's own painting on a transparent background.
QImage imagem(QWidget* w) {
  QImage img(w->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // Passing only DrawChildren leaves out DrawWindowBackground, which is on by default. Pixels that
  // the widget does not paint thus keep alpha 0, as corpo and the unknown-icon test require.
  w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// Each test gets a new fixture object and so a new window. Widgets parented to janela are
// destroyed with it, which is why few tests delete what they create.
class Janela : public ::testing::Test {
 protected:
  void SetUp() override {
    janela.resize(600, 400);
    janela.show();
    // Keep the pointer off the widgets, so Qt sends them no enter of its own.
    QCursor::setPos(janela.mapToGlobal(QPoint(599, 399)));
    janela.activateWindow();
    // Keyboard focus takes effect only in an active window. If activation fails, the ASSERT inside
    // SetUp keeps the test body from running at all, instead of letting its focus checks fail one
    // after another.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
  }
  QWidget janela;
};

using Clique = Janela;

TEST_F(Clique, TabelaDeEstados) {
  struct Caso {
    bool habilitado, comAcao;
    Qt::CursorShape cursor;
    // False means that the widget must set no cursor of its own. The test then checks only
    // WA_SetCursor and does not read the shape in that row.
    bool temCursor;
  } casos[] = {
      {true, true, Qt::PointingHandCursor, true},
      {true, false, Qt::ArrowCursor, false},
      {false, true, Qt::ForbiddenCursor, true},
      {false, false, Qt::ForbiddenCursor, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "habilitado=" << c.habilitado << " acao=" << c.comAcao);
    // A new widget per row keeps hover, focus and the attribute from leaking into the next case.
    // It is deleted at the end of the row because its callbacks hold references to counters that
    // live only for that row.
    auto* k = new Clicavel(&janela);
    k->resize(80, 30);
    k->show();
    int toques = 0, direitos = 0;
    bool viuPressao = false;
    if (c.comAcao) k->definirOnTap([&] { ++toques; });
    k->definirAoClicarDireito([&](QPointF, QPointF local) {
      ++direitos;
      EXPECT_EQ(local, QPointF(3, 3));
    });
    k->definirHabilitado(c.habilitado);
    // The pressed state is already over when clicar returns, so it is caught from the signal and
    // latched: once true, it stays true for the row.
    QObject::connect(k, &Clicavel::estadoMudou, k, [&](const EstadoClique& e) { viuPressao |= e.pressionado; });
    EXPECT_EQ(k->testAttribute(Qt::WA_SetCursor), c.temCursor);
    if (c.temCursor) {
      EXPECT_EQ(k->cursor().shape(), c.cursor);
    }

    entrar(k);
    EXPECT_TRUE(k->estado().hover);  // hover is tracked even when disabled
    EXPECT_EQ(k->estado().habilitado, c.habilitado);
    clicar(k);
    // When the row is inactive this focus request is refused by the focus policy, but keyClick
    // names k as its target, so the keys still reach it and must do nothing.
    k->setFocus(Qt::TabFocusReason);
    QTest::keyClick(k, Qt::Key_Return);
    QTest::keyClick(k, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(k, Qt::Key_Space);
    clicar(k, Qt::RightButton);

    const bool ativo = c.habilitado && c.comAcao;
    // The four taps are the left click, Return, keypad Enter and Space. The right click adds
    // nothing here; it has its own counter, which must reach 1 even for a disabled widget.
    EXPECT_EQ(toques, ativo ? 4 : 0);
    EXPECT_EQ(viuPressao, ativo);  // never a pressed state without an action
    EXPECT_EQ(direitos, 1);
    EXPECT_EQ(k->focusPolicy(), ativo ? Qt::TabFocus : Qt::NoFocus);
    delete k;
  }
}

TEST_F(Clique, ArrastarParaForaLimpaPressaoSemToque) {
  auto* k = new Clicavel(&janela);
  k->resize(80, 30);
  k->show();
  int toques = 0;
  QList<bool> hovers;
  k->definirOnTap([&] { ++toques; });
  k->definirAoHover([&](bool h) { hovers << h; });
  entrar(k);
  mouse(k, QEvent::MouseButtonPress, {10, 10});
  EXPECT_TRUE(k->estado().pressionado);
  // x = 200 is well past the 80 px width. Leaving the bounds with the button held must end both
  // the press and the hover during the move, without waiting for a Leave event.
  QMouseEvent mover(QEvent::MouseMove, QPointF(200, 10), k->mapToGlobal(QPointF(200, 10)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(k, &mover);
  EXPECT_FALSE(k->estado().pressionado);
  EXPECT_FALSE(k->estado().hover);
  mouse(k, QEvent::MouseButtonRelease, {200, 10});
  sair(k);  // Qt reports the leave only after the release
  EXPECT_EQ(toques, 0);
  // The move already reported false, so the later Leave must not report it again. Two entries
  // prove that the callback runs on changes only.
  EXPECT_EQ(hovers, (QList<bool>{true, false}));
}

TEST_F(Clique, FocoPeloTecladoAcendeONotificadorMasNaoOHover) {
  auto* k = new Clicavel(&janela);
  k->resize(80, 30);
  // Without an action the focus policy would be NoFocus, and the focus steps below would have
  // nothing to act on.
  k->definirOnTap([] {});
  auto* icone = new Icone(QStringLiteral("sino"), 18, std::nullopt, 2, false, k);
  k->show();

  // A mouse click does not focus a clickable, and gives no highlight.
  clicar(k);
  sair(k);
  EXPECT_FALSE(k->estado().foco);
  EXPECT_FALSE(k->hasFocus());
  // The spy starts after the mouse part, so its count covers only the changes from the keyboard
  // focus onwards.
  QSignalSpy notificacoes(&k->notificadorHover(), &ObservavelBase::mudou);

  QTest::keyClick(&janela, Qt::Key_Shift);  // the last input is now the keyboard
  k->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(k->estado().foco);
  EXPECT_FALSE(k->estado().hover);
  EXPECT_TRUE(k->notificadorHover().valor());
  // The nested icon plays its motion from the notifier.
  EXPECT_NE(icone->findChild<QVariantAnimation*>(), nullptr);

  // Hover on top of focus: still one `true`.
  entrar(k);
  // The notifier joins focus and hover. It turned true with the focus, so the hover changes
  // nothing in its value and must emit nothing.
  EXPECT_EQ(notificacoes.count(), 1);

  // A mouse press anywhere turns the highlight off.
  sair(k);
  // The hover is removed first, which leaves focus as the sole reason for the highlight. The press
  // goes to the window at (500, 300), outside k, so the highlight has to react to presses that k
  // itself never receives.
  mouse(&janela, QEvent::MouseButtonPress, {500, 300});
  EXPECT_FALSE(k->estado().foco);
  EXPECT_FALSE(k->notificadorHover().valor());
}

TEST_F(Clique, TooltipEhTextoSimples) {
  auto* k = new Clicavel(&janela);
  k->definirTooltip(QStringLiteral("<b>Ana</b> <img src=http://127.0.0.1:1/x.png>"));
  QTextDocument d;
  // Parsing the tooltip as HTML and reading back its plain text must give the original string,
  // tags included. If the markup were passed on raw, the <b> would vanish and the image would
  // become an object in the text.
  d.setHtml(k->toolTip());
  EXPECT_EQ(d.toPlainText(), QStringLiteral("<b>Ana</b> <img src=http://127.0.0.1:1/x.png>"));
  k->definirTooltip(QString());
  // An empty text must not gain wrapping markup, since Qt shows a tooltip for a string that is not
  // empty.
  EXPECT_TRUE(k->toolTip().isEmpty());
}

using Icones = Janela;

TEST_F(Icones, MovimentosDentroDeUmClicavel) {
  auto* k = new Clicavel(&janela);
  k->resize(60, 40);
  k->definirOnTap([] {});
  auto* sino = new Icone(QStringLiteral("sino"), 24, std::nullopt, 2, false, k);
  auto* engrenagem = new Icone(QStringLiteral("engrenagem"), 24, std::nullopt, 2, false, k);
  auto* parado = new Icone(QStringLiteral("sino"), 24, std::nullopt, 2, true, k);
  auto* chevron = new Icone(QStringLiteral("chevron"), 24, std::nullopt, 2, false, k);
  k->show();
  // For a pure rotation, m11 is the cosine and m12 the sine, so atan2 recovers the angle: m11 = 0
  // and m12 = 1 give 90 degrees. Results lie between -180 and 180.
  auto angulo = [](Icone* i) {
    const QTransform t = i->pintor().pose().transformacao;
    return qRadiansToDegrees(std::atan2(t.m12(), t.m11()));
  };
  // Null means that no motion has been started: the animation is looked up among the icon's
  // children, and the icon built with the still flag, parado, never gets one.
  auto anim = [](Icone* i) { return i->findChild<QVariantAnimation*>(); };

  entrar(k);
  ASSERT_NE(anim(sino), nullptr);
  EXPECT_EQ(anim(sino)->state(), QAbstractAnimation::Running);
  // Setting the time by hand makes the pose exact and avoids waiting: 130 of 650 ms is t = 0.2.
  anim(sino)->setCurrentTime(130);  // t = 0.2: the first extreme of the swing
  EXPECT_NEAR(angulo(sino), 14, 1e-6);
  anim(sino)->setCurrentTime(650);  // played once, back at rest
  EXPECT_EQ(anim(sino)->state(), QAbstractAnimation::Stopped);
  EXPECT_NEAR(angulo(sino), 0, 1e-6);

  // The gear has a different motion from the bell. At 280 ms it has reached 90 degrees and stays
  // there for as long as the pointer does, while the bell returns to 0 by itself.
  anim(engrenagem)->setCurrentTime(280);
  EXPECT_NEAR(angulo(engrenagem), 90, 1e-6);  // held while hovered
  EXPECT_EQ(anim(parado), nullptr);
  EXPECT_TRUE(parado->pintor().pose().transformacao.isIdentity());

  sair(k);
  EXPECT_EQ(anim(sino)->state(), QAbstractAnimation::Stopped);  // leaving does not replay it
  // The same jump is now applied to the motion back, so the gear ends at 0 where it ended at 90
  // before.
  anim(engrenagem)->setCurrentTime(280);
  EXPECT_NEAR(angulo(engrenagem), 0, 1e-6);  // turned back

  entrar(k);  // enter again: the swing starts over from the beginning
  EXPECT_EQ(anim(sino)->state(), QAbstractAnimation::Running);
  EXPECT_EQ(anim(sino)->currentTime(), 0);

  SemMovimento semMovimento;
  k->definirAberto(true);
  // No time is advanced here: with SemMovimento in scope the chevron must have its final angle at
  // once. The absolute value is taken because 180 and -180 are the same half turn.
  EXPECT_NEAR(std::abs(angulo(chevron)), 180, 1e-6);
  k->definirAberto(false);
  EXPECT_NEAR(angulo(chevron), 0, 1e-6);
}

TEST_F(Icones, NomeDesconhecidoGuardaOQuadradoENaoDesenha) {
  // The colour is given as opaque white, so a stroke painted by mistake would leave pixels with
  // alpha above 0.
  auto* i = new Icone(QStringLiteral("naoExiste"), 20, Qt::white, 2, false, &janela);
  EXPECT_EQ(i->size(), QSize(20, 20));
  const QImage img = imagem(i);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0);
}

using Botoes = Janela;

// The box of a painted button in its picture: visible pixels that are not its violet shadow.
QRect corpo(QWidget* w, int alfaMinimo = 200) {
  const QImage img = imagem(w);
  const QColor roxo = T::roxo();
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // A pixel counts as shadow when all three channels are within 8 of the theme's violet. Alpha
      // is ignored in this comparison, so both faint and strong parts of the shadow are dropped.
      const bool sombra = std::abs(c.red() - roxo.red()) < 8 && std::abs(c.green() - roxo.green()) < 8 &&
                          std::abs(c.blue() - roxo.blue()) < 8;
      // Uniting the null rectangle with a pixel gives that pixel, and each further one widens the
      // bounding box. If no pixel passes, the result stays empty, which
      // OcupadoNaoAgeMasMostraORotulo uses to detect a blank button.
      if (c.alpha() > alfaMinimo && !sombra) r |= QRect(x, y, 1, 1);
    }
  return r;
}

TEST_F(Botoes, PrimarioSeMoveComEstadoEComumEncolheAoPressionar) {
  SemMovimento semMovimento;
  auto* parado = new Botao(opcoesBotao(QStringLiteral("entrar"), TipoBotao::primario), [] {}, &janela);
  auto* quente = new Botao(opcoesBotao(QStringLiteral("entrar"), TipoBotao::primario), [] {}, &janela);
  auto* pressionado = new Botao(opcoesBotao(QStringLiteral("entrar"), TipoBotao::primario), [] {}, &janela);
  // An empty action is what makes this button disabled; definirHabilitado is not called.
  auto* desabilitado = new Botao(opcoesBotao(QStringLiteral("entrar"), TipoBotao::primario), {}, &janela);
  auto* comum = new Botao(opcoesBotao(QStringLiteral("entrar")), [] {}, &janela);
  for (Botao* b : {parado, quente, pressionado, desabilitado, comum}) b->resize(b->sizeHint());
  entrar(quente);
  entrar(pressionado);
  mouse(pressionado, QEvent::MouseButtonPress, {5, 5});
  entrar(comum);
  mouse(comum, QEvent::MouseButtonPress, {5, 5});

  EXPECT_EQ(parado->rotuloExibido(), QStringLiteral("ENTRAR"));
  // The offset is expected on both axes: a hovered button sits 2 px right and down, a pressed or
  // disabled one 4 px. The width is compared with the resting button to show that the box moves
  // without shrinking.
  const struct {
    Botao* b;
    int deslocamento;
  } casos[] = {{parado, 0}, {quente, 2}, {pressionado, 4}, {desabilitado, 4}};
  const int largura = corpo(parado).width();
  for (const auto& c : casos) {
    const QRect r = corpo(c.b);
    EXPECT_NEAR(r.left(), c.deslocamento, 1) << c.deslocamento;
    EXPECT_NEAR(r.top(), c.deslocamento, 1) << c.deslocamento;
    EXPECT_NEAR(r.width(), largura, 1);
  }
  const QRect rc = corpo(comum, 8);  // its fill is a translucent wash
  // The plain button scales about its centre instead of moving: one 100 px wide would paint about
  // 97 px, with 1.5 px free on each side and the centre still near 50.
  EXPECT_NEAR(rc.width(), 0.97 * comum->width(), 1.5);
  EXPECT_NEAR(rc.center().x(), comum->width() / 2.0, 1);
}

TEST_F(Botoes, OcupadoNaoAgeMasMostraORotulo) {
  int toques = 0;
  OpcoesBotao op = opcoesBotao(QStringLiteral("Salvar"));
  op.ocupado = true;
  auto* b = new Botao(op, [&] { ++toques; }, &janela);
  b->resize(b->sizeHint());
  b->show();
  entrar(b);
  clicar(b);
  b->setFocus(Qt::TabFocusReason);
  QTest::keyClick(b, Qt::Key_Return);
  QTest::keyClick(b, Qt::Key_Space);
  EXPECT_EQ(toques, 0);
  // A busy button must refuse the click and all keys although it holds an action, and it shows the
  // same cursor as a disabled one.
  EXPECT_EQ(b->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_FALSE(corpo(b, 8).isEmpty());
  // Ending the busy state must bring the original action back without it being supplied again. The
  // count of 1 also shows that the earlier clicks were dropped and not queued.
  b->definirOcupado(false);
  clicar(b);
  EXPECT_EQ(toques, 1);
}

// WCAG contrast between two opaque colours.
double contraste(QColor a, QColor b) {
  auto lum = [](QColor c) {
    auto canal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
  };
  const double x = lum(a), y = lum(b);
  // Taking the larger luminance on top makes the order of the colours irrelevant. Equal colours
  // give 1, and black against white gives 1.05 / 0.05 = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The button as seen on the theme's page background.
QImage naPagina(QWidget* w) {
  // contraste ignores alpha, so the button is blended over the page colour in an opaque format.
  // Translucent fills are then compared as they appear on screen.
  QImage img(w->size(), QImage::Format_RGB32);
  img.fill(T::fundo());
  w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// Pixels where two pictures differ by at least `minimo` in contrast.
int diferentes(const QImage& a, const QImage& b, double minimo) {
  // Each comparison adds 0 or 1. The loops follow the size of a, so b must be at least as large.
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += contraste(a.pixelColor(x, y), b.pixelColor(x, y)) >= minimo;
  return n;
}

// In every theme and every kind: the keyboard focus shows as a ring that stands out (3:1
// against what it covers, all around), and busy looks unlike disabled.
TEST_F(Botoes, FocoEOcupadoVisiveisEmTodoTema) {
  SemMovimento semMovimento;
  // T::paleta() is shared state that outlives this test, so the current palette is copied for the
  // closing line to put back.
  const Paleta antes = T::p();
  QList<std::pair<QString, Paleta>> paletas{{QStringLiteral("padrão"), paletaPadrao()}};
  for (const TemaZumel& t : temas::todos()) paletas.append({t.codigo, temas::paletaDoTema(t)});
  const TipoBotao tipos[] = {TipoBotao::comum, TipoBotao::primario, TipoBotao::perigo, TipoBotao::linhaPrimario,
                             TipoBotao::linhaPerigo};
  for (const auto& [nome, paleta] : paletas) {
    T::paleta().definir(paleta);
    for (TipoBotao tipo : tipos) {
      SCOPED_TRACE(testing::Message() << nome.toStdString() << " tipo " << int(tipo));
      auto* b = new Botao(opcoesBotao(QStringLiteral("Salvar"), tipo), [] {}, &janela);
      b->resize(160, b->sizeHint().height());
      b->show();
      // This picture is taken before the focus arrives and `com` after it. Nothing else changes in
      // between, so the pixels that differ belong to the focus highlight.
      const QImage sem = naPagina(b);
      // A key press makes the keyboard the last input used, which the focus highlight depends on;
      // after a mouse press it would stay off.
      QTest::keyClick(&janela, Qt::Key_Shift);
      b->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(b->estado().foco);
      const QImage com = naPagina(b);
      // A ring runs along the sides: rows whose left rim, and columns whose top rim, changed.
      auto muda = [&](int x, int y) { return contraste(sem.pixelColor(x, y), com.pixelColor(x, y)) >= 3; };
      int lado = 0, topo = 0;
      for (int y = 0; y < b->height(); ++y) {
        bool m = false;
        // Only the outer rim, pixels 1 to 9, is searched, and the search stops at the first hit. A
        // row thus counts once however thick the ring is, and a change in the label cannot pass
        // for a ring.
        for (int x = 1; x < 10 && !m; ++x) m = muda(x, y);
        lado += m;
      }
      for (int x = 0; x < b->width(); ++x) {
        bool m = false;
        for (int y = 1; y < 10 && !m; ++y) m = muda(x, y);
        topo += m;
      }
      EXPECT_GT(lado, b->height() / 3);
      // At 160 px wide, more than 80 columns must show the ring along the top. A few changed
      // pixels in a corner are not enough.
      EXPECT_GT(topo, b->width() / 2);

      OpcoesBotao op = opcoesBotao(QStringLiteral("Salvar"), tipo);
      op.ocupado = true;
      auto* ocupado = new Botao(op, [] {}, &janela);
      // Both buttons share kind, label and size. One is busy with an action, the other has no
      // action, so the differing pixels come from those two states alone.
      auto* desabilitado = new Botao(opcoesBotao(QStringLiteral("Salvar"), tipo), {}, &janela);
      for (Botao* x : {ocupado, desabilitado}) x->resize(160, x->sizeHint().height());
      EXPECT_GT(diferentes(naPagina(ocupado), naPagina(desabilitado), 2), 30);
      delete b;
      delete ocupado;
      delete desabilitado;
    }
  }
  T::paleta().definir(antes);
}

using Campos = Janela;

TEST_F(Campos, AlturaSegueAsLinhas) {
  OpcoesCampo tres;
  tres.linhas = 3;
  auto* a = new Campo(tres, &janela);
  a->resize(300, a->sizeHint().height());
  a->show();
  a->definirTexto(QStringLiteral("um\ndois\ntrês"));
  // The resize and the scroll range may depend on posted events, so these are processed before
  // anything is measured.
  QCoreApplication::processEvents();
  EXPECT_EQ(a->linhasVisiveis(), 3);
  EXPECT_EQ(a->area()->verticalScrollBar()->maximum(), 0);  // exactly three lines fit
  const int alturaTres = a->height();
  a->definirTexto(QStringLiteral("1\n2\n3\n4\n5"));
  QCoreApplication::processEvents();
  EXPECT_EQ(a->height(), alturaTres);  // no maxLinhas: it stays at three and scrolls
  EXPECT_GT(a->area()->verticalScrollBar()->maximum(), 0);

  OpcoesCampo cresce;
  cresce.linhas = 2;
  cresce.maxLinhas = 8;
  auto* b = new Campo(cresce, &janela);
  b->resize(300, b->sizeHint().height());
  b->show();
  int anterior = b->height();
  // The field starts with the height of two lines. Each added line up to maxLinhas must make it
  // taller than the previous step, so `anterior` ends as the height for eight lines.
  for (int n = 3; n <= 8; ++n) {
    QStringList l;
    for (int i = 0; i < n; ++i) l << QString::number(i);
    b->definirTexto(l.join('\n'));
    QCoreApplication::processEvents();
    EXPECT_EQ(b->linhasVisiveis(), n);
    EXPECT_GT(b->height(), anterior);
    anterior = b->height();
  }
  // Eleven lines exceed the limit of eight: the height must stay that of eight and the rest must
  // scroll.
  b->definirTexto(QStringLiteral("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
  QCoreApplication::processEvents();
  EXPECT_EQ(b->height(), anterior);
  EXPECT_GT(b->area()->verticalScrollBar()->maximum(), 0);

  OpcoesCampo senha;
  senha.senha = true;
  // Asking for three lines has no effect on a password field. The echo mode exists only in
  // QLineEdit, so linha() must be set and area() null.
  senha.linhas = 3;
  auto* s = new Campo(senha, &janela);
  ASSERT_NE(s->linha(), nullptr);
  EXPECT_EQ(s->area(), nullptr);
  EXPECT_EQ(s->linha()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(s->botaoOlho()->tooltip(), QStringLiteral("Mostrar senha"));
  clicar(s->botaoOlho());
  EXPECT_EQ(s->linha()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(s->botaoOlho()->tooltip(), QStringLiteral("Esconder senha"));
}

TEST_F(Campos, MaxLengthAoDigitarEAoColar) {
  // One line gives a QLineEdit and three give a QPlainTextEdit. The limit must hold in both, and
  // linha() being null tells the two apart below.
  for (int linhas : {1, 3}) {
    SCOPED_TRACE(linhas);
    OpcoesCampo op;
    op.linhas = linhas;
    op.maxLength = 5;
    auto* c = new Campo(op, &janela);
    c->resize(300, c->sizeHint().height());
    c->show();
    QTest::keyClicks(c->editor(), QStringLiteral("abcdefgh"));
    EXPECT_EQ(c->texto(), QStringLiteral("abcde"));
    c->definirTexto(QStringLiteral("ab"));
    // The paste goes in at the caret, so the caret is first moved behind "ab" to make the expected
    // text independent of where definirTexto leaves it.
    if (c->linha()) c->linha()->end(false);
    else c->area()->moveCursor(QTextCursor::End);
    // Three units are free after "ab". The letters c and d take two, and the emoji needs two more
    // but only one is left. The paste is cut there: the "zz" behind it is not pulled forward to
    // fill the gap.
    QApplication::clipboard()->setText(QString::fromUtf8("cd😀zz"));
    if (c->linha()) c->linha()->paste();
    else c->area()->paste();
    // Five UTF-16 units would split the emoji: it is left out whole.
    EXPECT_EQ(c->texto(), QStringLiteral("abcd"));
    delete c;
  }
}

TEST_F(Campos, EnviarETecla) {
  auto* c = new Campo({}, &janela);
  c->show();
  QString enviado;
  c->definirAoEnviar([&](const QString& t) { enviado = t; });
  // Returning true consumes the key before the editor sees it, so typing "oxi" leaves "oi". Return
  // is not consumed here and goes on to send the text.
  c->definirAoTecla([](QKeyEvent* e) { return e->key() == Qt::Key_X; });
  QTest::keyClicks(c->editor(), QStringLiteral("oxi"));
  QTest::keyClick(c->editor(), Qt::Key_Return);
  EXPECT_EQ(c->texto(), QStringLiteral("oi"));
  EXPECT_EQ(enviado, QStringLiteral("oi"));
}

using Controles = Janela;

TEST_F(Controles, DeslizanteLimitaEMostraSemReportar) {
  QList<double> relatos;
  auto* d = new Deslizante(5, 0, 1, [&](double v) { relatos << v; }, std::nullopt, &janela);
  d->resize(214, 22);  // 200 px of travel between the thumb's centres
  d->show();
  // The starting value 5 is clamped to the maximum 1, so the thumb stands at the far end: 7 + 200
  // = 207. Below, -3 is clamped to 0 and gives 7.
  EXPECT_EQ(d->centroDoPolegar().x(), 207);
  d->definirValor(-3);
  EXPECT_EQ(d->centroDoPolegar().x(), 7);
  // Setting a value from code moves the thumb but must not call the callback, which is kept for
  // changes made by the user.
  EXPECT_TRUE(relatos.isEmpty());
  // The press is 33.3 px into 200 px of travel, and 33.3 / 200 = 0.1665 on a range of 0 to 1.
  mouse(d, QEvent::MouseButtonPress, {7 + 33.3, 11});
  EXPECT_NEAR(relatos.value(0), 0.1665, 1e-9);  // unrounded

  QList<double> passos;
  // Four divisions over 0 to 100 give steps of 25. The press at 60 px means 30 and snaps to 25;
  // the drag to 140 px means 70 and snaps to 75.
  auto* p = new Deslizante(0, 0, 100, [&](double v) { passos << v; }, 4, &janela);
  p->resize(214, 22);
  mouse(p, QEvent::MouseButtonPress, {7 + 60, 11});
  QMouseEvent mover(QEvent::MouseMove, QPointF(7 + 140, 11), p->mapToGlobal(QPointF(7 + 140, 11)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(p, &mover);
  EXPECT_EQ(passos, (QList<double>{25, 75}));
}

TEST_F(Controles, SeletorSemSelecaoEscolheEDesabilitadoNaoAbre) {
  RaizDeTeste raiz;
  QList<int> escolhas;
  // The value 9 matches neither option, which must leave the selection at -1 but still let the
  // list open.
  auto* s = new Seletor<int>(9, {{1, "Um"}, {2, "Dois"}}, [&](const int& v) { escolhas << v; }, 40, 14.08, true, &raiz);
  s->resize(200, 40);
  s->show();
  EXPECT_EQ(s->selecionado(), -1);
  clicar(s);
  ASSERT_TRUE(s->listaAberta());
  EXPECT_TRUE(s->aberto());
  auto itens = s->lista()->findChildren<Clicavel*>();
  ASSERT_EQ(itens.size(), 2);
  clicar(itens[1]);
  EXPECT_EQ(escolhas, (QList<int>{2}));
  EXPECT_FALSE(s->listaAberta());
  // selecionado() is a position in the list, while the callback receives the option's value: here
  // position 1 and value 2.
  EXPECT_EQ(s->selecionado(), 1);

  auto* off = new Seletor<int>(1, {{1, "Um"}}, [&](const int& v) { escolhas << v; }, 40, 14.08, false, &raiz);
  off->show();
  clicar(off);
  EXPECT_FALSE(off->listaAberta());
}

TEST_F(Controles, ErroVazioNaoOcupaEspacoEBolinha) {
  auto* col = new QWidget(&janela);
  auto* l = new QVBoxLayout(col);
  l->setSpacing(10);
  l->setContentsMargins(0, 0, 0, 0);
  auto* a = new QWidget;
  a->setFixedHeight(20);
  auto* erro = new Erro(QString());
  auto* b = new QWidget;
  b->setFixedHeight(20);
  l->addWidget(a);
  l->addWidget(erro);
  l->addWidget(b);
  l->addStretch();
  col->resize(200, 200);
  col->show();
  QCoreApplication::processEvents();
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. With an
  // empty error, b starts at 20 + 10 = 30; a hidden item that still took its spacing would push it
  // to 40.
  EXPECT_EQ(b->y(), a->geometry().bottom() + 1 + 10);
  erro->definirTexto(QStringLiteral("Falhou"));
  QCoreApplication::processEvents();
  // With text, the error brings a second spacing and its own height, so b must start beyond 40.
  EXPECT_GT(b->y(), a->geometry().bottom() + 1 + 20);

  EXPECT_EQ(BolinhaContagem(99).texto(), QStringLiteral("99"));
  EXPECT_EQ(BolinhaContagem(100).texto(), QStringLiteral("99+"));
  EXPECT_EQ(BolinhaContagem(3).sizeHint(), QSize(18, 18));
}

// Counts writes, to see a drag write once.
class ArmazemContado : public ArmazemMemoria {
 public:
  // The count goes up on every call, including the direct ones a test makes to seed the store.
  bool gravar(const QString& c, const QJsonValue& v) override {
    ++gravacoes;
    return ArmazemMemoria::gravar(c, v);
  }
  int gravacoes = 0;
};

TEST(Medidas, LeituraGuardada) {
  auto* armazem = new ArmazemContado;
  // Ownership passes to the preferences here. The raw pointer is kept to seed values and must not
  // be used once another store, or null, is installed.
  dados::definirPrefsLocais(std::unique_ptr<ArmazemLocal>(armazem));
  // The store is still empty, so these reads must return the defaults.
  EXPECT_EQ(medidas::larguraChatChamada().valor(), 340);
  EXPECT_EQ(medidas::alturaFaixaTeatro().valor(), 106.875);
  EXPECT_EQ(medidas::larguraMembros().valor(), 240);
  EXPECT_EQ(medidas::larguraCanais().valor(), 240);
  EXPECT_EQ(medidas::larguraPipTeatro().valor(), 0.18);
  EXPECT_FALSE(divisoria::ocultarCanais().valor());

  const QString k = QStringLiteral("teste:largura");
  const struct {
    QJsonValue guardado;
    // Numbers outside 180 to 380 are clamped to the nearer limit, and 300 is kept. A string, even
    // one that spells a number, and NaN are not usable widths and give the default 240.
    double esperado;
  } casos[] = {{500.0, 380}, {100.0, 180}, {300.0, 300}, {QStringLiteral("300"), 240}, {std::nan(""), 240}};
  for (const auto& c : casos) {
    armazem->gravar(k, c.guardado);
    // The measure is built anew for each row so that it reads the value just stored.
    EXPECT_EQ(MedidaSalva(k, 240, 180, 380).valor(), c.esperado) << c.guardado.toVariant().toString().toStdString();
  }
  armazem->gravar(k, 300.0);
  MedidaSalva m(k, 240, 180, 380);
  m.somar(std::nan(""));
  // Infinity is ignored like NaN. If it were added and then clamped, the value would jump to 380.
  m.somar(INFINITY);
  EXPECT_EQ(m.valor(), 300);
  dados::definirPrefsLocais(nullptr);
  m.salvar();  // no store: nothing happens
}

TEST_F(Controles, ArrastoAlemDoLimiteGravaOLimiteUmaVez) {
  auto* armazem = new ArmazemContado;
  dados::definirPrefsLocais(std::unique_ptr<ArmazemLocal>(armazem));
  MedidaSalva m(QStringLiteral("teste:canais"), 240, 180, 380);
  // The divider holds no width itself: it passes movement to somar and the end of the drag to
  // salvar, so the limits and the storage stay with m. Both lambdas hold m by reference.
  auto* d = new Divisoria(true, [&](double dx) { m.somar(dx); }, [&] { m.salvar(); }, &janela);
  d->resize(6, 200);
  d->show();
  SemMovimento semMovimento;
  entrar(d);
  EXPECT_TRUE(d->emHover());
  EXPECT_EQ(d->cursor().shape(), Qt::SplitHCursor);
  // The colour is read right after the enter event, which works because SemMovimento is in scope.
  EXPECT_EQ(d->corDaLinha(), T::roxo());
  EXPECT_EQ(m.valor(), 240);

  mouse(d, QEvent::MouseButtonPress, {3, 50});
  // The moves add up to far more than the 140 px between 240 and the limit, so most of them arrive
  // when the width can grow no further.
  for (int x = 50; x <= 1000; x += 50) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, 50), d->mapToGlobal(QPointF(x, 50)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(d, &e);
  }
  EXPECT_EQ(m.valor(), 380);
  // While dragging, only the value in memory changes. The single write comes with the release and
  // holds the clamped 380.
  EXPECT_EQ(armazem->gravacoes, 0);
  mouse(d, QEvent::MouseButtonRelease, {1000, 50});
  EXPECT_EQ(armazem->gravacoes, 1);
  EXPECT_EQ(armazem->numero(QStringLiteral("teste:canais")), 380);
  // The store is removed so that it does not serve later tests; from here on `armazem` must not be
  // used.
  dados::definirPrefsLocais(nullptr);
}

}  // namespace
