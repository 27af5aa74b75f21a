// Entering the app for an account with 50 communities, 200 friends and 20 conversations on a
// real ondrel-site: median time of the signed-in state's start sequence (its construction and
// `iniciar` until the state is complete, profiles not cached), next to the same reads issued as
// bare parallel requests in the same run, interleaved.
//   lobby_inicio [iterations]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/sessao_bench.h"
#include "bench/medidas.h"
#include "app/foundation/amizades.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/canais.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/config_site.h"
#include "app/foundation/conversas.h"
#include "app/foundation/convites.h"
#include "app/foundation/dados.h"
#include "app/foundation/nao_lidos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/lobby.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"
#include "tests/support/site_de_teste.h"

namespace {

using bench::mediana;

// These counts size the seeding and are also what medirLobby compares the finished state against.
// Friends are indexed by position, so kAmigos must stay at least kConversas, and at least 5 for
// the community members.
constexpr int kComunidades = 50;
constexpr int kAmigos = 200;
constexpr int kConversas = 20;

struct Conta {
  QString id;
  QStringList amigos;
  QString comunidade;  // the remembered one
};

// Fills the site through admin SQL, before any sign-in, and returns the ids that both measurements
// need. The steps build on each other: friends' ids are used again as members, and memberships,
// channels and rooms are selected from the communities inserted here.
Conta semear(teste::SiteDeTeste& site, const teste::UsuarioTeste& u) {
  Conta c;
  c.id = u.id;
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'bench_eu')"), {u.id});
  for (int i = 0; i < kAmigos; ++i) {
    const teste::UsuarioTeste a = site.criarUsuario();
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido, nome_exibido) values ($1, $2, $2)"),
                  {a.id, QStringLiteral("amigo%1").arg(i)});
    // The direction alternates so the account is on both sides of the relation: for i = 0 the
    // friend asked, for i = 1 the account did, giving 100 each way.
    site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status, respondido_em) values ($1, $2, 'aceito', now())"),
                  {i % 2 ? u.id : a.id, i % 2 ? a.id : u.id});
    c.amigos << a.id;
  }
  // QString::arg fills only %1, the number of communities; $1 stays in the text as the bound owner
  // id. The random suffix keeps slugs from colliding when the seeding runs again on the same site.
  site.sqlAdmin(QStringLiteral("insert into public.comunidades (slug, nome, dono) select 'b' || g || '-' || md5(random()::text), "
                               "'Comunidade ' || g, $1 from generate_series(1, %1) g")
                    .arg(kComunidades),
                {u.id});
  // A membership row that already exists for the owner is left as it is instead of failing the
  // insert.
  site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) select id, $1, 'dono' from public.comunidades "
                               "where dono = $1 on conflict do nothing"),
                {u.id});
  // Each community: two text channels, one voice channel with a room, five members.
  site.sqlAdmin(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por, posicao) "
                               "select c.id, 'texto', n, $1, p from public.comunidades c, (values ('geral', 0), ('jogos', 1)) v(n, p) "
                               "where c.dono = $1"),
                {u.id});
  // The room slug is derived from the community id, so the voice channels inserted next can
  // rebuild the same slug without reading it back.
  site.sqlAdmin(QStringLiteral("insert into public.rooms (slug, nome, criado_por) select 'bs-' || c.id, 'Voz', $1 from public.comunidades c where c.dono = $1"),
                {u.id});
  site.sqlAdmin(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por, posicao, sala_slug) "
                               "select c.id, 'voz', 'Voz', $1, 2, 'bs-' || c.id from public.comunidades c where c.dono = $1"),
                {u.id});
  // Each pass adds one friend to all 50 communities, 250 rows in total, besides the owner's own
  // membership.
  for (int i = 0; i < 5; ++i)
    site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) select id, $2, 'membro' from public.comunidades "
                                 "where dono = $1 on conflict do nothing"),
                  {u.id, c.amigos.at(i)});
  // Without an ordering any of the communities may come back, which is fine as they are seeded
  // alike. The cast to text matters: toString() gives an empty string for a JSON number.
  const QJsonArray uma = site.sqlAdmin(QStringLiteral("select id::text as id from public.comunidades where dono = $1 limit 1"), {u.id});
  c.comunidade = uma.first().toObject().value(QLatin1String("id")).toString();
  return c;
}

// The account is taken by value because a coroutine keeps its own copy of such a parameter across
// suspensions, while a reference could dangle.
QCoro::Task<double> medirLobby(Conta conta) {
  dados::cachePerfis().clear();
  QElapsedTimer t;
  t.start();
  // With no cached profile the state starts from an object holding just the id.
  const std::optional<QJsonObject> perfil = dados::perfilCache(conta.id);
  auto lobby = std::make_unique<Lobby>(conta.id, perfil.value_or(QJsonObject{{"id", conta.id}}), ServicosLobby{});
  co_await lobby->iniciar();
  // Read before the check and the teardown, so neither counts.
  const double ms = t.nsecsElapsed() / 1e6;
  // A mismatch is only reported on stderr; the sample is still returned and enters the median.
  if (lobby->comunidades().size() != kComunidades || lobby->amizades().size() != kAmigos || lobby->conversas().size() != kConversas)
    std::fprintf(stderr, "incomplete state: %d communities, %d friends, %d conversations\n", int(lobby->comunidades().size()),
                 int(lobby->amizades().size()), int(lobby->conversas().size()));
  lobby->dispose();
  lobby.reset();
  co_await esperar(qApp, 100);  // the topics' leave, outside the measure
  co_return ms;
}

// QCoro tasks start running when called, so all twelve reads are issued before the first co_await.
// The time is therefore close to the slowest read, not the sum: reads of 20, 30 and 50 ms take
// about 50 ms, not 100.
QCoro::Task<double> medirLeiturasNuas(Conta conta) {
  dados::cachePerfis().clear();
  QElapsedTimer t;
  t.start();
  QCoro::Task<QJsonArray> comunidades = dados::minhasComunidades(conta.id);
  QCoro::Task<supabase::Resposta> salas = sb()
                                              .from(QStringLiteral("canais"))
                                              .select(QStringLiteral("id,sala_slug,nome,comunidade_id,criado_em"))
                                              .notNull(QStringLiteral("sala_slug"))
                                              .order(QStringLiteral("criado_em"))
                                              .executar();
  QCoro::Task<QHash<QString, NaoLido>> naoLidosC = dados::naoLidosPorComunidade();
  QCoro::Task<QHash<QString, QString>> conversas = dados::listarConversas(conta.id);
  QCoro::Task<QList<Grupo>> grupos = dados::listarGrupos();
  QCoro::Task<QHash<QString, int>> naoLidosConversas = dados::naoLidosDasConversas();
  QCoro::Task<supabase::Resposta> amizades = sb()
                                                 .from(QStringLiteral("amizades"))
                                                 .schema(QStringLiteral("people"))
                                                 .select(QStringLiteral("id,solicitante,destinatario,status"))
                                                 .eq(QStringLiteral("status"), QStringLiteral("aceito"))
                                                 .executar();
  QCoro::Task<QJsonArray> pedidos = dados::pedidosRecebidos(conta.id);
  // The friends' ids are known from the seeding, so this read does not wait for the friendships,
  // nor do the three below wait for the community list.
  QCoro::Task<void> perfis = dados::garantirPerfis(conta.amigos);
  QCoro::Task<QJsonArray> canais = dados::listarCanais(conta.comunidade);
  QCoro::Task<QJsonArray> membros = dados::listarMembros(conta.comunidade);
  QCoro::Task<QHash<QString, NaoLido>> naoLidosCanal = dados::naoLidosDoCanal(conta.comunidade);
  // The order of the awaits does not change the total, but each task must be awaited for the clock
  // to cover it. The results are discarded.
  co_await std::move(comunidades);
  co_await std::move(salas);
  co_await std::move(naoLidosC);
  co_await std::move(conversas);
  co_await std::move(grupos);
  co_await std::move(naoLidosConversas);
  co_await std::move(amizades);
  co_await std::move(pedidos);
  co_await std::move(perfis);
  co_await std::move(canais);
  co_await std::move(membros);
  co_await std::move(naoLidosCanal);
  co_return t.nsecsElapsed() / 1e6;
}

QCoro::Task<int> rodar(int iteracoes) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste u = site.criarUsuario();
  const Conta conta = semear(site, u);

  bench::apontarParaOSite(site.origem(), site.anonKey());
  co_await iniciarSupabase();
  const supabase::ResultadoAuth r = co_await sb().auth().entrarComSenha(u.email, u.senha);
  if (!r.ok()) co_return 1;
  // Opened one by one as the signed-in user, so this has to follow the sign-in.
  for (int i = 0; i < kConversas; ++i) co_await dados::abrirConversa(conta.amigos.at(i));
  // The same community whose channels, members and unread counts the bare reads request.
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), conta.comunidade);

  // Three unrecorded rounds of each warm up connections and caches.
  for (int i = 0; i < 3; ++i) {
    co_await medirLobby(conta);
    co_await medirLeiturasNuas(conta);
  }
  std::vector<double> lobby, nuas;
  for (int i = 0; i < iteracoes; ++i) {
    // Which side goes first alternates, so drift or an effect of running second falls on both:
    // round 0 starts with the bare reads, round 1 with the lobby.
    if (i % 2) {
      lobby.push_back(co_await medirLobby(conta));
      nuas.push_back(co_await medirLeiturasNuas(conta));
    } else {
      nuas.push_back(co_await medirLeiturasNuas(conta));
      lobby.push_back(co_await medirLobby(conta));
    }
  }
  // With an even number of samples this is the upper middle one: for 30, index 15 after sorting.
  const double ml = mediana(lobby), mn = mediana(nuas);
  std::printf("figure lobby_inicio_ms_p50 %.2f\n", ml);
  std::printf("figure leituras_nuas_ms_p50 %.2f\n", mn);
  // Above 1 the lobby is slower than the bare reads: 120 ms against 80 ms prints 1.50.
  std::printf("figure lobby_inicio_vs_nuas_x %.2f\n", mn > 0 ? ml / mn : 0);
  sessao_backend::encerrar();
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // atoi yields 0 for text that is not a number, so "abc" and "3" both run 5 iterations.
  const int iteracoes = argc > 1 ? std::max(5, atoi(argv[1])) : 30;
  // Spins the event loop until the coroutine ends, which is why the application object is created
  // first; its result is the exit code.
  return QCoro::waitFor(rodar(iteracoes));
}
