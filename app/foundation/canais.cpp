/*
 * Reads and changes channel rows through backend queries, and turns each reply into rows or a
 * result with a message for the user. A voice channel spans two tables, and the order of the steps
 * matters: its room is inserted first so that the channel can store the slug, and on deletion the
 * room goes only after the channel has gone. Creating and renaming share one name rule per channel
 * type. The read functions answer a failure with an empty list.
 */
#include "app/foundation/canais.h"

#include <vector>

#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kCanais = QStringLiteral("canais");
const QString kRooms = QStringLiteral("rooms");
constexpr int kMaxNome = 32;
// A taken room slug is retried with a fresh suffix; never shared with another channel.
constexpr int kTentativasSala = 5;

// The reply is not looked at: by the time a caller gets here its own outcome is settled. The slug
// is taken by value because the coroutine frame must own it across the suspension.
QCoro::Task<void> apagarSala(QString slug) {
  co_await sb().from(kRooms).delete_().eq(QStringLiteral("slug"), slug).executar();
}

// The slug of a new room, or the failure text.
QCoro::Task<std::optional<QString>> criarSala(QString nome, QString criadoPor) {
  const QString base = slugify(nome);
  for (int i = 0; i < kTentativasSala; ++i) {
    const QString slug = base + QLatin1Char('-') + _aleatorio4();
    const QJsonObject sala{{QStringLiteral("slug"), slug}, {QStringLiteral("nome"), nome}, {QStringLiteral("criado_por"), criadoPor}};
    const supabase::Resposta r = co_await sb().from(kRooms).insert(sala).executar();
    // Throws on failures other than refusals, so below this line the reply is either ok or
    // refused.
    exigirRecusa(r);
    if (r.ok()) co_return slug;
    // 23505 is PostgreSQL's unique violation, here a taken slug, and the next turn draws another
    // suffix. Any other refusal would only repeat itself, so the loop ends.
    if (!recusadoCom(r, QLatin1String("23505"))) break;
  }
  // Reached after a refusal as well as after five taken slugs; the caller supplies the message.
  co_return std::nullopt;
}
}  // namespace

QCoro::Task<QJsonArray> listarCanais(QString comunidadeId) {
  const supabase::Resposta r = co_await sb()
                                   .from(kCanais)
                                   .select(kColunasCanal)
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .order(QStringLiteral("posicao"), true)
                                   .order(QStringLiteral("criado_em"), true)
                                   .executar();
  // A failed read looks the same as a community without channels.
  co_return r.ok() ? r.linhas() : QJsonArray{};
}

QCoro::Task<QStringList> idsDosCanaisDaComunidade(QString comunidadeId) {
  const supabase::Resposta r =
      co_await sb().from(kCanais).select(QStringLiteral("id")).eq(QStringLiteral("comunidade_id"), comunidadeId).executar();
  co_return r.ok() ? textosDe(r.linhas(), QLatin1String("id")) : QStringList{};
}

// Only the exact type "texto" gives a slug. Any other value, even an empty one, keeps free text,
// so a 40-character voice name is left with its first 32.
QString nomeDeCanal(const QString& nome, const QString& tipo) {
  if (tipo == QLatin1String("texto")) return slugify(nome, kMaxNome);
  return nome.trimmed().left(kMaxNome);
}

QCoro::Task<ResultadoCanal> criarCanal(NovoCanal novo) {
  const QString nome = nomeDeCanal(novo.nome, novo.tipo);
  if (nome.isEmpty()) co_return ResultadoCanal{std::nullopt, QStringLiteral("Escolha um nome válido para o canal.")};
  const bool voz = novo.tipo == QLatin1String("voz");
  // Stays null for a text channel, which is then stored with a null sala_slug. Being a string
  // later tells that a room was made and may have to be removed.
  QJsonValue sala;
  if (voz) {
    const std::optional<QString> slug = co_await criarSala(nome, novo.criadoPor);
    if (!slug) co_return ResultadoCanal{std::nullopt, QStringLiteral("Não foi possível criar o canal de voz.")};
    sala = *slug;
  }
  const QJsonObject canal{{QStringLiteral("comunidade_id"), novo.comunidadeId},
                          {QStringLiteral("tipo"), novo.tipo},
                          {QStringLiteral("nome"), nome},
                          {QStringLiteral("icone"), voz ? QStringLiteral("🔊") : QStringLiteral("#")},
                          {QStringLiteral("categoria"), novo.categoria},
                          {QStringLiteral("sala_slug"), sala},
                          {QStringLiteral("criado_por"), novo.criadoPor}};
  const supabase::Resposta r = co_await sb().from(kCanais).insert(canal).select(kColunasCanal).single().executar();
  if (r.ok()) co_return ResultadoCanal{r.linha(), std::nullopt};
  // Must come before exigirRecusa, which can throw and would leave the room behind without a
  // channel.
  if (sala.isString()) co_await apagarSala(sala.toString());
  exigirRecusa(r);
  if (recusadoCom(r, QLatin1String("23505"))) co_return ResultadoCanal{std::nullopt, QStringLiteral("Já existe um canal com esse nome.")};
  co_return ResultadoCanal{std::nullopt, QStringLiteral("Você não tem permissão para criar canais aqui.")};
}

QCoro::Task<Resultado> renomearCanal(QJsonObject canal, QString nome) {
  // The type decides the name rule, so the row passed in needs "tipo" as well as "id".
  const QString novo = nomeDeCanal(nome, canal.value(QLatin1String("tipo")).toString());
  if (novo.isEmpty()) co_return Resultado::falha(QStringLiteral("Escolha um nome válido."));
  const QJsonObject campos{{QStringLiteral("nome"), novo}};
  const supabase::Resposta r =
      co_await sb().from(kCanais).update(campos).eq(QStringLiteral("id"), canal.value(QLatin1String("id"))).contar().executar();
  exigirRecusa(r);
  // An update that matches no row is still an ok reply, so the count has to be checked too.
  if (r.ok() && r.afetadas != 0) co_return Resultado::sucesso();
  if (recusadoCom(r, QLatin1String("23505"))) co_return Resultado::falha(QStringLiteral("Já existe um canal com esse nome."));
  co_return Resultado::falha(QStringLiteral("Não foi possível renomear."));
}

// The fields are sent as given; a name put in here does not pass through nomeDeCanal.
QCoro::Task<Resultado> editarCanal(QString canalId, QJsonObject campos) {
  const supabase::Resposta r = co_await sb().from(kCanais).update(campos).eq(QStringLiteral("id"), canalId).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível salvar o canal."));
}

QCoro::Task<Resultado> excluirCanal(QJsonObject canal) {
  const supabase::Resposta r =
      co_await sb().from(kCanais).delete_().eq(QStringLiteral("id"), canal.value(QLatin1String("id"))).contar().executar();
  // A delete that touched nothing must not take the room along.
  if (!resultadoDaMudanca(r, {}).ok) co_return Resultado::falha(QStringLiteral("Você não tem permissão para excluir este canal."));
  // Taken from the caller's row, not read again: without sala_slug in it, only the channel is
  // deleted.
  const QJsonValue sala = canal.value(QLatin1String("sala_slug"));
  if (sala.isString()) co_await apagarSala(sala.toString());
  co_return Resultado::sucesso();
}

QCoro::Task<bool> reordenarCanais(QJsonArray canais) {
  // QCoro tasks start running when created, so the updates are under way together before the first
  // one is awaited. They are separate requests: when one fails, the others may still have taken
  // effect.
  std::vector<QCoro::Task<supabase::Resposta>> envios;
  for (qsizetype i = 0; i < canais.size(); ++i) {
    const QJsonObject c = canais.at(i).toObject();
    const QJsonObject campos{{QStringLiteral("posicao"), int(i)}, {QStringLiteral("categoria"), c.value(QLatin1String("categoria"))}};
    envios.push_back(sb().from(kCanais).update(campos).eq(QStringLiteral("id"), c.value(QLatin1String("id"))).executar());
  }
  bool tudo = true;
  // The await stands left of && so that each reply is waited for even after a failure. With the
  // second of three failing, tudo goes true, false, false.
  for (auto& envio : envios) tudo = (co_await std::move(envio)).ok() && tudo;
  co_return tudo;
}

}  // namespace dados
