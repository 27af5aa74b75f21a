// Who may change what in a community, shown through the data functions: each action by each
// role, on a fresh community, with the refusal text the user sees and the change checked in the
// database (a refusal changes nothing, a success really changed something).
#include <gtest/gtest.h>

#include <functional>

#include "app/foundation/canais.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/convites.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Mundo;
using teste::Papeis;
using teste::Pessoa;
using teste::SbNoSite;

enum class Papel { fora, membro, moderador, admin, dono };
const char* nomeDe(Papel p) {
  static const char* n[] = {"fora", "membro", "moderador", "admin", "dono"};
  return n[int(p)];
}
const Pessoa& pessoaDe(Papel p) {
  const Papeis& t = Papeis::i();
  const Pessoa* ps[] = {&t.fora, &t.membro, &t.moderador, &t.admin, &t.dono};
  return *ps[int(p)];
}

QCoro::Task<Resultado> deCanal(QCoro::Task<ResultadoCanal> t) {
  const ResultadoCanal r = co_await std::move(t);
  co_return r.canal ? Resultado::sucesso() : Resultado::falha(*r.erro);
}
QCoro::Task<Resultado> deLink(QCoro::Task<ResultadoLink> t) {
  const ResultadoLink r = co_await std::move(t);
  co_return r.link ? Resultado::sucesso() : Resultado::falha(*r.erro);
}
QJsonObject canalDe(const Mundo& m) {
  return {{QStringLiteral("id"), m.canal}, {QStringLiteral("tipo"), QStringLiteral("texto")}, {QStringLiteral("sala_slug"), QJsonValue()}};
}

struct Acao {
  const char* nome;
  // The write, as `eu` in world `m`.
  std::function<QCoro::Task<Resultado>(Mundo m, QString eu)> fazer;
  // True when the change happened. $1 community, $2 channel, $3 link, $4 invitation, $5 alvo,
  // $6 admin, $7 dono, $8 membro, $9 the actor, $10 convidado.
  const char* efeito;
  QList<Papel> podem;
  const char* recusa;
};

const Papeis& p() { return Papeis::i(); }

const QList<Acao>& acoes() {
  using P = Papel;
  static const QList<Acao> a{
      {"editar",
       [](const Mundo& m, const QString&) { return dados::editarComunidade(m.comunidade, {{QStringLiteral("nome"), QStringLiteral("Outro")}}); },
       "select nome = 'Outro' from public.comunidades where id = $1", {P::admin, P::dono}, "Não foi possível salvar a comunidade."},
      {"editar_dono_e_slug",
       [](const Mundo& m, const QString&) {
         return dados::editarComunidade(m.comunidade, {{QStringLiteral("dono"), p().admin.id}, {QStringLiteral("slug"), QStringLiteral("meu")}});
       },
       "select dono <> $7 or slug = 'meu' from public.comunidades where id = $1", {}, "Não foi possível salvar a comunidade."},
      {"excluir", [](const Mundo& m, const QString&) { return dados::excluirComunidade(m.comunidade); },
       "select not exists (select 1 from public.comunidades where id = $1)", {P::dono}, "Só o dono pode excluir a comunidade."},
      {"remover_membro", [](const Mundo& m, const QString&) { return dados::removerMembro(m.comunidade, p().alvo.id); },
       "select not exists (select 1 from public.membros where comunidade_id = $1 and perfil_id = $5)",
       {P::moderador, P::admin, P::dono}, "Você não pode remover essa pessoa."},
      // An admin removing themselves is leaving.
      {"remover_admin", [](const Mundo& m, const QString&) { return dados::removerMembro(m.comunidade, p().admin.id); },
       "select not exists (select 1 from public.membros where comunidade_id = $1 and perfil_id = $6)", {P::admin, P::dono},
       "Você não pode remover essa pessoa."},
      {"cargo_moderador", [](const Mundo& m, const QString&) { return dados::mudarCargo(m.comunidade, p().alvo.id, QStringLiteral("moderador")); },
       "select cargo = 'moderador' from public.membros where comunidade_id = $1 and perfil_id = $5", {P::admin, P::dono},
       "Você não pode alterar o cargo dessa pessoa."},
      {"cargo_admin", [](const Mundo& m, const QString&) { return dados::mudarCargo(m.comunidade, p().alvo.id, QStringLiteral("admin")); },
       "select cargo = 'admin' from public.membros where comunidade_id = $1 and perfil_id = $5", {P::dono},
       "Você não pode alterar o cargo dessa pessoa."},
      {"cargo_dono", [](const Mundo& m, const QString&) { return dados::mudarCargo(m.comunidade, p().alvo.id, QStringLiteral("dono")); },
       "select cargo = 'dono' from public.membros where comunidade_id = $1 and perfil_id = $5", {},
       "Você não pode alterar o cargo dessa pessoa."},
      {"rebaixar_o_dono", [](const Mundo& m, const QString&) { return dados::mudarCargo(m.comunidade, p().dono.id, QStringLiteral("membro")); },
       "select cargo <> 'dono' from public.membros where comunidade_id = $1 and perfil_id = $7", {},
       "Você não pode alterar o cargo dessa pessoa."},
      // Not a member afterwards either way, so the outsider's leave is no failure.
      {"sair", [](const Mundo& m, const QString& eu) { return dados::sairDaComunidade(m.comunidade, eu); },
       "select not exists (select 1 from public.membros where comunidade_id = $1 and perfil_id = $9)",
       {P::fora, P::membro, P::moderador, P::admin}, "O dono não pode sair da própria comunidade."},
      {"transferir", [](const Mundo& m, const QString&) { return dados::transferirComunidade(m.comunidade, p().alvo.id); },
       "select dono = $5 from public.comunidades where id = $1", {P::dono}, "Não foi possível transferir a comunidade."},
      {"criar_canal",
       [](const Mundo& m, const QString& eu) {
         return deCanal(dados::criarCanal({QStringLiteral("Geral"), m.comunidade, eu, QStringLiteral("Novo Canal"), QStringLiteral("texto")}));
       },
       "select exists (select 1 from public.canais where comunidade_id = $1 and nome = 'novo-canal')", {P::admin, P::dono},
       "Você não tem permissão para criar canais aqui."},
      {"renomear_canal", [](const Mundo& m, const QString&) { return dados::renomearCanal(canalDe(m), QStringLiteral("Renomeado")); },
       "select nome = 'renomeado' from public.canais where id = $2", {P::admin, P::dono}, "Não foi possível renomear."},
      {"editar_canal",
       [](const Mundo& m, const QString&) { return dados::editarCanal(m.canal, {{QStringLiteral("topico"), QStringLiteral("assunto")}}); },
       "select topico is not distinct from 'assunto' from public.canais where id = $2", {P::admin, P::dono},
       "Não foi possível salvar o canal."},
      {"excluir_canal", [](const Mundo& m, const QString&) { return dados::excluirCanal(canalDe(m)); },
       "select not exists (select 1 from public.canais where id = $2)", {P::admin, P::dono},
       "Você não tem permissão para excluir este canal."},
      // The inviter sent is somebody else's id: the site records the real one.
      {"convidar", [](const Mundo& m, const QString&) { return dados::convidarParaComunidade(m.comunidade, p().convidado.id, p().dono.id); },
       "select exists (select 1 from public.convites where comunidade_id = $1 and para = $10 and de = $9)",
       {P::membro, P::moderador, P::admin, P::dono}, "Não foi possível enviar o convite."},
      {"cancelar_convite_alheio", [](const Mundo& m, const QString&) { return dados::cancelarConvite(m.convite); },
       "select not exists (select 1 from public.convites where id = $4)", {P::membro, P::admin, P::dono},
       "Não foi possível cancelar o convite."},
      {"gerar_link", [](const Mundo& m, const QString&) { return deLink(dados::gerarConviteLink(m.comunidade, 24, 5)); },
       "select count(*) > 1 from public.convites_link where comunidade_id = $1", {P::admin, P::dono},
       "Não foi possível criar o link de convite."},
      {"revogar_link", [](const Mundo& m, const QString&) { return dados::revogarConviteLink(m.link); },
       "select revogado from public.convites_link where id = $3", {P::admin, P::dono}, "Não foi possível revogar o link."},
  };
  return a;
}

struct Caso {
  int acao;
  Papel quem;
};
void PrintTo(const Caso& c, std::ostream* os) { *os << acoes().at(c.acao).nome << "_" << nomeDe(c.quem); }

class Direitos : public ::testing::TestWithParam<Caso> {
 protected:
  SbNoSite fx;
};

TEST_P(Direitos, RecusaComOTextoOuMudaDeVerdade) {
  const Acao& a = acoes().at(GetParam().acao);
  const Papel quem = GetParam().quem;
  const Mundo m = teste::novoMundo();
  const Pessoa& eu = pessoaDe(quem);
  fx.entrar(eu);
  const Resultado r = teste::esperar(a.fazer(m, eu.id));
  QStringList valores{m.comunidade, m.canal, m.link, m.convite, p().alvo.id, p().admin.id, p().dono.id, p().membro.id, eu.id, p().convidado.id};
  // Every parameter named once, so that each query may use any of them.
  const QString efeito = QStringLiteral("with _p as (select $1::uuid, $2::uuid, $3::uuid, $4::uuid, $5::uuid, $6::uuid, "
                                        "$7::uuid, $8::uuid, $9::uuid, $10::uuid) ") + QString::fromUtf8(a.efeito);
  const QString mudou = SbNoSite::valor(efeito, valores);
  if (a.podem.contains(quem)) {
    EXPECT_TRUE(r.ok) << r.erro.value_or(QString()).toStdString();
    EXPECT_EQ(mudou, QStringLiteral("t"));
  } else {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro, QString::fromUtf8(a.recusa));
    EXPECT_EQ(mudou, QStringLiteral("f"));
  }
}

QList<Caso> todosOsCasos() {
  QList<Caso> c;
  for (int i = 0; i < acoes().size(); ++i)
    for (Papel quem : {Papel::fora, Papel::membro, Papel::moderador, Papel::admin, Papel::dono}) c << Caso{i, quem};
  return c;
}

std::string nomeDoCaso(const ::testing::TestParamInfo<Caso>& i) {
  return std::string(acoes().at(i.param.acao).nome) + "_" + nomeDe(i.param.quem);
}

INSTANTIATE_TEST_SUITE_P(Matriz, Direitos, ::testing::ValuesIn(todosOsCasos()), nomeDoCaso);

// A closed community is invisible to outsiders: what they aim at is simply not there for them,
// and the change is still reported as not made.
TEST(DireitosFechada, ForaNaoMudaNadaEOuveARecusa) {
  SbNoSite fx;
  const Mundo m = teste::novoMundo(QStringLiteral("convite"));
  fx.entrar(p().fora);
  EXPECT_EQ(teste::esperar(dados::excluirComunidade(m.comunidade)).erro, QStringLiteral("Só o dono pode excluir a comunidade."));
  EXPECT_EQ(teste::esperar(dados::removerMembro(m.comunidade, p().alvo.id)).erro, QStringLiteral("Você não pode remover essa pessoa."));
  EXPECT_EQ(teste::esperar(dados::excluirCanal(canalDe(m))).erro, QStringLiteral("Você não tem permissão para excluir este canal."));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.membros where comunidade_id = $1"), {m.comunidade}),
            QStringLiteral("5"));
}

}  // namespace
