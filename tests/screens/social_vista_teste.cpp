// The chat view's lifecycle, the editor, the viewer's fallbacks, the pinned popover's anchor,
// and pictures of a conversation in a dark and a light theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "app/foundation/anexos.h"
#include "app/foundation/mensagens.h"
#include "app/screens/social/fixadas.h"
#include "app/screens/social/imagem_anexada.h"
#include "app/screens/social/texto_mensagem.h"
#include "app/ui/botao.h"
#include "app/ui/icone.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/temas.h"
#include "app/ui/tokens.h"
#include "app/screens/social/tela_chat.h"
#include "app/state/lobby.h"
#include "app/ui/foco.h"
#include "tests/screens/social_suporte.h"
#include "tests/ui/fotos.h"

namespace {

using namespace social_teste;
using teste::Papeis;
using teste::SbNoSite;

struct Vista : ::testing::Test {
  std::unique_ptr<SbNoSite> sbs = std::make_unique<SbNoSite>();
  const Papeis& p = Papeis::i();
  teste::Mundo m = teste::novoMundo();
  QJsonObject canal{{QStringLiteral("tipo"), QStringLiteral("texto")}, {QStringLiteral("nome"), QStringLiteral("geral")}};
  // Tela gets the address of this object, so a test can replace one of its functions after the
  // view is open and the next use sees the new one.
  ServicosChat servicos = ServicosChat::padrao();
  SemMovimento semMovimento;

  void SetUp() override {
    canal.insert(QStringLiteral("id"), m.canal);
    canal.insert(QStringLiteral("comunidade_id"), m.comunidade);
    // Fixes the answer to "is the window visible", so the state does not depend on where the
    // desktop puts the test window.
    ChatEstado::janelaVisivel() = [] { return true; };
    sbs->entrar(p.moderador);
  }
  std::unique_ptr<Tela> abrir(QSize tamanho = {720, 640}) {
    // The profiles are fetched once and captured by value, so the context's callback gives the
    // same list at each call and does not depend on this function's locals.
    const QJsonArray membros = perfis({p.moderador.id, p.membro.id});
    return std::make_unique<Tela>(canal, ContextoChat{p.moderador.id, QStringLiteral("moderador"), [membros] { return membros; }, {}}, &servicos, tamanho);
  }
  QJsonObject linha(const QString& id, const QString& autor, const QString& texto, const QString& quando) const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("canal_id"), m.canal}, {QStringLiteral("autor"), autor},
            {QStringLiteral("conteudo"), texto}, {QStringLiteral("criado_em"), quando}};
  }
  // Uploads a picture as a send would: the two stored paths.
  anexos::CaminhosAnexo subir(int l, int a) {
    // The steps depend on each other: raw bytes become an attachment, that is prepared, and the
    // result is uploaded under the channel's id. A failed upload records a failure and gives empty
    // paths.
    const ResultadoAnexo r = imagem_anexo::anexoDeBytes(QStringLiteral("foto.png"), imagem(l, a, "png"));
    EXPECT_TRUE(r.anexo.has_value());
    const AnexoPreparado prep = teste::esperar(imagem_anexo::prepararAnexo(*r.anexo));
    const std::optional<anexos::CaminhosAnexo> c = teste::esperar(anexos::subirAnexo(m.canal, prep));
    EXPECT_TRUE(c.has_value());
    return c.value_or(anexos::CaminhosAnexo{});
  }
};

// Swapping the state under an open view has to drop the draft (text, mention list, attachment) but
// keep the row widget of a message that both states hold.
TEST_F(Vista, EstadoNovoNaMesmaVistaLimpaOCompositorEGuardaAsLinhas) {
  auto t = abrir();
  // The text field itself carries the name a screen reader announces.
  EXPECT_EQ(t->campo()->accessibleName(), QStringLiteral("Conversar em geral"));
  const QJsonObject l = teste::esperar(dados::enviarMensagem(m.canal, QStringLiteral("já estava aqui"), p.moderador.id)).mensagem.value_or(QJsonObject());
  const QString id = l.value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return t->linha(id) != nullptr; }, 10000));
  LinhaMensagem* antes = t->linha(id);
  auto* mime = new QMimeData;
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::green);
  mime->setImageData(img);
  // The clipboard takes ownership of mime, so it is not deleted here.
  QApplication::clipboard()->setMimeData(mime);
  // The trailing @ opens the mention list. With the picture pasted next, all three parts of a
  // draft are present before the swap, so the empty checks after it mean something.
  t->digitar(QStringLiteral("rascunho @"));
  ASSERT_TRUE(t->compositor()->mencoesAbertas());
  ASSERT_TRUE(t->compositor()->colarImagem());
  ASSERT_TRUE(t->compositor()->anexo().has_value());

  auto novo = std::make_unique<ChatEstado>(canal, t->estado->contexto());
  // The new state is loaded before the swap so that it already holds the sent message, whose row
  // is compared by pointer below.
  ASSERT_TRUE(teste::ate([&] { return novo->jaAssinado() && !novo->carregando(); }, 10000));
  t->view->definirEstado(novo.get());
  EXPECT_TRUE(t->campo()->toPlainText().isEmpty());
  EXPECT_FALSE(t->compositor()->mencoesAbertas());
  EXPECT_FALSE(t->compositor()->anexo().has_value());
  EXPECT_EQ(t->linha(id), antes);  // the row of that id is the same one
  // The old state's notifications no longer reach the view.
  t->estado->mostrarErro(QStringLiteral("do estado velho"));
  EXPECT_TRUE(t->compositor()->textoErro().isEmpty());
  novo->mostrarErro(QStringLiteral("do novo"));
  EXPECT_EQ(t->compositor()->textoErro(), QStringLiteral("do novo"));
  // novo is declared after t and so is destroyed before it, while the view still points at it.
  // Deleting the view here avoids that, and the null keeps the destructor of Tela from deleting it
  // twice.
  delete t->view;
  t->view = nullptr;
}

// A view opened again over a state it already laid out reuses that layout only while the
// state's rows are the same: what came or changed while it was closed is shown.
TEST_F(Vista, ReabrirMostraOQueMudouComAVistaFechada) {
  auto t = abrir();
  const auto enviar = [&](const QString& texto) {
    const QString id = teste::esperar(dados::enviarMensagem(m.canal, texto, p.moderador.id)).mensagem.value_or(QJsonObject()).value(QStringLiteral("id")).toString();
    // Waits on the state and not on a row, because this is also called while no view exists.
    EXPECT_TRUE(teste::ate([&] { return t->mensagem(id).has_value(); }, 10000));
    return id;
  };
  const QString primeira = enviar(QStringLiteral("primeira"));
  ASSERT_TRUE(teste::ate([&] { return t->linha(primeira) != nullptr; }, 10000));
  const auto reabrir = [&] {
    // Only the view is replaced; the state lives on with its rows. On the second call the pointer
    // is already null, and deleting null does nothing.
    delete t->view;
    t->view = new ChatView(t->estado.get(), [](QString) {}, false, &servicos, t->raiz.get());
    t->view->setGeometry(0, 0, 720, 640);
    t->view->show();
    QCoreApplication::processEvents();
  };
  reabrir();
  ASSERT_NE(t->linha(primeira), nullptr);  // the same rows: the kept layout

  delete t->view;
  t->view = nullptr;
  // With no view listening, the state takes in one new message and one edit. These are the two
  // ways a kept layout can go stale: a row it lacks, and a row whose content differs.
  const QString segunda = enviar(QStringLiteral("segunda"));
  ASSERT_TRUE(teste::esperar(dados::editarMensagem(primeira, QStringLiteral("primeira, editada"), false)).ok);
  // The edit has to reach the state before the view is opened again, or the old text could be
  // shown for a reason this test is not about.
  ASSERT_TRUE(teste::ate([&] { return t->mensagem(primeira)->value(QStringLiteral("conteudo")).toString() == QStringLiteral("primeira, editada"); }, 10000));
  reabrir();
  ASSERT_NE(t->linha(segunda), nullptr);
  ASSERT_NE(t->linha(primeira), nullptr);
  EXPECT_EQ(t->linha(primeira)->mensagem().value(QStringLiteral("conteudo")).toString(), QStringLiteral("primeira, editada"));
}

TEST_F(Vista, EdicaoQueFalhaFicaAbertaComOTexto) {
  auto t = abrir();
  const QString id =
      teste::esperar(dados::enviarMensagem(m.canal, QStringLiteral("original"), p.moderador.id)).mensagem->value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return t->linha(id) != nullptr; }, 10000));
  // The action bar belongs to the list and is shared by its rows, so the row is hovered first and
  // its button looked up afterwards.
  clicar(t->pairar(t->linha(id))->botao(QStringLiteral("Editar")));
  ASSERT_NE(t->linha(id)->editor(), nullptr);
  QPlainTextEdit* e = t->linha(id)->editor()->campo()->area();
  // Shift+Return puts a line break in the text and keeps the editor open, while the plain Return
  // further down submits.
  QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(e->toPlainText(), QStringLiteral("original\n"));
  e->clear();
  // Three spaces are text to the field but count as empty when saving, so the edit is refused with
  // the message checked below.
  QTest::keyClicks(e, QStringLiteral("   "));
  QTest::keyClick(e, Qt::Key_Return);
  ASSERT_TRUE(teste::ate([&] { return t->estado->erro().has_value(); }, 10000));
  EXPECT_EQ(t->compositor()->textoErro(), QStringLiteral("A mensagem não pode ficar vazia."));
  // A refused edit leaves the editor open with exactly what was typed, so the person can correct
  // it.
  ASSERT_NE(t->linha(id)->editor(), nullptr);
  EXPECT_EQ(t->linha(id)->editor()->campo()->area()->toPlainText(), QStringLiteral("   "));
  // A pending or edited row has no bar.
  t->pairar(t->linha(id));
  EXPECT_FALSE(t->lista()->barra()->isVisible());
  // Escape discards the edit. The row goes back to the original text, which the refused save never
  // changed.
  QTest::keyClick(t->linha(id)->editor()->campo()->area(), Qt::Key_Escape);
  EXPECT_EQ(t->linha(id)->editor(), nullptr);
  EXPECT_EQ(t->linha(id)->texto()->textoExibido(), QStringLiteral("original"));
}

TEST_F(Vista, RealceDaLinhaEntraESaiEm150ms) {
  // The flag is shared by the whole process, so its value is kept here and put back at the end of
  // the test.
  const bool reduzido = movimentoReduzido().valor();
  movimentoReduzido().definir(false);
  auto t = abrir();
  const QString id =
      teste::esperar(dados::enviarMensagem(m.canal, QStringLiteral("realce"), p.moderador.id)).mensagem->value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return t->linha(id) != nullptr; }, 10000));
  LinhaMensagem* l = t->linha(id);
  EXPECT_EQ(l->realce(), 0);
  // A condition that is never true turns ate into a plain wait of ms milliseconds during which
  // events still run, and the animation needs those to advance.
  const auto esperar = [](int ms) { teste::ate([] { return false; }, ms); };
  // Eased in, not at once; gone again the same way once the pointer leaves.
  l->definirHover(true);
  // Read straight after the call, with no turn of the event loop between: an eased value is still
  // near 0, while one set at once would already be 1. The wait of 300 ms that follows is twice the
  // length of the animation.
  EXPECT_LT(l->realce(), 0.5);
  esperar(300);
  EXPECT_EQ(l->realce(), 1);
  l->definirHover(false);
  EXPECT_GT(l->realce(), 0.5);
  esperar(300);
  EXPECT_EQ(l->realce(), 0);
  // With reduced motion it follows the pointer at once.
  movimentoReduzido().definir(true);
  l->definirHover(true);
  EXPECT_EQ(l->realce(), 1);
  l->definirHover(false);
  EXPECT_EQ(l->realce(), 0);
  movimentoReduzido().definir(reduzido);
}

TEST_F(Vista, OriginalExpiradoEMiniaturaTrocada) {
  const anexos::CaminhosAnexo c = subir(400, 300);
  auto t = abrir();
  QJsonObject l = linha(QStringLiteral("00000000-0000-4000-8000-0000000000a1"), p.membro.id, QString(), Relogio::i().agoraIso());
  l.insert(QStringLiteral("anexo_miniatura"), c.miniatura);
  // The stored path has parent segments in it. The file name proposed for saving is checked
  // further down to hold no slash.
  l.insert(QStringLiteral("anexo_completo"), QStringLiteral("x.png/../../a.sh"));
  l.insert(QStringLiteral("anexo_largura"), 400);
  l.insert(QStringLiteral("anexo_altura"), 300);
  // A date long past makes the original count as expired, so the viewer offers the thumbnail in
  // its place.
  l.insert(QStringLiteral("anexo_expira_em"), QStringLiteral("2020-01-01T00:00:00Z"));
  // The row is put straight into the state instead of being sent, which lets the test choose its
  // paths and expiry date. The list is then rebuilt to give it a widget.
  ASSERT_TRUE(t->estado->absorver(l));
  t->lista()->reconstruir();
  const QString id = l.value(QStringLiteral("id")).toString();
  ASSERT_TRUE(teste::ate([&] { return t->linha(id) && t->linha(id)->imagem() && t->linha(id)->imagem()->carregada(); }, 10000));
  EXPECT_EQ(t->linha(id)->texto(), nullptr);  // a picture without text has no text line
  QString proposto;
  // Takes the place of the save dialog: it records the proposed name and returns no path, as a
  // cancelled dialog would. Cancelling is not a failure, so the caption has to stay as it was.
  servicos.escolherDestino = [&](QString nome) -> QCoro::Task<std::optional<QString>> {
    proposto = nome;
    co_return std::nullopt;
  };
  clicar(t->linha(id)->imagem());
  ASSERT_EQ(modal::abertos().size(), 1);
  Visualizador* v = modal::abertos().first()->findChild<Visualizador*>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->legenda(), QStringLiteral("O original expirou (fica guardado por 15 dias). Esta é a miniatura."));
  EXPECT_EQ(v->rotuloBotao(), QStringLiteral("Baixar miniatura"));
  teste::esperar(v->salvar());
  EXPECT_TRUE(proposto.endsWith(QStringLiteral("-miniatura.jpg")) || proposto.endsWith(QStringLiteral("-miniatura.png"))) << proposto.toStdString();
  EXPECT_FALSE(proposto.contains(QLatin1Char('/')));
  EXPECT_EQ(v->legenda(), QStringLiteral("O original expirou (fica guardado por 15 dias). Esta é a miniatura."));
  // A save still running when the dialog closes touches nothing.
  bool liberar = false;
  // This dialog stays open until liberar is set, looking again every 5 ms. The captures live in
  // the function object, so it must not be replaced before the task has ended.
  servicos.escolherDestino = [&](QString) -> QCoro::Task<std::optional<QString>> {
    while (!liberar) co_await esperar(qApp, 5);
    co_return std::nullopt;
  };
  auto salvando = v->salvar();
  EXPECT_TRUE(v->salvando());
  for (QWidget* w : modal::abertos()) delete w;
  // The save may go on only now that its viewer is deleted. Waiting for it to end lets the code
  // after the dialog run inside this test, while liberar is still in scope.
  liberar = true;
  teste::esperar(std::move(salvando));

  // A thumbnail result for a path the row no longer has is dropped.
  ImagemAnexada img(l, &servicos);
  QJsonObject outra = l;
  outra.insert(QStringLiteral("anexo_miniatura"), m.canal + QStringLiteral("/nao-existe-mini.jpg"));
  // The first path is cached by now: use a fresh one that is not.
  const anexos::CaminhosAnexo c2 = subir(200, 100);
  QJsonObject fresca = l;
  fresca.insert(QStringLiteral("anexo_miniatura"), c2.miniatura);
  // The two calls follow each other with no turn of the event loop between, so the row has moved
  // on to outra before the thumbnail asked for by fresca can be delivered.
  img.definirMensagem(fresca);
  img.definirMensagem(outra);
  ASSERT_TRUE(teste::ate([&] { return img.falhou(); }, 10000));
  // The failure of outra may show before the result of fresca arrives. The extra 300 ms give that
  // late result time to come in, and it must not turn the failed picture into a loaded one.
  teste::ate([] { return false; }, 300);
  EXPECT_FALSE(img.carregada());
  EXPECT_EQ(img.tooltip(), QStringLiteral("Tentar de novo"));
}

// The viewer's picture, caption and button lie inside its card and the window, for a picture
// taller than the window lets it be; and a save whose dialog throws ends as a failure.
TEST_F(Vista, VisualizadorCabeNaJanelaESalvarQueLancaNaoFicaOcupado) {
  const QByteArray mini = imagem(160, 120, "png");
  QJsonObject l = linha(QStringLiteral("00000000-0000-4000-8000-0000000000a2"), p.membro.id, QString(), Relogio::i().agoraIso());
  l.insert(QStringLiteral("anexo_largura"), 1600);
  l.insert(QStringLiteral("anexo_altura"), 1200);
  // One landscape and one portrait window are tried against the same 4:3 picture, so the fit is
  // checked under two different shapes.
  for (const QSize janela : {QSize(1280, 800), QSize(600, 700)}) {
    SCOPED_TRACE(janela.width());
    auto t = abrir(janela);
    auto aberto = chat::abrirVisualizadorImagem(l, mini, &servicos);
    ASSERT_EQ(modal::abertos().size(), 1);
    Visualizador* v = modal::abertos().first()->findChild<Visualizador*>();
    ASSERT_NE(v, nullptr);
    QCoreApplication::processEvents();
    const QRect tela = t->raiz->rect();
    // Moves a rectangle from a widget's own coordinates into those of the root, so that the
    // containment checks below compare like with like.
    auto emRaiz = [&](const QWidget* w, QRect r) { return QRect(w->mapTo(t->raiz.get(), r.topLeft()), r.size()); };
    const QRect cartao = emRaiz(v->parentWidget(), v->parentWidget()->rect());
    EXPECT_TRUE(tela.contains(cartao)) << cartao.height();
    // Containment alone would also hold for a viewer shrunk to almost nothing, so a least height
    // is asked for too, here and for the picture area.
    EXPECT_GT(v->height(), 200);
    EXPECT_TRUE(cartao.contains(emRaiz(v, v->rect())));
    const QRect area = emRaiz(v, v->areaImagem().toRect());
    EXPECT_GT(area.height(), 200);
    EXPECT_TRUE(cartao.contains(area));
    Botao* baixar = v->findChild<Botao*>();
    Rotulo* legenda = v->findChild<Rotulo*>();
    ASSERT_TRUE(baixar && legenda);
    for (QWidget* w : {static_cast<QWidget*>(baixar), static_cast<QWidget*>(legenda)}) {
      const QRect r = emRaiz(w, w->rect());
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(cartao.contains(r)) << w->metaObject()->className();
      // QRect::bottom() is top + height - 1, so a widget may start on the picture's last pixel row
      // but no higher.
      EXPECT_GE(r.top(), area.bottom()) << w->metaObject()->className();
    }

    servicos.escolherDestino = [](QString) -> QCoro::Task<std::optional<QString>> {
      throw std::runtime_error("sem portal");
      // This line is never reached, but a co_return is what makes the lambda a coroutine. The
      // exception is therefore kept in the task and comes out where the task is awaited, not at
      // the call.
      co_return std::nullopt;
    };
    teste::esperar(v->salvar());
    // The busy flag has to be cleared on the failure path too, or the viewer would look as if it
    // were still saving.
    EXPECT_FALSE(v->salvando());
    EXPECT_EQ(v->legenda(), QStringLiteral("Não foi possível salvar a imagem."));
    for (QWidget* w : modal::abertos()) delete w;
    // The opening task is awaited after its modal has been deleted, so it is finished before the
    // next window size starts with a new root.
    teste::esperar(std::move(aberto));
  }
}

TEST_F(Vista, FixadasSemAncoraNaoAbrem) {
  auto t = abrir();
  auto* ancora = new QWidget(t->view);
  ancora->setGeometry(10, 10, 30, 30);
  ancora->show();
  // The anchor is deleted while the popover's task may still be waiting for the pinned messages.
  // When the task goes on, it has to notice that the anchor is gone and open nothing.
  auto abrindo = chat::abrirFixadas(ancora, t->estado.get());
  delete ancora;
  teste::esperar(std::move(abrindo));
  EXPECT_EQ(achar(t->raiz.get(), QStringLiteral("Mensagens fixadas")), nullptr);
  // With the anchor: an empty list says so.
  QWidget a2(t->view);
  a2.setGeometry(600, 10, 30, 30);
  a2.show();
  teste::esperar(chat::abrirFixadas(&a2, t->estado.get()));
  QWidget* caixa = achar(t->raiz.get(), QStringLiteral("Mensagens fixadas"));
  ASSERT_NE(caixa, nullptr);
  bool dica = false;
  for (Rotulo* r : caixa->findChildren<Rotulo*>()) dica |= r->texto() == QStringLiteral("Nenhuma mensagem fixada neste canal ainda.");
  EXPECT_TRUE(dica);
  // 340 px wide, its right edge on the anchor's.
  const QRect g(caixa->mapToGlobal(QPoint()), caixa->size());
  // Left plus width and the anchor's own width both name the first column past the edge, so no
  // correction by one is needed. The anchor covers 600 to 629 in the view, so both sides come to
  // 630 and the box starts at 290.
  EXPECT_EQ(g.left() + chat::kLarguraFixadas, a2.mapToGlobal(QPoint(a2.width(), 0)).x());
}

TEST_F(Vista, TelaDoCanalComTopicoEMembros) {
  ServicosLobby sl;
  // The lobby gets its chat state from this factory as a plain QObject, so the screen runs on a
  // real ChatEstado.
  sl.criarChat = [](QJsonObject c, ContextoChat ctx) -> QObject* { return new ChatEstado(c, ctx); };
  Lobby lobby(p.moderador.id, perfis({p.moderador.id}).first().toObject(), sl);
  RaizDeTeste raiz;
  QJsonObject comTopico = canal;
  // Two spaces and not an empty string: a topic of blanks has to be treated as no topic.
  comTopico.insert(QStringLiteral("topico"), QStringLiteral("  "));
  lobby.abrirCanal(comTopico);
  std::unique_ptr<QWidget> w(social::criarTelaChat(&lobby, &raiz));
  ASSERT_NE(w, nullptr);
  // The function returns a plain QWidget. The static_cast checks nothing at run time and relies on
  // the screen being a TelaChat.
  auto* tela = static_cast<social::TelaChat*>(w.get());
  tela->setGeometry(0, 0, 800, 600);
  tela->show();
  EXPECT_EQ(tela->titulo(), QStringLiteral("GERAL"));
  EXPECT_TRUE(tela->topico().isEmpty());  // blank: no topic, no rule
  ASSERT_NE(tela->botao(QStringLiteral("membros")), nullptr);
  EXPECT_EQ(tela->botao(QStringLiteral("voz")), nullptr);
  {
    // The 48 px header: icon and title centred on its middle line, the buttons side by side
    // at its right end (also without a topic to take the free width).
    QCoreApplication::processEvents();
    // QRect::center() works in whole pixels: a 48 px tall widget at the top gives 23, not 24,
    // which is one reason for the margin of 2 in the checks below.
    auto centro = [&](const QWidget* w) { return w->mapTo(tela, w->rect().center()).y(); };
    Rotulo* nome = nullptr;
    for (Rotulo* r : tela->findChildren<Rotulo*>()) if (r->texto() == QStringLiteral("GERAL")) nome = r;
    ASSERT_NE(nome, nullptr);
    Icone* icone = tela->findChild<Icone*>();
    ASSERT_NE(icone, nullptr);
    EXPECT_NEAR(centro(nome), 24, 2);
    EXPECT_NEAR(centro(icone), 24, 2);
    Clicavel* fixadas = tela->botao(QStringLiteral("fixadas"));
    Clicavel* membros = tela->botao(QStringLiteral("membros"));
    const QRect f(fixadas->mapTo(tela, QPoint()), fixadas->size()), m(membros->mapTo(tela, QPoint()), membros->size());
    // QRect::right() is left + width - 1, so 1 is added to get the edge: in a screen 800 wide the
    // last button ends at 788, give or take 1. The next check allows a gap of at most 5 px between
    // the two buttons.
    EXPECT_NEAR(m.right() + 1, tela->width() - 12, 1);
    EXPECT_LE(m.left() - (f.right() + 1), 5);
    EXPECT_NEAR(centro(fixadas), 24, 2);
  }
  // The starting value is read and not assumed, so the check only asks that the click flips it.
  const bool antes = lobby.membrosVisiveis();
  Clicavel* membros = tela->botao(QStringLiteral("membros"));
  clicar(membros);
  EXPECT_NE(lobby.membrosVisiveis(), antes);
  EXPECT_EQ(tela->botao(QStringLiteral("membros")), membros);  // kept by key
  EXPECT_EQ(membros->aberto(), lobby.membrosVisiveis());
  clicar(tela->botao(QStringLiteral("fixadas")));
  EXPECT_TRUE(teste::ate([&] { return achar(&raiz, QStringLiteral("Mensagens fixadas")) != nullptr; }, 10000));
  // Another channel is another screen; its topic is plain text after the name.
  w.reset();
  QJsonObject outro = comTopico;
  // The second channel is inserted into the database, so its id belongs to an existing row in the
  // same community. Its topic has tags in it, which have to come back as typed.
  outro.insert(QStringLiteral("id"), SbNoSite::valor(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por, topico) "
                                                                   "values ($1, 'texto', 'avisos', $2, 'Só <b>jogos</b>') returning id::text"),
                                                    {m.comunidade, p.dono.id}));
  outro.insert(QStringLiteral("nome"), QStringLiteral("avisos"));
  outro.insert(QStringLiteral("topico"), QStringLiteral("Só <b>jogos</b>"));
  lobby.abrirCanal(outro);
  w.reset(social::criarTelaChat(&lobby, &raiz));
  tela = static_cast<social::TelaChat*>(w.get());
  tela->show();
  EXPECT_EQ(tela->titulo(), QStringLiteral("AVISOS"));
  EXPECT_EQ(tela->topico(), QStringLiteral("Só <b>jogos</b>"));
  w.reset();
}

TEST_F(Vista, Fotos) {
  const anexos::CaminhosAnexo c = subir(480, 320);
  // The clock is held at 18:00 UTC on 5 January 2026, so the times and day labels in the pictures
  // do not change between runs. The row of 4 January falls under Ontem and the others under Hoje.
  RelogioFalso relogio(QDateTime(QDate(2026, 1, 5), QTime(18, 0), Qt::UTC));
  const QString ana = QStringLiteral("a1111111-1111-4111-8111-111111111111");
  const QString bruno = QStringLiteral("b2222222-2222-4222-8222-222222222222");
  // Both authors are written straight into the profile cache, so the rows have fixed names and xp
  // to draw.
  dados::guardarPerfil({{QStringLiteral("id"), ana}, {QStringLiteral("apelido"), QStringLiteral("ana")},
                        {QStringLiteral("nome_exibido"), QStringLiteral("Ana Lima")}, {QStringLiteral("xp"), 250}});
  dados::guardarPerfil({{QStringLiteral("id"), bruno}, {QStringLiteral("apelido"), QStringLiteral("bruno")},
                        {QStringLiteral("nome_exibido"), QStringLiteral("Bruno")}, {QStringLiteral("xp"), 1200}});
  auto t = abrir({720, 620});
  const QString eu = p.moderador.id;
  // Pads the number to twelve digits, so id(5) ends in 000000000005 and the result has the shape
  // of a UUID.
  auto id = [](int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); };
  QList<QJsonObject> rows = {
      linha(id(1), bruno, QStringLiteral("Alguém joga hoje à noite?"), QStringLiteral("2026-01-04T22:10:00Z")),
      linha(id(2), ana, QStringLiteral("Bom dia! Viram o jogo ontem?"), QStringLiteral("2026-01-05T17:02:00.123456+00:00")),
      linha(id(3), ana, QStringLiteral("Foi incrível, o final em https://exemplo.com/jogo"), QStringLiteral("2026-01-05T17:03:10Z")),
      linha(id(4), bruno, QStringLiteral("Vi sim, @ana! O final foi demais."), QStringLiteral("2026-01-05T17:10:00Z")),
      linha(id(5), bruno, QString(), QStringLiteral("2026-01-05T17:11:00Z")),
  };
  // Indexes run one below the ids: rows[3] is message 4, which answers message 2, is pinned and
  // mentions the signed-in user. rows[4] is the picture without text.
  rows[3].insert(QStringLiteral("responde_a"), id(2));
  rows[3].insert(QStringLiteral("fixada"), true);
  rows[3].insert(QStringLiteral("mencoes"), QJsonArray{eu});
  rows[4].insert(QStringLiteral("anexo_miniatura"), c.miniatura);
  rows[4].insert(QStringLiteral("anexo_largura"), 480);
  rows[4].insert(QStringLiteral("anexo_altura"), 320);
  rows[2].insert(QStringLiteral("editada_em"), QStringLiteral("2026-01-05T17:04:00Z"));
  for (const QJsonObject& r : rows) ASSERT_TRUE(t->estado->absorver(r));
  // Message 3 ends up with two reactions on the first emoji, one of them the signed-in user's, and
  // a single one from somebody else on the second, so both kinds appear in the picture.
  t->estado->aplicarReacaoLocal(id(3), QString::fromUtf8("🔥"), bruno, true);
  t->estado->aplicarReacaoLocal(id(3), QString::fromUtf8("🔥"), eu, true);
  t->estado->aplicarReacaoLocal(id(3), QString::fromUtf8("👍"), bruno, true);
  t->lista()->reconstruir();
  // The thumbnail loads asynchronously. Without this wait the view could be grabbed before the
  // picture is drawn, and the comparison would vary from run to run.
  ASSERT_TRUE(teste::ate([&] { return t->linha(id(5)) && t->linha(id(5))->imagem() && t->linha(id(5))->imagem()->carregada(); }, 10000));
  EXPECT_EQ(t->lista()->separadoresVisiveis(), QStringList({QStringLiteral("Ontem"), QStringLiteral("Hoje")}));
  // Row 3 follows row 2 by about 70 seconds and row 5 follows row 4 by one minute, in each case
  // from the same author, so they continue the block. Row 4 changes author and starts a new one.
  EXPECT_TRUE(t->linha(id(3))->continuacao());
  EXPECT_TRUE(t->linha(id(5))->continuacao());
  EXPECT_FALSE(t->linha(id(4))->continuacao());
  for (const char* codigo : {"", "ceu"}) {
    const TemaZumel* tema = temas::porCodigo(QString::fromLatin1(codigo));
    // A code that matches no theme falls back to the default palette. The ceu round is compared
    // with its own stored picture, chat-conversa-claro.
    T::paleta().definir(tema ? temas::paletaDoTema(*tema) : paletaPadrao());
    // The new palette is applied to the application and the events are run before the grab, so the
    // widgets are drawn in the new colours.
    tokens::aplicarNaAplicacao();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fotos::igualAGuardada(t->view->grab().toImage(), QStringLiteral("chat-conversa%1").arg(*codigo ? "-claro" : "")));
  }
  // The palette outlives this test, so the default is put back for whatever runs next in the
  // process.
  T::paleta().definir(paletaPadrao());
  tokens::aplicarNaAplicacao();
}

}  // namespace
