/*
 * Checks the captcha page text and the Captcha widget without a real browser. The page test reads
 * the site key back out of the generated HTML. For the widget, a fake browser plugin hands out a
 * view that only records, and the test plays the page's part by calling that view's aoCarregar and
 * aoMensagem. Results appear in the ControleCaptcha given to the widget and in the recorded
 * scripts. The current Motor must be set before a Captcha is built, since its constructor asks for
 * the view.
 */
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/foundation/captcha.h"
#include "engine/motor.h"
#include "plugins/browser/navegador.h"

namespace {

struct VistaFalsa : plugins::VistaWeb {
  using VistaWeb::VistaWeb;
  void carregarHtml(const QString& h, const QUrl& b) override {
    html = h;
    base = b;
  }
  void executarScript(const QString& js) override { scripts << js; }
  QString html;
  QUrl base;
  QStringList scripts;
};

class NavegadorFalso : public QObject, public plugins::Navegador {
 public:
  // What Q_INTERFACES would generate: the interface cast by its id.
  void* qt_metacast(const char* nome) override {
    // The class has no Q_OBJECT, so the interface cast is answered by hand. The static_cast
    // adjusts the pointer, as Navegador is the second base and need not share the QObject's
    // address.
    if (!qstrcmp(nome, qobject_interface_iid<plugins::Navegador*>())) return static_cast<plugins::Navegador*>(this);
    return QObject::qt_metacast(nome);
  }
  QPointer<VistaFalsa> ultima;
  int criadas = 0;
  plugins::VistaWeb* criarVista(QWidget* pai) override {
    ++criadas;
    return ultima = new VistaFalsa(pai);
  }
};

// The site key as the page's script reads it: the JSON string after "sitekey:".
QString chaveNaPagina(const QString& pagina) {
  // An escaped pair such as \" is taken as one unit and does not end the match. With no match the
  // result is a null string, so the comparison fails.
  static const QRegularExpression r(QStringLiteral(R"(sitekey:("(?:[^"\\]|\\.)*"),theme)"));
  return r.match(pagina).captured(1);
}

TEST(PaginaCaptcha, ChaveCodificadaComSeguranca) {
  struct Caso {
    QString chave, escrita;
  };
  const QList<Caso> casos{
      {QStringLiteral("0x4AAA-bc_d"), QStringLiteral(R"("0x4AAA-bc_d")")},
      {QStringLiteral("a'b"), QStringLiteral(R"("a'b")")},
      {QStringLiteral(R"(a\b"c)"), QStringLiteral(R"("a\\b\"c")")},
      {QStringLiteral("x</script><script>alert(1)//"), QStringLiteral(R"("x\u003c/script>\u003cscript>alert(1)//")")},
      {QStringLiteral("linha\nnova"), QStringLiteral(R"("linha\nnova")")},
  };
  for (const Caso& c : casos) {
    const QString p = captcha::pagina(c.chave, QStringLiteral("https://desafio.test"));
    EXPECT_EQ(chaveNaPagina(p), c.escrita) << c.chave.toStdString();
    EXPECT_EQ(p.count(QStringLiteral("</script>")), 2) << c.chave.toStdString();
    EXPECT_FALSE(p.contains(QLatin1Char('\n')));
  }
  const QString p = captcha::pagina(QStringLiteral("k"), QStringLiteral("https://desafio.test"));
  EXPECT_TRUE(p.contains(QStringLiteral(R"(<script src="https://desafio.test/turnstile/v0/api.js?onload=pronto" async defer>)")));
  for (const char* trecho : {"theme:'dark'", "size:'compact'", "postMessage('token:'+t)", "'expired-callback':function(){chrome.webview.postMessage('expirou')}",
                             "'error-callback':function(){chrome.webview.postMessage('erro')}", "<div id=\"w\"></div>"})
    EXPECT_TRUE(p.contains(QLatin1String(trecho))) << trecho;
}

class CaptchaTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    motor.plugins()->registrar(QStringLiteral("browser"), navegador = new NavegadorFalso);
    engine::Motor::definirAtual(&motor);
  }
  // Runs before the fixture's members are destroyed, so the global pointer never outlives motor.
  void TearDown() override { engine::Motor::definirAtual(nullptr); }
  engine::Motor motor{{}, nullptr};
  NavegadorFalso* navegador = nullptr;
  ControleCaptcha controle;
};

TEST_F(CaptchaTeste, MensagensEReset) {
  Captcha c(&controle, QStringLiteral("k"));
  ASSERT_TRUE(navegador->ultima);
  VistaFalsa* v = navegador->ultima;
  EXPECT_EQ(c.sizeHint(), QSize(158, 164));
  EXPECT_EQ(v->base.path(), QStringLiteral("/captcha.html"));

  controle.resetar();  // before the page is ready: only clears
  EXPECT_TRUE(v->scripts.isEmpty());
  v->aoCarregar(true);
  EXPECT_TRUE(c.paginaPronta());

  struct Passo {
    const char* mensagem;
    std::optional<QString> token;
  };
  // The rows build on each other. An unknown message keeps the last token, "token:" stores an
  // empty one, which is not the same as none, and the match is exact: "Token:x" leaves the empty
  // token and "erro " with its trailing space leaves "def".
  const Passo passos[] = {{"token:abc", QStringLiteral("abc")}, {"outra coisa", QStringLiteral("abc")},
                          {"expirou", std::nullopt},           {"token:", QString()},
                          {"Token:x", QString()},              {"erro", std::nullopt},
                          {"token:def", QStringLiteral("def")}, {"erro ", QStringLiteral("def")}};
  for (const Passo& p : passos) {
    v->aoMensagem(QString::fromUtf8(p.mensagem));
    EXPECT_EQ(controle.token, p.token) << p.mensagem;
  }
  controle.resetar();
  EXPECT_FALSE(controle.token);
  // Two resets but one script: the first came before the page had loaded.
  EXPECT_EQ(v->scripts, QStringList{QStringLiteral("window.turnstile && turnstile.reset()")});
}

TEST_F(CaptchaTeste, SemChaveNadaAcontece) {
  for (const std::optional<QString>& chave : {std::optional<QString>(QString()), std::optional<QString>()}) {
    Captcha c(&controle, chave);
    EXPECT_EQ(c.sizeHint(), QSize(0, 0));
    EXPECT_EQ(c.size(), QSize(0, 0));
  }
  EXPECT_EQ(navegador->criadas, 0);
}

TEST_F(CaptchaTeste, FalhaMostraOTexto) {
  {
    Captcha c(&controle, QStringLiteral("k"));
    navegador->ultima->aoCarregar(false);
    EXPECT_EQ(c.erro(), Captcha::textoDeErro());
    EXPECT_FALSE(c.paginaPronta());
  }
  engine::Motor::definirAtual(nullptr);  // no browser at all
  // Without a Motor the constructor itself ends in the error state; no load report is needed.
  Captcha sem(&controle, QStringLiteral("k"));
  EXPECT_EQ(sem.erro(), Captcha::textoDeErro());
  controle.resetar();  // harmless
}

}  // namespace
