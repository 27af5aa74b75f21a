/*
 * Loads the user's communities and their members, and sends the changes made to them. The rail
 * list joins memberships and communities in memory and sorts them by an order kept in local
 * preferences, while the member list takes profiles from a cache filled just before. Changes to a
 * single membership find the row by community and person together. Creating and transferring a
 * community call server functions instead of writing tables from here. Where the wording depends
 * on it, a refusal by the site is kept apart from a request that got no verdict.
 */
#include "app/foundation/comunidades.h"

#include <QHash>
#include <QJsonDocument>
#include <algorithm>
#include <limits>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kChaveOrdem = QStringLiteral("disc:ordem-comunidades");
const QString kMembros = QStringLiteral("membros");
const QString kComunidades = QStringLiteral("comunidades");
constexpr int kTentativasSlug = 5;

// Both filters are needed to reach a single membership: without the person, a delete or update
// would apply to the whole community.
supabase::Consulta membroDe(supabase::Consulta c, const QString& comunidadeId, const QString& perfilId) {
  return std::move(c.eq(QStringLiteral("comunidade_id"), comunidadeId).eq(QStringLiteral("perfil_id"), perfilId));
}

// Asks for the count of deleted rows because the callers judge zero differently: fine when
// leaving, a failure when removing someone else.
QCoro::Task<supabase::Resposta> excluirMembro(QString comunidadeId, QString perfilId) {
  co_return co_await membroDe(sb().from(kMembros).delete_(), comunidadeId, perfilId).contar().executar();
}
}  // namespace

QCoro::Task<QJsonArray> minhasComunidades(QString meuId) {
  const supabase::Resposta m = co_await sb()
                                   .from(kMembros)
                                   .select(QStringLiteral("comunidade_id,cargo,xp,entrou_em"))
                                   .eq(QStringLiteral("perfil_id"), meuId)
                                   .executar();
  // Belonging to no community is a normal answer, so it returns before the second query and logs
  // nothing.
  if (m.ok() && m.linhas().isEmpty()) co_return QJsonArray{};
  supabase::Resposta c;
  if (m.ok()) c = co_await sb().from(kComunidades).select(kColunasComunidade).in(QStringLiteral("id"), textosDe(m.linhas(), QLatin1String("comunidade_id"))).executar();
  if (!m.ok() || !c.ok()) {
    // If the memberships were read, the failure must be in the second reply; otherwise it is in
    // the first, and the second was never requested.
    registrarEvento(QStringLiteral("warn"), QStringLiteral("Falha ao listar comunidades"),
                    {{QStringLiteral("erro"), (m.ok() ? c : m).erro->texto()}});
    co_return QJsonArray{};
  }
  // Indexed by community id, because the second reply need not come in the order of the first.
  QHash<QString, QJsonObject> membros;
  for (const QJsonValue& v : m.linhas()) membros.insert(v.toObject().value(QLatin1String("comunidade_id")).toString(), v.toObject());
  const QStringList ordem = ordemComunidadesSalva();

  struct Item {
    QJsonObject linha;
    qint64 posicao;
    qint64 entrada;
  };
  QList<Item> itens;
  for (const QJsonValue& v : c.linhas()) {
    QJsonObject linha = v.toObject();
    const QString id = linha.value(QLatin1String("id")).toString();
    const QJsonObject membro = membros.value(id);
    const QJsonValue cargo = membro.value(QLatin1String("cargo"));
    // A role that is missing or not a string becomes "membro", the lowest level in tabelaCargos,
    // so that later checks do not offer too much.
    linha.insert(QLatin1String("cargo"), cargo.isString() ? cargo : QJsonValue(QStringLiteral("membro")));
    linha.insert(QLatin1String("entrou_em"), membro.value(QLatin1String("entrou_em")));
    const qsizetype i = ordem.indexOf(id);
    // A missing or unreadable join time counts as before every real one.
    const qint64 entrada = instanteMs(membro.value(QLatin1String("entrou_em")).toString()).value_or(std::numeric_limits<qint64>::min());
    itens << Item{linha, i < 0 ? kPosicaoForaDaOrdem : i, entrada};
  }
  // With the saved order B, A and the unsaved C joined before D, the result is B, A, C, D. Join
  // time only matters between equal positions, in practice the unsaved communities, and full ties
  // keep the order of the reply.
  std::stable_sort(itens.begin(), itens.end(), [](const Item& a, const Item& b) {
    return a.posicao != b.posicao ? a.posicao < b.posicao : a.entrada < b.entrada;
  });
  QJsonArray saida;
  for (const Item& i : itens) saida.append(i.linha);
  co_return saida;
}

QCoro::Task<std::optional<QJsonObject>> infoDaComunidade(QString id) {
  const supabase::Resposta r = co_await sb()
                                   .from(kComunidades)
                                   .select(QStringLiteral("id,nome,icone,avatar_url,cor"))
                                   .eq(QStringLiteral("id"), id)
                                   .maybeSingle()
                                   .executar();
  // A community that does not exist is no error with maybeSingle, so the data must also be tested
  // for being an object.
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

QCoro::Task<QJsonArray> listarMembros(QString comunidadeId) {
  const supabase::Resposta r = co_await sb()
                                   .from(kMembros)
                                   .select(QStringLiteral("comunidade_id,perfil_id,cargo,xp,entrou_em"))
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .executar();
  if (!r.ok()) co_return QJsonArray{};
  const QJsonArray linhas = r.linhas();
  // Has to finish before the loop, which looks profiles up in the cache only and does not fetch
  // any.
  co_await garantirPerfis(textosDe(linhas, QLatin1String("perfil_id")));
  QJsonArray saida;
  for (const QJsonValue& v : linhas) {
    QJsonObject membro = v.toObject();
    const auto perfil = perfilCache(membro.value(QLatin1String("perfil_id")).toString());
    // The list can therefore be shorter than the membership and is no reliable member count.
    if (!perfil) continue;
    membro.insert(QLatin1String("perfil"), *perfil);
    saida.append(membro);
  }
  co_return saida;
}

// No store, no saved text and text that is not a JSON array all give an empty list. The rail then
// falls back to join time alone.
QStringList ordemComunidadesSalva() {
  ArmazemLocal* armazem = prefsLocais();
  if (!armazem) return {};
  const std::optional<QString> texto = armazem->texto(kChaveOrdem);
  if (!texto) return {};
  const QJsonDocument d = QJsonDocument::fromJson(texto->toUtf8());
  if (!d.isArray()) return {};
  QStringList ids;
  // Values that are not strings are turned into text rather than skipped, so each id keeps its
  // index, which is its rail position.
  for (const QJsonValue& v : d.array()) ids << (v.isString() ? v.toString() : supabase::textoDoValor(v));
  return ids;
}

// Replaces the whole saved order. False means there is no local store or the write failed.
bool guardarOrdemComunidades(const QStringList& ids) {
  ArmazemLocal* armazem = prefsLocais();
  return armazem && armazem->gravar(kChaveOrdem, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
}

// The fields go out as given, without any checking here, and matching no row counts as a failure.
QCoro::Task<Resultado> editarComunidade(QString comunidadeId, QJsonObject campos) {
  const supabase::Resposta r = co_await sb().from(kComunidades).update(campos).eq(QStringLiteral("id"), comunidadeId).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível salvar a comunidade."));
}

QCoro::Task<Resultado> excluirComunidade(QString comunidadeId) {
  const supabase::Resposta r = co_await sb().from(kComunidades).delete_().eq(QStringLiteral("id"), comunidadeId).contar().executar();
  // Only the site's refusal (or a row it hides) means "not the owner"; no answer is no verdict.
  if (r.erro && !recusado(r)) co_return Resultado::falha(QStringLiteral("Não foi possível excluir a comunidade. Tente de novo."));
  co_return resultadoDaMudanca(r, QStringLiteral("Só o dono pode excluir a comunidade."));
}

QCoro::Task<Resultado> sairDaComunidade(QString comunidadeId, QString perfilId) {
  // Not a member afterwards either way: leaving twice is no failure.
  const supabase::Resposta r = co_await excluirMembro(comunidadeId, perfilId);
  // The message about the owner fits a refusal only, so a request that failed in another way gets
  // its own text first.
  if (r.erro && !recusado(r)) co_return Resultado::falha(QStringLiteral("Não foi possível sair da comunidade. Tente de novo."));
  co_return resultadoDe(r, QStringLiteral("O dono não pode sair da própria comunidade."));
}

QCoro::Task<Resultado> removerMembro(QString comunidadeId, QString perfilId) {
  const supabase::Resposta r = co_await excluirMembro(comunidadeId, perfilId);
  co_return resultadoDaMudanca(r, QStringLiteral("Você não pode remover essa pessoa."));
}

QCoro::Task<Resultado> transferirComunidade(QString comunidadeId, QString novoDono) {
  // PostgREST matches arguments by name, so these keys must equal the parameter names of the
  // server function.
  const QJsonObject parametros{{QStringLiteral("p_comunidade"), comunidadeId}, {QStringLiteral("p_novo_dono"), novoDono}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("transferir_comunidade"), parametros).executar();
  co_return resultadoDe(r, QStringLiteral("Não foi possível transferir a comunidade."));
}

// The role should be a key of tabelaCargos, in lower case: nivelCargo gives anything else level 0.
QCoro::Task<Resultado> mudarCargo(QString comunidadeId, QString perfilId, QString cargo) {
  const QJsonObject campos{{QStringLiteral("cargo"), cargo}};
  const supabase::Resposta r = co_await membroDe(sb().from(kMembros).update(campos), comunidadeId, perfilId).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Você não pode alterar o cargo dessa pessoa."));
}

QCoro::Task<Resultado> entrarNaComunidade(QString comunidadeId, QString perfilId) {
  const QJsonObject membro{{QStringLiteral("comunidade_id"), comunidadeId},
                           {QStringLiteral("perfil_id"), perfilId},
                           {QStringLiteral("cargo"), QStringLiteral("membro")}};
  const supabase::Resposta r = co_await sb().from(kMembros).insert(membro).executar();
  exigirRecusa(r);
  // A unique violation means the membership already exists. The insert changes nothing then, so an
  // admin who joins again stays admin.
  if (r.ok() || recusadoCom(r, QLatin1String("23505"))) co_return Resultado::sucesso();
  co_return Resultado::falha(QStringLiteral("Não foi possível entrar na comunidade."));
}

QCoro::Task<ResultadoComunidade> criarComunidade(NovaComunidade nova) {
  // A name that leaves no slug is turned down before any request is made.
  const QString slug = slugify(nova.nome);
  if (slug.isEmpty()) co_return ResultadoComunidade{std::nullopt, QStringLiteral("Escolha um nome válido para a comunidade.")};
  // The plain slug is tried first, so the five attempts are this one and up to four with a suffix.
  QString candidato = slug;
  for (int tentativa = 0; tentativa < kTentativasSlug; ++tentativa) {
    // An empty description and a missing avatar are sent as null instead of being left out, so
    // each call names the same arguments.
    const QJsonObject parametros{
        {QStringLiteral("p_slug"), candidato},
        {QStringLiteral("p_nome"), nova.nome.trimmed()},
        {QStringLiteral("p_descricao"), nova.descricao.isEmpty() ? QJsonValue() : QJsonValue(nova.descricao)},
        {QStringLiteral("p_icone"), nova.icone},
        {QStringLiteral("p_avatar_url"), nova.avatarUrl ? QJsonValue(*nova.avatarUrl) : QJsonValue()},
        {QStringLiteral("p_cor"), nova.cor},
        {QStringLiteral("p_regras"), nova.regras},
    };
    const supabase::Resposta r = co_await sb().rpc(QStringLiteral("criar_comunidade"), parametros).executar();
    exigirRecusa(r);
    // An ok reply without an object is not accepted as a community: it falls through to the break
    // below and gives the general failure.
    if (r.ok() && r.dados.isObject()) {
      // The answer also names the channels made; the row handed on is the community's own.
      const QJsonObject resposta = r.linha();
      // A text here means the community exists but its rules were not posted, so it is logged and
      // the creation still succeeds.
      const QJsonValue falhaRegras = resposta.value(QLatin1String("falha_regras"));
      if (falhaRegras.isString())
        registrarEvento(QStringLiteral("warn"), QStringLiteral("Falha ao publicar as regras da comunidade"),
                        {{QStringLiteral("erro"), falhaRegras}});
      QJsonObject comunidade;
      for (const QString& coluna : kColunasComunidade.split(QLatin1Char(','))) comunidade.insert(coluna, resposta.value(coluna));
      // Added by hand because the role belongs to the membership, not to the community row;
      // minhasComunidades gives its rows the same key.
      comunidade.insert(QLatin1String("cargo"), QStringLiteral("dono"));
      co_return ResultadoComunidade{comunidade, std::nullopt};
    }
    if (!recusadoCom(r, QLatin1String("23505"))) break;
    // Built from slug and not from the last candidate, so suffixes do not pile up: "jogos" is
    // followed by "jogos-xxxx", never by "jogos-xxxx-yyyy".
    candidato = slug + QLatin1Char('-') + _aleatorio4();
    if (tentativa == kTentativasSlug - 1)
      co_return ResultadoComunidade{std::nullopt, QStringLiteral("Não foi possível criar a comunidade. Tente outro nome.")};
  }
  // Only the break leads here, so this is never the case of five taken slugs, which has its own
  // message above.
  co_return ResultadoComunidade{std::nullopt, QStringLiteral("Não foi possível criar a comunidade.")};
}

}  // namespace dados
