// The chat screens on the real widgets over a real chat state against the site, two accounts:
// the process's client (the view under test) and a second client acting by REST.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>

#include "app/foundation/anexos.h"
#include "app/foundation/mensagens.h"
#include "app/screens/social/fixadas.h"
#include "app/screens/social/imagem_anexada.h"
#include "app/screens/social/texto_mensagem.h"
#include "app/ui/botao.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "tests/screens/social_suporte.h"

namespace {

using namespace social_teste;
using teste::Papeis;
using teste::SbNoSite;

// Drives the chat screens end to end: Chat::abrir signs one account in through the process's
// client, signs a second one in through its own client, and puts the channel on screen. Tests then
// type, click and scroll like a user, or insert rows as the other account, and poll until the
// widgets, the chat state or the database show the result. Each test gets a fresh world with its
// own channel. The services struct and the global window-visible hook are replaced during tests,
// so call abrir before using the second client, and keep whatever a replaced hook captures alive
// while it can be called.
const QString kMaisAtras = QStringLiteral("Essa mensagem está mais atrás no histórico. Carregue mais para vê-la.");

// Passes the broadcast setting to the site before the first test runs. gtest runs environments
// ahead of every test in the program, so this applies to the other tests linked into it as well.
struct SiteComBroadcast : ::testing::Environment {
  void SetUp() override { teste::SiteDeTeste::configurar({QStringLiteral("--config-js"), QStringLiteral("chatBroadcast=true")}); }
};
// Registration has to happen before the tests start, and a static initialiser does that without a
// custom main. gtest owns the object and deletes it, so nothing here may.
const auto* const g_site = ::testing::AddGlobalTestEnvironment(new SiteComBroadcast);

// Members are built in the order written and destroyed in reverse: the session object comes first,
// so it outlives the second client and the other members. The view returned by abrir belongs to
// the test and goes before any of them.
struct Chat : ::testing::Test {
  std::unique_ptr<SbNoSite> sbs = std::make_unique<SbNoSite>();
  const Papeis& p = Papeis::i();
  teste::Mundo m = teste::novoMundo();
  QJsonObject canal;
  std::unique_ptr<supabase::Cliente> outro;
  ServicosChat servicos = ServicosChat::padrao();
  QStringList linksAbertos;
  QTemporaryDir pasta;
  SemMovimento semMovimento;

  void SetUp() override {
    canal = {{QStringLiteral("id"), m.canal}, {QStringLiteral("tipo"), QStringLiteral("texto")}, {QStringLiteral("nome"), QStringLiteral("geral")},
             {QStringLiteral("comunidade_id"), m.comunidade}};
    // Records links instead of handing them to the desktop, so a click in a test cannot open a
    // browser.
    servicos.abrirLink = [this](QUrl u) { linksAbertos << u.toString(); };
    // The hook is a function shared by the whole process. It is set on entry and again in TearDown
    // because a test may replace it with a lambda holding references to its own locals.
    ChatEstado::janelaVisivel() = [] { return true; };
  }
  void TearDown() override { ChatEstado::janelaVisivel() = [] { return true; }; }

  // `eu` in the process; `ele` through the second client.
  std::unique_ptr<Tela> abrir(const teste::Pessoa& eu, const QString& cargo, const teste::Pessoa& ele, QSize tamanho = {720, 640}) {
    // The process's client must be signed in before the view is built, because the view works
    // through that session.
    sbs->entrar(eu);
    outro = std::make_unique<supabase::Cliente>(SbNoSite::site().origem(), SbNoSite::site().anonKey());
    // An EXPECT is used since this function returns a value, and gtest's ASSERT macros need a void
    // function.
    EXPECT_TRUE(teste::esperar(outro->auth().entrarComSenha(ele.conta.email, ele.conta.senha)).ok());
    const QJsonArray membros = perfis({eu.id, ele.id});
    // The members are captured by value and outlive this call. The services go in as a pointer,
    // which lets a test swap a dialog or a loader after the view is open.
    return std::make_unique<Tela>(canal, ContextoChat{eu.id, cargo, [membros] { return membros; }, {}}, &servicos, tamanho);
  }
  // Inserts as whichever account the client is signed in with and returns the stored row, so
  // callers get the id the database generated. The channel is filled in here; the author is up to
  // the caller.
  QJsonObject inserir(supabase::Cliente& c, QJsonObject linha) {
    linha.insert(QStringLiteral("canal_id"), m.canal);
    const supabase::Resposta r = teste::esperar(c.from(QStringLiteral("mensagens")).insert(linha).select(QStringLiteral("*")).single().executar());
    EXPECT_TRUE(r.ok()) << (r.erro ? r.erro->texto().toStdString() : "");
    return r.linha();
  }
  static QString valor(const QString& sql, const QStringList& ps) { return SbNoSite::valor(sql, ps); }
};

TEST_F(Chat, MencaoRespostaEdicaoFixarApagarEReacaoEntreDuasContas) {
  const teste::Pessoa& a = p.moderador;
  const teste::Pessoa& b = p.membro;
  // Declared outside the two blocks because the second account later looks at the message the
  // first one wrote.
  QString idA;
  {
    auto t = abrir(a, QStringLiteral("moderador"), b);
    // A completes B's nickname from the list and sends.
    t->digitar(QStringLiteral("oi @") + b.apelido.left(4));
    ASSERT_TRUE(t->compositor()->mencoesAbertas());
    EXPECT_EQ(t->compositor()->candidatos().first().value(QStringLiteral("id")).toString(), b.id);
    t->tecla(Qt::Key_Return);  // applies the candidate, does not send
    // Completion adds a space after the nickname, so the text typed next starts a new word and the
    // list stays closed.
    EXPECT_EQ(t->campo()->toPlainText(), QStringLiteral("oi @") + b.apelido + QLatin1Char(' '));
    EXPECT_FALSE(t->compositor()->mencoesAbertas());
    t->digitar(QStringLiteral("tudo bem?"));
    t->tecla(Qt::Key_Return);
    EXPECT_TRUE(t->campo()->toPlainText().isEmpty());
    const QString texto = QStringLiteral("oi @") + b.apelido + QStringLiteral(" tudo bem?");
    // The view shows the row only after a round trip, so the test polls for up to ten seconds
    // instead of checking once.
    ASSERT_TRUE(teste::ate([&] { return t->comTexto(texto).has_value(); }, 10000));
    idA = t->comTexto(texto)->value(QStringLiteral("id")).toString();
    // Reads the array column as text: one id in braces shows that the mention was stored as a
    // profile id, with no duplicate.
    EXPECT_EQ(valor(QStringLiteral("select mencoes::text from public.mensagens where id = $1"), {idA}), QStringLiteral("{") + b.id + QLatin1Char('}'));
    ASSERT_TRUE(teste::ate([&] { return t->linha(idA) != nullptr; }));
    const QList<chat::Pedaco> pedacos = t->linha(idA)->texto()->pedacos();
    // The sentence splits into "oi ", the mention and " tudo bem?".
    ASSERT_EQ(pedacos.size(), 3);
    EXPECT_EQ(pedacos[1].tipo, chat::Pedaco::Tipo::mencao);
    EXPECT_EQ(pedacos[1].perfilId, b.id);

    // B replies; A's view shows the quote live.
    const QJsonObject resposta = inserir(*outro, {{QStringLiteral("autor"), b.id}, {QStringLiteral("conteudo"), QStringLiteral("tudo ótimo")},
                                                  {QStringLiteral("responde_a"), idA}});
    const QString idB = resposta.value(QStringLiteral("id")).toString();
    ASSERT_TRUE(teste::ate([&] { return t->linha(idB) != nullptr; }, 10000));
    ASSERT_NE(t->linha(idB)->citacao(), nullptr);
    // The quote's accessible name carries both the author and the quoted text, so one comparison
    // checks the two.
    EXPECT_EQ(t->linha(idB)->citacao()->accessibleName(), QStringLiteral("Respondendo a ") + dados::nomeDe(dados::perfilCache(a.id)) + QStringLiteral(": ") + texto);

    // A edits through the bar: Enter saves, the row says "(editada)".
    BarraAcoes* barra = t->pairar(t->linha(idA));
    ASSERT_NE(barra->botao(QStringLiteral("Editar")), nullptr);
    clicar(barra->botao(QStringLiteral("Editar")));
    ASSERT_NE(t->linha(idA)->editor(), nullptr);
    QPlainTextEdit* editor = t->linha(idA)->editor()->campo()->area();
    EXPECT_EQ(editor->toPlainText(), texto);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("oi de novo @") + b.apelido);
    QTest::keyClick(editor, Qt::Key_Return);
    // The row is looked up again on every poll, since saving can replace its widgets; a pointer
    // kept from before the edit might be stale.
    ASSERT_TRUE(teste::ate([&] { return t->linha(idA) && !t->linha(idA)->editor() && t->linha(idA)->texto(); }, 10000));
    EXPECT_EQ(t->linha(idA)->texto()->textoExibido(), QStringLiteral("oi de novo @") + b.apelido + QStringLiteral("  (editada)"));
    // The "(editada)" mark exists only on screen; the stored content must be just what was typed.
    EXPECT_EQ(valor(QStringLiteral("select conteudo from public.mensagens where id = $1"), {idA}), QStringLiteral("oi de novo @") + b.apelido);

    // A (moderator) pins B's reply; the marker shows.
    barra = t->pairar(t->linha(idB));
    ASSERT_NE(barra->botao(QStringLiteral("Fixar")), nullptr);
    // A moderator can pin somebody else's message but not rewrite it, so this button must be
    // missing while "Fixar" is there.
    EXPECT_EQ(barra->botao(QStringLiteral("Editar")), nullptr);
    clicar(barra->botao(QStringLiteral("Fixar")));
    EXPECT_TRUE(teste::ate([&] { return valor(QStringLiteral("select fixada::text from public.mensagens where id = $1"), {idB}) == QStringLiteral("true"); }));
    EXPECT_TRUE(t->linha(idB)->fixada());
    EXPECT_EQ(t->pairar(t->linha(idB))->botao(QStringLiteral("Desafixar")) != nullptr, true);

    // The stand-in refuses what the bar does not offer: B (membro) cannot delete A's message.
    teste::esperar(outro->from(QStringLiteral("mensagens")).delete_().eq(QStringLiteral("id"), idA).executar());
    // The reply to the delete is not examined: a delete that matches no permitted row need not be
    // an error. The surviving row is the evidence.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from public.mensagens where id = $1"), {idA}), QStringLiteral("1"));

    // A deletes B's reply at once, without a confirmation.
    clicar(t->pairar(t->linha(idB))->botao(QStringLiteral("Apagar")));
    // The row disappears on the click itself, before the database confirms; the next check waits
    // for the stored row to go too.
    EXPECT_EQ(t->linha(idB), nullptr);
    EXPECT_TRUE(teste::ate([&] { return valor(QStringLiteral("select count(*) from public.mensagens where id = $1"), {idB}) == QStringLiteral("0"); }));
  }
  {
    // B's view: A's message names B (amber), B's bar on it is reply and react only, and B
    // reacts from the picker.
    auto t = abrir(b, QStringLiteral("membro"), a);
    ASSERT_TRUE(teste::ate([&] { return t->linha(idA) != nullptr; }, 10000));
    EXPECT_TRUE(t->linha(idA)->mencionado());
    BarraAcoes* barra = t->pairar(t->linha(idA));
    EXPECT_NE(barra->botao(QStringLiteral("Responder")), nullptr);
    EXPECT_EQ(barra->botao(QStringLiteral("Apagar")), nullptr);
    EXPECT_EQ(barra->botao(QStringLiteral("Fixar")), nullptr);
    clicar(barra->botao(QStringLiteral("Reagir")));
    Clicavel* polegar = achar<Clicavel>(t->raiz.get(), QStringLiteral("Reagir com ") + QString::fromUtf8("👍"));
    ASSERT_NE(polegar, nullptr);
    clicar(polegar);
    // Choosing a reaction must also close the picker, so its cell can no longer be found.
    EXPECT_EQ(achar<Clicavel>(t->raiz.get(), QStringLiteral("Reagir com ") + QString::fromUtf8("👍")), nullptr);
    EXPECT_TRUE(teste::ate([&] {
      return valor(QStringLiteral("select count(*) from public.reacoes where mensagem_id = $1 and perfil_id = $2"), {idA, b.id}) == QStringLiteral("1");
    }));
    ASSERT_NE(t->linha(idA)->reacoes(), nullptr);
    ASSERT_EQ(t->linha(idA)->reacoes()->pilulas().size(), 1);
    // The pill has to know that the viewer is among those who reacted, not just show a count.
    EXPECT_TRUE(t->linha(idA)->reacoes()->pilulas().first()->minha());

    // B replies through the bar; the composer shows the target, the stored row quotes A.
    clicar(t->pairar(t->linha(idA))->botao(QStringLiteral("Responder")));
    EXPECT_EQ(t->compositor()->textoResposta(), QStringLiteral("Respondendo a ") + dados::nomeDe(dados::perfilCache(a.id)));
    EXPECT_EQ(t->compositor()->autorResposta()->texto(), dados::nomeDe(dados::perfilCache(a.id)));
    EXPECT_TRUE(t->compositor()->autorResposta()->estilo().fonte.bold()) << "the author's name is bold";
    t->digitar(QStringLiteral("respondido"));
    t->tecla(Qt::Key_Return);
    ASSERT_TRUE(teste::ate([&] { return t->comTexto(QStringLiteral("respondido")).has_value(); }, 10000));
    EXPECT_EQ(t->comTexto(QStringLiteral("respondido"))->value(QStringLiteral("responde_a")).toString(), idA);
    // The reply target is used up by the send; left in place, the next message would be a reply as
    // well.
    EXPECT_TRUE(t->compositor()->textoResposta().isEmpty());
  }
}

TEST_F(Chat, TeclasDoCompositor) {
  auto t = abrir(p.moderador, QStringLiteral("moderador"), p.membro);
  const QString id = inserir(*outro, {{QStringLiteral("autor"), p.membro.id}, {QStringLiteral("conteudo"), QStringLiteral("pergunta")}})
                         .value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return t->linha(id) != nullptr; }, 10000));
  // Sets the reply target directly on the state, so that Escape below has two things to close, one
  // after the other.
  t->estado->responder(*t->mensagem(id));
  // Esc closes the list first, then cancels the reply.
  t->digitar(QStringLiteral("@"));
  ASSERT_TRUE(t->compositor()->mencoesAbertas());
  // ↑ wraps to the last candidate, ↓ back to the first.
  t->tecla(Qt::Key_Up);
  // The first candidate starts selected, so one step up has to wrap to the last index.
  EXPECT_EQ(t->compositor()->selecionado(), t->compositor()->candidatos().size() - 1);
  t->tecla(Qt::Key_Down);
  EXPECT_EQ(t->compositor()->selecionado(), 0);
  t->tecla(Qt::Key_Escape);
  EXPECT_FALSE(t->compositor()->mencoesAbertas());
  // The first Escape was spent on the list and must leave the reply alone.
  EXPECT_TRUE(t->estado->respondendoA().has_value());
  t->tecla(Qt::Key_Escape);
  EXPECT_FALSE(t->estado->respondendoA().has_value());
  // Shift+Enter is a line break; blanks alone send nothing.
  t->campo()->clear();
  t->digitar(QStringLiteral("linha 1"));
  t->tecla(Qt::Key_Return, Qt::ShiftModifier);
  t->digitar(QStringLiteral("linha 2"));
  EXPECT_EQ(t->campo()->toPlainText(), QStringLiteral("linha 1\nlinha 2"));
  // Holding Enter: the repeats find the field empty and send nothing more.
  for (int i = 0; i < 5; ++i) {
    // The last argument marks a key repeat: the first press is a real one and the other four are
    // repeats, as when the key is held down.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), i > 0);
    QApplication::sendEvent(t->campo(), &e);
  }
  ASSERT_TRUE(teste::ate([&] { return t->comTexto(QStringLiteral("linha 1\nlinha 2")).has_value(); }, 10000));
  QCoreApplication::processEvents();
  // Counts in the database rather than on screen, where a duplicate could still be on its way. A
  // single row means that only the first press sent something.
  EXPECT_EQ(valor(QStringLiteral("select count(*) from public.mensagens where canal_id = $1 and conteudo like 'linha%'"), {m.canal}), QStringLiteral("1"));
  t->campo()->clear();
  t->digitar(QStringLiteral("   "));
  t->tecla(Qt::Key_Return);
  // Blanks are neither sent nor cleared.
  EXPECT_EQ(t->campo()->toPlainText(), QStringLiteral("   "));

  // The field's limits: 2000 units, 1 to 8 lines between 36 and 180 px.
  t->campo()->clear();
  // The field's height follows its content through queued layout work, so events must run before
  // it is measured.
  QCoreApplication::processEvents();
  const int uma = t->compositor()->campo()->height();
  // Inserted in one go, like a paste; the limit has to cut the text to 2000 and not just block
  // further typing.
  t->campo()->insertPlainText(QString(2100, u'a'));
  EXPECT_EQ(t->campo()->toPlainText().size(), 2000);
  t->campo()->clear();
  // Eleven lines go past the eight the field may grow to, so its height has to stop while the text
  // scrolls inside.
  t->campo()->insertPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11"));
  QCoreApplication::processEvents();
  const int muitas = t->compositor()->campo()->height();
  EXPECT_GE(uma, 36);
  EXPECT_LE(muitas, 180);
  EXPECT_GT(muitas, uma);
}

TEST_F(Chat, EnvioQueFalhaNaoApagaTextoNovo) {
  auto t = abrir(p.membro, QStringLiteral("membro"), p.moderador);
  const QString id = inserir(*outro, {{QStringLiteral("autor"), p.moderador.id}, {QStringLiteral("conteudo"), QStringLiteral("pergunta")}})
                         .value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return t->mensagem(id).has_value(); }, 10000));
  // No longer a member: the site refuses the insert.
  SbNoSite::sql(QStringLiteral("delete from public.membros where comunidade_id = $1 and perfil_id = $2"), {m.comunidade, p.membro.id});
  t->campo()->setFocus();
  t->campo()->insertPlainText(QStringLiteral("vai falhar"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Delivered directly, with no event loop in between, so the refusal cannot arrive before the new
  // text is inserted below.
  QApplication::sendEvent(t->campo(), &enter);
  // The field is emptied as soon as the send starts, not when it succeeds. A failure therefore has
  // to decide whether to put the text back.
  EXPECT_TRUE(t->campo()->toPlainText().isEmpty());
  t->campo()->insertPlainText(QStringLiteral("novo"));  // typed while the send runs
  ASSERT_TRUE(teste::ate([&] { return t->estado->erro().has_value(); }, 10000));
  QCoreApplication::processEvents();
  // The failed text must not overwrite or join what was typed meanwhile.
  EXPECT_EQ(t->campo()->toPlainText(), QStringLiteral("novo"));
  EXPECT_EQ(t->compositor()->textoErro(), QStringLiteral("Não foi possível enviar a mensagem."));
  // With the field still empty the text comes back, and so does the reply target.
  t->campo()->clear();
  t->estado->responder(*t->mensagem(id));
  t->campo()->insertPlainText(QStringLiteral("tentativa"));
  QApplication::sendEvent(t->campo(), &enter);
  // The reply target is also dropped at once, so both it and the text have to be restored after
  // the failure.
  EXPECT_FALSE(t->estado->respondendoA().has_value());
  ASSERT_TRUE(teste::ate([&] { return t->campo()->toPlainText() == QStringLiteral("tentativa"); }, 10000));
  ASSERT_TRUE(t->estado->respondendoA().has_value());
  EXPECT_EQ(t->estado->respondendoA()->value(QStringLiteral("id")).toString(), id);
}

TEST_F(Chat, ImagemColadaEEscolhidaComPreviaEVisualizador) {
  auto t = abrir(p.moderador, QStringLiteral("moderador"), p.membro);
  // Pasted: the card checks it, Enter prepares and sends it, the row shows the thumbnail.
  auto* mime = new QMimeData;
  QImage colada(640, 360, QImage::Format_RGB32);
  colada.fill(QColor(200, 60, 90));
  mime->setImageData(colada);
  QApplication::clipboard()->setMimeData(mime);
  t->campo()->setFocus();
  QTest::keyClick(t->campo(), Qt::Key_V, Qt::ControlModifier);
  // A pasted image is checked without a wait: the attachment is there as soon as the key press
  // returns.
  ASSERT_TRUE(t->compositor()->anexo().has_value());
  ASSERT_GE(t->compositor()->textosDoCartao().size(), 2);
  EXPECT_TRUE(t->compositor()->textosDoCartao()[1].startsWith(QStringLiteral("✓ PNG verificado · 640×360 · "))) << t->compositor()->textosDoCartao()[1].toStdString();
  t->tecla(Qt::Key_Return);
  // Sending here means preparing the picture, uploading it and inserting the row, hence the longer
  // limit. A thumbnail path on a row marks it as the image message.
  ASSERT_TRUE(teste::ate([&] {
    for (const MensagemChat& l : t->estado->mensagens())
      if (!l.anexoMiniatura().isEmpty()) return true;
    return false;
  }, 20000));
  // The card goes once the send is through, which can be after the row shows.
  EXPECT_TRUE(teste::ate([&] { return !t->compositor()->anexo().has_value(); }, 10000));
  QString id;
  for (const MensagemChat& l : t->estado->mensagens())
    if (!l.anexoMiniatura().isEmpty()) id = l.id;
  ASSERT_TRUE(teste::ate([&] { return t->linha(id) && t->linha(id)->imagem() && t->linha(id)->imagem()->carregada(); }, 10000));
  // 640×360 is halved to fit the thumbnail width of 320, which gives a height of 180.
  EXPECT_EQ(t->linha(id)->imagem()->size(), QSize(320, 180));

  // The viewer fetches the original and saves it under a name from its content.
  QString proposto;
  // Stands in for the save dialog: it notes the suggested name and answers with a path in the
  // temporary folder. The open view picks it up because it holds a pointer to these services.
  servicos.escolherDestino = [&](QString nome) -> QCoro::Task<std::optional<QString>> {
    proposto = nome;
    co_return pasta.filePath(nome);
  };
  clicar(t->linha(id)->imagem());
  ASSERT_EQ(modal::abertos().size(), 1);
  Visualizador* v = modal::abertos().first()->findChild<Visualizador*>();
  ASSERT_NE(v, nullptr);
  // The button reads "Baixar" once the original is ready, so this is the sign that the download
  // has ended and saving can be tried.
  ASSERT_TRUE(teste::ate([&] { return v->rotuloBotao() == QStringLiteral("Baixar"); }, 10000));
  EXPECT_TRUE(v->legenda().startsWith(QStringLiteral("640×360 · "))) << v->legenda().toStdString();
  EXPECT_TRUE(v->legenda().contains(QStringLiteral(" · original disponível até ")));
  // Zoom is clamped: asking for 9 gives the maximum of 4.
  v->definirZoom(9);
  EXPECT_EQ(v->zoom(), 4);
  teste::esperar(v->salvar());
  EXPECT_EQ(v->legenda(), QStringLiteral("Imagem salva."));
  // The suggested name is built from date, time and detected format. Either extension is accepted
  // because the stored original may be PNG or JPEG.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^ondrel-\\d{8}-\\d{6}\\.(png|jpg)$")).match(proposto).hasMatch()) << proposto.toStdString();
  EXPECT_TRUE(QFile::exists(pasta.filePath(proposto)));
  // Cancelled: no text; a failing write: the failure.
  servicos.escolherDestino = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  teste::esperar(v->salvar());
  // Eight characters cover "640×360 " with its blank: after a cancel the normal caption is back in
  // place of the saved message.
  EXPECT_EQ(v->legenda().left(8), QStringLiteral("640×360 "));
  // A folder that cannot be created there makes the write fail without any need to change
  // permissions.
  servicos.escolherDestino = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/proc/nao/pode"); };
  teste::esperar(v->salvar());
  EXPECT_EQ(v->legenda(), QStringLiteral("Não foi possível salvar a imagem."));
  // Closes the viewer, so that the composer steps below do not run with a modal still open.
  for (QWidget* w : modal::abertos()) delete w;
  QCoreApplication::processEvents();

  // Picked: a .png name over JPEG bytes is accepted, and the card says so.
  const QString falsoPng = pasta.filePath(QStringLiteral("foto.png"));
  {
    QFile f(falsoPng);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(imagem(300, 200, "jpeg"));
  }
  servicos.escolherImagem = [&](QStringList) -> QCoro::Task<std::optional<QString>> { co_return falsoPng; };
  teste::esperar(t->compositor()->escolherImagem());
  const QStringList cartao = t->compositor()->textosDoCartao();
  // The third line appears only when the extension and the content disagree; a matching file gives
  // two.
  ASSERT_EQ(cartao.size(), 3);
  EXPECT_EQ(cartao[0], QStringLiteral("foto.png"));
  EXPECT_TRUE(cartao[1].startsWith(QStringLiteral("✓ JPEG verificado · 300×200 · ")));
  EXPECT_EQ(cartao[2], QStringLiteral("O nome diz .png, mas o conteúdo é JPEG: vale o conteúdo."));

  // A picture that does not decode stays out, with the reason.
  const QString quebrada = pasta.filePath(QStringLiteral("quebrada.png"));
  {
    QFile f(quebrada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray b = imagem(64, 64, "png");
    // Sixty bytes keep the PNG signature and the header chunk, 33 bytes together, while the pixel
    // data behind them becomes rubbish. The file is recognised as PNG and fails only when decoded,
    // which is the case wanted here.
    b.truncate(60);
    f.write(b + QByteArray(200, '\xFF'));
  }
  servicos.escolherImagem = [&](QStringList) -> QCoro::Task<std::optional<QString>> { co_return quebrada; };
  teste::esperar(t->compositor()->escolherImagem());
  // The refused file also takes away the picture accepted just before, so an earlier choice cannot
  // be sent by mistake.
  EXPECT_FALSE(t->compositor()->anexo().has_value());
  EXPECT_EQ(t->compositor()->textosDoCartao(), QStringList{QStringLiteral("O cabeçalho diz PNG, mas o conteúdo não abre como imagem.")});
  EXPECT_EQ(t->compositor()->detalheDoCartao()->estilo().cor, T::destrutivo()) << "the reason is an error";

  // Removed during the read: the late result is dropped and its preview released.
  bool liberar = false;
  servicos.escolherImagem = [&](QStringList) -> QCoro::Task<std::optional<QString>> { co_return falsoPng; };
  // Runs the real loader and then holds its result back until liberar is set, checking every 5 ms.
  // That keeps the composer in its reading state for as long as the test needs.
  servicos.carregarImagem = [&](QString c) -> QCoro::Task<ResultadoAnexo> {
    ResultadoAnexo r = co_await imagem_anexo::carregarAnexoImagem(c);
    while (!liberar) co_await esperar(qApp, 5);
    co_return r;
  };
  // The task starts running here and is not awaited yet, which lets the test act while the read is
  // in progress.
  auto leitura = t->compositor()->escolherImagem();
  ASSERT_TRUE(teste::ate([&] { return t->compositor()->lendo(); }));
  EXPECT_FALSE(t->compositor()->botaoAnexar()->habilitado());
  EXPECT_EQ(t->compositor()->textosDoCartao(), QStringList{QStringLiteral("Lendo o cabeçalho da imagem…")});
  // Removal comes first and the release after it. In the other order the result could arrive in
  // time and the late case would not be tested.
  clicar(t->compositor()->botaoRemoverImagem());
  liberar = true;
  teste::esperar(std::move(leitura));
  // The loader did return a valid picture, so an empty composer shows that a result for a removed
  // image is ignored.
  EXPECT_FALSE(t->compositor()->anexo().has_value());
  EXPECT_TRUE(t->compositor()->textosDoCartao().isEmpty());
  EXPECT_TRUE(t->compositor()->botaoAnexar()->habilitado());
  // The replaced loader refers to a local of this test, so the default is put back before that
  // local goes away.
  servicos.carregarImagem = ServicosChat::padrao().carregarImagem;
}

// With pages of 50, the 130 rows load as 50, 100 and 130. "mensagem 3" arrives only with the last
// page, and that is what makes the first jump to it fail.
TEST_F(Chat, AnterioresMantemPosicaoESaltoParaFixadaAntiga) {
  // 130 rows one second apart; the third oldest is pinned.
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo, criado_em) "
                               "select $1, $2, 'mensagem ' || n, now() - interval '1 hour' + n * interval '1 second' from generate_series(1, 130) n"),
                {m.canal, p.membro.id});
  SbNoSite::sql(QStringLiteral("update public.mensagens set fixada = true where canal_id = $1 and conteudo = 'mensagem 3'"), {m.canal});
  const QString idFixada = valor(QStringLiteral("select id::text from public.mensagens where canal_id = $1 and conteudo = 'mensagem 3'"), {m.canal});
  int lidos = 0;
  // Counts how often the list asks whether the window is visible, which it does when about to mark
  // messages as read. Answering no keeps the read mark itself from moving.
  ChatEstado::janelaVisivel() = [&] {
    ++lidos;
    return false;
  };
  auto t = abrir(p.moderador, QStringLiteral("moderador"), p.membro);
  ASSERT_EQ(t->estado->mensagens().size(), 50);
  // The offset is measured from the newest end, so zero means the bottom of the conversation and
  // larger values are older.
  EXPECT_EQ(t->lista()->deslocamento(), 0);

  // The read mark: asked below 120 px from the newest end, not at 120.
  for (const auto& [d, pede] : {std::pair{119, true}, {120, false}, {400, false}, {0, true}}) {
    // Compares the counter before and after one scroll, so the question asked while the view
    // opened does not count.
    const int antes = lidos;
    t->rolar(d);
    EXPECT_EQ(lidos - antes, pede ? 1 : 0) << d;
  }

  // The pinned message is not loaded: the jump explains instead of scrolling.
  QWidget ancora(t->view);
  ancora.setGeometry(600, 0, 32, 32);
  ancora.show();
  teste::esperar(chat::abrirFixadas(&ancora, t->estado.get()));
  Clicavel* cartao = achar<Clicavel>(t->raiz.get(), dados::nomeDe(dados::perfilCache(p.membro.id)) + QStringLiteral(": mensagem 3"));
  ASSERT_NE(cartao, nullptr);
  clicar(cartao);
  // The request is cleared even though the jump failed; otherwise it could fire later, once older
  // rows were loaded.
  EXPECT_FALSE(t->estado->irParaMensagem.valor().has_value());
  EXPECT_EQ(t->compositor()->textoErro(), kMaisAtras);
  EXPECT_EQ(t->lista()->deslocamento(), 0);

  // Older pages keep what is on screen where it is.
  t->rolar(t->lista()->alturaTotal());
  ASSERT_NE(t->lista()->botaoCarregarMais(), nullptr);
  // A row under the top one (which becomes a continuation of the page above).
  const QString idTopo = t->estado->mensagens()[3].id;
  ASSERT_NE(t->linha(idTopo), nullptr);
  // The position is taken relative to the view and not to the list's content, which grows when
  // older rows are put above.
  const int yAntes = t->linha(idTopo)->mapTo(t->view, QPoint()).y();
  clicar(t->lista()->botaoCarregarMais());
  // Disabled while the page loads, so a second click cannot ask for the same page twice.
  EXPECT_FALSE(t->lista()->botaoCarregarMais()->habilitado());
  ASSERT_TRUE(teste::ate([&] { return t->estado->mensagens().size() == 100 && !t->estado->carregandoMais(); }, 10000));
  QCoreApplication::processEvents();
  ASSERT_NE(t->linha(idTopo), nullptr);
  // The fifty new rows must be offset exactly: the row may not move by a single pixel.
  EXPECT_EQ(t->linha(idTopo)->mapTo(t->view, QPoint()).y(), yAntes);
  t->rolar(t->lista()->alturaTotal());
  clicar(t->lista()->botaoCarregarMais());
  // Only thirty rows were left, and this short page is what ends the history; after it the load
  // button goes away.
  ASSERT_TRUE(teste::ate([&] { return t->estado->fim() && !t->estado->carregandoMais(); }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(t->lista()->botaoCarregarMais(), nullptr);

  // Loaded and near: the jump centres and highlights it; a second jump's highlight lasts its own
  // 1600 ms although the first jump's timer fires meanwhile.
  RelogioFalso relogio;
  const QString idOutra = valor(QStringLiteral("select id::text from public.mensagens where canal_id = $1 and conteudo = 'mensagem 14'"), {m.canal});
  t->rolar(t->lista()->alturaTotal());
  // The largest offset there is. A jump that ends below it was free to centre its row.
  const int topo = t->lista()->deslocamento();  // the list's top end
  t->estado->irParaMensagem.definir(idFixada);
  EXPECT_FALSE(t->estado->irParaMensagem.valor().has_value());
  ASSERT_NE(t->linha(idFixada), nullptr);
  EXPECT_TRUE(t->linha(idFixada)->destaque());
  // Centred, unless the top end stops the jump: then the row lies above the centre.
  const int meio = t->lista()->viewport()->height() / 2;
  if (t->lista()->deslocamento() < topo)
    EXPECT_NEAR(t->linha(idFixada)->geometry().center().y(), meio, 2);
  else
    EXPECT_LT(t->linha(idFixada)->geometry().center().y(), meio - 2);
  // The first highlight would end at 1600 ms. The second starts at 1000 and must therefore last
  // until 2600.
  relogio.avancar(1000);
  t->estado->irParaMensagem.definir(idOutra);
  ASSERT_NE(t->linha(idOutra), nullptr);
  // This one the jump scrolls to the centre.
  EXPECT_LT(t->lista()->deslocamento(), topo);
  EXPECT_NEAR(t->linha(idOutra)->geometry().center().y(), t->lista()->viewport()->height() / 2, 2);
  relogio.avancar(700);
  // The clock stands at 1700, past the first timer's end. That timer must not clear a highlight
  // which now belongs to another row.
  EXPECT_EQ(t->lista()->destacado(), idOutra);
  ASSERT_NE(t->linha(idOutra), nullptr);
  EXPECT_TRUE(t->linha(idOutra)->destaque());
  relogio.avancar(1000);
  // At 2700 the second highlight's own 1600 ms are over.
  EXPECT_FALSE(t->lista()->destacado().has_value());

  // Far from the viewport a loaded row is not built either.
  t->rolar(0);
  // The message is loaded this time, but its row is not built at this distance, and the jump gives
  // the same explanation as for one not loaded.
  t->estado->irParaMensagem.definir(idFixada);
  EXPECT_EQ(t->compositor()->textoErro(), kMaisAtras);
}

TEST_F(Chat, ConteudoHostilFicaTextoSimplesELimitado) {
  auto t = abrir(p.moderador, QStringLiteral("moderador"), p.membro, {600, 700});
  const int largura = t->lista()->viewport()->width();
  const QString agora = Relogio::i().agoraIso();
  struct Caso {
    const char* id;
    QString texto;
  };
  // In order: one word with no place to break, markup that has to stay literal, invisible and
  // right-to-left characters around a link, and a message of 300 line breaks.
  const QList<Caso> casos = {
      {"00000000-0000-4000-8000-000000000001", QString(2000, u'W')},
      {"00000000-0000-4000-8000-000000000002", QStringLiteral("<b>negrito</b><img src=x onerror=alert(1)> &lt;i&gt;")},
      {"00000000-0000-4000-8000-000000000003", QStringLiteral("a\u200Bb\u202Ecba\u2066 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 https://x.y/\u202Ez")},
      {"00000000-0000-4000-8000-000000000004", QStringLiteral("l\n").repeated(300)},
  };
  for (const Caso& c : casos)
    ASSERT_TRUE(t->estado->absorver({{QStringLiteral("id"), QString::fromLatin1(c.id)}, {QStringLiteral("canal_id"), m.canal},
                                     {QStringLiteral("autor"), p.membro.id}, {QStringLiteral("conteudo"), c.texto}, {QStringLiteral("criado_em"), agora}}));
  // A flood of reactions: 300 different "emoji" texts of any length and 200 people on one.
  const QString idFlood = QStringLiteral("00000000-0000-4000-8000-000000000005");
  t->estado->absorver({{QStringLiteral("id"), idFlood}, {QStringLiteral("canal_id"), m.canal}, {QStringLiteral("autor"), p.membro.id},
                       {QStringLiteral("conteudo"), QStringLiteral("reajam")}, {QStringLiteral("criado_em"), agora}});
  // The number at the end keeps the 300 texts distinct, while the run of "x" varies their length
  // from 1 to 50. A different person reacts with each.
  for (int i = 0; i < 300; ++i) t->estado->aplicarReacaoLocal(idFlood, QStringLiteral("x").repeated(i % 50 + 1) + QString::number(i), QStringLiteral("p%1").arg(i), true);
  for (int i = 0; i < 200; ++i) t->estado->aplicarReacaoLocal(idFlood, QString::fromUtf8("🔥"), QStringLiteral("q%1").arg(i), true);
  // Builds the rows again from the state, so the checks below see the full flood.
  t->lista()->reconstruir();

  for (const Caso& c : casos) {
    const QString id = QString::fromLatin1(c.id);
    t->rolar(0);
    t->estado->irParaMensagem.definir(std::nullopt);
    // Bring the row on screen: jump when built, else scroll up until it is.
    for (int d = 0; !t->linha(id) && d < t->lista()->alturaTotal(); d += 300) t->rolar(d);
    LinhaMensagem* l = t->linha(id);
    ASSERT_NE(l, nullptr) << c.id;
    ASSERT_NE(l->texto(), nullptr);
    EXPECT_LE(l->width(), largura);
    // The text itself is measured as well as the row, since a child can stick out of a parent that
    // has the right width.
    EXPECT_LE(l->texto()->geometry().right(), largura);
  }
  LinhaMensagem* longa = nullptr;
  for (int d = 0; !(longa = t->linha(QStringLiteral("00000000-0000-4000-8000-000000000001"))) && d < t->lista()->alturaTotal(); d += 300)
    t->rolar(d);
  ASSERT_NE(longa, nullptr);
  EXPECT_GT(longa->texto()->linhas(), 5);  // wrapped anywhere, not one endless line
  EXPECT_EQ(longa->texto()->textoExibido(), QString(2000, u'W'));
  LinhaMensagem* markup = nullptr;
  for (int d = 0; !(markup = t->linha(QStringLiteral("00000000-0000-4000-8000-000000000002"))) && d < t->lista()->alturaTotal(); d += 300)
    t->rolar(d);
  ASSERT_NE(markup, nullptr);
  // The markup is shown character for character: no tag is interpreted and the entities are not
  // decoded.
  EXPECT_EQ(markup->texto()->textoExibido(), QStringLiteral("<b>negrito</b><img src=x onerror=alert(1)> &lt;i&gt;"));
  LinhaMensagem* trezentas = nullptr;
  for (int d = 0; !(trezentas = t->linha(QStringLiteral("00000000-0000-4000-8000-000000000004"))) && d < t->lista()->alturaTotal(); d += 300)
    t->rolar(d);
  ASSERT_NE(trezentas, nullptr);
  EXPECT_GE(trezentas->texto()->linhas(), 300);
  t->rolar(0);
  LinhaMensagem* flood = t->linha(idFlood);
  ASSERT_NE(flood, nullptr);
  ASSERT_NE(flood->reacoes(), nullptr);
  // 300 distinct texts and the flame make 301 pills: a flood is wrapped and narrowed, not cut off.
  EXPECT_EQ(flood->reacoes()->pilulas().size(), 301);
  for (PilulaReacao* pil : flood->reacoes()->pilulas()) {
    EXPECT_LE(pil->width(), 200);
    // 200 names would make an endless tooltip, so its length is bounded whatever the number of
    // people.
    EXPECT_LE(pil->tooltip().size(), 401);
    EXPECT_LE(pil->geometry().right(), flood->reacoes()->width());
  }
  // Pills keep the order in which the reactions first appeared, so the flame, added last, is at
  // the end; its 200 people share one pill.
  EXPECT_EQ(flood->reacoes()->pilulas().last()->contagem(), 200);
  // An image that does not decode shows the failure, not a crash.
  EXPECT_TRUE(decodificarAjustada(QByteArrayLiteral("\x89PNG\r\n\x1a\nlixo"), QSize(100, 100)).isNull());
}

}  // namespace
