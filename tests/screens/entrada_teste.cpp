// The sign-in screens without a backend: the rules as tables, the entry frame and its controls,
// the steps a person can walk by links, and the cards as pictures.
#include <QApplication>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/screens/entrada/controles_entrada.h"
#include "app/screens/entrada/fundo_entrada.h"
#include "app/screens/entrada/passos_entrada.h"
#include "app/screens/entrada/tela_entrada.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/temas.h"
#include "app/ui/tokens.h"
#include "tests/screens/entrada_suporte.h"
#include "tests/support/qcoro_teste.h"
#include "tests/ui/suporte.h"

using namespace entrada_teste;

namespace {

// Builds a refusal as the server would send it, with status 400. Leaving out the code gives an
// error recognisable by its message alone; the weak_password rows pass both.
supabase::Erro recusa(const QString& mensagem, const QString& codigo = {}) {
  supabase::Erro e;
  e.mensagem = mensagem;
  e.codigo = codigo;
  e.status = 400;
  return e;
}

// Runs each error through amigavel twice, as sign-in and, with true as second argument, as
// sign-up. Both expected texts sit in one row because the same error may read differently: an
// already registered user keeps the raw message on sign-in but gets a Portuguese sentence on
// sign-up.
TEST(RegrasEntrada, TextoAmigavelNaEntradaENoCadastro) {
  struct Caso {
    supabase::Erro erro;
    QString entrada, cadastro;
  };
  const QString jaCadastrado = QStringLiteral("User already registered");
  // The password rows pin how sign-up chooses its text. "at least 10 characters" carries its
  // number into the answer, while "at least one character of each" has no number and gives the
  // general weak-password text even without a code. An empty message falls back to the generic
  // sentence, and a network error passes through unchanged in both modes.
  const QList<Caso> casos{
      {recusa(QStringLiteral("Invalid login credentials")), QStringLiteral("E-mail ou senha incorretos."),
       QStringLiteral("E-mail ou senha incorretos.")},
      {recusa(QStringLiteral("Email not confirmed")),
       QStringLiteral("Confirme seu e-mail antes de entrar (verifique sua caixa de entrada)."),
       QStringLiteral("Confirme seu e-mail antes de entrar (verifique sua caixa de entrada).")},
      {recusa(jaCadastrado), jaCadastrado, QStringLiteral("Esse e-mail já está cadastrado.")},
      {recusa(QStringLiteral("Password should be at least 10 characters."), QStringLiteral("weak_password")),
       QStringLiteral("Password should be at least 10 characters."), QStringLiteral("A senha precisa ter pelo menos 10 caracteres.")},
      {recusa(QStringLiteral("Password is known to be weak"), QStringLiteral("weak_password")),
       QStringLiteral("Password is known to be weak"),
       QStringLiteral("A senha é fraca demais. Misture letras maiúsculas, minúsculas, números e símbolos.")},
      {recusa(QStringLiteral("Password should contain at least one character of each")),
       QStringLiteral("Password should contain at least one character of each"),
       QStringLiteral("A senha é fraca demais. Misture letras maiúsculas, minúsculas, números e símbolos.")},
      {recusa({}), QStringLiteral("Algo deu errado. Tente novamente."), QStringLiteral("Algo deu errado. Tente novamente.")},
      {supabase::Erro::deRede(QStringLiteral("Connection refused")), QStringLiteral("Connection refused"),
       QStringLiteral("Connection refused")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.erro.mensagem.toStdString());
    EXPECT_EQ(entrada::amigavel(c.erro), c.entrada);
    EXPECT_EQ(entrada::amigavel(c.erro, true), c.cadastro);
  }
  // The invite check works on the text textoDoErro makes from the refusal, so the two are tested
  // chained. The wording counts: the unaccented "e por convite" with its list sentence is
  // recognised, the accented short form is not.
  EXPECT_TRUE(entrada::ehErroDeConvite(entrada::textoDoErro(recusa(QStringLiteral("Essa conta e por convite. Entre na lista")))));
  EXPECT_FALSE(entrada::ehErroDeConvite(QStringLiteral("Essa conta é por convite")));
}

TEST(RegrasEntrada, ConferenciasLocais) {
  EXPECT_EQ(entrada::conferirLogin({}, QStringLiteral("x")), QStringLiteral("Preencha e-mail e senha."));
  EXPECT_EQ(entrada::conferirLogin(QStringLiteral("a@b.c"), {}), QStringLiteral("Preencha e-mail e senha."));
  // A single space counts as a filled-in password: nullopt means the check found nothing to
  // complain about, and blanks are not trimmed away first.
  EXPECT_EQ(entrada::conferirLogin(QStringLiteral("a@b.c"), QStringLiteral(" ")), std::nullopt);

  struct Senha {
    const char *senha, *confirmacao;
    std::optional<QString> erro;
  };
  // The rows follow the order of the checks: empty, then length, then equality. "1234567" matches
  // its confirmation, so only its 7 characters can fail it; "12345678" reaches the minimum of 8
  // and fails on the differing last digit. Eight spaces pass, since a password may consist of
  // blanks.
  for (const Senha& c : {Senha{"", "", QStringLiteral("Preencha a senha.")},
                         Senha{"1234567", "1234567", QStringLiteral("A senha precisa ter pelo menos 8 caracteres.")},
                         Senha{"12345678", "12345679", QStringLiteral("As senhas não conferem.")},
                         Senha{"        ", "        ", std::nullopt}}) {
    SCOPED_TRACE(c.senha);
    EXPECT_EQ(entrada::conferirSenhaNova(QString::fromUtf8(c.senha), QString::fromUtf8(c.confirmacao)), c.erro);
  }

  const QString tamanho = QStringLiteral("O apelido precisa ter entre 3 e 20 caracteres.");
  const QString invisivel = QStringLiteral("O apelido não pode ter caracteres invisíveis ou de controle.");
  struct Apelido {
    QString apelido;
    std::optional<QString> erro;
  };
  // Two characters are too few, three are the shortest accepted and 21 are one too many. The names
  // holding a right-to-left override, a right-to-left mark or a tab have an allowed length, so
  // only the invisible character can refuse them. Inner spaces and accented letters are fine.
  for (const Apelido& c : {Apelido{QStringLiteral("ab"), tamanho}, Apelido{QStringLiteral("abc"), std::nullopt},
                           Apelido{QString(21, QLatin1Char('a')), tamanho}, Apelido{QStringLiteral("nico\u202Egol"), invisivel},
                           Apelido{QStringLiteral("ni\u200Fco"), invisivel}, Apelido{QStringLiteral("ni\tco"), invisivel},
                           Apelido{QStringLiteral("Nicolau Ção"), std::nullopt}}) {
    SCOPED_TRACE(c.apelido.toStdString());
    EXPECT_EQ(entrada::conferirApelido(c.apelido), c.erro);
  }
}

TEST(RegrasEntrada, StatusDaListaEDataDeLiberacao) {
  using P = PassoEntrada;
  EXPECT_EQ(entrada::passoDoStatus(QStringLiteral("aprovado")), P::waitlistAprovado);
  EXPECT_EQ(entrada::passoDoStatus(QStringLiteral("pendente_revisao")), P::waitlistAnalise);
  EXPECT_EQ(entrada::passoDoStatus(QStringLiteral("rejeitado")), P::waitlistRejeitado);
  EXPECT_EQ(entrada::passoDoStatus(QStringLiteral("aguardando_email")), P::waitlistVerifique);
  // A missing status and an unmapped one differ: without a status the person is sent to check
  // their e-mail, while "ja_tem_conta" has no waiting-list step and gives nullopt, which the
  // caller must handle.
  EXPECT_EQ(entrada::passoDoStatus(std::nullopt), P::waitlistVerifique);
  EXPECT_EQ(entrada::passoDoStatus(QStringLiteral("ja_tem_conta")), std::nullopt);

  const QByteArray antes = qgetenv("TZ");
  // The release date is shown in local time, so the zone is fixed to make the expected days
  // independent of the machine. The variable belongs to the whole process, and tzset makes the C
  // library read it again.
  qputenv("TZ", "America/Sao_Paulo");
  tzset();
  // Noon UTC is 09:00 in São Paulo, so the day stays the 5th. The next line gives the same day
  // with fractional seconds and a written offset instead of Z.
  EXPECT_EQ(entrada::dataDeLiberacao(QStringLiteral("2026-03-05T12:00:00Z")), QStringLiteral("05/03/2026"));
  EXPECT_EQ(entrada::dataDeLiberacao(QStringLiteral("2026-03-05T12:00:00.123456+00:00")), QStringLiteral("05/03/2026"));
  // 02:00 UTC is still the day before in São Paulo.
  EXPECT_EQ(entrada::dataDeLiberacao(QStringLiteral("2026-03-05T02:00:00Z")), QStringLiteral("04/03/2026"));
  // Text that is not a date and a missing date both end in the vague "alguns dias", so the
  // sentence around it still reads well.
  EXPECT_EQ(entrada::dataDeLiberacao(QStringLiteral("amanhã")), QStringLiteral("alguns dias"));
  EXPECT_EQ(entrada::dataDeLiberacao(std::nullopt), QStringLiteral("alguns dias"));
  qputenv("TZ", antes);
  tzset();
}

TEST(MolduraEntrada, MargemETituloPelaLarguraDaJanela) {
  EXPECT_DOUBLE_EQ(entrada::margemDoCartao(500), 28);
  EXPECT_DOUBLE_EQ(entrada::tamanhoDoTitulo(500), 32.5);
  EXPECT_DOUBLE_EQ(entrada::margemDoCartao(1000), 40);
  EXPECT_DOUBLE_EQ(entrada::tamanhoDoTitulo(1000), 36.8);
  // The card follows the window it is shown in.
  SemMovimento semMovimento;
  for (const auto& [largura, margem] : {std::pair{500, 28}, std::pair{1000, 40}}) {
    TelaAviso aviso;
    aviso.resize(largura, 700);
    aviso.show();
    // The resize and show have to reach the layout before its margins are read. The two widths are
    // those checked above, which ties the real card to margemDoCartao.
    QCoreApplication::processEvents();
    EXPECT_EQ(aviso.cartao()->layout()->contentsMargins().left(), margem);
  }
}

TEST(MolduraEntrada, JanelaBaixaRolaEAltaCentraliza) {
  SemMovimento semMovimento;
  TelaAviso aviso;
  aviso.resize(600, 250);
  aviso.show();
  QCoreApplication::processEvents();
  // A maximum above 0 means the content is taller than the 250 px window and can be scrolled; 0
  // means all of it fits.
  EXPECT_GT(aviso.rolagem()->verticalScrollBar()->maximum(), 0);

  aviso.resize(600, 1400);
  QCoreApplication::processEvents();
  EXPECT_EQ(aviso.rolagem()->verticalScrollBar()->maximum(), 0);
  QWidget* cartao = aviso.cartao();
  // The card lives inside the scroll area, so its corner is mapped to window coordinates before
  // the distances to the window's edges are measured.
  const QRect r(cartao->mapTo(&aviso, QPoint(0, 0)), cartao->size());
  const int acima = r.top(), abaixo = aviso.height() - r.bottom();
  EXPECT_GT(acima, 400) << "the logo and the card sit in the middle";
  EXPECT_GT(abaixo, 400);
}

TEST(MolduraEntrada, DicaComLinksEBotaoVazado) {
  SemMovimento semMovimento;
  RaizDeTeste raiz;
  int termos = 0;
  // Each piece is a text with an optional action. Only the piece with an action becomes a Clicavel
  // in links(), which is why one link is expected from three pieces.
  auto* dica = new DicaComLinks({{QStringLiteral("Leia os "), {}}, {QStringLiteral("Termos de Uso"), [&] { ++termos; }},
                                 {QStringLiteral(" antes de tudo."), {}}},
                                false, {}, false, &raiz);
  // No layout manages the hint here, so its height must be asked for at the chosen width of 300.
  dica->setGeometry(10, 10, 300, dica->heightForWidth(300));
  dica->show();
  ASSERT_EQ(dica->links().size(), 1);
  Clicavel* link = dica->links().front();
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link->accessibleName(), QStringLiteral("Termos de Uso"));
  clicar(link);
  EXPECT_EQ(termos, 1);
  // A plain word lets the click through to the hint, which does nothing with it.
  QWidget* palavra = dica->childAt(2, 2);
  ASSERT_EQ(palavra, nullptr);
  QTest::mouseClick(dica, Qt::LeftButton, {}, QPoint(4, 6));
  EXPECT_EQ(termos, 1);
  // Words wrap at the width; the link stays whole on its line.
  EXPECT_GT(dica->heightForWidth(90), dica->heightForWidth(300));

  int tocou = 0;
  auto* botao = new BotaoVazado(QStringLiteral("Voltar"), [&] { ++tocou; }, &raiz);
  botao->setGeometry(10, 100, 300, botao->sizeHint().height());
  botao->show();
  // Offset and shadow add up to (4, 4) both at rest and pressed: the button moves by 4 px into its
  // shadow while the shadow's far edge stays put.
  EXPECT_EQ(botao->deslocamento(), QPointF(0, 0));
  EXPECT_EQ(botao->sombra(), QPointF(4, 4));
  QTest::mousePress(botao, Qt::LeftButton, {}, QPoint(50, 20));
  EXPECT_EQ(botao->deslocamento(), QPointF(4, 4));
  EXPECT_EQ(botao->sombra(), QPointF(0, 0));
  // Dragging off before letting go cancels the click: y = 300 lies outside the button, so the
  // press alone must not run the action.
  QTest::mouseMove(botao, QPoint(50, 300));
  QTest::mouseRelease(botao, Qt::LeftButton, {}, QPoint(50, 300));
  EXPECT_EQ(tocou, 0) << "released outside";
  clicar(botao);
  EXPECT_EQ(tocou, 1);
}

// The screen with only the platform pieces it needs when no backend call is made.
struct Tela {
  int abertos = 0;
  // Addresses the screen asked to open, in order; they are recorded here instead of starting a
  // browser.
  QList<QUrl> urls;
  bool conectado = true;
  // Declared last so that it is destroyed first, while the fields its callbacks use still exist.
  std::unique_ptr<TelaEntrada> tela;
  // The callbacks keep a pointer to this object, so a Tela must stay where it was built: moving it
  // would leave them pointing at the old place. The window is shown and its events run here, so a
  // test can click right away.
  explicit Tela(PassoEntrada inicial = PassoEntrada::login) {
    ServicosEntrada s;
    s.abrirNoNavegador = [this](QUrl u) { urls << u; };
    s.continuarConectado = [this] { return conectado; };
    s.definirContinuarConectado = [this](bool v) { conectado = v; };
    s.origemSite = [] { return QStringLiteral("http://127.0.0.1:9"); };
    tela = std::make_unique<TelaEntrada>(s, nullptr, inicial);
    tela->resize(1000, 900);
    tela->show();
    QCoreApplication::processEvents();
  }
  // Asks for the current card on each call, because a title change replaces the card and a kept
  // pointer would be stale.
  QString titulo() const { return tela->cartao()->titulo(); }
};

TEST(TelaEntrada, PassosPelosLinksETrocaDeCartao) {
  SemMovimento semMovimento;
  Tela t;
  TelaEntrada* w = t.tela.get();
  EXPECT_EQ(t.titulo(), QStringLiteral("Entrar"));
  digitar(w, QStringLiteral("E-mail"), QStringLiteral("nina@exemplo.com"));
  const int entradas = w->cartao()->entradas();

  struct Passo {
    QString link;
    PassoEntrada destino;
    QString titulo;
  };
  // Goes to sign-up and back by the links' accessible names. The e-mail field is looked up again
  // after each step, and the address typed before the loop must still be there.
  for (const Passo& p : {Passo{QStringLiteral("Criar conta"), PassoEntrada::cadastroEmail, QStringLiteral("Criar conta")},
                         Passo{QStringLiteral("Entrar"), PassoEntrada::login, QStringLiteral("Entrar")}}) {
    SCOPED_TRACE(p.link.toStdString());
    clicar(w, p.link);
    EXPECT_EQ(w->passo(), p.destino);
    EXPECT_EQ(t.titulo(), p.titulo);
    EXPECT_EQ(campo(w, QStringLiteral("E-mail"))->text(), QStringLiteral("nina@exemplo.com")) << "fields keep what was typed";
  }
  EXPECT_EQ(w->cartao()->entradas(), 1) << "each title change makes a new card that enters once";
  EXPECT_EQ(entradas, 1);

  // The links of the first card open the site's pages; the switch flips the stored flag.
  clicar(w, QStringLiteral("Termos de Uso"));
  clicar(w, QStringLiteral("Política de Privacidade"));
  EXPECT_EQ(t.urls, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/terms")), QUrl(QStringLiteral("http://127.0.0.1:9/privacy"))}));
  // The flag starts as true, so one click must store false through definirContinuarConectado.
  clicar(w, QStringLiteral("Continuar conectado"));
  EXPECT_FALSE(t.conectado);
  EXPECT_EQ(campo(w, QStringLiteral("Senha"))->echoMode(), QLineEdit::Password);

  // The root's Google answer without access: the waiting list, with its extra hint.
  w->irParaWaitlistPorGoogle();
  EXPECT_EQ(w->passo(), PassoEntrada::waitlist);
  EXPECT_TRUE(w->googleWaitlist());
  EXPECT_NE(achar<QWidget>(w, QStringLiteral("Entrar na lista")), nullptr);
  // Called without an argument, it shows the Google failure text.
  w->mostrarErro();
  EXPECT_EQ(w->erro(), QStringLiteral("Não deu pra entrar com o Google. Tente de novo."));
  clicar(w, QStringLiteral("Entrar"));
  EXPECT_EQ(w->passo(), PassoEntrada::login);
  EXPECT_EQ(w->erro(), std::nullopt) << "a step change clears the line";
}

TEST(TelaEntrada, TabSegueOCartaoDeCimaParaBaixo) {
  SemMovimento semMovimento;
  Tela t;
  TelaEntrada* w = t.tela.get();
  // Focus follows the active window; without it focusWidget() may be null and the Tab key would
  // have no receiver.
  w->activateWindow();
  // Through the sign-up card and back: the e-mail field was made first, on the first card.
  clicar(w, QStringLiteral("Criar conta"));
  clicar(w, QStringLiteral("Entrar"));
  campo(w, QStringLiteral("E-mail"))->setFocus();
  QStringList ordem;
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    ordem << (f ? f->accessibleName() : QStringLiteral("?"));
  }
  // Only the first stop is fixed by position; the later checks leave room for other controls
  // between the switch and the button.
  EXPECT_EQ(ordem.mid(0, 1), QStringList{QStringLiteral("Senha")});
  EXPECT_TRUE(ordem.contains(QStringLiteral("Entrar"))) << ordem.join(QStringLiteral(", ")).toStdString();
  EXPECT_LT(ordem.indexOf(QStringLiteral("Continuar conectado")), ordem.indexOf(QStringLiteral("Entrar")));
}

TEST(TelaEntrada, ComecaNoApelidoComFoco) {
  SemMovimento semMovimento;
  Tela t(PassoEntrada::cadastroApelido);
  EXPECT_EQ(t.titulo(), QStringLiteral("Escolha seu apelido"));
  QLineEdit* apelido = campo(t.tela.get(), QStringLiteral("Apelido"));
  ASSERT_NE(apelido, nullptr);
  EXPECT_EQ(apelido->maxLength(), 20);
  EXPECT_EQ(apelido->placeholderText(), QStringLiteral("Ex: Nico"));
  // The field is still empty, so the local length check refuses it and no backend call is needed.
  clicar(t.tela.get(), QStringLiteral("Finalizar cadastro"));
  EXPECT_EQ(t.tela->erro(), QStringLiteral("O apelido precisa ter entre 3 e 20 caracteres."));
}

// A shown card lays itself out once and then rests: it still follows what its contents need
// (an error line makes it taller), but no layout request leads to the next one.
TEST(TelaEntrada, CartaoParadoNaoRefazOLayout) {
  SemMovimento semMovimento;
  Tela t;
  CartaoEntrada* cartao = t.tela->cartao();
  int pedidos = 0;
  // Counts the layout requests sent to the watched widget and returns false, so the card still
  // receives them and behaves as usual.
  struct Contador : QObject {
    int* n;
    explicit Contador(int* n) : n(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++*n;
      return false;
    }
  } contador(&pedidos);
  cartao->installEventFilter(&contador);
  // The condition is never true, so this simply waits out the 300 ms in which a layout loop would
  // show up.
  teste::ate([] { return false; }, 300);
  EXPECT_LE(pedidos, 2) << "a card at rest keeps asking for layouts";

  const int antes = cartao->height();
  t.tela->mostrarErro();
  ASSERT_TRUE(teste::ate([&] { return t.tela->cartao()->height() > antes; }, 2000)) << "the error line gives no room";
  // Counting restarts once the card has grown, so the requests that made room for the error line
  // are left out. Installing the same filter twice on one object does not make Qt call it twice.
  pedidos = 0;
  t.tela->cartao()->installEventFilter(&contador);
  teste::ate([] { return false; }, 300);
  EXPECT_LE(pedidos, 2);
}

// The card follows the brand row by its 28 px on every step, short or tall, and the sign-in
// card rests in a 1280 x 800 window (768 px below its title bar) without a scroll bar.
TEST(TelaEntrada, CartaoLogoAbaixoDaMarcaEmCadaPasso) {
  SemMovimento semMovimento;
  for (const PassoEntrada passo : {PassoEntrada::login, PassoEntrada::cadastroEmail, PassoEntrada::cadastroConta,
                                   PassoEntrada::cadastroConfirmeEmail, PassoEntrada::cadastroApelido,
                                   PassoEntrada::cadastroPronto, PassoEntrada::waitlist, PassoEntrada::waitlistAnalise}) {
    for (const QSize janela : {QSize(1280, 768), QSize(1920, 1080)}) {
      SCOPED_TRACE(std::to_string(int(passo)) + " at " + std::to_string(janela.width()) + "x" + std::to_string(janela.height()));
      Tela t(passo);
      t.tela->resize(janela);
      // The second pass handles layout requests that were posted while the first was running.
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      Rotulo* nome = nullptr;
      // The brand row has no accessor here, so it is reached as the parent of the label that shows
      // the name.
      for (Rotulo* r : t.tela->findChildren<Rotulo*>())
        if (r->texto() == QLatin1String("ONDREL")) nome = r;
      ASSERT_NE(nome, nullptr);
      QWidget* marca = nome->parentWidget();
      CartaoEntrada* cartao = t.tela->cartao();
      const int fimDaMarca = marca->mapTo(t.tela.get(), QPoint(0, marca->height())).y();
      const int topoDoCartao = cartao->mapTo(t.tela.get(), QPoint(0, 0)).y();
      EXPECT_EQ(topoDoCartao - fimDaMarca, 28);
      // Half the sum of the row's top and the card's bottom is the middle of both together: a top
      // at 200 and a bottom at 568 give 384, half of 768. It is checked only when nothing scrolls,
      // since taller content cannot be centred.
      const int meio = (marca->mapTo(t.tela.get(), QPoint(0, 0)).y() + topoDoCartao + cartao->height()) / 2;
      if (t.tela->findChild<QScrollArea*>()->verticalScrollBar()->maximum() == 0)
        EXPECT_NEAR(meio, janela.height() / 2, 2) << "the logo and the card sit in the middle together";
      if (passo == PassoEntrada::login && janela.height() == 768)
        EXPECT_EQ(t.tela->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0) << "a scroll bar at rest";
    }
  }
}

TEST(TelaEntrada, Fotos) {
  SemMovimento semMovimento;
  for (const char* codigo : {"", "ceu"}) {
    const TemaZumel* tema = temas::porCodigo(QString::fromLatin1(codigo));
    // The palette is shared by the application, so it is set and applied before the screen is
    // built. A code without a theme falls back to the default palette.
    T::paleta().definir(tema ? temas::paletaDoTema(*tema) : paletaPadrao());
    tokens::aplicarNaAplicacao();
    Tela t;
    t.tela->resize(1000, 860);
    QCoreApplication::processEvents();
    compararComGuardada(t.tela->grab().toImage(), QStringLiteral("entrada-login%1").arg(*codigo ? "-claro" : ""));
  }
  // Puts the default palette back, so the pictures below and later tests do not inherit the loop's
  // last theme.
  T::paleta().definir(paletaPadrao());
  tokens::aplicarNaAplicacao();

  Tela apelido(PassoEntrada::cadastroApelido);
  apelido.tela->resize(560, 620);
  // Finishing with an empty nickname brings up the error line for the picture; clicar also runs
  // the events left by the resize.
  clicar(apelido.tela.get(), QStringLiteral("Finalizar cadastro"));
  compararComGuardada(apelido.tela->grab().toImage(), QStringLiteral("entrada-apelido-erro"));

  TelaAviso aviso;
  aviso.resize(800, 600);
  aviso.show();
  QCoreApplication::processEvents();
  compararComGuardada(aviso.grab().toImage(), QStringLiteral("sem-conexao"));
}

}  // namespace
