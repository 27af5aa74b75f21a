// The call chat on the room screen over a real room engine and a real chat state on the site:
// hidden as this computer remembers it, the header's dot when someone writes meanwhile, the
// chat button docking it with the other person's row in it, a send from its composer reaching
// the channel, "Fechar o chat" giving the width back, and the narrow window floating it.
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

#include "app/calls/sala.h"
#include "app/foundation/armazem_local.h"
#include "app/room/cabecalho_da_sala.h"
#include "app/room/palco.h"
#include "app/room/sala_vista_real.h"
#include "app/room/tela_sala.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/compositor.h"
#include "app/state/chat_da_sala_estado.h"
#include "app/state/chat_estado.h"
#include "app/ui/campo.h"
#include "tests/calls/sala_apoio.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/sala_suporte.h"

using namespace teste;

namespace {

bool temTexto(ChatEstado* e, const QString& texto) {
  if (!e) return false;
  for (const MensagemChat& l : e->mensagens())
    if (l.conteudo == texto && !l.pendente) return true;
  return false;
}

TEST(SalaChatSite, ChatDaChamadaEscondidoPontoAcopladoEnvioEFlutuante) {
  SbNoSite fx;
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  fx.entrar(Pessoa{mundo.ana, mundo.ana.id, QStringLiteral("ana")});
  ArmazemLocal* armazem = dados::prefsLocais();
  armazem->gravar(QStringLiteral("disc:chat-chamada"), QStringLiteral("0"));
  RaizDeTeste raiz;
  raiz.resize(1200, 760);
  raiz.show();

  Sessao a(mundo.ana, QStringLiteral("ana"));
  a.ctx.armazem = armazem;
  a.ctx.criarChat = [](PedidoDeChat p, QObject* dono) -> ChatDaSala* { return new ChatDaSalaEstado(std::move(p), dono); };
  a.criar(mundo.sala);
  room::SalaVistaReal* vista = room::SalaVistaReal::de(a.sala.get());
  room::ServicosTelaSala servicos;
  servicos.criarChat = [](room::SalaVista* s, QWidget* pai) -> QWidget* {
    ChatEstado* e = s ? s->estadoDoChat() : nullptr;
    return e ? new ChatView(e, {}, true, nullptr, pai) : nullptr;
  };
  auto* tela = new room::TelaSala(vista, {QStringLiteral("Voz"), {}}, servicos, &raiz);
  tela->setGeometry(0, 0, 1200, 760);
  tela->show();
  esperar(a.sala->entrar());
  ASSERT_EQ(a.sala->falha.valor(), std::nullopt);
  ASSERT_TRUE(ate([&] { return vista->estadoDoChat() && vista->estadoDoChat()->jaAssinado(); }, 15000));
  ChatEstado* estado = vista->estadoDoChat();
  EXPECT_EQ(estado->canalId(), a.sala->linhaDaSala()->value("id").toString());

  // Remembered hidden: the header offers the chat, the stage keeps the whole width.
  room::BotaoChat* botao = tela->cabecalho()->chat();
  EXPECT_TRUE(botao->isVisible());
  EXPECT_FALSE(tela->chat()->isVisible());
  EXPECT_EQ(tela->palco()->width(), 1200);
  EXPECT_FALSE(botao->pontoVisivel());

  // Bia writes in the voice channel meanwhile: the dot comes up, and nothing is marked read.
  const std::optional<QString> lidaAntes = estado->ultimaLeitura();
  SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, 'alguém aí?')"),
                {estado->canalId(), mundo.bia.id});
  ASSERT_TRUE(ate([&] { return botao->pontoVisivel(); }, 10000));
  EXPECT_TRUE(temTexto(estado, QStringLiteral("alguém aí?")));
  QCoreApplication::processEvents();
  EXPECT_EQ(estado->ultimaLeitura(), lidaAntes);

  // The button docks the chat at its saved width, with Bia's row; the dot goes, "1" is kept.
  teste_sala::clicar(botao);
  ASSERT_TRUE(tela->chat()->isVisible());
  EXPECT_TRUE(tela->geometria().chatAcoplado);
  EXPECT_EQ(tela->chat()->width() + tela->palco()->width(), 1200);
  EXPECT_LT(tela->palco()->width(), 1200);
  EXPECT_FALSE(botao->pontoVisivel());
  EXPECT_EQ(armazem->texto(QStringLiteral("disc:chat-chamada")), QStringLiteral("1"));
  EXPECT_NE(estado->ultimaLeitura(), lidaAntes);  // the forced mark of showing
  auto* view = qobject_cast<ChatView*>(tela->chat()->corpo());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->estado(), estado);
  EXPECT_TRUE(view->isVisible());

  // A send from the call chat's composer is stored in the channel.
  QWidget* editor = view->compositor()->campo()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, QStringLiteral("to na call"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(ate([&] { return temTexto(estado, QStringLiteral("to na call")); }, 10000));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*)::text from public.mensagens where canal_id = $1 and autor = $2 and conteudo = 'to na call'"),
                            {estado->canalId(), mundo.ana.id}),
            QStringLiteral("1"));
  EXPECT_FALSE(botao->pontoVisivel());  // one's own row is nothing new

  // "Fechar o chat" gives the width back at once; a narrow window floats it over the stage.
  teste_sala::clicar(teste_sala::achar<Clicavel>(tela->chat(), QStringLiteral("Fechar o chat")));
  EXPECT_FALSE(tela->chat()->isVisible());
  EXPECT_EQ(tela->palco()->width(), 1200);
  EXPECT_EQ(armazem->texto(QStringLiteral("disc:chat-chamada")), QStringLiteral("0"));
  tela->resize(800, 760);
  teste_sala::clicar(botao);
  EXPECT_TRUE(tela->geometria().chatFlutuante);
  EXPECT_EQ(tela->palco()->width(), 800);
  EXPECT_EQ(tela->chat()->geometry(), QRect(800 - 340, 0, 340, 760));
  EXPECT_EQ(qobject_cast<ChatView*>(tela->chat()->corpo()), view);  // the same chat keeps its view

  // Leaving closes the chat; the panel lets go of it.
  esperar(a.sala->sair());
  EXPECT_TRUE(estado->descartado());
  tela->atualizar();
  tela->cabecalho()->atualizar();
  EXPECT_EQ(tela->chat()->corpo(), nullptr);
  EXPECT_FALSE(tela->cabecalho()->chat()->isVisible());
  delete tela;
}

}  // namespace
