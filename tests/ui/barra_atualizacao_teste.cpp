// The update strip and the mandatory-update screen over a fake checker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "app/foundation/relogio.h"
#include "app/ui/barra_atualizacao.h"
#include "app/ui/botao.h"
#include "app/ui/toast.h"
#include "tests/ui/suporte.h"

namespace {

// sendEvent() hands the events straight to the widget without hit testing. A disabled QWidget
// still ignores mouse events, which is what the mandatory-screen test relies on.
void clicar(QWidget* w) {
  const QPointF p(4, 4);
  QMouseEvent a(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &a);
  QMouseEvent b(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &b);
}

// A source whose answers are plain fields. Changing a field tells nobody; the bar hears of it when
// mudar() emits the signal.
class FonteFalsa : public FonteAtualizacao {
 public:
  EstadoAtualizacao estado() const override { return e; }
  std::optional<QString> versao() const override { return v; }
  bool pronta() const override { return baixada; }
  bool emChamada() const override { return chamada; }
  QCoro::Task<bool> aplicar() override {
    // Counted before the pause, so a second start would show even while the first is still
    // running.
    ++aplicacoes;
    // As the real checker: the installer's checksum takes a moment.
    co_await esperar(this, 50);
    // Read after the pause: the value at the end of the 50 ms decides the outcome.
    co_return resultado;
  }
  void sair() override { ++saidas; }
  void mudar() { Q_EMIT mudou(); }

  EstadoAtualizacao e = EstadoAtualizacao::nada;
  std::optional<QString> v = QStringLiteral("2.4.0");
  bool baixada = true, chamada = false, resultado = true;
  int aplicacoes = 0, saidas = 0;
};

class Barra : public ::testing::Test {
 protected:
  Barra() {
    // The raw pointer is taken before the unique_ptr moves into the bar, which then owns the
    // source; `fonte` is valid as long as the bar lives.
    auto f = std::make_unique<FonteFalsa>();
    fonte = f.get();
    app = new QWidget;
    botaoApp = new Botao(opcoesBotao(QStringLiteral("Entrar")), [this] { ++toquesApp; }, app);
    barra = new BarraAtualizacao(app, std::move(f), &raiz);
    barra->setGeometry(raiz.rect());
    barra->show();
    // The bar was added to the root later and would lie over the overlay; raising the overlay
    // keeps toasts on top.
    raiz.overlay->raise();
  }
  void estado(EstadoAtualizacao e, bool chamada = false) {
    // Both fields are set before the single notice, so the bar never sees a half-changed state.
    fonte->e = e;
    fonte->chamada = chamada;
    fonte->mudar();
  }
  // Members are built in this order and destroyed in reverse, so the clock and the motion switch
  // are in place before the root and outlive it.
  RelogioFalso relogio;
  SemMovimento semMovimento;
  RaizDeTeste raiz;
  FonteFalsa* fonte;
  QWidget* app;
  Botao* botaoApp;
  BarraAtualizacao* barra;
  int toquesApp = 0;
};

// During a call the strip stays but loses its button, and the mandatory screen is held back
// altogether.
TEST_F(Barra, TabelaDeEstados) {
  struct Caso {
    EstadoAtualizacao e;
    bool chamada, faixa, tela, botao;
  } casos[] = {
      {EstadoAtualizacao::nada, false, false, false, false},       {EstadoAtualizacao::baixando, false, false, false, false},
      {EstadoAtualizacao::pronta, false, true, false, true},       {EstadoAtualizacao::pronta, true, true, false, false},
      {EstadoAtualizacao::obrigatoria, false, false, true, true},  {EstadoAtualizacao::obrigatoria, true, false, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(int(c.e) * 10 + c.chamada);
    estado(c.e, c.chamada);
    EXPECT_EQ(barra->faixa() != nullptr, c.faixa);
    EXPECT_EQ(barra->tela() != nullptr, c.tela);
    EXPECT_EQ(barra->botaoReiniciar() != nullptr, c.botao);
    // The strip takes 32 px at the top and pushes the application down; the mandatory screen
    // leaves it in place but disabled.
    EXPECT_EQ(app->y(), c.faixa ? 32 : 0);
    EXPECT_EQ(app->isEnabled(), !c.tela);
  }
  // The call ends: the one notice of the checker brings the screen back.
  fonte->chamada = false;
  // The last row left the state mandatory with a call running, so clearing the call is the only
  // change.
  fonte->mudar();
  EXPECT_NE(barra->tela(), nullptr);
}

TEST_F(Barra, VersaoDesconhecidaDeixaDoisEspacos) {
  fonte->v.reset();
  estado(EstadoAtualizacao::pronta);
  EXPECT_TRUE(barra->textoFaixa().startsWith(QStringLiteral("Atualização  pronta.")));
  // No notice is sent after this change: textoFaixa() must follow the version at the moment it is
  // read.
  fonte->v = QStringLiteral("2.4.0");
  EXPECT_TRUE(barra->textoFaixa().startsWith(QStringLiteral("Atualização 2.4.0 pronta. Ela instala sozinha")));
}

TEST_F(Barra, ReiniciarSaiSoQuandoOInstaladorComeca) {
  estado(EstadoAtualizacao::pronta);
  Botao* b = barra->botaoReiniciar();
  ASSERT_NE(b, nullptr);
  clicar(b);
  EXPECT_TRUE(b->ocupado());
  clicar(b);  // still checking: no second installer
  relogio.avancar(50);
  EXPECT_EQ(fonte->aplicacoes, 1);
  EXPECT_EQ(fonte->saidas, 1);

  // The fake's sair() just counts, so after the first success the strip is still there and can be
  // used for the failing attempt.
  fonte->resultado = false;
  b = barra->botaoReiniciar();
  clicar(b);
  relogio.avancar(50);
  EXPECT_EQ(fonte->aplicacoes, 2);
  EXPECT_EQ(fonte->saidas, 1) << "a failed install leaves the application running";
  EXPECT_FALSE(b->ocupado());
  EXPECT_FALSE(raiz.overlay->findChildren<Toast*>().isEmpty()) << "and says so";
  clicar(b);
  EXPECT_EQ(fonte->aplicacoes, 3) << "usable again";
  // Lets the third attempt finish, so that no coroutine is still suspended on the fake when the
  // fixture is destroyed.
  relogio.avancar(50);
}

TEST_F(Barra, TelaObrigatoriaTiraOAppDeAlcance) {
  // Keyboard focus needs an active window; without this the Tab checks would have no focus to
  // follow.
  QApplication::setActiveWindow(&raiz);
  botaoApp->setFocus(Qt::TabFocusReason);
  estado(EstadoAtualizacao::obrigatoria);
  ASSERT_NE(barra->tela(), nullptr);
  clicar(botaoApp);
  EXPECT_EQ(toquesApp, 0);
  for (int i = 0; i < 4; ++i) {
    // With no focus widget the key goes to the screen itself, so the loop still tries to move the
    // focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : barra->tela(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), botaoApp);
  }
  EXPECT_TRUE(barra->tela()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == barra->tela());
  // Without a downloaded installer the screen waits with a spinner instead of the button.
  fonte->baixada = false;
  fonte->mudar();
  EXPECT_EQ(barra->botaoReiniciar(), nullptr);
}

}  // namespace
