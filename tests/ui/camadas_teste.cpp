// Dialogs, confirmations, toasts and notices over a real root with its overlay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/avisos.h"
#include "app/ui/botao.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"
#include "tests/support/qcoro_teste.h"
#include "tests/ui/suporte.h"

namespace {

// The point is in the widget's own coordinates. On a button the default lands inside it; on a
// layer a point near the corner hits the barrier and not the card.
void clicar(QWidget* w, QPoint p = {3, 3}) {
  QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent rel(QEvent::MouseButtonRelease, p, w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &rel);
}

// The last entry is the dialog opened most recently; null means that none is open.
QWidget* camadaAberta() { return modal::abertos().isEmpty() ? nullptr : modal::abertos().last(); }

// Shared by the dialog and toast tests through aliases, which just give the suites their own
// names. The clock and the motion switch come before the root, so they exist when it is built and
// are destroyed after it.
class Camadas : public ::testing::Test {
 protected:
  RelogioFalso relogio;
  SemMovimento semMovimento;
  RaizDeTeste raiz;
};

using Modal = Camadas;

TEST_F(Modal, FormasDeDispensar) {
  // The order matters: the first three are dismissals by the user and the check `forma <= escape`
  // below depends on them coming first.
  enum Forma { botaoFechar, barreira, escape, fecharComValor, fecharVazio };
  for (Forma forma : {botaoFechar, barreira, escape, fecharComValor, fecharVazio}) {
    SCOPED_TRACE(forma);
    int aoFechar = 0;
    std::function<void(std::optional<int>)> fechar;
    OpcoesModal op;
    op.aoFechar = [&] { ++aoFechar; };
    op.titulo = QStringLiteral("Título");
    auto tarefa = abrirModal<int>(
        [&](QWidget* pai, std::function<void(std::optional<int>)> f) {
          // The close function is kept so that the test can call it after the dialog is up, as a
          // content's own button would.
          fechar = f;
          return new Botao(opcoesBotao(QStringLiteral("ok")), [] {}, pai);
        },
        op);
    QWidget* camada = camadaAberta();
    ASSERT_NE(camada, nullptr);
    EXPECT_EQ(camada->accessibleName(), QStringLiteral("Fechar"));
    switch (forma) {
      case botaoFechar: clicar(camada->findChild<BotaoFechar*>()); break;
      case barreira: clicar(camada, {5, 5}); break;
      // The key goes to the focused widget, as from a real keyboard, and to the layer when nothing
      // has the focus.
      case escape: QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : camada, Qt::Key_Escape); break;
      case fecharComValor:
        fechar(7);
        fechar(8);  // a double click on "save": ignored
        break;
      case fecharVazio: fechar(std::nullopt); break;
    }
    const std::optional<int> r = teste::esperar(std::move(tarefa));
    // Lets queued work run before the checks that the callback ran the right number of times and
    // the layer is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(r, forma == fecharComValor ? std::optional(7) : std::nullopt);
    // aoFechar reports a dismissal by the user. When the content closes itself, with a value or
    // without, it must stay silent.
    EXPECT_EQ(aoFechar, forma <= escape ? 1 : 0);
    EXPECT_EQ(camadaAberta(), nullptr);
  }
}

// A dialog's close function belongs to that dialog for good. Called again after a second dialog
// has opened, it must neither change the first answer nor close whatever is on top.
TEST_F(Modal, FecharTardioNaoTocaOutroDialogo) {
  std::function<void(std::optional<int>)> primeiro;
  auto t1 = abrirModal<int>([&](QWidget* pai, auto f) { primeiro = f; return new QWidget(pai); });
  primeiro(1);
  auto t2 = abrirModal<int>([&](QWidget* pai, auto) { return new QWidget(pai); });
  primeiro(2);  // the first dialog's late second close must not pop the second
  // Still 1 and not 2: the first call fixed the result, although the task is awaited only now.
  EXPECT_EQ(teste::esperar(std::move(t1)), 1);
  EXPECT_NE(camadaAberta(), nullptr);
  clicar(camadaAberta()->findChild<BotaoFechar*>());
  EXPECT_EQ(teste::esperar(std::move(t2)), std::nullopt);
}

// The confirming button is recognised by its danger style, not by its label, so the helper works
// for any wording. It returns null when the layer has none.
Botao* botaoConfirmar(QWidget* camada) {
  for (Botao* b : camada->findChildren<Botao*>())
    if (b->opcoes().tipo == TipoBotao::perigo) return b;
  return nullptr;
}

TEST_F(Modal, ConfirmarComAcaoQueFalhaDuasVezes) {
  int chamadas = 0;
  auto tarefa = confirmar(
      [&]() -> QCoro::Task<std::optional<QString>> {
        // A text means failure and is shown in the dialog; nullopt means success and closes it.
        // Calls 1 and 2 fail here and call 3 succeeds.
        if (++chamadas < 3) co_return QStringLiteral("Sem permissão <b>aqui</b>");
        co_return std::nullopt;
      },
      QStringLiteral("Apagar"), QStringLiteral("Apagar a mensagem?"), QStringLiteral("Apagar"));
  QWidget* camada = camadaAberta();
  ASSERT_NE(camada, nullptr);
  for (int i = 1; i <= 2; ++i) {
    clicar(botaoConfirmar(camada));
    // The button is busy while the action runs. Waiting for both the count and the end of that
    // state keeps the next click from being ignored.
    ASSERT_TRUE(teste::ate([&] { return chamadas == i && !botaoConfirmar(camada)->ocupado(); }));
    QCoreApplication::processEvents();
    auto* erro = camada->findChild<Erro*>();
    // isVisibleTo() asks whether the message would show with the layer, whatever the state of the
    // window above it.
    EXPECT_TRUE(erro->isVisibleTo(camada));
    EXPECT_EQ(erro->texto(), QStringLiteral("Sem permissão <b>aqui</b>"));  // verbatim, as plain text
    // A failure keeps the same dialog open for another try and does not open a new one.
    EXPECT_EQ(camadaAberta(), camada);
  }
  clicar(botaoConfirmar(camada));
  EXPECT_TRUE(teste::esperar(std::move(tarefa)));
  EXPECT_EQ(chamadas, 3);
}

TEST_F(Modal, CancelarDuranteAAcaoDescartaOResultado) {
  // Owner of the pause. It and `terminou` are locals used by the suspended action, so the clock is
  // moved past the pause before the test returns.
  QObject dono;
  bool terminou = false;
  auto tarefa = confirmar(
      [&]() -> QCoro::Task<std::optional<QString>> {
        auto pausa = esperar(&dono, 1000);
        co_await std::move(pausa);
        terminou = true;
        co_return std::nullopt;
      },
      QStringLiteral("Sair"), QStringLiteral("Sair?"), QStringLiteral("Sair"));
  QWidget* camada = camadaAberta();
  clicar(botaoConfirmar(camada));
  EXPECT_TRUE(botaoConfirmar(camada)->ocupado());
  // The common-style buttons are the ones that do not confirm; clicking them cancels while the
  // action is still suspended.
  for (Botao* b : camada->findChildren<Botao*>())
    if (b->opcoes().tipo == TipoBotao::comum) clicar(b);
  // The answer arrives before the clock has moved: cancelling does not wait for the action, nor
  // does it stop it.
  EXPECT_FALSE(teste::esperar(std::move(tarefa)));
  relogio.avancar(1000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(terminou);  // the late outcome arrives and is dropped
  EXPECT_EQ(camadaAberta(), nullptr);
}

TEST_F(Modal, AcaoQueLancaMostraErroELiberaOBotao) {
  auto tarefa = confirmar([]() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("rede caiu");
        // Never reached, but a co_return is what makes the lambda a coroutine. The exception is
        // then stored in the task and appears when it is awaited, instead of leaving the call
        // itself.
        co_return std::nullopt;
      },
      QStringLiteral("Apagar"), QStringLiteral("Apagar?"), QStringLiteral("Apagar"));
  QWidget* camada = camadaAberta();
  clicar(botaoConfirmar(camada));
  ASSERT_TRUE(teste::ate([&] { return !botaoConfirmar(camada)->ocupado(); }));
  // The user sees the generic message; the exception's own text, "rede caiu", does not reach the
  // dialog.
  EXPECT_EQ(camada->findChild<Erro*>()->texto(), QString::fromUtf8(kErroGenerico));
  clicar(camada->findChild<BotaoFechar*>());
  EXPECT_FALSE(teste::esperar(std::move(tarefa)));
}

QImage retrato(QWidget* w) {
  // The widget is painted over transparency without its window background, so what it leaves
  // unpainted has alpha 0.
  QImage img(w->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// What the user sees of a dialog: every action button lies whole inside the card's visible
// content, and the card's plain background is one colour (no box painted within it).
TEST_F(Modal, BotoesDoDialogoAparecemNoCartao) {
  struct Caso {
    const char* nome;
    QString titulo, texto;
  };
  // The last text is 38 characters repeated 12 times, 456 in all, with long unbroken runs, to
  // force wrapping and a tall card.
  const QList<Caso> casos{{"curto", QStringLiteral("Apagar"), QStringLiteral("Apagar?")},
                          {"sem título", QString(), QStringLiteral("Sair da comunidade?")},
                          {"longo", QStringLiteral("Remover"), QString(30, u'x').append(QStringLiteral(" palavra")).repeated(12)}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    auto tarefa = confirmar([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                            QStringLiteral("Confirmar"), c.texto, c.titulo);
    QWidget* camada = camadaAberta();
    ASSERT_NE(camada, nullptr);
    QCoreApplication::processEvents();
    // The card has no name to search by here; it is reached as the parent of the close button.
    QWidget* cartao = camada->findChild<BotaoFechar*>()->parentWidget();
    const QImage img = retrato(cartao);
    // Sampled at the middle of the top edge, 12 px down, and used as the reference colour for the
    // checks below.
    const QColor fundo = img.pixelColor(cartao->width() / 2, 12);
    for (Botao* b : camada->findChildren<Botao*>()) {
      SCOPED_TRACE(b->rotuloExibido().toStdString());
      // Clipped by nothing between the button and the card.
      QRect visivel(b->mapTo(cartao, QPoint()), b->size());
      for (QWidget* w = b->parentWidget(); w != cartao; w = w->parentWidget())
        visivel &= QRect(w->mapTo(cartao, QPoint()), w->size());
      EXPECT_EQ(visivel.size(), b->size());
      EXPECT_TRUE(QRect(QPoint(), cartao->size() - QSize(8, 8)).contains(visivel));
      // Drawn: its box or outline and its label show over the card.
      int tinta = 0;
      for (int y = visivel.top(); y <= visivel.bottom(); ++y)
        for (int x = visivel.left(); x <= visivel.right(); ++x) tinta += img.pixelColor(x, y) != fundo;
      // More than a twentieth of the pixels must differ from the card: for a button of 100 by 40
      // that is over 200 of 4000. A button laid out but not painted would give 0.
      EXPECT_GT(tinta, visivel.width() * visivel.height() / 20);
    }
    // Between the text and the buttons lies bare card.
    Rotulo* texto = nullptr;
    for (Rotulo* r : camada->findChildren<Rotulo*>())
      if (r->texto() == c.texto) texto = r;
    ASSERT_NE(texto, nullptr);
    // One row of pixels 8 px below the text, over its full width, has to be the reference colour;
    // a box painted behind the content would break it.
    const QPoint canto = texto->mapTo(cartao, QPoint(0, texto->height() + 8));
    for (int x = canto.x(); x < canto.x() + texto->width(); ++x) ASSERT_EQ(img.pixelColor(x, canto.y()), fundo) << x;
    clicar(botaoConfirmar(camada));
    EXPECT_TRUE(teste::esperar(std::move(tarefa)));
    // deleteLater() leaves the closed layer waiting, and processEvents() does not run such
    // deletions here. They are forced so that the next case starts without the old widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Content that grows after the dialog opened (a list read later): the card grows with it, so
// what was added shows inside the card instead of below a scroll; never past the window.
TEST_F(Modal, CartaoAcompanhaConteudoQueCresce) {
  // Filled in by the builder and used after the dialog is open, to add rows as a late answer
  // would.
  QVBoxLayout* coluna = nullptr;
  auto tarefa = abrirModal<int>([&](QWidget* pai, auto) {
    auto* w = new QWidget(pai);
    coluna = new QVBoxLayout(w);
    auto* linha = new QWidget(w);
    linha->setFixedHeight(40);
    coluna->addWidget(linha);
    return w;
  });
  QWidget* camada = camadaAberta();
  ASSERT_NE(camada, nullptr);
  QCoreApplication::processEvents();
  QWidget* cartao = camada->findChild<BotaoFechar*>()->parentWidget();
  const int antes = cartao->height();
  auto* novo = new QWidget;
  // The widget has no parent yet; adding it to the layout gives it one, and so an owner.
  novo->setFixedHeight(200);
  coluna->addWidget(novo);
  // The layout reacts through posted events, so the height is polled. At least 200 px must be
  // gained; layout spacing may add a little more.
  ASSERT_TRUE(teste::ate([&] { return cartao->height() >= antes + 200; })) << cartao->height();
  QCoreApplication::processEvents();
  QRect visivel(novo->mapTo(cartao, QPoint()), novo->size());
  for (QWidget* w = novo->parentWidget(); w != cartao; w = w->parentWidget()) visivel &= QRect(w->mapTo(cartao, QPoint()), w->size());
  EXPECT_EQ(visivel.size(), novo->size());
  auto* enorme = new QWidget;
  // Taller than the window, so the card can grow only part of the way.
  enorme->setFixedHeight(3000);
  coluna->addWidget(enorme);
  ASSERT_TRUE(teste::ate([&] { return cartao->height() > antes + 200; }));
  QCoreApplication::processEvents();
  // The card did grow again, as the wait above showed, but it stops short of the root's height and
  // the rest has to scroll.
  EXPECT_LT(cartao->height(), raiz.height());
  QTest::keyClick(camada, Qt::Key_Escape);
  EXPECT_EQ(teste::esperar(std::move(tarefa)), std::nullopt);
}

// With motion: a dialog opened while another is still fading out. The old layer goes at once
// (each frame of its fade would repaint the window and the new card), the barrier stays as dark
// as it was, and the new card shows from its first paint.
TEST(ModalComMovimento, NovoDialogoSobreUmQueAindaSeFecha) {
  // No fake clock and no motion switch here: the fades run in real time and the test waits for
  // them with teste::ate.
  RaizDeTeste raiz;
  std::function<void(std::optional<int>)> fecharPrimeiro;
  auto t1 = abrirModal<int>([&](QWidget* pai, auto f) {
    fecharPrimeiro = f;
    return new QWidget(pai);
  });
  // QPointer turns null when the widget is deleted, so the layer can still be asked about after
  // the second dialog may have removed it.
  QPointer<QWidget> primeira = camadaAberta();
  ASSERT_NE(primeira, nullptr);
  QWidget* cartao1 = primeira->findChild<BotaoFechar*>()->parentWidget();
  // The opacity effect is taken off when the fade-in ends, so its absence marks a fully shown
  // dialog.
  ASSERT_TRUE(teste::ate([&] { return cartao1->graphicsEffect() == nullptr; }));  // faded in
  // (5, 5) is on the barrier, away from the card. It is grabbed from the root, so the colour
  // includes the darkening over the window.
  const QColor aberta = raiz.grab().toImage().pixelColor(5, 5);
  fecharPrimeiro(1);
  ASSERT_TRUE(primeira->isVisible());  // fading out
  auto t2 = abrirModal<int>([&](QWidget* pai, auto) { return new QWidget(pai); });
  QPointer<QWidget> segunda = camadaAberta();
  ASSERT_NE(segunda, nullptr);
  // Either outcome is fine, deleted or merely hidden; what matters is that the old layer no longer
  // paints.
  EXPECT_TRUE(!primeira || !primeira->isVisible());
  auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(segunda->findChild<BotaoFechar*>()->parentWidget()->graphicsEffect());
  ASSERT_NE(efeito, nullptr);
  // The fade has started, yet the first frame is already above zero, so the card is not missing
  // from it.
  EXPECT_GT(efeito->opacity(), 0);
  const QColor depois = raiz.grab().toImage().pixelColor(5, 5);
  // Lightness runs from 0 to 255. A barrier that faded in again from nothing would be clearly
  // lighter than the earlier sample.
  EXPECT_LE(std::abs(depois.lightness() - aberta.lightness()), 2) << aberta.name().toStdString() << " " << depois.name().toStdString();
  EXPECT_EQ(teste::esperar(std::move(t1)), 1);
  QTest::keyClick(segunda, Qt::Key_Escape);
  EXPECT_EQ(teste::esperar(std::move(t2)), std::nullopt);
  // The second fade-out is waited for, so the root is not destroyed in the middle of it.
  ASSERT_TRUE(teste::ate([&] { return !segunda || !segunda->isVisible(); }));
}

// Without an overlay there is nowhere to show a layer. The content is never built, and the callers
// get the answers of a dismissed dialog: nullopt and false.
TEST(SemRaiz, NadaEMostrado) {
  camadas::registrarOverlay(nullptr);
  bool construiu = false;
  EXPECT_EQ(teste::esperar(abrirModal<int>([&](QWidget* p, auto) {
              construiu = true;
              return new QWidget(p);
            })),
            std::nullopt);
  EXPECT_FALSE(construiu);
  EXPECT_FALSE(teste::esperar(confirmar([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, "a", "b", "c")));
  mostrarToast(QStringLiteral("nada"));
  EXPECT_TRUE(modal::abertos().isEmpty());
}

using Toasts = Camadas;

QList<Toast*> toasts(QWidget* overlay) {
  QList<Toast*> r;
  // Direct children come in stacking order, so the first entry is the oldest toast and the last
  // one lies on top.
  for (QObject* o : overlay->children())
    if (auto* t = qobject_cast<Toast*>(o)) r.append(t);
  return r;
}

// A toast starts leaving 2600 ms after it appeared and is gone 200 ms later. These appear at 0,
// 100 and 200 ms, so they disappear at 2800, 2900 and 3000, independently of one another.
TEST_F(Toasts, TresSeguidosVivemCadaUmOSeuTempo) {
  mostrarToast(QStringLiteral("um"));
  relogio.avancar(100);
  mostrarToast(QStringLiteral("dois"), {QStringLiteral("detalhe"), true});
  relogio.avancar(100);
  mostrarToast(QStringLiteral("três"));
  relogio.avancar(2300);  // +2.5 s after the first
  auto vivos = toasts(raiz.overlay);
  ASSERT_EQ(vivos.size(), 3);
  EXPECT_EQ(vivos.last()->texto(), QStringLiteral("três"));  // the newest on top
  // All at the same corner: the card's box ends 20 px from the right (its shadow lies within).
  for (Toast* t : vivos) EXPECT_NEAR(t->geometry().right() + 1 - 4, raiz.overlay->width() - 20, 1);
  relogio.avancar(100);  // 2.6 s: the first starts leaving
  EXPECT_TRUE(toasts(raiz.overlay)[0]->saindo());
  EXPECT_FALSE(toasts(raiz.overlay)[1]->saindo());
  // The clock is at 2799 ms here, one short of the first removal.
  relogio.avancar(199);
  EXPECT_EQ(toasts(raiz.overlay).size(), 3);
  relogio.avancar(1);  // 2.8 s: the first is gone, each of the others by its own 2.8 s
  ASSERT_EQ(toasts(raiz.overlay).size(), 2);
  relogio.avancar(100);
  EXPECT_EQ(toasts(raiz.overlay).size(), 1);
  relogio.avancar(100);
  // Flushes pending deletions before the overlay is checked for leftovers.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(toasts(raiz.overlay).isEmpty());
}

// Pictures of the real fade: at the moment the layer is removed the card is already gone.
TEST(ToastSaida, SomeInteiroAntesDeSerRemovido) {
  RelogioFalso relogio;
  RaizDeTeste raiz;
  mostrarToast(QStringLiteral("Mensagem enviada"));
  Toast* t = toasts(raiz.overlay).last();
  auto* v = t->findChild<Animacao*>();
  ASSERT_NE(v, nullptr);
  // The animation is moved by hand with setCurrentTime(), while the fake clock drives the toast's
  // timers; so any frame can be pictured exactly.
  v->setCurrentTime(v->duration());  // the entrance, done
  // The highest alpha in the picture: 255 when something is fully opaque, near 0 when nothing can
  // be seen.
  auto tintaMaxima = [&] {
    const QImage img = retrato(t);
    int maximo = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) maximo = std::max(maximo, img.pixelColor(x, y).alpha());
    return maximo;
  };
  EXPECT_EQ(tintaMaxima(), 255);
  relogio.avancar(2600);
  ASSERT_TRUE(t->saindo());
  // Halfway through the 200 ms exit. The same animation object serves the entrance and the exit.
  v->setCurrentTime(100);
  const int meio = tintaMaxima();
  EXPECT_GT(meio, 30);
  EXPECT_LT(meio, 255);
  v->setCurrentTime(199);  // a frame before the removal at 200 ms
  // 12 of 255 is under 5 percent, so removing the widget one frame later causes no visible jump.
  EXPECT_LT(tintaMaxima(), 12);
  relogio.avancar(200);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(toasts(raiz.overlay).isEmpty());
}

TEST_F(Toasts, TextoDeForaAparecePorExtenso) {
  const QString texto = QStringLiteral("<b>Ana</b> <img src=http://127.0.0.1:1/x.png>");
  mostrarToast(texto);
  Toast* t = toasts(raiz.overlay).last();
  EXPECT_EQ(t->texto(), texto);
  // Drawn glyph by glyph: the ink runs across the literal text's width.
  QImage img(t->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  t->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  // The rightmost column with a light, nearly opaque pixel, which is text; the dark card and its
  // faint shadow do not pass the test.
  int direita = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.alpha() > 200 && c.red() > 150 && c.green() > 150 && c.blue() > 150) direita = std::max(direita, x);
    }
  const QFontMetricsF fm(fontePx(14.4, 600));
  // The text must reach at least 90 percent of the width of the literal string. Read as markup,
  // little more than "Ana" would be drawn and the ink would end far to the left.
  EXPECT_GT(direita, 16 + 18 + 8 + 0.9 * fm.horizontalAdvance(texto));
}

TEST_F(Toasts, DetalheLongoQuebraDentroDoCartao) {
  raiz.resize(600, 500);
  const QString detalhe = QStringLiteral("Nenhuma câmera encontrada. Confira se está conectada e se outro aplicativo não a está usando agora.");
  mostrarToast(QStringLiteral("Sem câmera"), {detalhe, true});
  Toast* t = toasts(raiz.overlay).last();
  // The card stays in the window, 20 px from its edges, at most 420 px wide.
  EXPECT_GE(t->geometry().left(), 20);
  EXPECT_LE(t->width() - 4, 420);
  EXPECT_NEAR(t->geometry().right() + 1 - 4, raiz.overlay->width() - 20, 1);
  // The detail wraps onto more lines instead of running past the card.
  const QFontMetricsF ft(fontePx(14.4, 600)), fd(fontePx(11.5));
  // Room for one title line and two detail lines plus the margins: a detail kept on a single line
  // would leave the card too low.
  EXPECT_GE(t->height(), qFloor(ft.height() + 2 * fd.height() + 2 * 11.2 + 4 + 8));
  // A narrower window: the card narrows with it.
  raiz.resize(360, 500);
  // The resize reaches the toast through events, so they are processed before its position is
  // read.
  QCoreApplication::processEvents();
  EXPECT_GE(t->geometry().left(), 20);
}

class Notices : public Camadas {
 protected:
  // Avisos is one object for the whole program, so notices from another test would still be
  // listed; it is cleared before and after.
  void SetUp() override { Avisos::i().limpar(); }
  void TearDown() override { Avisos::i().limpar(); }
  static QStringList chaves() {
    QStringList r;
    for (const auto& e : Avisos::i().lista()) r << e->aviso.chave;
    return r;
  }
};

// A is closed at 0 ms and due for removal at 200. B takes over the key at 100, so it must start
// leaving at 7100 and be gone at 7300, untouched by A's removal.
TEST_F(Notices, SubstituicaoNaoHerdaTimerNemRemocaoPendente) {
  Aviso a(QStringLiteral("k"), QStringLiteral("A"), QStringLiteral("A"));
  Avisos::i().mostrar(a);
  Avisos::i().fechar(QStringLiteral("k"));
  // Closing marks the notice as leaving; it stays in the list for another 200 ms.
  EXPECT_TRUE(Avisos::i().lista().front()->saindo);
  relogio.avancar(100);
  Aviso b(QStringLiteral("k"), QStringLiteral("B"), QStringLiteral("B"));
  Avisos::i().mostrar(b);
  ASSERT_EQ(Avisos::i().lista().size(), 1u);
  EXPECT_EQ(Avisos::i().lista().front()->aviso.texto, QStringLiteral("B"));
  relogio.avancar(200);  // A's pending removal
  ASSERT_EQ(Avisos::i().lista().size(), 1u);
  // The clock goes from 300 to 7099 ms, the last moment at which B must still be up.
  relogio.avancar(7000 - 200 - 1);
  ASSERT_EQ(Avisos::i().lista().size(), 1u);
  EXPECT_FALSE(Avisos::i().lista().front()->saindo);
  relogio.avancar(1);
  EXPECT_TRUE(Avisos::i().lista().front()->saindo);
  relogio.avancar(200);
  EXPECT_TRUE(Avisos::i().lista().empty());
  Avisos::i().fechar(QStringLiteral("ninguem"));  // unknown key: nothing
}

TEST_F(Notices, ChamadasTemChavesNovas) {
  Avisos::i().chamada(QStringLiteral("Ana ligou"));
  // The number after the colon is read from the first key and not assumed, because other tests may
  // already have used up some.
  const int n = chaves().value(0).section(':', 1).toInt();
  Avisos::i().chamada(QStringLiteral("Caio ligou"));
  // An empty text adds no notice and takes no number: four calls give three consecutive keys.
  Avisos::i().chamada(QString());
  Avisos::i().chamada(QStringLiteral("Bia ligou"));
  EXPECT_EQ(chaves(), (QStringList{QStringLiteral("chamada:%1").arg(n), QStringLiteral("chamada:%1").arg(n + 1),
                                   QStringLiteral("chamada:%1").arg(n + 2)}));
  EXPECT_EQ(Avisos::i().lista().front()->aviso.titulo, QStringLiteral("Chamada"));
  // Calls leave after 6000 ms, sooner than the 7000 ms of the plain notice above.
  relogio.avancar(6000);
  EXPECT_TRUE(Avisos::i().lista().front()->saindo);
  relogio.avancar(200);
  EXPECT_TRUE(Avisos::i().lista().empty());
}

TEST_F(Notices, CartaoSemAbrirAcoesEDispensa) {
  // Owned by the root through Qt's parent link, so nothing deletes it here.
  auto* pilha = new PilhaDeAvisos(&raiz);
  bool rodou = false, fechadoAntes = false;
  Aviso a(QStringLiteral("a"), QStringLiteral("<img src=http://127.0.0.1:1/x.png>"), QStringLiteral("<b>Ana</b>"));
  a.acoes = {{[&] {
                rodou = true;
                // Looks at the notice from inside its own action: it must already be leaving when
                // the action runs.
                fechadoAntes = Avisos::i().lista().front()->saindo;
              },
              true, QStringLiteral("Ver")}};
  Avisos::i().mostrar(a);
  CartaoAviso* c = pilha->cartao(QStringLiteral("a"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->titulo()->linhas(300), QStringList{QStringLiteral("<b>Ana</b>")});
  EXPECT_EQ(c->texto()->linhas(400), QStringList{QStringLiteral("<img src=http://127.0.0.1:1/x.png>")});
  // No action for opening was set, so the main area is inactive and the click on it leaves the
  // notice in place.
  EXPECT_FALSE(c->areaPrincipal()->ativo());
  clicar(c->areaPrincipal());
  EXPECT_FALSE(Avisos::i().lista().front()->saindo);
  clicar(c->botoes().front());
  EXPECT_TRUE(rodou);
  EXPECT_TRUE(fechadoAntes);

  Aviso b(QStringLiteral("b"), QStringLiteral("texto"), QStringLiteral("B"));
  Avisos::i().mostrar(b);
  clicar(pilha->cartao(QStringLiteral("b"))->dispensar());
  // The first notice is still in the list, fading out, so the new one is at the back.
  EXPECT_TRUE(Avisos::i().lista().back()->saindo);
  // The clock has not moved since either was closed, so one step of 200 ms removes both, and the
  // stack drops their cards with them.
  relogio.avancar(200);
  EXPECT_TRUE(Avisos::i().lista().empty());
  EXPECT_TRUE(pilha->cartoes().isEmpty());
}

}  // namespace
