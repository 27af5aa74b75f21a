/*
 * Turns call actions into remote procedures and table reads, and folds failures into the return
 * value: a user text, nothing, false, an empty list or just a log line. Starting a call goes
 * through iniciar, procedures without a useful answer through semResposta, and single-row reads of
 * a call through umaLigacao. Refusals shown to the user pass through erroDaLigacao, which keeps
 * "ocupado" apart from ordinary texts. The exit request of a quit bypasses the procedures and is
 * built by hand on the client's transport.
 */
#include "app/foundation/ligacoes_dados.h"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>

#include "app/foundation/config_site.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kColunasLigacao = QStringLiteral("id,sala_slug,criada_por,tipo,conectada_em,encerrada_em,motivo_fim");
constexpr int kLimiteSaidaMs = 2000;

QJsonObject comLigacao(const QString& ligacaoId) { return {{QStringLiteral("p_ligacao"), ligacaoId}}; }

void avisar(const QString& mensagem, const supabase::Erro& erro) {
  registrarEvento(QStringLiteral("warn"), mensagem, {{QStringLiteral("erro"), erro.texto()}});
}

// Shared by direct and group calls. The arguments are taken by value so that they live in the
// coroutine frame across the wait.
QCoro::Task<ResultadoLigacao> iniciar(QString procedimento, QJsonObject parametros, QString fallback) {
  const supabase::Resposta r = co_await sb().rpc(procedimento, parametros).executar();
  if (!r.ok()) co_return ResultadoLigacao{std::nullopt, erroDaLigacao(*r.erro, fallback)};
  const QJsonObject o = r.dados.toObject();
  // A successful answer can still lack a room, such as null or an object without "sala_slug";
  // without the slug there is nothing to join, so it becomes the fallback text.
  if (!r.dados.isObject() || !o.contains(QLatin1String("sala_slug"))) co_return ResultadoLigacao{std::nullopt, fallback};
  co_return ResultadoLigacao{Ligacao{supabase::textoDoValor(o.value(QLatin1String("id"))),
                                     supabase::textoDoValor(o.value(QLatin1String("sala_slug")))},
                             std::nullopt};
}

// A procedure whose answer nobody reads; a failure is only logged.
QCoro::Task<void> semResposta(QString procedimento, QString ligacaoId, QString aviso) {
  const supabase::Resposta r = co_await sb().rpc(procedimento, comLigacao(ligacaoId)).executar();
  if (!r.ok()) avisar(aviso, *r.erro);
}

// Filters by whichever column the caller names. A failed read and a missing row both come back as
// nothing and aren't logged, so callers can't tell them apart.
QCoro::Task<std::optional<QJsonObject>> umaLigacao(QString coluna, QString valor) {
  const supabase::Resposta r =
      co_await sb().from(QStringLiteral("ligacoes")).select(kColunasLigacao).eq(coluna, valor).maybeSingle().executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

// Keys are compared whole, case and missing accents included, so an entry must repeat the server's
// message exactly. When that wording changes, the lookup in erroDaLigacao misses and the raw
// message is shown.
const QHash<QString, QString>& textosDoSite() {
  static const QHash<QString, QString> t{
      {QStringLiteral("Ligacao invalida"), QStringLiteral("Não dá para ligar para essa pessoa.")},
      {QStringLiteral("So da para ligar para quem e seu amigo"), QStringLiteral("Vocês precisam ser amigos para se ligar.")},
      {QStringLiteral("So da para chamar quem e seu amigo"), QStringLiteral("Só dá para chamar quem é seu amigo.")},
      {QStringLiteral("Convite invalido"), QStringLiteral("Não foi possível enviar esse convite.")},
      {QStringLiteral("Esta ligacao ja terminou"), QStringLiteral("Essa ligação já terminou.")},
      {QStringLiteral("So quem esta na ligacao pode chamar alguem"), QStringLiteral("Só quem está na ligação pode chamar mais gente.")},
      {QStringLiteral("A ligacao ja esta com quatro pessoas"), QStringLiteral("A ligação já está com quatro pessoas.")},
      {QStringLiteral("A ligacao ja esta com oito pessoas"), QStringLiteral("A ligação já está com oito pessoas.")},
      {QStringLiteral("O grupo ja esta com oito pessoas"), QStringLiteral("O grupo já está com oito pessoas.")},
      {QStringLiteral("Voce nao esta neste grupo"), QStringLiteral("Você não está neste grupo.")},
      {QStringLiteral("So da para adicionar quem e seu amigo"), QStringLiteral("Só dá para adicionar quem é seu amigo.")},
      {QStringLiteral("Sessao invalida"), QStringLiteral("Sua sessão expirou. Entre de novo para ligar.")},
      {QStringLiteral("Voce nao foi chamado para esta ligacao"), QStringLiteral("Você não foi chamado para essa ligação.")},
      {QStringLiteral("Voce nao esta nesta ligacao"), QStringLiteral("Você não está nessa ligação.")},
  };
  return t;
}

// All or nothing: text that isn't a JSON array, or one element that isn't an object, gives an
// empty list. A partial list would make the caller announce a wrong number of groups.
QList<QJsonObject> gruposDe(const QString& detalhes) {
  const QJsonDocument d = QJsonDocument::fromJson(detalhes.toUtf8());
  if (!d.isArray()) return {};
  QList<QJsonObject> grupos;
  for (const QJsonValue& v : d.array()) {
    if (!v.isObject()) return {};
    grupos << v.toObject();
  }
  return grupos;
}
}  // namespace

QCoro::Task<ResultadoLigacao> iniciarLigacao(QString outroId, QString tipo) {
  const QJsonObject parametros{
      {QStringLiteral("p_outro"), outroId},
      {QStringLiteral("p_tipo"), tipo == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voz")}};
  co_return co_await iniciar(QStringLiteral("iniciar_ligacao"), parametros, QStringLiteral("Não foi possível iniciar a ligação."));
}

QCoro::Task<ResultadoLigacao> iniciarLigacaoGrupo(QString grupoId) {
  const QJsonObject parametros{{QStringLiteral("p_grupo"), grupoId}};
  co_return co_await iniciar(QStringLiteral("iniciar_ligacao_grupo"), parametros, QStringLiteral("Não foi possível chamar o grupo."));
}

QCoro::Task<ResultadoConvite> convidarParaLigacao(QString ligacaoId, QString perfilId) {
  co_return co_await convidarParaLigacao(&sb(), std::move(ligacaoId), std::move(perfilId));
}

QCoro::Task<ResultadoConvite> convidarParaLigacao(QPointer<supabase::Cliente> cliente, QString ligacaoId, QString perfilId) {
  // The pointer is null when the client was destroyed before this point. It is tested ahead of the
  // request, and cliente isn't used again after the wait.
  if (!cliente) co_return ResultadoConvite{{false, QStringLiteral("Não foi possível chamar essa pessoa.")}, {}};
  const QJsonObject parametros{{QStringLiteral("p_ligacao"), ligacaoId}, {QStringLiteral("p_perfil"), perfilId}};
  const supabase::Resposta r = co_await cliente->rpc(QStringLiteral("convidar_para_ligacao"), parametros).executar();
  ResultadoConvite res;
  // Returns res as it was built, so this relies on a default Resultado meaning success; the
  // refusals below must clear ok themselves.
  if (r.ok()) co_return res;
  res.ok = false;
  if (recusadoCom(r, QLatin1String("PT409"))) {
    // Three groups in the details give "Já existem 3 grupos…", while an empty or unreadable list
    // is counted as 2, the least that makes the plural sentence true.
    res.grupos = gruposDe(r.erro->detalhes);
    // The site allows two groups with the same people; say how many there really are.
    res.erro = QStringLiteral("Já existem %1 grupos com essas pessoas.").arg(res.grupos.isEmpty() ? 2 : res.grupos.size());
    co_return res;
  }
  res.erro = erroDaLigacao(*r.erro, QStringLiteral("Não foi possível chamar essa pessoa."));
  co_return res;
}

QCoro::Task<Resultado> responderLigacao(QString ligacaoId, bool aceitar, QString motivo) {
  // The reason is sent even when accepting, so a true aceitar still carries the default
  // "recusado".
  const QJsonObject parametros{
      {QStringLiteral("p_ligacao"), ligacaoId}, {QStringLiteral("p_aceitar"), aceitar}, {QStringLiteral("p_motivo"), motivo}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("responder_ligacao"), parametros).executar();
  if (r.ok()) co_return Resultado::sucesso();
  co_return Resultado::falha(erroDaLigacao(*r.erro, QStringLiteral("Não foi possível responder à ligação.")));
}

QCoro::Task<void> marcarTocandoLigacao(QString ligacaoId) {
  co_await semResposta(QStringLiteral("marcar_tocando"), ligacaoId, QStringLiteral("Falha ao marcar toque da ligacao"));
}

QCoro::Task<void> cancelarLigacao(std::optional<QString> ligacaoId) {
  // Without an id there is no call to cancel on the site, so the task completes without a request.
  if (ligacaoId) co_await semResposta(QStringLiteral("cancelar_ligacao"), *ligacaoId, QStringLiteral("Falha ao cancelar ligacao"));
}

QCoro::Task<void> sairDaLigacao(std::optional<QString> ligacaoId) {
  if (ligacaoId) co_await semResposta(QStringLiteral("sair_da_ligacao"), *ligacaoId, QStringLiteral("Falha ao sair da ligacao"));
}

// Has three outcomes: nothing when the request failed and the state is unknown, ok false when the
// site answered null, and ok true otherwise. Callers must not take the first for the second, or a
// network hiccup would end a running call.
QCoro::Task<std::optional<Pulso>> pulsarLigacao(QString ligacaoId) {
  const qint64 t0 = Relogio::i().agoraMs();
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("pulsar_ligacao"), comLigacao(ligacaoId)).executar();
  if (!r.ok()) {
    avisar(QStringLiteral("Falha ao pulsar ligacao"), *r.erro);
    co_return std::nullopt;
  }
  if (r.dados.isNull()) co_return Pulso{false, std::nullopt};
  const std::optional<qint64> servidor = instanteMs(r.dados.toString());
  // An answer that can't be read as a time still proves the call is running; only the clock offset
  // is left out.
  if (!servidor) co_return Pulso{true, std::nullopt};
  const qint64 t1 = Relogio::i().agoraMs();
  // Assumes the site read its clock halfway through the round trip. With t0 = 1000, t1 = 1200 and
  // a server time of 1050, the midpoint is 1100 and the offset is +50, so the local clock is 50 ms
  // ahead.
  co_return Pulso{true, (double(t0) + double(t1)) / 2.0 - double(*servidor)};
}

QCoro::Task<bool> estouEmLigacao(QString perfilId, std::optional<QString> ignorar) {
  // Without a call to ignore, "p_ignorar" is sent as an explicit null rather than left out, so the
  // procedure gets the same named parameters either way.
  const QJsonObject parametros{{QStringLiteral("p_perfil"), perfilId},
                               {QStringLiteral("p_ignorar"), ignorar ? QJsonValue(*ignorar) : QJsonValue()}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("esta_em_ligacao"), parametros).executar();
  // A failed check counts as not being in a call; the log line is the only trace, since the caller
  // sees the same false as for a free user.
  if (!r.ok()) {
    avisar(QStringLiteral("Falha ao checar ocupado"), *r.erro);
    co_return false;
  }
  co_return r.dados.isBool() && r.dados.toBool();
}

// Flattens a failed read into an empty list. Code that would stop ringing on an empty list should
// use ligacoesMeChamandoOuNada, where the two differ.
QCoro::Task<QList<Chamando>> ligacoesMeChamando(QString meuId) {
  co_return (co_await ligacoesMeChamandoOuNada(std::move(meuId))).value_or(QList<Chamando>{});
}

QCoro::Task<std::optional<QList<Chamando>>> ligacoesMeChamandoOuNada(QString meuId) {
  // "!inner" makes the filter on the embedded call apply to the participant rows too: an
  // invitation whose call has ended is dropped, instead of coming back with an empty "ligacoes".
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("ligacao_participantes"))
                                   .select(QStringLiteral("ligacao_id, estado, convidado_por, ligacoes!inner (id, sala_slug, tipo, encerrada_em)"))
                                   .eq(QStringLiteral("perfil_id"), meuId)
                                   .eq(QStringLiteral("estado"), QStringLiteral("chamando"))
                                   .isNull(QStringLiteral("ligacoes.encerrada_em"))
                                   .executar();
  QList<Chamando> saida;
  if (!r.ok()) co_return std::nullopt;
  for (const QJsonValue& v : r.linhas()) {
    const QJsonObject linha = v.toObject();
    QJsonValue embutida = linha.value(QLatin1String("ligacoes"));
    // The embedded call is accepted as an object or as an array holding it. An empty array becomes
    // null and is skipped by the check below.
    if (embutida.isArray()) embutida = embutida.toArray().isEmpty() ? QJsonValue() : embutida.toArray().at(0);
    const QJsonObject ligacao = embutida.toObject();
    // Without a slug the call can't be joined, so only this row is left out; the rest of the list
    // still counts.
    if (!embutida.isObject() || !ligacao.contains(QLatin1String("sala_slug"))) continue;
    const QJsonValue por = linha.value(QLatin1String("convidado_por"));
    const QJsonValue tipo = ligacao.value(QLatin1String("tipo"));
    saida << Chamando{supabase::textoDoValor(linha.value(QLatin1String("ligacao_id"))),
                      supabase::textoDoValor(ligacao.value(QLatin1String("sala_slug"))),
                      por.isString() ? std::optional<QString>(por.toString()) : std::nullopt,
                      tipo.isString() ? tipo.toString() : QStringLiteral("voz")};
  }
  co_return saida;
}

QCoro::Task<QJsonArray> participantesDaLigacao(QString ligacaoId) {
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("ligacao_participantes"))
                                   .select(QStringLiteral("perfil_id,estado,convidado_por,tocou_em,entrou_em,saiu_em"))
                                   .eq(QStringLiteral("ligacao_id"), ligacaoId)
                                   .executar();
  // A failed read gives the same empty array as a call without participants.
  co_return r.ok() ? r.linhas() : QJsonArray{};
}

QCoro::Task<std::optional<QJsonObject>> ligacaoPorId(QString ligacaoId) {
  co_return co_await umaLigacao(QStringLiteral("id"), ligacaoId);
}

QCoro::Task<std::optional<QJsonObject>> ligacaoDaSala(QString salaSlug) {
  co_return co_await umaLigacao(QStringLiteral("sala_slug"), salaSlug);
}

// Both branches return a map with "ligacaoId", null for a community channel and the call's id for
// a call, so a reader can tell them apart by that key.
QCoro::Task<std::optional<QJsonObject>> buscarSalaDaChamada(QString salaSlug) {
  if (!ehSalaDeLigacao(salaSlug)) {
    const supabase::Resposta r = co_await sb()
                                     .from(QStringLiteral("canais"))
                                     .select(QStringLiteral("id,sala_slug,nome,topico,comunidade_id"))
                                     .eq(QStringLiteral("sala_slug"), salaSlug)
                                     .maybeSingle()
                                     .executar();
    if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
    QJsonObject canal = r.linha();
    canal.insert(QLatin1String("ligacaoId"), QJsonValue());
    co_return canal;
  }
  const std::optional<QJsonObject> l = co_await ligacaoDaSala(salaSlug);
  if (!l) co_return std::nullopt;
  const QJsonValue encerrada = l->value(QLatin1String("encerrada_em"));
  // An ended call is treated like one that doesn't exist. A missing key reads as undefined and,
  // like null, means still running.
  if (!encerrada.isNull() && !encerrada.isUndefined()) co_return std::nullopt;
  const QJsonValue tipo = l->value(QLatin1String("tipo"));
  const QJsonValue id = l->value(QLatin1String("id"));
  // Reshapes the row to look like a channel: fields such as "criada_por" are renamed to
  // "criadaPor", and "topico" and "comunidade_id" are present as null so that code reading a
  // channel finds its keys.
  co_return QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("sala_slug"), l->value(QLatin1String("sala_slug"))},
                        {QStringLiteral("tipo"), tipo.isString() ? tipo : QJsonValue(QStringLiteral("voz"))},
                        {QStringLiteral("criadaPor"), l->value(QLatin1String("criada_por"))},
                        {QStringLiteral("conectadaEm"), l->value(QLatin1String("conectada_em"))},
                        {QStringLiteral("nome"), QStringLiteral("Ligação")},
                        {QStringLiteral("topico"), QJsonValue()},
                        {QStringLiteral("comunidade_id"), QJsonValue()},
                        {QStringLiteral("ligacaoId"), id}};
}

bool ehSalaDeLigacao(const std::optional<QString>& salaSlug) {
  // The prefix is case-sensitive: "lig-ab" is a call, "Lig-ab" is looked up as a channel, and a
  // missing slug is no call.
  return salaSlug && salaSlug->startsWith(QLatin1String("lig-"), Qt::CaseSensitive);
}

// A missing or unknown status is treated as online, so a new status doesn't block calls. "ocupado"
// may still be called but doesn't ring.
const LigacaoPorStatus& ligacaoPorStatus(const std::optional<QString>& status) {
  static const LigacaoPorStatus online{true, true, std::nullopt};
  static const QHash<QString, LigacaoPorStatus> t{
      {QStringLiteral("online"), online},
      {QStringLiteral("ausente"), online},
      {QStringLiteral("ocupado"), {true, false, QStringLiteral("está em Não perturbe")}},
      {QStringLiteral("offline"), {false, false, QStringLiteral("está offline")}},
  };
  if (!status) return online;
  auto it = t.constFind(*status);
  // Both branches are lvalues of the same type living in statics that never change, so the
  // returned reference stays valid and binds to no temporary.
  return it == t.constEnd() ? online : *it;
}

// temConfig() has to come first: the short-circuit keeps config() from being read before it is
// loaded.
int ligacaoMax() { return temConfig() && config().sfuAtivo ? 8 : 4; }

bool ehErroDeOcupado(const supabase::Erro& erro) {
  // Matches "ocupado" as a separate word, ended by a blank, a full stop or the end of the text:
  // "Usuario ocupado." matches, "desocupado" doesn't.
  static const QRegularExpression ocupado(QStringLiteral(R"((^|\s)ocupado(\s|$|\.))"), QRegularExpression::CaseInsensitiveOption);
  return ocupado.match(erro.recusa() ? erro.mensagem : erro.texto()).hasMatch();
}

// The order matters. Busy is tested first because callers compare the result with kOcupado; then
// errors that aren't refusals get the fallback, and only a real refusal reaches the translation
// table.
QString erroDaLigacao(const supabase::Erro& erro, const QString& fallback) {
  if (ehErroDeOcupado(erro)) return kOcupado;
  const QString mensagem = erro.recusa() ? erro.mensagem : QString();
  if (mensagem.isEmpty()) return fallback;
  // A refusal mentioning one of these words, in upper or lower case, is technical text rather than
  // a sentence for the user, so the fallback replaces it.
  for (const char* transporte : {"JSON", "fetch", "network"})
    if (mensagem.contains(QLatin1String(transporte), Qt::CaseInsensitive)) return fallback;
  // A refusal without a translation is shown as the server wrote it.
  return textosDoSite().value(mensagem, mensagem);
}

QCoro::Task<void> saidaAoFechar(QString ligacaoId, bool perdida) {
  const std::optional<QString> token = tokenAtual();
  if (!token) co_return;
  QJsonObject corpo{{QStringLiteral("ligacao"), ligacaoId}};
  // "perdida" is added only when true; otherwise the body holds just the call's id.
  if (perdida) corpo.insert(QLatin1String("perdida"), true);
  supabase::PedidoHttp p;
  p.metodo = "POST";
  p.url = config().rota(QStringLiteral("/ligacao/sair"));
  p.definirCabecalho("Authorization", "Bearer " + token->toUtf8());
  p.definirCabecalho("Content-Type", "application/json");
  p.corpo = QJsonDocument(corpo).toJson(QJsonDocument::Compact);
  p.limiteMs = kLimiteSaidaMs;
  // The response is dropped unread, and the time limit set above bounds how long a quit can wait
  // here.
  co_await sb().contexto().transporte->enviar(std::move(p));
}

}  // namespace dados
