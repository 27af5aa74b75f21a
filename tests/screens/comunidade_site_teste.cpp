// The community dialogs on a real site: each person's own token, so every refusal is the site's.
// Creating with an uploaded picture and the rules, the picture's life across saves and
// dismissals, leaving and deleting, channels, roles and the transfer, and invitations.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/comunidades.h"
#include "app/screens/community/admin_denuncias.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/screens/community/pecas_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/por_nome.h"
#include "tests/state/falsos_lobby.h"
#include "tests/ui/suporte.h"

namespace {

using teste::Papeis;
using teste::Pessoa;
using teste::SbNoSite;

// Shared ground for the dialog tests. Each test gets a new world and opens dialogs as coroutines
// kept in tarefas; it drives them by visible names and checks both the screen and the database.
class DialogosNoSite : public ::testing::Test {
 protected:
  // The connection to the site is made once for the suite; what must not carry over between tests
  // is reset in TearDown.
  static void SetUpTestSuite() { fx = new SbNoSite; }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  // The real services are saved first, then the clipboard is replaced by a recorder so a test can
  // read what would have been copied.
  void SetUp() override {
    servicosAntes = modais_comunidade::ServicosComunidade::padrao();
    modais_comunidade::ServicosComunidade::padrao().copiar = [this](QString t) { copiado = t; };
    mundo = teste::novoMundo(QStringLiteral("convite"));
  }
  // The order matters: the dialogs' coroutines work with the lobby, so the dialogs are closed and
  // the tasks dropped before it is disposed. The request handler is removed last because the
  // connection is shared with the next test.
  void TearDown() override {
    fecharTudo();
    tarefas.clear();
    if (lobby) lobby->dispose();
    lobby.reset();
    modais_comunidade::ServicosComunidade::padrao() = servicosAntes;
    fx->rotas({});
  }

  // The signed-in state of `p`, in the world's community (or at home).
  void entrar(const Pessoa& p, bool naComunidade = true) {
    // Local preferences are kept in memory and made anew at each sign-in, so one person's settings
    // do not reach the next.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    fx->entrar(p);
    ServicosLobby s;
    // Presence is a fake and the chat state a bare QObject: these tests need a lobby that can open
    // channels, not a working conversation.
    s.presenca = &presenca;
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    lobby = std::make_unique<Lobby>(p.id, QJsonObject{{"id", p.id}, {"apelido", p.apelido}}, s);
    teste::esperar(lobby->iniciar());
    if (naComunidade) teste::esperar(lobby->selecionarComunidade(mundo.comunidade));
    // Forgets the requests made while signing in, so that later counts cover only what the dialog
    // itself sent.
    fx->limpar();
  }
  // A dialog's task ends only when the dialog does, so waiting for it here would block the test.
  // It is stored instead, and the pending events are run so the dialog can appear.
  void abrir(QCoro::Task<void> t) {
    tarefas.push_back(std::make_unique<QCoro::Task<void>>(std::move(t)));
    QCoreApplication::processEvents();
  }
  bool aberto() { return !modal::abertos().isEmpty(); }
  // Dismisses every dialog as a person would, so their waits end.
  void fecharTudo() {
    // Limited to ten rounds, so a dialog that refuses to close cannot hang the run. The last one
    // in the list goes first, by its close button or, lacking one, by "Cancelar".
    for (int i = 0; i < 10 && aberto(); ++i) {
      if (BotaoFechar* b = modal::abertos().last()->findChild<BotaoFechar*>()) teste::clicar(b);
      else if (Botao* c = botao("Cancelar")) teste::clicar(c);
      teste::ate([&] { return modal::abertos().size() <= 0; }, 2000);
    }
    // Qt holds back deferred deletions until control returns to the right event loop level.
    // Sending them explicitly makes the closed dialogs really go away here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A shown kit button by its label.
  Botao* botao(const QString& texto) {
    // isVisibleTo(&raiz) asks about visibility relative to the test root, so a hidden button with
    // the same label is passed over.
    for (Botao* b : raiz.findChildren<Botao*>())
      if (b->opcoes().texto == texto && b->isVisibleTo(&raiz)) return b;
    return nullptr;
  }
  template <typename T = QWidget>
  T* achar(const QString& nome) {
    // Rows made by a rebuild are shown by a posted event.
    QCoreApplication::processEvents();
    return teste::achar<T>(&raiz, nome);
  }
  void digitar(const QString& campo, const QString& texto) {
    auto* c = achar<Campo>(campo);
    ASSERT_NE(c, nullptr) << campo.toStdString();
    c->definirTexto(texto);
    QCoreApplication::processEvents();
  }
  // Tries the accessible name first and the visible label second, since some buttons carry a name
  // that differs from what they show. A failed ASSERT ends this helper only, so callers go on.
  void tocar(const QString& nome) {
    QWidget* w = achar(nome);
    if (!w) w = botao(nome);
    ASSERT_NE(w, nullptr) << nome.toStdString();
    teste::clicar(w);
  }
  // The texts of the error lines shown.
  QString erro() {
    // All visible errors are joined with "|". Comparing with one sentence therefore also fails if
    // a second error is on screen, and an empty result means there is none.
    QStringList r;
    for (Erro* e : raiz.findChildren<Erro*>())
      if (e->isVisibleTo(&raiz) && !e->texto().isEmpty()) r << e->texto();
    return r.join('|');
  }
  bool esperarErro(const QString& texto) { return teste::ate([&] { return erro() == texto; }, 10000); }
  static QString valor(const QString& sql, const QStringList& p = {}) { return SbNoSite::valor(sql, p); }
  // The bytes are written as given, whatever the file name promises, which lets a test offer text
  // under a .png name. The folder is removed with the fixture.
  QString arquivo(const QString& nome, const QByteArray& bytes) {
    const QString c = pasta.filePath(nome);
    QFile f(c);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return c;
  }
  // A square in one flat colour; giving each picture its own colour keeps the uploaded files
  // different from one another.
  QString png(const QString& nome, QColor cor, int lado = 64) {
    QImage img(lado, lado, QImage::Format_RGB32);
    img.fill(cor);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return arquivo(nome, b);
  }
  // The next picks of the file dialog, in order.
  void escolhas(QStringList arquivos) {
    // The service is a copyable function, so the queue is shared by pointer and each pick advances
    // the same list. When it runs out the answer is an empty string, as from a cancelled file
    // dialog.
    auto fila = std::make_shared<QStringList>(std::move(arquivos));
    modais_comunidade::ServicosComunidade::padrao().escolherImagem = [fila] { return fila->isEmpty() ? QString() : fila->takeFirst(); };
  }
  // Taps the image square and waits for its upload to settle.
  void enviarImagem() {
    tocar("Enviar imagem");
    // The square is inactive while an upload runs. It is looked up again on each check, so a
    // rebuilt widget does not matter. Success or refusal is not judged here; callers read erro()
    // afterwards.
    teste::ate([&] { return achar<Clicavel>("Enviar imagem") && achar<Clicavel>("Enviar imagem")->ativo(); }, 10000);
    QCoreApplication::processEvents();
  }
  // Names are compared in full, so the result says whether that one file is still in the bucket.
  static int objetos(const QString& nome) {
    return valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name = $1", {nome}).toInt();
  }
  static QString caminho(const QString& url) { return baldesCaminho(url); }
  // "/avatares/" is 10 characters long, so what follows it is the object's name:
  // ".../avatares/abc/comunidade-1.png" gives "abc/comunidade-1.png".
  static QString baldesCaminho(const QString& url) { return url.mid(url.indexOf("/avatares/") + 10); }

  static inline SbNoSite* fx = nullptr;
  SemMovimento semMovimento;
  RaizDeTeste raiz;
  PresencaFalsa presenca;
  QTemporaryDir pasta;
  modais_comunidade::ServicosComunidade servicosAntes;
  teste::Mundo mundo;
  std::unique_ptr<Lobby> lobby;
  // Declared after the lobby, so even without TearDown the tasks would be destroyed before the
  // lobby they use.
  std::vector<std::unique_ptr<QCoro::Task<void>>> tarefas;
  QString copiado;
};

TEST_F(DialogosNoSite, CriarComImagemERegrasLevaAoPrimeiroCanal) {
  const Papeis& p = Papeis::i();
  entrar(p.fora, false);
  // Taken as a starting point because this person may already own communities from earlier runs;
  // the check below compares against it.
  const int antes = valor("select count(*)::text from public.comunidades where dono = $1", {p.fora.id}).toInt();
  abrir(modais_comunidade::abrirCriarComunidade(lobby.get()));
  ASSERT_TRUE(aberto());
  // Bad input first: a name with nothing for the slug, a huge file, bytes that are no picture.
  digitar("Nome", "!!! ???");
  tocar("Criar comunidade");
  ASSERT_TRUE(esperarErro("Escolha um nome válido para a comunidade."));
  EXPECT_EQ(valor("select count(*)::text from public.comunidades where dono = $1", {p.fora.id}).toInt(), antes);
  // Three picks in turn: 3 MB, above the 2 MB limit; markup under a picture's name, which is small
  // enough but no image; and a real PNG. Each upload below consumes one.
  escolhas({arquivo("grande.png", QByteArray(3 * 1024 * 1024, 'x')), arquivo("texto.png", "<html><script>alert(1)</script>"),
            png("a.png", Qt::red)});
  enviarImagem();
  EXPECT_EQ(erro(), "A imagem precisa ter no máximo 2 MB.");
  enviarImagem();
  EXPECT_EQ(erro(), "Não foi possível enviar a imagem. Tente novamente.");
  enviarImagem();
  // A good upload also clears the error left by the one before it.
  EXPECT_EQ(erro(), "");
  // The name carries markup and a right-to-left override character. Both must come back unchanged,
  // since the name is data and gets no rewriting on its way to the site.
  digitar("Nome", "<b>Clube</b> \u202Eavon");
  digitar("Regras", "   ");
  tocar("Criar comunidade");
  // Creation ends in several steps, so the wait covers the dialog closing, the community becoming
  // active and a channel being open. Waiting only for the dialog could read the state too early.
  ASSERT_TRUE(teste::ate([&] { return !aberto() && lobby->comunidadeAtiva() && lobby->canalAberto(); }, 15000));
  const QJsonObject c = *lobby->comunidadeAtiva();
  EXPECT_EQ(c.value("nome").toString(), QString::fromUtf8("<b>Clube</b> \u202Eavon"));
  EXPECT_EQ(c.value("cargo").toString(), "dono");
  const QString url = c.value("avatar_url").toString();
  EXPECT_EQ(objetos(caminho(url)), 1) << url.toStdString();
  // Only the kept picture stays in the bucket.
  EXPECT_EQ(valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name like $1", {p.fora.id + "/comunidade-%"}),
            "1");
  EXPECT_EQ(lobby->canalAberto()->value("tipo").toString(), "texto");
  // Blank rules: the default rules, pinned in "regras".
  EXPECT_EQ(valor("select m.conteudo from public.mensagens m join public.canais k on k.id = m.canal_id "
                  "where k.comunidade_id = $1 and k.nome = 'regras' and m.fixada",
                  {c.value("id").toString()}),
            modais_comunidade::regrasPadrao());
  // The new community must also be in the person's list, not just be the active one.
  bool noTrilho = false;
  for (const QJsonObject& x : lobby->comunidades()) noTrilho = noTrilho || x.value("id") == c.value("id");
  EXPECT_TRUE(noTrilho);
}

TEST_F(DialogosNoSite, CriarSemRedeNaoFicaOcupado) {
  entrar(Papeis::i().fora, false);
  fx->rotas([](const supabase::PedidoHttp& r) -> std::optional<supabase::RespostaHttp> {
    // Only the creating call loses the network; the rest still reaches the site, so the error
    // shown belongs to that step.
    if (r.url.path().endsWith("/rpc/criar_comunidade")) return teste::semRede();
    return std::nullopt;
  });
  abrir(modais_comunidade::abrirCriarComunidade(lobby.get()));
  digitar("Nome", "Sem rede");
  tocar("Criar comunidade");
  ASSERT_TRUE(esperarErro("Não foi possível criar a comunidade."));
  // The dialog stays open with a free button, so the person can try again without typing the name
  // a second time.
  EXPECT_FALSE(achar<Botao>("Criar comunidade")->ocupado());
  EXPECT_TRUE(aberto());
}

TEST_F(DialogosNoSite, ImagemDaComunidadeEntreSalvarEDispensar) {
  const Papeis& p = Papeis::i();
  entrar(p.dono);
  // Two uploads before a single save: the first is replaced without ever being stored in the
  // community, so its file must be cleaned up.
  escolhas({png("1.png", Qt::blue), png("2.png", Qt::green)});
  abrir(modais_comunidade::abrirEditarComunidade(lobby.get()));
  enviarImagem();
  enviarImagem();
  ASSERT_EQ(erro(), "");
  tocar("Salvar");
  ASSERT_TRUE(teste::ate([&] { return !aberto(); }, 10000));
  const QString guardada = valor("select avatar_url from public.comunidades where id = $1", {mundo.comunidade});
  EXPECT_EQ(lobby->comunidadeAtiva()->value("avatar_url").toString(), guardada);
  EXPECT_EQ(objetos(caminho(guardada)), 1);
  // Polled, because removing the superseded file may finish after the dialog has closed.
  EXPECT_TRUE(teste::ate([&] {
    return valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name like $1", {p.dono.id + "/comunidade-%"}) == "1";
  }, 10000));

  // Uploaded, then dismissed: the upload goes, the stored picture stays.
  escolhas({png("3.png", Qt::yellow)});
  abrir(modais_comunidade::abrirEditarComunidade(lobby.get()));
  enviarImagem();
  // Closed by its own button instead of "Salvar", which leaves a finished upload that no community
  // refers to.
  teste::clicar(modal::abertos().last()->findChild<BotaoFechar*>());
  ASSERT_TRUE(teste::ate([&] {
    return valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name like $1", {p.dono.id + "/comunidade-%"}) == "1";
  }, 10000));
  EXPECT_EQ(objetos(caminho(guardada)), 1);

  // "Remover" and save: no picture, and its file is gone.
  abrir(modais_comunidade::abrirEditarComunidade(lobby.get()));
  tocar("Remover");
  tocar("Salvar");
  ASSERT_TRUE(teste::ate([&] { return !aberto(); }, 10000));
  // coalesce turns a null into the word "nulo", so a cleared column is not mistaken for an empty
  // string.
  EXPECT_EQ(valor("select coalesce(avatar_url, 'nulo') from public.comunidades where id = $1", {mundo.comunidade}), "nulo");
  // The address was read before the removal; the row no longer holds it, so this is the only way
  // left to find the file.
  EXPECT_TRUE(teste::ate([&] { return objetos(caminho(guardada)) == 0; }, 10000));
  // A picture from anywhere else is refused by the site itself.
  const auto r = SbNoSite::site().http("PATCH", "/rest/v1/comunidades?id=eq." + mundo.comunidade,
                                       R"({"avatar_url":"http://10.0.0.1/storage/v1/object/public/avatares/x.png"})", p.dono.conta.accessToken);
  // The request carries the owner's own token, who may edit this community, so the 400 is about
  // the address and not about rights.
  EXPECT_EQ(r.status, 400) << r.corpo.toStdString();
  EXPECT_EQ(valor("select coalesce(avatar_url, 'nulo') from public.comunidades where id = $1", {mundo.comunidade}), "nulo");
}

TEST_F(DialogosNoSite, EditarComoMembroERecusadoSemMudarNada) {
  entrar(Papeis::i().membro);
  abrir(modais_comunidade::abrirEditarComunidade(lobby.get()));
  digitar("Nome", "Tomada");
  tocar("Salvar");
  ASSERT_TRUE(esperarErro("Não foi possível salvar a comunidade."));
  // The local state keeps the old name too: the screen does not show a change the site turned
  // down.
  EXPECT_EQ(lobby->comunidadeAtiva()->value("nome").toString(), "Mundo");
  EXPECT_EQ(valor("select nome from public.comunidades where id = $1", {mundo.comunidade}), "Mundo");
}

TEST_F(DialogosNoSite, SairEExcluirComAsRecusasDoSite) {
  const Papeis& p = Papeis::i();
  // One attempt: who tries, whether to delete or to leave, and the refusal expected.
  struct Caso {
    const Pessoa* quem;
    bool excluir;
    const char* recusa;  // null: it happens
  };
  // The order matters. The two refusals change nothing, so they come first; then the member really
  // leaves, and the owner's deletion comes last because it removes the world the other cases need.
  for (const Caso& c : {Caso{&p.dono, false, "O dono não pode sair da própria comunidade."},
                        Caso{&p.membro, true, "Só o dono pode excluir a comunidade."}, Caso{&p.membro, false, nullptr},
                        Caso{&p.dono, true, nullptr}}) {
    entrar(*c.quem);
    // Counted for each person after signing in, since everyone has their own list of communities.
    const qsizetype antes = lobby->comunidades().size();
    abrir(c.excluir ? modais_comunidade::confirmarExcluirComunidade(lobby.get()) : modais_comunidade::confirmarSairDaComunidade(lobby.get()));
    tocar(c.excluir ? "Excluir comunidade" : "Sair");
    if (c.recusa) {
      ASSERT_TRUE(esperarErro(QString::fromUtf8(c.recusa))) << erro().toStdString();
      // A refusal leaves the person where they were, with the community still active and, after
      // cancelling, the list just as long.
      EXPECT_TRUE(lobby->comunidadeAtiva().has_value());
      tocar("Cancelar");
      ASSERT_TRUE(teste::ate([&] { return !aberto(); }));
      EXPECT_EQ(lobby->comunidades().size(), antes);
    } else {
      // Leaving and deleting end alike for the person doing it: back on the home screen, with no
      // active community and one fewer in the list.
      ASSERT_TRUE(teste::ate([&] { return !aberto() && lobby->tela() == "inicio"; }, 10000));
      EXPECT_FALSE(lobby->comunidadeAtiva().has_value());
      EXPECT_EQ(lobby->comunidades().size(), antes - 1);
      for (const QJsonObject& x : lobby->comunidades()) EXPECT_NE(x.value("id").toString(), mundo.comunidade);
    }
    // The tasks go before the lobby for the same reason as in TearDown, and both go before the
    // next person signs in.
    tarefas.clear();
    lobby->dispose();
    lobby.reset();
  }
  EXPECT_EQ(valor("select count(*)::text from public.comunidades where id = $1", {mundo.comunidade}), "0");
}

TEST_F(DialogosNoSite, CanaisNomesRecusasEOCanalAberto) {
  const Papeis& p = Papeis::i();
  entrar(p.membro);
  abrir(modais_comunidade::abrirCriarCanal(lobby.get(), QString(), "texto"));
  digitar("Nome", "intruso");
  tocar("Criar canal");
  // The dialog opens for a plain member as well; it is the site's refusal that is shown.
  ASSERT_TRUE(esperarErro("Você não tem permissão para criar canais aqui."));
  fecharTudo();
  tarefas.clear();
  lobby->dispose();

  entrar(p.admin);
  // What is typed and what must be stored for each channel type: a text channel's name becomes a
  // slug, a voice channel's name stays as typed.
  struct Caso {
    const char* tipo;
    const char* digitado;
    const char* guardado;
  };
  for (const Caso& c : {Caso{"texto", "Jogos Online!", "jogos-online"}, Caso{"voz", "Jogos Online!", "Jogos Online!"}}) {
    abrir(modais_comunidade::abrirCriarCanal(lobby.get(), "Jogos", c.tipo));
    // The category passed when opening the dialog is already filled in, so only the name is typed.
    EXPECT_EQ(achar<Campo>("Categoria")->texto(), "Jogos");
    digitar("Nome", QString::fromUtf8(c.digitado));
    tocar("Criar canal");
    ASSERT_TRUE(teste::ate([&] { return !aberto(); }, 10000)) << erro().toStdString();
    // A channel just created is opened at once, which is how its stored name and category can be
    // read here.
    ASSERT_TRUE(lobby->canalAberto());
    EXPECT_EQ(lobby->canalAberto()->value("nome").toString(), QString::fromUtf8(c.guardado));
    EXPECT_EQ(lobby->canalAberto()->value("categoria").toString(), "Jogos");
  }
  abrir(modais_comunidade::abrirCriarCanal(lobby.get(), QString(), "texto"));
  // The slug of the text channel made in the loop, so the name is already taken in this community.
  digitar("Nome", "jogos-online");
  tocar("Criar canal");
  ASSERT_TRUE(esperarErro("Já existe um canal com esse nome."));
  fecharTudo();

  // Editing the open channel reopens it with the new name and topic.
  QJsonObject aberto = *lobby->canalAberto();
  abrir(modais_comunidade::abrirEditarCanal(lobby.get(), aberto));
  digitar("Nome", "Sala Nova ");
  digitar("Tópico", "  papo  ");
  tocar("Salvar");
  // The local variable hides the method of the same name, hence this->. The channel being edited
  // is the voice channel, the last one opened, so "Sala Nova" loses its trailing space but keeps
  // its capitals and inner space.
  ASSERT_TRUE(teste::ate([&] { return !this->aberto(); }, 10000)) << erro().toStdString();
  EXPECT_EQ(lobby->canalAberto()->value("nome").toString(), "Sala Nova");
  EXPECT_EQ(lobby->canalAberto()->value("topico").toString(), "papo");
  EXPECT_EQ(valor("select topico from public.canais where id = $1", {aberto.value("id").toString()}), "papo");

  // Deleting the open channel goes to the community's first text channel.
  abrir(modais_comunidade::confirmarExcluirCanal(lobby.get(), *lobby->canalAberto()));
  tocar("Excluir canal");
  // Waits for a different channel to be open, not merely for the dialog to close, because the
  // switch follows the deletion.
  ASSERT_TRUE(teste::ate([&] { return !this->aberto() && lobby->canalAberto() && lobby->canalAberto()->value("id") != aberto.value("id"); }, 10000));
  EXPECT_EQ(lobby->canalAberto()->value("id").toString(), mundo.canal);
  EXPECT_EQ(valor("select count(*)::text from public.canais where id = $1", {aberto.value("id").toString()}), "0");
  // The room tied to the channel through sala_slug is gone with it.
  EXPECT_EQ(valor("select count(*)::text from public.rooms where slug = $1", {aberto.value("sala_slug").toString()}), "0");
}

TEST_F(DialogosNoSite, CargosETransferenciaPelaAbaMembros) {
  const Papeis& p = Papeis::i();
  entrar(p.dono);
  abrir(modais_comunidade::abrirEditarComunidade(lobby.get()));
  tocar("Membros");
  // Each member's role picker is named after the person, so the right one is found whatever the
  // order of the list.
  auto* seletor = achar<SeletorBase>("Cargo de " + p.membro.apelido);
  ASSERT_NE(seletor, nullptr);
  seletor->escolher(1);  // "Moderador"
  ASSERT_TRUE(teste::ate([&] {
    return valor("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2", {mundo.comunidade, p.membro.id}) == "moderador";
  }, 10000));
  // The database changing and the lobby's own member list catching up are separate events. A
  // member missing from the list counts as not yet.
  ASSERT_TRUE(teste::ate([&] {
    for (const QJsonObject& m : lobby->membros())
      if (m.value("perfil_id") == p.membro.id) return m.value("cargo") == "moderador";
    return false;
  }));
  tocar("Tornar dono " + p.admin.apelido);
  // The confirmation compares letter case: "mundo" leaves the button inactive, and only "Mundo"
  // enables it.
  digitar("Digite Mundo para confirmar", "mundo");
  EXPECT_FALSE(achar<Botao>("Transferir")->ativo());
  digitar("Digite Mundo para confirmar", "Mundo");
  tocar("Transferir");
  // The former owner stays in the community as "admin", so their lobby has to pick up the new role
  // as well as the new owner.
  ASSERT_TRUE(teste::ate([&] { return !aberto() && lobby->meuCargo() == "admin"; }, 15000));
  EXPECT_EQ(lobby->comunidadeAtiva()->value("dono").toString(), p.admin.id);
  EXPECT_EQ(valor("select dono::text from public.comunidades where id = $1", {mundo.comunidade}), p.admin.id);
  // A plain member's own token cannot raise itself, whatever the screen offers.
  fx->entrar(p.alvo);
  // The client is now signed in as this member, while the lobby above still belongs to the former
  // owner. The call goes straight to the data layer, so only the site can refuse it.
  const Resultado r = teste::esperar(dados::mudarCargo(mundo.comunidade, p.alvo.id, "admin"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(valor("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2", {mundo.comunidade, p.alvo.id}), "membro");
}

TEST_F(DialogosNoSite, ConvidarPessoasSemLinkParaMembros) {
  const Papeis& p = Papeis::i();
  entrar(p.membro);
  abrir(modais_comunidade::abrirConvidar(lobby.get()));
  // The dialog loads first. Looking for the link section before "Carregando…" is gone would find
  // nothing for the wrong reason.
  ASSERT_TRUE(teste::ate([&] { return !achar("Carregando…"); }, 10000));
  EXPECT_EQ(achar("Link de convite"), nullptr);
  // For a plain member the links are not even asked for, rather than fetched and hidden.
  EXPECT_EQ(fx->pedidos("/convites_link"), 0);
  // One's own nickname in another case: no request.
  fx->limpar();
  digitar("Apelido", p.membro.apelido.toUpper());
  tocar("Buscar");
  // Read right after the click with no wait, because the answer is given locally. The nickname is
  // typed in upper case to show that the comparison ignores case.
  EXPECT_EQ(erro(), "Esse é você.");
  EXPECT_EQ(fx->pedidos("/profiles"), 0);
  digitar("Apelido", p.alvo.apelido);
  tocar("Buscar");
  // The person is found but already belongs to the community, so that is stated in the result.
  ASSERT_TRUE(teste::ate([&] { return achar("Já é membro"); }, 10000));
  digitar("Apelido", p.fora.apelido);
  tocar("Buscar");
  ASSERT_TRUE(teste::ate([&] { return achar("Convidar " + p.fora.apelido); }, 10000));
  tocar("Convidar " + p.fora.apelido);
  // The button turns from inviting into cancelling only after the site has answered, so each press
  // is followed by a wait for the opposite name.
  ASSERT_TRUE(teste::ate([&] { return achar("Cancelar convite de " + p.fora.apelido); }, 10000)) << erro().toStdString();
  EXPECT_TRUE(achar("Convidado"));
  tocar("Cancelar convite de " + p.fora.apelido);
  ASSERT_TRUE(teste::ate([&] { return achar("Convidar " + p.fora.apelido); }, 10000)) << erro().toStdString();
  // Cancelling leaves no pending invitation behind. A row kept under another status would not fail
  // this check.
  EXPECT_EQ(valor("select count(*)::text from public.convites where comunidade_id = $1 and para = $2 and status = 'pendente'",
                  {mundo.comunidade, p.fora.id}),
            "0");
}

TEST_F(DialogosNoSite, LinksDaAdministracao) {
  entrar(Papeis::i().admin);
  abrir(modais_comunidade::abrirConvidar(lobby.get()));
  // A link already exists before one is generated, so this wait also shows that the list has
  // loaded.
  ASSERT_TRUE(teste::ate([&] { return achar("Revogar link"); }, 10000));
  tocar("Gerar link");
  ASSERT_TRUE(teste::ate([&] { return raiz.findChildren<QWidget*>().size() && achar<Botao>("Copiar link"); }, 10000));
  int cartoes = 0;
  teste::ate([&] {
    cartoes = 0;
    // Link cards are counted by the start of their accessible name, which holds the address
    // itself: the existing one and the new one make two.
    for (QWidget* w : raiz.findChildren<QWidget*>())
      if (w->accessibleName().startsWith("Link http") && w->isVisibleTo(&raiz)) ++cartoes;
    return cartoes == 2;
  }, 10000);
  EXPECT_EQ(cartoes, 2);
  tocar("Copiar link");
  EXPECT_TRUE(copiado.contains("/entrar.html?c=")) << copiado.toStdString();
  // The label changes but the accessible name does not, so the button is still found as "Copiar
  // link". The same holds for "Revogar link" below, whose label becomes "Confirmar?".
  EXPECT_TRUE(achar<Botao>("Copiar link")->opcoes().texto == "Copiado");
  // Revoking takes a second click.
  const int antes = valor("select count(*)::text from public.convites_link where comunidade_id = $1 and not revogado", {mundo.comunidade}).toInt();
  tocar("Revogar link");
  EXPECT_EQ(achar<Botao>("Revogar link")->opcoes().texto, "Confirmar?");
  // The first click only arms the button: the number of valid links is the same as before.
  EXPECT_EQ(valor("select count(*)::text from public.convites_link where comunidade_id = $1 and not revogado", {mundo.comunidade}).toInt(), antes);
  tocar("Revogar link");
  ASSERT_TRUE(teste::ate([&] {
    // Exactly one fewer, so the second click revoked a single link and left the other alone.
    return valor("select count(*)::text from public.convites_link where comunidade_id = $1 and not revogado", {mundo.comunidade}).toInt() == antes - 1;
  }, 10000));
}

// ---- the profile card and reports

TEST_F(DialogosNoSite, CartaoPorIdAmizadeEDenuncia) {
  const Papeis& p = Papeis::i();
  entrar(p.convidado, false);
  // Friendships and reports belong to people, not to the test's community, so a new world does not
  // clear them. Rows from earlier tests would change the buttons the card offers.
  SbNoSite::sql("delete from people.amizades where solicitante = $1 or destinatario = $1", {p.convidado.id});
  SbNoSite::sql("delete from ondrel_site.denuncias where autor = $1", {p.convidado.id});
  // No profile row and no map: nothing opens.
  abrir(perfil::abrirCardPerfil(QJsonObject{}, "00000000-0000-0000-0000-000000000000", p.convidado.id, {}));
  // No dialog will appear to wait for, so the test waits for the task itself to end before
  // concluding that nothing opened.
  teste::ate([&] { return tarefas.back()->isReady(); }, 5000);
  EXPECT_FALSE(aberto());

  // The last visit is placed two hours back so that the status line has a known text.
  SbNoSite::sql("update people.profiles set visto_em = now() - interval '2 hours' where id = $1", {p.fora.id});
  abrir(perfil::abrirCardPerfil(QJsonObject{}, p.fora.id, p.convidado.id, {}));
  ASSERT_TRUE(teste::ate([&] { return achar("Adicionar amigo"); }, 10000));
  EXPECT_TRUE(achar("Offline • visto há 2 h")) << "status line";
  tocar("Adicionar amigo");
  // The card opens again with the new relation.
  ASSERT_TRUE(teste::ate([&] { return achar("Cancelar pedido"); }, 10000)) << erro().toStdString();
  EXPECT_TRUE(achar("Pedido enviado"));
  EXPECT_EQ(valor("select status from people.amizades where solicitante = $1 and destinatario = $2", {p.convidado.id, p.fora.id}), "pendente");

  tocar("Denunciar usuário");
  ASSERT_TRUE(teste::ate([&] { return achar("Enviar denúncia"); }));
  fx->limpar();
  // Three letters once the spaces are trimmed: too short, and refused before any request is sent.
  digitar("O que aconteceu", "  abc  ");
  tocar("Enviar denúncia");
  EXPECT_EQ(erro(), "Conte em poucas palavras o que aconteceu.");
  EXPECT_EQ(fx->pedidos("/rpc/denunciar_usuario"), 0);
  digitar("O que aconteceu", "<script>me xingou</script>");
  tocar("Enviar denúncia");
  ASSERT_TRUE(teste::ate([&] { return !achar("Enviar denúncia"); }, 15000)) << erro().toStdString();
  // The test picks no category, so "assedio" is what the dialog sends by itself. The description
  // is stored with its markup untouched.
  EXPECT_EQ(valor("select categoria || ':' || descricao from ondrel_site.denuncias where autor = $1 and alvo = $2", {p.convidado.id, p.fora.id}),
            "assedio:<script>me xingou</script>");
  // The same report again is a duplicate, not a second row.
  tocar("Denunciar usuário");
  ASSERT_TRUE(teste::ate([&] { return achar("Enviar denúncia"); }));
  digitar("O que aconteceu", "de novo, me xingou");
  tocar("Enviar denúncia");
  // The dialog closes for a duplicate just as it does for a new report; only the row count shows
  // the difference.
  ASSERT_TRUE(teste::ate([&] { return !achar("Enviar denúncia"); }, 15000)) << erro().toStdString();
  EXPECT_EQ(valor("select count(*)::text from ondrel_site.denuncias where autor = $1 and alvo = $2", {p.convidado.id, p.fora.id}), "1");
}

TEST_F(DialogosNoSite, AdministracaoDeDenuncias) {
  const Papeis& p = Papeis::i();
  SbNoSite::sql("delete from ondrel_site.denuncias where alvo = $1", {p.alvo.id});
  // Inserted directly rather than through the card, which gives the report a known category and a
  // text with markup.
  SbNoSite::sql("insert into ondrel_site.denuncias (autor, alvo, categoria, descricao) values ($1, $2, 'spam', '<b>links</b> sem parar')",
                {p.moderador.id, p.alvo.id});
  const QString id = valor("select id::text from ondrel_site.denuncias where alvo = $1", {p.alvo.id});
  // Someone who is not a platform administrator gets the site's refusal, not rows.
  entrar(p.membro, false);
  {
    // Lives in its own block, so the refused section is gone before the administrator's one is
    // built under the same root; otherwise a search by name could meet both.
    configuracoes::SecaoAdminDenuncias secao(&raiz);
    secao.show();
    ASSERT_TRUE(esperarErro("Não foi possível carregar as denúncias."));
    EXPECT_EQ(achar("Denúncia contra @" + p.alvo.apelido), nullptr);
  }
  lobby->dispose();
  // Platform administration is a row in this table, separate from any community role. It is
  // removed again at the end because the person is shared with other tests.
  SbNoSite::sql("insert into ondrel_site.admins (perfil_id) values ($1) on conflict do nothing", {p.novo.id});
  entrar(p.novo, false);
  auto* secao = new configuracoes::SecaoAdminDenuncias(&raiz);
  secao->resize(600, 800);
  secao->show();
  ASSERT_TRUE(teste::ate([&] { return achar("Denúncia contra @" + p.alvo.apelido); }, 10000));
  // Shown literally.
  EXPECT_TRUE(achar("<b>links</b> sem parar"));
  EXPECT_TRUE(achar("Spam ou propaganda"));
  EXPECT_EQ(achar("Em análise @" + p.alvo.apelido) != nullptr, true);
  // This change needs no note, so a single press applies it at once.
  tocar("Em análise @" + p.alvo.apelido);
  // No note dialog; under "aberta" the report leaves the list.
  EXPECT_FALSE(aberto());
  ASSERT_TRUE(teste::ate([&] { return achar("Nenhuma denúncia nesse filtro.") || !achar("Denúncia contra @" + p.alvo.apelido); }, 10000));
  // The missing note is stored as null, which the query turns into "nula" to tell it from an empty
  // text.
  EXPECT_EQ(valor("select status || ':' || coalesce(nota_admin, 'nula') from ondrel_site.denuncias where id = $1", {id}), "em_analise:nula");
  // The report is no longer "aberta", so the filter must be widened before it can be handled
  // further.
  secao->escolherFiltro("todas");
  ASSERT_TRUE(teste::ate([&] { return achar("Resolver @" + p.alvo.apelido); }, 10000));
  tocar("Resolver @" + p.alvo.apelido);
  ASSERT_TRUE(teste::ate([&] { return aberto(); }));
  // Cancelling the note dialog must cancel the change of status too, not just drop the note.
  tocar("Cancelar");
  ASSERT_TRUE(teste::ate([&] { return !aberto(); }));
  EXPECT_EQ(valor("select status from ondrel_site.denuncias where id = $1", {id}), "em_analise");
  tocar("Resolver @" + p.alvo.apelido);
  ASSERT_TRUE(teste::ate([&] { return aberto(); }));
  digitar("Nota", "  conta suspensa  ");
  // The button inside the dialog is plain "Resolver", while the one in the list also carries the
  // nickname, so the names do not collide.
  tocar("Resolver");
  ASSERT_TRUE(teste::ate([&] {
    return valor("select status || ':' || coalesce(nota_admin, 'nula') from ondrel_site.denuncias where id = $1", {id}) == "resolvida:conta suspensa";
  }, 10000));
  ASSERT_TRUE(teste::ate([&] { return achar("Nota: conta suspensa"); }, 10000));
  // A resolved report offers the two other changes only.
  EXPECT_EQ(achar("Resolver @" + p.alvo.apelido), nullptr);
  EXPECT_TRUE(achar("Descartar @" + p.alvo.apelido));
  delete secao;
  SbNoSite::sql("delete from ondrel_site.admins where perfil_id = $1", {p.novo.id});
}

TEST_F(DialogosNoSite, PainelRapidoDoProprioCartao) {
  const Papeis& p = Papeis::i();
  // Each of the fields edited below starts with a value, so finding them null or changed at the
  // end proves that the save did it.
  SbNoSite::sql("update people.profiles set nome_exibido = 'Antigo', sobre = 'algo', status = 'online', cor_destaque = '#f472b6' "
                "where id = $1", {p.convidado.id});
  entrar(p.convidado, false);
  // The card's person and the viewer are the same, which is what brings up the editing panel in
  // place of the buttons for friendship and reporting.
  abrir(perfil::abrirCardPerfil(QJsonObject{}, p.convidado.id, p.convidado.id, {}));
  ASSERT_TRUE(teste::ate([&] { return achar("Salvar alterações"); }, 10000));
  // The colour was stored in lower case and is shown in upper case.
  EXPECT_TRUE(achar("#F472B6"));
  EXPECT_TRUE(achar("Escolher outra cor"));
  EXPECT_EQ(achar("Denunciar usuário"), nullptr);
  EXPECT_EQ(achar("Adicionar amigo"), nullptr);
  // A name made only of spaces and an emptied text are both saved as null, not as empty strings.
  digitar("Nome exibido", "   ");
  digitar("Sobre mim", "");
  tocar("Status Invisível");
  // The body previews the edit copy: the nickname as the name, and "Offline".
  ASSERT_TRUE(teste::ate([&] { return achar(p.convidado.apelido) && achar("Offline"); }, 5000));
  tocar("Sem destaque");
  tocar("Salvar alterações");
  ASSERT_TRUE(teste::ate([&] {
    // The four columns are joined into one string, so the wait ends only when all of them hold the
    // new values at the same time.
    return valor("select coalesce(nome_exibido, 'nulo') || ':' || coalesce(sobre, 'nulo') || ':' || status || ':' || coalesce(cor_destaque, 'nulo') "
                 "from people.profiles where id = $1", {p.convidado.id}) == "nulo:nulo:invisivel:nulo";
  }, 10000));
  // Saving keeps the card open, unlike the community dialogs, which close.
  EXPECT_TRUE(aberto());
}

TEST_F(DialogosNoSite, AcessoAPluginsPeloCartaoSoParaAdministracao) {
  const Papeis& p = Papeis::i();
  SbNoSite::sql("delete from ondrel_site.plugin_acessos where perfil_id = $1", {p.fora.id});
  entrar(p.membro, false);
  abrir(perfil::abrirCardPerfil(QJsonObject{}, p.fora.id, p.membro.id, {}));
  ASSERT_TRUE(teste::ate([&] { return achar("Denunciar usuário"); }, 10000));
  // The condition is never true, so this is a plain pause of 300 ms. It gives a late answer time
  // to add the button, without which its absence below would prove little.
  teste::ate([&] { return false; }, 300);
  EXPECT_EQ(achar("Liberar plugins"), nullptr);
  fecharTudo();
  tarefas.clear();
  lobby->dispose();

  SbNoSite::sql("insert into ondrel_site.admins (perfil_id) values ($1) on conflict do nothing", {p.novo.id});
  entrar(p.novo, false);
  abrir(perfil::abrirCardPerfil(QJsonObject{}, p.fora.id, p.novo.id, {}));
  ASSERT_TRUE(teste::ate([&] { return achar("Liberar plugins"); }, 10000));
  tocar("Liberar plugins");
  ASSERT_TRUE(teste::ate([&] { return achar("Retirar acesso a plugins"); }, 10000)) << erro().toStdString();
  // Checked in the table as well as on the button, since the button's new name alone would not
  // show that access was stored.
  EXPECT_EQ(valor("select pode_usar::text from ondrel_site.plugin_acessos where perfil_id = $1", {p.fora.id}), "true");
  // Takes the administrator's right away again, because the person is shared with the other tests.
  SbNoSite::sql("delete from ondrel_site.admins where perfil_id = $1", {p.novo.id});
}

}  // namespace
