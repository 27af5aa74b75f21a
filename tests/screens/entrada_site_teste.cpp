// The sign-in screens against a real ondrel-site, driven through the real widgets by their
// accessible names: sign-in to the app, sign-up through the waiting list, the waiting-list
// answers, bad input, and the reports and waiting-list data the administrators use.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/denuncias.h"
#include "app/foundation/entrada_app.h"
#include "app/state/lobby.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/trilha_acoes.h"
#include "app/foundation/waitlist_dados.h"
#include "app/raiz/raiz_ondrel.h"
#include "app/screens/entrada/fundo_entrada.h"
#include "app/screens/entrada/tela_entrada.h"
#include "app/ui/botao.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/screens/entrada_suporte.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"
#include "tests/ui/suporte.h"

using namespace entrada_teste;

namespace {

// Given both to the test site's Google provider and to the account made in the Google test. The
// two must match for the browser sign-in to land on that account.
const QString kEmailGoogle = QStringLiteral("gabi@exemplo.com");

// The tests share one root window, one backend client and one site, and nothing here deletes rows
// between tests. Each test therefore uses its own addresses and nicknames, while SetUp restores
// just the session, the visible card and the approval setting.
class EntradaNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The options must be set before the first i(), and the address and data folder must be in the
    // environment before the root is built.
    teste::SiteDeTeste::configurar({QStringLiteral("--google-email"), kEmailGoogle});
    teste::SiteDeTeste& site = teste::SiteDeTeste::i();
    qputenv("ONDREL_URL", site.origem().toUtf8());
    // Static, so the folder lasts until the program ends and not merely until this function
    // returns.
    static QTemporaryDir casa;
    qputenv("XDG_DATA_HOME", casa.filePath(QStringLiteral("d")).toLocal8Bit());
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    ServicosRaiz s = ServicosRaiz::padrao();
    // Addresses meant for the browser are recorded, not opened, so a test can count them and
    // follow them itself.
    s.entrada.abrirNoNavegador = [](QUrl u) { abertos() << u; };
    // One root for the whole program: the backend client starts once per process.
    raiz = new RaizOndrel(s);
    raiz->resize(1000, 900);
    raiz->show();
    ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::entrada; }, 20000));
  }
  static void TearDownTestSuite() { delete raiz; }
  void SetUp() override {
    // A test may end signed in or on some later card, so the session goes first and the card is
    // put right after it.
    sairSePreciso();
    // The sign-up test turns automatic approval on; without this reset, a later request would be
    // approved where the test expects it to wait.
    aprovarSozinho(false);
  }

  // The list lives as long as the program and carries over between tests: look at its last entry,
  // or clear it before counting.
  static QList<QUrl>& abertos() {
    static QList<QUrl> a;
    return a;
  }
  // Asked of the root each time and not kept, because the screen belongs to the root and may be
  // absent, as esperarOcioso() allows for.
  static TelaEntrada* tela() { return raiz->telaEntrada(); }
  static void sairSePreciso() {
    if (sb().auth().sessao()) teste::esperar(sb().auth().sair(supabase::EscopoSaida::global));
    // The root follows the session on its own time, so the sign-out being finished does not mean
    // that the entry card is back yet.
    ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::entrada; }));
    if (tela()->passo() != PassoEntrada::login) clicarLinkEntrar();
  }
  // Back to the first card from wherever a test left the screen.
  static void clicarLinkEntrar() {
    // Tries each way back in turn, with at most one click per name, and checks the step again
    // before the next name.
    for (const QString& nome : {QStringLiteral("Entrar"), QStringLiteral("Já tenho conta / Google"), QStringLiteral("Ir para a tela de login"),
                                QStringLiteral("Voltar")}) {
      if (tela()->passo() == PassoEntrada::login) return;
      // "Entrar" is the name of both a link and the submit button. The Botao is skipped so that
      // going back does not submit the form.
      for (Clicavel* c : tela()->findChildren<Clicavel*>())
        if (c->accessibleName() == nome && c->isVisibleTo(tela()) && !(nome == QStringLiteral("Entrar") && qobject_cast<Botao*>(c))) {
          clicar(c);
          // Stop after a click: it may rebuild the card, and the remaining pointers in this list
          // could then be stale.
          break;
        }
    }
  }
  // Inserts the setting or overwrites it, so it can be called any number of times in either
  // direction.
  static void aprovarSozinho(bool sim) {
    teste::SiteDeTeste::i().sqlAdmin(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values"
                                                      " ('waitlist_aprovar_sozinho', $1) on conflict (chave) do update set valor = excluded.valor"),
                                       {sim ? QStringLiteral("true") : QStringLiteral("false")});
  }
  // Writes the profile directly in the database, which spares a test the nickname step of the
  // sign-up.
  static void criarPerfil(const teste::UsuarioTeste& u, const QString& apelido) {
    teste::SiteDeTeste::i().sqlServico(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2)"), {u.id, apelido});
  }
  // A missing screen counts as not idle. On timeout it returns false, so callers that depend on
  // the answer must assert it.
  static bool esperarOcioso() { return teste::ate([] { return tela() && !tela()->ocupado(); }, 10000); }
  static QString estadoDaLista(const QString& email) {
    const QJsonArray r = teste::SiteDeTeste::i().sqlServico(QStringLiteral("select status from waitlist.waitlist where email = $1"), {email});
    // An empty string stands for an address with no request.
    return r.isEmpty() ? QString() : r[0].toObject().value(QStringLiteral("status")).toString();
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, not by
  // individual tests.
  static RaizOndrel* raiz;
};
RaizOndrel* EntradaNoSite::raiz = nullptr;

TEST_F(EntradaNoSite, ContaEntraPeloCartaoESenhaErradaDizOQueHouve) {
  SemMovimento semMovimento;
  const teste::UsuarioTeste ana = teste::SiteDeTeste::i().criarUsuario();
  criarPerfil(ana, QStringLiteral("ana_cartao"));
  teste::esperar(sb().auth().sair(supabase::EscopoSaida::local));
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::entrada; }));

  // The spaces around the address are deliberate. The field is not typed again before the
  // successful sign-in below, so that success shows they are dropped.
  digitar(tela(), QStringLiteral("E-mail"), QStringLiteral("  ") + ana.email + QStringLiteral(" "));
  digitar(tela(), QStringLiteral("Senha"), ana.senha + QStringLiteral("x"));
  // Busy from the press on: the primary button waits, the outlined one and the links do not.
  auto* entrar = achar<Botao>(tela(), QStringLiteral("Entrar"));
  // The click is delivered synchronously, so the next lines see the busy state before the site's
  // answer has been handled.
  QTest::mouseClick(entrar, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(tela()->ocupado());
  EXPECT_FALSE(entrar->habilitado());
  EXPECT_TRUE(achar<Clicavel>(tela(), QStringLiteral("Continuar com Google"))->habilitado());
  EXPECT_TRUE(achar<Clicavel>(tela(), QStringLiteral("Criar conta"))->ativo());
  ASSERT_TRUE(esperarOcioso());
  // The error is checked twice, as the screen's state and as a widget, because a value that is set
  // but not displayed would help nobody.
  EXPECT_EQ(tela()->erro(), QStringLiteral("E-mail ou senha incorretos."));
  EXPECT_NE(achar<QWidget>(tela(), QStringLiteral("E-mail ou senha incorretos.")), nullptr) << "shown on the card";

  digitar(tela(), QStringLiteral("Senha"), ana.senha);
  // Enter in the password field submits the form, so this second attempt covers the path without
  // the button.
  QTest::keyClick(campo(tela(), QStringLiteral("Senha")), Qt::Key_Return);
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::app; }, 10000));
  EXPECT_EQ(raiz->lobby()->meuId(), ana.id);

  // A code link nobody here asked for changes nothing for a signed-in user.
  raiz->receberLink(QUrl(QStringLiteral("ondrel://auth/login?code=forjado")));
  QCoreApplication::processEvents();
  // That nothing happens cannot be polled for, so the test allows a short time for a wrong
  // reaction to show.
  QTest::qWait(50);
  EXPECT_EQ(raiz->fase(), Fase::app);
  // Asserted and not merely expected, as the next line dereferences the session.
  ASSERT_TRUE(sb().auth().sessao().has_value());
  EXPECT_EQ(sb().auth().sessao()->usuarioId(), ana.id);

  // Nothing typed reaches the event log or the action trail.
  for (const QString& linha : registro::eventosRecentes()) EXPECT_FALSE(linha.contains(ana.senha)) << linha.toStdString();
  // Both the wrong attempt and the right one are covered: the wrong password was the right one
  // plus an "x", so it contains the same text.
  EXPECT_FALSE(trilhaAcoes().comoTexto().contains(ana.senha));
  EXPECT_FALSE(trilhaAcoes().comoTexto().contains(ana.email));
}

TEST_F(EntradaNoSite, CadastroPelaListaDeEsperaAteOApp) {
  SemMovimento semMovimento;
  // Must come before the request is sent: the site decides on approval when it receives the
  // address, and the flow goes straight on to the password step.
  aprovarSozinho(true);
  // Takes a nickname in lower case for the duplicate check below, which tries it in capitals.
  criarPerfil(teste::SiteDeTeste::i().criarUsuario(), QStringLiteral("nico_tomado"));
  const QString email = QStringLiteral("nova@exemplo.com");
  const QString senha = QStringLiteral("uma senha longa 1");

  clicar(tela(), QStringLiteral("Criar conta"));
  ASSERT_EQ(tela()->passo(), PassoEntrada::cadastroEmail);
  digitar(tela(), QStringLiteral("E-mail"), email);
  // The e-mail field came from the first card, which gives it no Enter; this step does.
  QTest::keyClick(campo(tela(), QStringLiteral("E-mail")), Qt::Key_Return);
  ASSERT_TRUE(teste::ate([] { return tela()->passo() == PassoEntrada::cadastroConta; }, 10000));
  EXPECT_EQ(estadoDaLista(email), QStringLiteral("aprovado"));
  EXPECT_EQ(tela()->cartao()->entradas(), 1) << "same title: the card stays";

  digitar(tela(), QStringLiteral("Senha"), senha);
  digitar(tela(), QStringLiteral("Confirmar senha"), senha + QStringLiteral("!"));
  clicar(tela(), QStringLiteral("Criar conta"));
  // Read without waiting: the mismatch is reported during the click, before any answer from the
  // site could arrive.
  EXPECT_EQ(tela()->erro(), QStringLiteral("As senhas não conferem."));
  digitar(tela(), QStringLiteral("Confirmar senha"), senha);
  QTest::keyClick(campo(tela(), QStringLiteral("Confirmar senha")), Qt::Key_Return);
  ASSERT_TRUE(teste::ate([] { return tela()->passo() == PassoEntrada::cadastroApelido; }, 10000));

  // The first nickname hides U+200F, a right-to-left mark that has no visible shape. The second
  // differs from the taken one just in case, so uniqueness has to ignore case.
  for (const auto& [apelido, erro] :
       {std::pair{QStringLiteral("ni\u200Fco"), QStringLiteral("O apelido não pode ter caracteres invisíveis ou de controle.")},
        std::pair{QStringLiteral("NICO_TOMADO"), QStringLiteral("Esse apelido já está em uso. Escolha outro.")}}) {
    digitar(tela(), QStringLiteral("Apelido"), apelido);
    clicar(tela(), QStringLiteral("Finalizar cadastro"));
    ASSERT_TRUE(esperarOcioso());
    EXPECT_EQ(tela()->erro(), erro);
  }
  // At this point the account exists and is signed in, but both refused nicknames must have left
  // it without a profile row.
  EXPECT_TRUE(teste::SiteDeTeste::i().sqlServico(QStringLiteral("select 1 from people.profiles where id = $1"),
                                                 {sb().auth().sessao()->usuarioId()}).isEmpty())
      << "nothing stored";

  // The outer spaces are trimmed before storing: the card and the profile below both show
  // nova_nina.
  digitar(tela(), QStringLiteral("Apelido"), QStringLiteral("  nova_nina "));
  clicar(tela(), QStringLiteral("Finalizar cadastro"));
  ASSERT_TRUE(teste::ate([] { return tela()->passo() == PassoEntrada::cadastroPronto; }, 10000));
  EXPECT_NE(achar<QWidget>(tela(), QStringLiteral("Sua conta foi criada como nova_nina.")), nullptr);
  clicar(tela(), QStringLiteral("Ir para a sala"));
  // The app opens after the button on the final card, not as soon as the profile is stored.
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::app; }, 10000));
  EXPECT_EQ(raiz->lobby()->meuPerfil().value(QStringLiteral("apelido")).toString(), QStringLiteral("nova_nina"));
  for (const QString& linha : registro::eventosRecentes()) EXPECT_FALSE(linha.contains(senha)) << linha.toStdString();
  EXPECT_FALSE(trilhaAcoes().comoTexto().contains(senha));
}

TEST_F(EntradaNoSite, RespostasDaListaDeEspera) {
  SemMovimento semMovimento;
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste conta = site.criarUsuario();

  // Sends one address from the current card and waits for the answer. The button is a parameter
  // because the sign-up card and the waiting-list card name theirs differently.
  auto pedir = [&](const QString& email, const QString& botao) {
    digitar(tela(), QStringLiteral("E-mail"), email);
    clicar(tela(), botao);
    return esperarOcioso();
  };
  clicar(tela(), QStringLiteral("Criar conta"));
  // An existing account: the step stays, with a link to sign in instead.
  ASSERT_TRUE(pedir(conta.email, QStringLiteral("Continuar")));
  EXPECT_EQ(tela()->passo(), PassoEntrada::cadastroEmail);
  // Errors that contain a link are kept apart from plain ones: this one is read from erroLigado(),
  // the next from erro().
  EXPECT_EQ(tela()->erroLigado(), QStringLiteral("Já existe uma conta com esse e-mail. Entre em vez de criar outra."));
  // Far too long an address: the site's own text, nothing stored.
  const QString longo = QString(10000, QLatin1Char('a')) + QStringLiteral("@exemplo.com");
  ASSERT_TRUE(pedir(longo, QStringLiteral("Continuar")));
  EXPECT_EQ(tela()->erro(), QStringLiteral("Informe um e-mail válido."));
  // The new plain error must replace the linked one from the previous request, not appear beside
  // it.
  EXPECT_EQ(tela()->erroLigado(), std::nullopt);
  // The address sent has 10012 characters; the query looks for anything longer than 254, so a
  // shortened copy above that length would be found as well.
  EXPECT_TRUE(site.sqlServico(QStringLiteral("select 1 from waitlist.waitlist where char_length(email) > 254")).isEmpty());

  // Without approval the request waits for review.
  const QString espera = QStringLiteral("espera@exemplo.com");
  ASSERT_TRUE(pedir(espera, QStringLiteral("Continuar")));
  // SetUp turned automatic approval off, which is why the same button that led to the password
  // step in the sign-up test leads to the review card here.
  EXPECT_EQ(tela()->passo(), PassoEntrada::waitlistAnalise);
  clicar(tela(), QStringLiteral("Voltar"));
  // Going back from the review card leads to the waiting-list card, not to the sign-up card the
  // request came from.
  ASSERT_EQ(tela()->passo(), PassoEntrada::waitlist);
  ASSERT_TRUE(pedir(conta.email, QStringLiteral("Entrar na lista")));
  EXPECT_EQ(tela()->erroLigado(), QStringLiteral("Já existe uma conta com esse e-mail. Entre em vez de entrar na lista."));
  // The root's Google answer clears the line only.
  tela()->mostrarErro();
  // The step is already the waiting list, so this checks what the call does to the messages: the
  // plain error goes, the linked one stays.
  tela()->irParaWaitlistPorGoogle();
  EXPECT_EQ(tela()->erro(), std::nullopt);
  EXPECT_EQ(tela()->erroLigado(), QStringLiteral("Já existe uma conta com esse e-mail. Entre em vez de entrar na lista."));

  // Rejected for 70 days: the release date in the user's local date.
  site.sqlServico(QStringLiteral("update waitlist.waitlist set status = 'rejeitado', libera_em = now() + interval '70 days' where email = $1"),
                  {espera});
  ASSERT_TRUE(pedir(espera, QStringLiteral("Entrar na lista")));
  EXPECT_EQ(tela()->passo(), PassoEntrada::waitlistRejeitado);
  // Built from the local clock, as the card shows the day in the user's time zone and not the
  // timestamp the site sends.
  const QString data = QDateTime::currentDateTime().addDays(70).toString(QStringLiteral("dd/MM/yyyy"));
  EXPECT_NE(achar<QWidget>(tela(), QStringLiteral("Você pode tentar novamente a partir de ") + data + QLatin1Char('.')), nullptr);
  clicar(tela(), entrada::kEmailSuporte);
  // Guards last(), which must not be called on an empty list.
  ASSERT_FALSE(abertos().isEmpty());
  EXPECT_EQ(abertos().last(), QUrl(QStringLiteral("mailto:") + entrada::kEmailSuporte));

  // Approved while on the waiting list: the approval card, not the password card.
  raiz->receberLink(QUrl(QStringLiteral("ondrel://auth/login?error=access_denied&error_description=Essa+conta+e+por+convite")));
  // The link brings back an error and no code, so the root shows the waiting list and marks it as
  // reached through Google.
  ASSERT_TRUE(teste::ate([] { return tela()->passo() == PassoEntrada::waitlist; }));
  EXPECT_TRUE(tela()->googleWaitlist());
  site.sqlServico(QStringLiteral("update waitlist.waitlist set status = 'aprovado' where email = $1"), {espera});
  ASSERT_TRUE(pedir(espera, QStringLiteral("Entrar na lista")));
  EXPECT_EQ(tela()->passo(), PassoEntrada::waitlistAprovado);
  // From the approval card the address goes through the sign-up card once more, and the approved
  // request now opens the password step.
  clicar(tela(), QStringLiteral("Criar conta"));
  ASSERT_TRUE(pedir(espera, QStringLiteral("Continuar")));
  ASSERT_EQ(tela()->passo(), PassoEntrada::cadastroConta);

  // The approval withdrawn before the account is made: the invitation-only refusal, linked to the list.
  site.sqlServico(QStringLiteral("update waitlist.waitlist set status = 'pendente_revisao' where email = $1"), {espera});
  // The two entries match, so the mismatch check passes and the refusal comes from the withdrawn
  // approval.
  digitar(tela(), QStringLiteral("Senha"), QStringLiteral("12345678"));
  digitar(tela(), QStringLiteral("Confirmar senha"), QStringLiteral("12345678"));
  clicar(tela(), QStringLiteral("Criar conta"));
  ASSERT_TRUE(esperarOcioso());
  EXPECT_EQ(tela()->erroLigado(),
            QStringLiteral("Essa conta é por convite. Entre na lista de espera ou escreva pra ") + entrada::kEmailSuporte + QLatin1Char('.'));
  // Clicks the link inside the error text, which is found by its own accessible name.
  clicar(tela(), QStringLiteral("Entre na lista de espera"));
  EXPECT_EQ(tela()->passo(), PassoEntrada::waitlist);
  clicarLinkEntrar();
}

TEST_F(EntradaNoSite, GoogleNoNavegadorEOLinkDeVolta) {
  SemMovimento semMovimento;
  const teste::UsuarioTeste gabi = teste::SiteDeTeste::i().criarUsuario(kEmailGoogle);
  criarPerfil(gabi, QStringLiteral("gabi_google"));
  teste::esperar(sb().auth().sair(supabase::EscopoSaida::local));
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::entrada; }));
  // Earlier tests may have recorded addresses, and the counts below need to start from zero.
  abertos().clear();
  clicar(tela(), QStringLiteral("Continuar com Google"));
  ASSERT_EQ(abertos().size(), 1);
  ASSERT_NE(achar<QWidget>(tela(), QStringLiteral("Continue no navegador… (clique para abrir de novo)")), nullptr);
  clicar(tela(), QStringLiteral("Continue no navegador… (clique para abrir de novo)"));
  // The waiting text is itself a button: pressing it opens the browser again and does not cancel
  // the sign-in.
  ASSERT_EQ(abertos().size(), 2);

  // The browser's part: follow the provider's redirects until the ondrel:// link.
  QUrl url = abertos().last();
  QNetworkAccessManager rede;
  // At most five hops, so a redirect loop ends in a failed check. The loop stops on reaching the
  // ondrel scheme, which the network manager cannot fetch.
  for (int passo = 0; passo < 5 && url.scheme() != QLatin1String("ondrel"); ++passo) {
    QNetworkRequest pedido(url);
    // Redirects are followed by hand so that each target can be read, including the last one,
    // which leaves HTTP.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> r(rede.get(pedido));
    teste::ate([&] { return r->isFinished(); }, 10000);
    const QUrl proxima = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // An answer that does not redirect ends the test and prints its body, which is where the
    // provider's error would be.
    ASSERT_TRUE(proxima.isValid()) << r->readAll().constData();
    // A redirect target may be relative, so it is resolved against the address that sent it.
    url = url.resolved(proxima);
  }
  ASSERT_EQ(url.scheme(), QStringLiteral("ondrel"));
  // Plays the part of the system handing the link to the app; the code in it is then exchanged for
  // a session.
  raiz->receberLink(url);
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::app; }, 10000));
  EXPECT_EQ(raiz->lobby()->meuId(), gabi.id);
}

TEST_F(EntradaNoSite, TelaRemovidaDuranteAEsperaNaoTocaEmNada) {
  const teste::UsuarioTeste bia = teste::SiteDeTeste::i().criarUsuario();
  criarPerfil(bia, QStringLiteral("bia_some"));
  teste::esperar(sb().auth().sair(supabase::EscopoSaida::local));
  int entradas = 0;
  // A screen of its own, outside the root, with a callback that counts entries. It uses the
  // default services, so its sign-in goes through the same backend client.
  auto* avulsa = new TelaEntrada(ServicosEntrada::padrao(), [&]() -> QCoro::Task<void> {
    ++entradas;
    co_return;
  });
  avulsa->show();
  digitar(avulsa, QStringLiteral("E-mail"), bia.email);
  digitar(avulsa, QStringLiteral("Senha"), bia.senha);
  QTest::mouseClick(achar<Botao>(avulsa, QStringLiteral("Entrar")), Qt::LeftButton, {}, QPoint(20, 20));
  // The deletion tests something only if the sign-in is still under way at this point.
  ASSERT_TRUE(avulsa->ocupado());
  delete avulsa;
  // The request itself is not cancelled: the client still gets its session, and just the screen's
  // part of the routine must stop.
  ASSERT_TRUE(teste::ate([] { return sb().auth().sessao().has_value(); }, 10000));
  // Time for a continuation that wrongly survived to call the callback.
  QTest::qWait(100);
  EXPECT_EQ(entradas, 0) << "the routine stopped once the screen was gone";
}

// The reports and waiting-list data, as the profile card and the settings' sections use them.
TEST_F(EntradaNoSite, DenunciasEListaDaAdministracao) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste autor = site.criarUsuario(), alvo = site.criarUsuario(), admin = site.criarUsuario();
  criarPerfil(autor, QStringLiteral("autor_d"));
  criarPerfil(alvo, QStringLiteral("alvo_d"));
  criarPerfil(admin, QStringLiteral("admin_d"));
  site.sqlAdmin(QStringLiteral("insert into ondrel_site.admins (perfil_id) values ($1)"), {admin.id});
  // The request's id is kept because both the refused calls and the administrator's decisions
  // below address the same row.
  const QString pedido = site.sqlServico(QStringLiteral("insert into waitlist.waitlist (email) values ('fila@exemplo.com') returning id"))[0]
                             .toObject().value(QStringLiteral("id")).toString();
  // Changes who the shared client acts as. The calls that follow carry no user of their own, so
  // their rights depend on the last como().
  auto como = [](const teste::UsuarioTeste& u) {
    teste::esperar(sb().auth().sair(supabase::EscopoSaida::local));
    ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(u.email, u.senha)).sessao.has_value());
  };

  como(autor);
  ResultadoDenuncia r = teste::esperar(dados::denunciarUsuario(alvo.id, QStringLiteral("spam"), std::nullopt, QStringLiteral("Mandou links falsos.")));
  EXPECT_EQ(r.erro, std::nullopt);
  EXPECT_FALSE(r.duplicado);
  r = teste::esperar(dados::denunciarUsuario(alvo.id, QStringLiteral("spam"), std::nullopt, QStringLiteral("De novo os links.")));
  EXPECT_EQ(r.erro, std::nullopt);
  // The same target and the same reason count as a duplicate, which is reported as a flag and not
  // as an error.
  EXPECT_TRUE(r.duplicado);
  r = teste::esperar(dados::denunciarUsuario(alvo.id, QStringLiteral("golpe"), std::nullopt, QStringLiteral("oi")));
  EXPECT_EQ(r.erro, QStringLiteral("Conte em poucas palavras o que aconteceu."));
  // With a limit of one per hour, the stored spam report already uses up the allowance, so the
  // next valid report is refused even with a new reason.
  site.sqlAdmin(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('denuncias_por_hora', '1')"));
  r = teste::esperar(dados::denunciarUsuario(alvo.id, QStringLiteral("ameaca"), std::nullopt, QStringLiteral("Disse que vai me achar.")));
  EXPECT_EQ(r.erro, QStringLiteral("Você enviou muitas denúncias. Tente de novo mais tarde."));
  // A network failure has no text from the site to show, so it gets the general message.
  EXPECT_EQ(dados::traduzirErroDenuncia(supabase::Erro::deRede(QStringLiteral("timeout"))),
            QStringLiteral("Não foi possível enviar a denúncia agora. Tente de novo."));

  // A plain user: the site refuses every administrator call.
  EXPECT_FALSE(teste::esperar(dados::verificarAdminPlataforma()));
  // A refusal is an empty optional here, which is different from a list with no reports. The
  // waiting-list call on the next line gives an empty array instead.
  EXPECT_EQ(teste::esperar(dados::adminDenunciasListar(QStringLiteral("todas"))), std::nullopt);
  EXPECT_TRUE(teste::esperar(dados::listarWaitlistPendentes()).isEmpty());
  EXPECT_EQ(teste::esperar(dados::aceitarWaitlist(pedido)).erro, QStringLiteral("Não foi possível aprovar este pedido."));
  EXPECT_EQ(teste::esperar(dados::adminRemoverImagemPerfil(alvo.id, QStringLiteral("avatar"))).erro,
            QStringLiteral("Não foi possível remover essa imagem."));
  // The refused approval must also have left the row as it was, not just returned an error.
  EXPECT_EQ(estadoDaLista(QStringLiteral("fila@exemplo.com")), QStringLiteral("pendente_revisao"));

  // The avatar the target uploaded, in their own folder.
  como(alvo);
  // The space in the name matters: the public address carries it encoded, and removing the image
  // has to turn that back into the stored name.
  const QString caminho = alvo.id + QStringLiteral("/foto de perfil.png");
  ASSERT_TRUE(teste::esperar(sb().storage().enviar(QStringLiteral("avatares"), caminho, QByteArray("\x89PNG....", 8), QStringLiteral("image/png"))).ok());
  site.sqlServico(QStringLiteral("update people.profiles set avatar_url = $2 where id = $1"),
                  {alvo.id, sb().storage().urlPublica(QStringLiteral("avatares"), caminho)});

  como(admin);
  EXPECT_TRUE(teste::esperar(dados::verificarAdminPlataforma()));
  const std::optional<QJsonArray> abertas = teste::esperar(dados::adminDenunciasListar(QStringLiteral("aberta")));
  ASSERT_TRUE(abertas.has_value());
  // Exactly one: the duplicate, the report with too little text and the one over the hourly limit
  // added no open report.
  ASSERT_EQ(abertas->size(), 1);
  const QJsonObject d = abertas->at(0).toObject();
  EXPECT_EQ(d.value(QStringLiteral("alvo_apelido")).toString(), QStringLiteral("alvo_d"));
  EXPECT_EQ(d.value(QStringLiteral("autor_apelido")).toString(), QStringLiteral("autor_d"));
  EXPECT_TRUE(teste::esperar(dados::adminDenunciaTratar(d.value(QStringLiteral("id")).toString(), QStringLiteral("resolvida"),
                                                         QStringLiteral("Conta avisada."))).ok);
  // Treating the report takes it off the open list, so the queue shrinks as it is worked through.
  EXPECT_TRUE(teste::esperar(dados::adminDenunciasListar(QStringLiteral("aberta")))->isEmpty());
  EXPECT_FALSE(teste::esperar(dados::adminDenunciaTratar(d.value(QStringLiteral("id")).toString(), QStringLiteral("fechada"), std::nullopt)).ok);

  EXPECT_TRUE(teste::esperar(dados::adminRemoverImagemPerfil(alvo.id, QStringLiteral("avatar"))).ok);
  // Checks the storage table itself, because clearing the profile's address alone would leave the
  // file behind.
  EXPECT_TRUE(site.sqlServico(QStringLiteral("select 1 from storage.objects where bucket_id = 'avatares' and name = $1"), {caminho}).isEmpty())
      << "the file left the bucket";
  EXPECT_TRUE(teste::esperar(dados::adminRemoverImagemPerfil(alvo.id, QStringLiteral("banner"))).ok) << "no banner: nothing to remove";

  const QJsonArray pendentes = teste::esperar(dados::listarWaitlistPendentes());
  // Searches for the request and does not count, since other tests on the same site can leave
  // pending requests of their own.
  EXPECT_TRUE(std::any_of(pendentes.begin(), pendentes.end(), [&](const QJsonValue& v) {
    return v.toObject().value(QStringLiteral("id")).toString() == pedido && v.toObject().contains(QStringLiteral("confirmado_em"));
  }));
  EXPECT_TRUE(teste::esperar(dados::rejeitarWaitlist(pedido)).ok);
  // The second rejection fails because the first one took the request out of the queue.
  EXPECT_EQ(teste::esperar(dados::rejeitarWaitlist(pedido)).erro, QStringLiteral("Esse pedido não está mais na fila.")) << "the site's own text";
  EXPECT_EQ(teste::esperar(dados::listarWaitlistRejeitados()).size(), 1);
  EXPECT_TRUE(teste::esperar(dados::listarWaitlistRejeitados())[0].toObject().contains(QStringLiteral("libera_em")));
  // The order matters: the rejected request is released first, and the approval after it then
  // succeeds.
  EXPECT_TRUE(teste::esperar(dados::liberarWaitlistRejeitado(pedido)).ok);
  EXPECT_TRUE(teste::esperar(dados::aceitarWaitlist(pedido)).ok);
  EXPECT_EQ(estadoDaLista(QStringLiteral("fila@exemplo.com")), QStringLiteral("aprovado"));
}

TEST_F(EntradaNoSite, PerfilSoParaAPropriaConta) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste eva = site.criarUsuario(), outro = site.criarUsuario();
  // Goes straight to the REST interface with eva's token but another account's id, so the refusal
  // has to come from the site and not from a check in the app. Content-Profile selects the people
  // schema.
  const auto r = site.http("POST", QStringLiteral("/rest/v1/profiles"),
                           QJsonDocument(QJsonObject{{QStringLiteral("id"), outro.id}, {QStringLiteral("apelido"), QStringLiteral("impostor")}}).toJson(),
                           eva.accessToken, {{"Content-Profile", "people"}});
  EXPECT_GE(r.status, 400) << r.corpo.toStdString();
  // Read with service rights, so a row hidden from eva would still be found.
  EXPECT_TRUE(site.sqlServico(QStringLiteral("select 1 from people.profiles where id = $1"), {outro.id}).isEmpty());
}

// These readers take a success flag and the JSON body, so odd answers can be tried without a site.
TEST(DadosWaitlist, FormasDaResposta) {
  const InscricaoWaitlist comErro = dados::lerInscricao(true, QJsonObject{{QStringLiteral("erro"), QStringLiteral("x")},
                                                                          {QStringLiteral("status"), QStringLiteral("aprovado")}});
  EXPECT_EQ(comErro.erro, QStringLiteral("x"));
  // An error wins: the status sent along with it is dropped, so a caller cannot take a failed
  // request for an approved one.
  EXPECT_EQ(comErro.status, std::nullopt);
  const InscricaoWaitlist ok = dados::lerInscricao(
      true, QJsonObject{{QStringLiteral("status"), QStringLiteral("rejeitado")}, {QStringLiteral("libera_em"), QStringLiteral("2026-03-05T12:00:00Z")},
                        {QStringLiteral("erro"), QJsonValue::Null}});
  // A JSON null in the error field counts as no error.
  EXPECT_EQ(ok.erro, std::nullopt);
  EXPECT_EQ(ok.status, QStringLiteral("rejeitado"));
  EXPECT_EQ(ok.liberaEm, QStringLiteral("2026-03-05T12:00:00Z"));
  for (const QJsonValue& v : {QJsonValue(QJsonArray{}), QJsonValue(true), QJsonValue()})
    EXPECT_EQ(dados::lerInscricao(true, v).erro, QStringLiteral("Não foi possível enviar seu pedido. Tente novamente."));
  // A failed call gives the general text even when the body is a well-formed object.
  EXPECT_EQ(dados::lerInscricao(false, QJsonObject{}).erro, QStringLiteral("Não foi possível enviar seu pedido. Tente novamente."));

  EXPECT_TRUE(dados::lerDecisao(true, QJsonObject{{QStringLiteral("erro"), QJsonValue::Null}}, QStringLiteral("f")).ok);
  // Decisions are read more leniently than requests: success with a null body is accepted here,
  // while lerInscricao treats it as a failure.
  EXPECT_TRUE(dados::lerDecisao(true, QJsonValue(), QStringLiteral("f")).ok);
  EXPECT_EQ(dados::lerDecisao(true, QJsonObject{{QStringLiteral("erro"), QStringLiteral("Não.")}}, QStringLiteral("f")).erro, QStringLiteral("Não."));
  // The caller's fallback text is used when the call failed and the body carries no message.
  EXPECT_EQ(dados::lerDecisao(false, QJsonValue(), QStringLiteral("f")).erro, QStringLiteral("f"));
  // Keeps what follows the bucket name and decodes it, so %20 becomes a space and matches the
  // stored object name. An address without the public storage path gives nothing.
  EXPECT_EQ(dados::caminhoNoBucket(QStringLiteral("http://h/storage/v1/object/public/avatares/u1/foto%20de%20perfil.png")),
            QStringLiteral("u1/foto de perfil.png"));
  EXPECT_EQ(dados::caminhoNoBucket(QStringLiteral("http://h/outra/coisa.png")), std::nullopt);
}

}  // namespace
