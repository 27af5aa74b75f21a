// The room's side features against the real site: the inactivity rule on the engine's fake
// clock and a fake idle source, and a direct call's friends to invite, the invitation, the group
// names and the toast of an invited friend who declines.
#include <gtest/gtest.h>

#include "app/calls/ligacao_estado.h"
#include "app/foundation/armazem_local.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/support/relogio_falso.h"

using namespace teste;

namespace {

// The call chat the engine is handed: what it asked for, its read marks and whether it was closed.
class ChatFalso : public ChatDaSala {
 public:
  using ChatDaSala::ChatDaSala;
  QString canalId() const override { return QStringLiteral("canal"); }
  void marcarLido(bool forcar) override { marcas << forcar; }
  void encerrar() override { encerrado = true; }
  void chegar(const QString& autor) { Q_EMIT chegouMensagem(autor); }
  QList<bool> marcas;
  bool encerrado = false;
};

struct ChatsFeitos {
  QList<PedidoDeChat> pedidos;
  QList<QPointer<ChatFalso>> chats;
  CriarChatDaSala fabrica() {
    return [this](PedidoDeChat p, QObject* dono) -> ChatDaSala* {
      pedidos << p;
      auto* c = new ChatFalso(dono);
      chats << c;
      return c;
    };
  }
};

class SalaExtras : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i())); }
  static inline MundoRealtime* mundo = nullptr;
  void TearDown() override {
    SiteDeTeste::i().sqlAdmin(QStringLiteral("update public.ligacoes set encerrada_em = now(), motivo_fim = 'desligou' where encerrada_em is null"));
  }
  static void minutos(RelogioFalso& r, int n) {
    for (int i = 0; i < n * 60; ++i) r.avancar(1000);
  }
};

TEST_F(SalaExtras, InatividadeAvisaNoUltimoMinutoEDesconecta) {
  RelogioFalso relogio;
  Sessao s(mundo->ana, QStringLiteral("ana"));
  s.ctx.relogio = &relogio;
  std::optional<int> ocioso = 3600;  // the computer has been idle for an hour
  s.ctx.ociosidade = [&] { return ocioso; };
  s.criar(mundo->sala);
  int avisos = 0;
  s.sala->aoFicarInativo = [&] { ++avisos; };
  esperar(s.sala->entrar());
  ASSERT_EQ(s.sala->falha.valor(), std::nullopt);

  minutos(relogio, 19);
  EXPECT_EQ(s.sala->avisoDeInatividade.valor(), QStringLiteral("Você sai da chamada em 60 s."));
  EXPECT_EQ(avisos, 1);
  relogio.avancar(1000);
  EXPECT_EQ(s.sala->avisoDeInatividade.valor(), QStringLiteral("Você sai da chamada em 59 s."));
  EXPECT_EQ(avisos, 1);  // the hook once per warning
  // A sign of life clears the countdown and starts the 20 minutes again.
  s.sala->marcarAtividade();
  EXPECT_EQ(s.sala->avisoDeInatividade.valor(), std::nullopt);
  minutos(relogio, 10);
  // Recent input on the computer counts as taking part.
  ocioso = 12;
  minutos(relogio, 25);
  EXPECT_EQ(s.sala->avisoDeInatividade.valor(), std::nullopt);
  EXPECT_FALSE(s.sala->saiu());

  // Someone else speaks with the microphone open: a listener stays.
  ocioso.reset();
  Par* par = SalaTeste::criarPar(*s.sala, QStringLiteral("outro-peer"));
  par->micOn = true;
  par->falando = true;
  minutos(relogio, 25);
  EXPECT_FALSE(s.sala->saiu());
  EXPECT_EQ(avisos, 1);

  // Deafened, hearing does not count: warned at 19 minutes, out at 20.
  esperar(s.sala->alternarSurdo());
  ASSERT_TRUE(s.sala->deafened());
  minutos(relogio, 19);
  EXPECT_EQ(avisos, 2);
  minutos(relogio, 1);
  ASSERT_TRUE(ate([&] { return !s.saidas.isEmpty(); }, 10000));
  EXPECT_EQ(s.saidas.first().first, QStringLiteral("Você foi desconectado da chamada por inatividade."));
  EXPECT_TRUE(s.registrou(QStringLiteral("Desconectado por inatividade")));
}

// The call chat of a community room: what it is made of, the shown flag kept on this computer
// (missing counts as shown), the unseen mark while hidden and the forced read mark on showing.
TEST_F(SalaExtras, ChatDaChamadaMostradoNovidadeELeitura) {
  ArmazemMemoria armazemAna, armazemBia;
  armazemAna.gravar(QStringLiteral("disc:chat-chamada"), QStringLiteral("0"));
  ChatsFeitos feitosAna, feitosBia;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"));
  ana.ctx.armazem = &armazemAna;
  ana.ctx.criarChat = feitosAna.fabrica();
  bia.ctx.armazem = &armazemBia;
  bia.ctx.criarChat = feitosBia.fabrica();
  ana.criar(mundo->sala);
  bia.criar(mundo->sala);
  int avisosAna = 0;
  QObject::connect(ana.sala.get(), &Sala::mudou, [&] { ++avisosAna; });
  auto entradaAna = ana.sala->entrar();
  esperar(bia.sala->entrar());
  esperar(std::move(entradaAna));
  ASSERT_TRUE(ate([&] { return ana.sala->chatDaChamada() && bia.sala->chatDaChamada(); }, 10000));

  ASSERT_EQ(feitosAna.pedidos.size(), 1);
  const PedidoDeChat& pedido = feitosAna.pedidos.first();
  EXPECT_EQ(pedido.canal.value("tipo").toString(), QStringLiteral("voz"));
  EXPECT_EQ(pedido.canal.value("icone").toString(), QStringLiteral("💬"));
  EXPECT_EQ(pedido.canal.value("sala_slug").toString(), mundo->sala);
  EXPECT_EQ(pedido.meuId, mundo->ana.id);
  EXPECT_EQ(pedido.cargo, QStringLiteral("dono"));
  EXPECT_EQ(feitosBia.pedidos.first().cargo, QStringLiteral("membro"));
  QStringList membros;
  for (const QJsonValue& v : pedido.membros()) membros << v.toObject().value("id").toString();
  membros.sort();
  QStringList esperados{mundo->ana.id, mundo->bia.id};
  esperados.sort();
  EXPECT_EQ(membros, esperados);

  EXPECT_FALSE(ana.sala->chatVisivel());
  EXPECT_TRUE(bia.sala->chatVisivel());  // nothing stored: shown

  // Hidden: the user's own row is nothing new, someone else's is.
  ChatFalso* chat = feitosAna.chats.first();
  chat->chegar(mundo->ana.id);
  EXPECT_FALSE(ana.sala->chatComNovidade());
  const int antes = avisosAna;
  chat->chegar(mundo->bia.id);
  EXPECT_TRUE(ana.sala->chatComNovidade());
  EXPECT_GT(avisosAna, antes);
  // Shown, a row is seen where it lands.
  bia.sala->mostrarChat(true);
  feitosBia.chats.first()->chegar(mundo->ana.id);
  EXPECT_FALSE(bia.sala->chatComNovidade());

  ana.sala->mostrarChat(true);
  EXPECT_FALSE(ana.sala->chatComNovidade());
  EXPECT_TRUE(ana.sala->chatVisivel());
  EXPECT_EQ(armazemAna.texto(QStringLiteral("disc:chat-chamada")), QStringLiteral("1"));
  EXPECT_EQ(chat->marcas, QList<bool>{true});
  ana.sala->mostrarChat(false);
  EXPECT_EQ(armazemAna.texto(QStringLiteral("disc:chat-chamada")), QStringLiteral("0"));
  EXPECT_EQ(chat->marcas, QList<bool>{true});  // hiding marks nothing

  // The leave closes the chat; the room has none afterwards.
  esperar(ana.sala->sair());
  EXPECT_TRUE(chat->encerrado);
  EXPECT_EQ(ana.sala->chatDaChamada(), nullptr);
  chat->chegar(mundo->bia.id);
  EXPECT_FALSE(ana.sala->chatComNovidade());
}

TEST_F(SalaExtras, AmigosParaChamarConviteGrupoERecusa) {
  SiteDeTeste& site = SiteDeTeste::i();
  // Bia is Ana's friend too; a friendship of two other people must never be offered to Ana.
  site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito'), ($3, $2, 'aceito') "
                               "on conflict do nothing"),
                {mundo->bia.id, mundo->ana.id, mundo->caio.id});
  site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito') on conflict do nothing"),
                {mundo->bia.id, mundo->caio.id});
  const auto apelido = [&](const UsuarioTeste& u) {
    return site.sqlAdmin(QStringLiteral("select apelido from people.profiles where id = $1"), {u.id}).first().toObject().value("apelido").toString();
  };
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"));
  ChatsFeitos chats;
  ana.ctx.criarChat = chats.fabrica();
  const supabase::Resposta r = esperar(
      ana.cliente->rpc(QStringLiteral("iniciar_ligacao"), {{QStringLiteral("p_outro"), mundo->caio.id}, {QStringLiteral("p_tipo"), QStringLiteral("voz")}})
          .executar());
  ASSERT_TRUE(r.ok());
  const QString ligacao = r.dados.toObject().value("id").toString();
  ana.criar(r.dados.toObject().value("sala_slug").toString());
  esperar(ana.sala->entrar());
  ASSERT_EQ(ana.sala->falha.valor(), std::nullopt);
  ASSERT_TRUE(ate([&] {
    auto* c = SalaTeste::canalDaLigacao(*ana.sala);
    return ana.sala->amigosParaChamar().size() == 2 && c && c->estado() == supabase::CanalRealtime::Estado::juntado;
  }, 15000));
  QStringList nomes;
  for (const QJsonObject& p : ana.sala->amigosParaChamar()) nomes << p.value("id").toString();
  QStringList esperados{mundo->bia.id, mundo->caio.id};
  if (apelido(mundo->caio).toLower() < apelido(mundo->bia).toLower()) std::swap(esperados[0], esperados[1]);
  EXPECT_EQ(nomes, esperados);

  // The group with Bia added: Caio and Bia once each, "você" last.
  EXPECT_EQ(ana.sala->pessoasDoGrupoComTexto(mundo->bia.id), (QStringList{apelido(mundo->caio), apelido(mundo->bia), QStringLiteral("você")}));
  EXPECT_EQ(ana.sala->pessoasDoGrupoComTexto(mundo->caio.id), (QStringList{apelido(mundo->caio), QStringLiteral("você")}));

  const ResultadoConvite convite = esperar(ana.sala->chamarAmigo(mundo->bia.id));
  ASSERT_TRUE(convite.ok) << convite.erro.value_or(QString()).toStdString();
  ASSERT_TRUE(ate([&] { return ana.sala->convidados().size() == 3; }, 10000));
  // Bia declines: one toast with her name; no toast when she is invited again and answers.
  ASSERT_TRUE(esperar(bia.cliente->rpc(QStringLiteral("responder_ligacao"),
                                       {{QStringLiteral("p_ligacao"), ligacao}, {QStringLiteral("p_aceitar"), false}, {QStringLiteral("p_motivo"), QStringLiteral("recusado")}})
                          .executar())
                  .ok());
  ASSERT_TRUE(ate([&] { return !ana.toasts.isEmpty(); }, 10000));
  EXPECT_EQ(ana.toasts.first().titulo, QStringLiteral("Recusou"));
  EXPECT_EQ(ana.toasts.first().texto, apelido(mundo->bia));
  EXPECT_FALSE(ana.toasts.first().erro);
  ASSERT_TRUE(esperar(ana.sala->chamarAmigo(mundo->bia.id)).ok);
  ASSERT_TRUE(esperar(bia.cliente->rpc(QStringLiteral("responder_ligacao"), {{QStringLiteral("p_ligacao"), ligacao}, {QStringLiteral("p_aceitar"), true}})
                          .executar())
                  .ok());
  ASSERT_TRUE(ate([&] {
    for (const QJsonObject& l : ana.sala->convidados())
      if (l.value("perfil_id").toString() == mundo->bia.id) return l.value("estado").toString() == QStringLiteral("dentro");
    return false;
  }, 10000));
  ate([] { return false; }, 300);
  EXPECT_EQ(ana.toasts.size(), 1);
  // A direct call belongs to no community: it has no call chat.
  EXPECT_TRUE(chats.pedidos.isEmpty());
  EXPECT_EQ(ana.sala->chatDaChamada(), nullptr);
}

}  // namespace
