/*
 * Reads and writes chat messages and their reactions as coroutines over the supabase query
 * builder. Message reads and the insert run through comColunas, which picks the column list from
 * one process-wide flag, and the three reads then pass their rows to garantirAutores before
 * returning them. Paging walks the pair (criado_em, id), so the cursor filters and the sort order
 * must keep using the same two keys. A send cleans the text, resolves its mentions, uploads the
 * image and inserts the row, in that order, because the row stores what the earlier steps return.
 */
#include "app/foundation/mensagens.h"

#include <QSet>

#include "app/foundation/anexos.h"
#include "app/foundation/baldes.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/sessao_backend.h"

// Keeps both keys as the text the server sent, so criado_em goes back into a filter without a
// parse or rounding that could shift the position.
CursorMensagem CursorMensagem::de(const QJsonObject& linha) {
  return {linha.value(QLatin1String("criado_em")).toString(), linha.value(QLatin1String("id")).toString()};
}

namespace dados {

const QString kColunasMensagem = QStringLiteral(
    "id, canal_id, autor, conteudo, responde_a, mencoes, fixada, editada_em, criado_em, anexo_miniatura, anexo_completo, "
    "anexo_largura, anexo_altura, anexo_bytes, anexo_expira_em");
// The long list without its six anexo_ columns. A column added to one list belongs in the other
// too, unless the database may lack it.
const QString kColunasMensagemCurtas =
    QStringLiteral("id, canal_id, autor, conteudo, responde_a, mencoes, fixada, editada_em, criado_em");

namespace {

const QString kMensagens = QStringLiteral("mensagens");
const QString kReacoes = QStringLiteral("reacoes");
// Shared by all message queries: once it turns true, later ones start with the short list and save
// the refused first request.
bool _semColunas = false;

QString colunas() { return _semColunas ? kColunasMensagemCurtas : kColunasMensagem; }

// Runs a message read (or an insert that returns its row) with the column rule: one repeat with
// the short list after the first "42703".
QCoro::Task<supabase::Resposta> comColunas(supabase::Consulta c) {
  // Copied before the wait, because another query may set the flag while this one is suspended. If
  // two reads leave with the long list and the first refusal sets the flag, the second still sees
  // false here and gets its own repeat.
  const bool curtas = _semColunas;
  c.select(colunas());
  supabase::Resposta r = co_await c.executar();
  if (!curtas && recusadoCom(r, QLatin1String("42703"))) {
    _semColunas = true;
    // The same builder runs again, so filters, order, limit or the row to insert carry over. An
    // insert refused for an unknown column stored nothing, so repeating it cannot create a second
    // message.
    c.select(kColunasMensagemCurtas);
    r = co_await c.executar();
  }
  co_return r;
}

// The value goes through citado because these conditions sit inside an or list, whose syntax
// reserves characters that a timestamp contains, such as the dot and the colon.
QString lt(const QString& coluna, const QString& valor) { return coluna + QStringLiteral(".lt.") + supabase::citado(valor); }
QString gt(const QString& coluna, const QString& valor) { return coluna + QStringLiteral(".gt.") + supabase::citado(valor); }

// (criado_em, id) before / after the cursor.
QStringList antesDo(const CursorMensagem& c) {
  // Earlier time, or the same time with a smaller id. For the cursor (10:00, b), a row at 09:59
  // and the row (10:00, a) pass, while (10:00, b) itself and (10:00, c) do not. Comparing the time
  // alone would skip or repeat rows that share it.
  return {lt(QStringLiteral("criado_em"), c.criadoEm),
          supabase::condicao::e({supabase::condicao::eq(QStringLiteral("criado_em"), c.criadoEm), lt(QStringLiteral("id"), c.id)})};
}
QStringList depoisDo(const CursorMensagem& c) {
  return {gt(QStringLiteral("criado_em"), c.criadoEm),
          supabase::condicao::e({supabase::condicao::eq(QStringLiteral("criado_em"), c.criadoEm), gt(QStringLiteral("id"), c.id)})};
}

// Gathers the author ids, and with comMencoes the mentioned ids too, and waits for garantirPerfis.
// Values that are not strings, such as a null author, are left out; repeated ids are passed on as
// they are. The rows come by value because a coroutine can outlive a reference to its caller's
// data.
QCoro::Task<void> garantirAutores(QJsonArray linhas, bool comMencoes) {
  QStringList ids;
  for (const QJsonValue& v : linhas) {
    const QJsonObject l = v.toObject();
    if (l.value(QLatin1String("autor")).isString()) ids << l.value(QLatin1String("autor")).toString();
    if (comMencoes)
      for (const QJsonValue& m : l.value(QLatin1String("mencoes")).toArray())
        if (m.isString()) ids << m.toString();
  }
  co_await garantirPerfis(ids);
}

QJsonArray invertidas(const QJsonArray& a) {
  QJsonArray r;
  for (qsizetype i = a.size() - 1; i >= 0; --i) r.append(a.at(i));
  return r;
}

}  // namespace

bool semColunasDeAnexo() { return _semColunas; }
void definirSemColunasDeAnexo(bool valor) { _semColunas = valor; }

const QRegularExpression& padraoMencao() {
  // The name is group 2, 2 to 20 characters long. Group 1 holds the start of the text or one
  // character that cannot belong to a word, so "oi @bia" yields "bia" while "ana@casa" yields
  // nothing.
  static const QRegularExpression p(QStringLiteral(R"((^|[^\p{L}\p{N}_])@([\p{L}\p{N}_.\-]{2,20}))"),
                                    QRegularExpression::UseUnicodePropertiesOption);
  return p;
}

const QRegularExpression& padraoMencaoDigitando() {
  // Matches a mention at the end of the text, where it is being typed. The name may still be
  // empty, so a lone "@" matches. It is group 1 here, since the prefix does not capture, unlike in
  // padraoMencao.
  static const QRegularExpression p(QStringLiteral(R"((?:^|[^\p{L}\p{N}_])@([\p{L}\p{N}_.\-]{0,20})$)"),
                                    QRegularExpression::UseUnicodePropertiesOption);
  return p;
}

QCoro::Task<PaginaMensagens> carregarMensagens(QString canalId, std::optional<CursorMensagem> antesDe) {
  supabase::Consulta c = sb().from(kMensagens);
  c.eq(QStringLiteral("canal_id"), canalId);
  if (antesDe) c.or_(antesDo(*antesDe));
  // Newest first, so that the limit keeps the 50 rows nearest the cursor; ascending order would
  // return the channel's oldest ones. invertidas then restores reading order.
  c.order(QStringLiteral("criado_em")).order(QStringLiteral("id")).limit(kPaginaMensagens);
  const supabase::Resposta r = co_await comColunas(c);
  if (!r.ok() || !r.dados.isArray()) co_return PaginaMensagens{};
  const QJsonArray linhas = invertidas(r.linhas());
  co_await garantirAutores(linhas, true);
  // 49 rows prove that the start was reached. Exactly 50 leave it open: if nothing older exists,
  // the next call gets zero rows and reports the end then.
  co_return PaginaMensagens{linhas, linhas.size() < kPaginaMensagens};
}

QCoro::Task<QJsonArray> carregarMensagensDesde(QString canalId, QString criadoEm, std::optional<CursorMensagem> depoisDe) {
  supabase::Consulta c = sb().from(kMensagens);
  c.eq(QStringLiteral("canal_id"), canalId);
  if (depoisDe)
    c.or_(depoisDo(*depoisDe));
  else
    c.gte(QStringLiteral("criado_em"), criadoEm);
  // Ascending, so the limit keeps the rows nearest the starting point and the last one can serve
  // as the next depoisDe. A gap of 120 messages comes as 50, 50 and 20.
  c.order(QStringLiteral("criado_em"), true).order(QStringLiteral("id"), true).limit(kPaginaMensagens);
  const supabase::Resposta r = co_await comColunas(c);
  if (!r.ok() || !r.dados.isArray()) co_return QJsonArray{};
  const QJsonArray linhas = r.linhas();
  co_await garantirAutores(linhas, true);
  co_return linhas;
}

// At most 50 pins, newest first: the rows are not reversed as in carregarMensagens. Profiles are
// requested for the authors but not for the people mentioned.
QCoro::Task<QJsonArray> listarFixadas(QString canalId) {
  supabase::Consulta c = sb().from(kMensagens);
  c.eq(QStringLiteral("canal_id"), canalId).eq(QStringLiteral("fixada"), true);
  c.order(QStringLiteral("criado_em")).order(QStringLiteral("id")).limit(kPaginaMensagens);
  const supabase::Resposta r = co_await comColunas(c);
  if (!r.ok() || !r.dados.isArray()) co_return QJsonArray{};
  const QJsonArray linhas = r.linhas();
  co_await garantirAutores(linhas, false);
  co_return linhas;
}

QString textoDeMensagem(const QString& texto) {
  QString t = texto.trimmed();
  // The cut falls between units 1999 and 2000. If unit 1999 is the first half of a pair, its
  // second half would be lost, so the text ends at 1999 units instead. Trimming comes first, so
  // outer spaces do not use up the limit.
  if (t.size() > kMaxConteudo) t.truncate(t.at(kMaxConteudo - 1).isHighSurrogate() ? kMaxConteudo - 1 : kMaxConteudo);
  return t;
}

// Names in order of first appearance. Duplicates are compared with case, so "@Ana @ana" gives two
// entries; resolverMencoes ignores case afterwards.
QStringList apelidosMencionados(const QString& texto) {
  QStringList r;
  QRegularExpressionMatchIterator it = padraoMencao().globalMatch(texto);
  while (it.hasNext()) {
    const QString apelido = it.next().captured(2);
    if (!r.contains(apelido)) r << apelido;
  }
  return r;
}

QCoro::Task<QStringList> resolverMencoes(QString texto) {
  const QStringList apelidos = apelidosMencionados(texto);
  if (apelidos.isEmpty()) co_return QStringList{};
  QStringList condicoes;
  QSet<QString> minusculos;
  for (const QString& a : apelidos) {
    // The name passes through padraoLiteral because "_" is allowed in a nickname but stands for
    // one arbitrary character in an ilike pattern.
    condicoes << supabase::condicao::ilike(QStringLiteral("apelido"), supabase::padraoLiteral(a));
    minusculos.insert(a.toLower());
  }
  const supabase::Resposta r =
      co_await sb().from(QStringLiteral("profiles")).schema(QStringLiteral("people")).select(QStringLiteral("id, apelido")).or_(condicoes).executar();
  // A failed lookup gives no ids, so the message is still sent or edited, with an empty mention
  // list.
  if (!r.ok()) co_return QStringList{};
  QStringList ids;
  for (const QJsonValue& v : r.linhas()) {
    const QJsonObject p = v.toObject();
    // Checks the returned names against the requested ones in lower case, so a row that matched
    // the pattern loosely does not become a mention.
    if (minusculos.contains(p.value(QLatin1String("apelido")).toString().toLower()) && p.value(QLatin1String("id")).isString())
      ids << p.value(QLatin1String("id")).toString();
  }
  co_return ids;
}

QCoro::Task<ResultadoMensagem> enviarMensagem(QString canalId, QString texto, QString autor, std::optional<QString> respondeA,
                                              std::optional<AnexoPreparado> anexo) {
  const QString conteudo = textoDeMensagem(texto);
  // An image is enough by itself; empty text is refused when there is none.
  if (conteudo.isEmpty() && !anexo) co_return ResultadoMensagem{std::nullopt, QStringLiteral("Mensagem vazia.")};
  const QStringList mencoes = co_await resolverMencoes(conteudo);
  QJsonObject linha{{QStringLiteral("canal_id"), canalId},
                    {QStringLiteral("autor"), autor},
                    {QStringLiteral("conteudo"), conteudo},
                    {QStringLiteral("responde_a"), respondeA ? QJsonValue(*respondeA) : QJsonValue()},
                    {QStringLiteral("mencoes"), QJsonArray::fromStringList(mencoes)}};
  std::optional<anexos::CaminhosAnexo> caminhos;
  if (anexo) {
    // Uploaded before the insert, since the row stores the resulting paths. A failed upload ends
    // the send with no message created.
    caminhos = co_await anexos::subirAnexo(canalId, *anexo);
    if (!caminhos) co_return ResultadoMensagem{std::nullopt, QStringLiteral("Não foi possível enviar a imagem. Tente novamente.")};
    linha.insert(QStringLiteral("anexo_miniatura"), caminhos->miniatura);
    linha.insert(QStringLiteral("anexo_completo"), caminhos->completo);
    linha.insert(QStringLiteral("anexo_largura"), anexo->largura);
    linha.insert(QStringLiteral("anexo_altura"), anexo->altura);
  }
  supabase::Consulta c = sb().from(kMensagens);
  // single makes the reply one object instead of an array, which the isObject test below relies
  // on; the caller receives the row as stored.
  c.insert(linha).single();
  const supabase::Resposta r = co_await comColunas(c);
  if (r.ok() && r.dados.isObject()) co_return ResultadoMensagem{r.linha(), std::nullopt};
  // The insert failed after the upload, so both files are removed: no message was returned that
  // refers to them. The removal's own outcome does not change the error shown.
  if (caminhos) {
    QStringList enviados;
    enviados << caminhos->completo << caminhos->miniatura;
    co_await baldes::removerDoBucket(enviados, QStringLiteral("anexos"));
  }
  QString erro = QStringLiteral("Não foi possível enviar a mensagem.");
  // The server's hint picks the text. A failure that is not a refusal, such as a lost connection,
  // keeps the general message.
  if (recusado(r)) {
    if (r.erro->dica == QLatin1String("limite_anexos"))
      erro = QStringLiteral("Você chegou ao limite de imagens por hoje. Tente amanhã.");
    else if (r.erro->dica == QLatin1String("anexo_ausente"))
      erro = QStringLiteral("A imagem não terminou de subir. Tente novamente.");
    else if (anexo)
      erro = QStringLiteral("Não foi possível enviar a imagem.");
  }
  co_return ResultadoMensagem{std::nullopt, erro};
}

QCoro::Task<Resultado> editarMensagem(QString id, QString texto, bool temAnexo) {
  const QString conteudo = textoDeMensagem(texto);
  if (conteudo.isEmpty() && !temAnexo) co_return Resultado::falha(QStringLiteral("A mensagem não pode ficar vazia."));
  // Mentions are worked out again from the new text and overwrite the old list, so a name deleted
  // from the message stops being mentioned.
  const QStringList mencoes = co_await resolverMencoes(conteudo);
  const QJsonObject campos{{QStringLiteral("conteudo"), conteudo}, {QStringLiteral("mencoes"), QJsonArray::fromStringList(mencoes)}};
  // Counted: a row the rules hide is not an edit that happened.
  const supabase::Resposta r = co_await sb().from(kMensagens).update(campos).eq(QStringLiteral("id"), id).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível editar a mensagem."));
}

QCoro::Task<Resultado> apagarMensagem(QString id) {
  const supabase::Resposta r = co_await sb().from(kMensagens).delete_().eq(QStringLiteral("id"), id).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Não foi possível apagar a mensagem."));
}

QCoro::Task<Resultado> fixarMensagem(QString id, bool fixada) {
  const QJsonObject campos{{QStringLiteral("fixada"), fixada}};
  const supabase::Resposta r = co_await sb().from(kMensagens).update(campos).eq(QStringLiteral("id"), id).contar().executar();
  co_return resultadoDaMudanca(r, QStringLiteral("Fixar mensagem é privilégio da moderação."));
}

QCoro::Task<QHash<QString, QJsonArray>> carregarReacoes(QStringList mensagemIds) {
  QHash<QString, QJsonArray> r;
  // The slices are requested one after the other: 250 ids make requests of 100, 100 and 50.
  for (const QStringList& fatia : emLotes(mensagemIds, 100)) {
    const supabase::Resposta resp =
        co_await sb().from(kReacoes).select(QStringLiteral("mensagem_id, perfil_id, emoji")).in(QStringLiteral("mensagem_id"), fatia).executar();
    if (!resp.ok()) continue;
    for (const QJsonValue& v : resp.linhas()) {
      const QJsonObject linha = v.toObject();
      // The entry appears with its first reaction, so a message without reactions has no key, and
      // neither does one from a failed slice.
      r[linha.value(QLatin1String("mensagem_id")).toString()].append(linha);
    }
  }
  co_return r;
}

QCoro::Task<bool> alternarReacao(QString mensagemId, QString emoji, QString perfilId, bool remover) {
  // The three filters together name one reaction; without the emoji, the person's other reactions
  // to the message would go too. The delete is not counted, so removing a reaction that is already
  // gone also returns true.
  if (remover) {
    const supabase::Resposta r = co_await sb()
                                     .from(kReacoes)
                                     .delete_()
                                     .eq(QStringLiteral("mensagem_id"), mensagemId)
                                     .eq(QStringLiteral("perfil_id"), perfilId)
                                     .eq(QStringLiteral("emoji"), emoji)
                                     .executar();
    co_return r.ok();
  }
  const QJsonObject linha{{QStringLiteral("mensagem_id"), mensagemId}, {QStringLiteral("perfil_id"), perfilId}, {QStringLiteral("emoji"), emoji}};
  const supabase::Resposta r = co_await sb().from(kReacoes).insert(linha).executar();
  // 23505 is the unique-key violation: the same reaction is already stored, for example after a
  // double tap, which is the state the caller wanted.
  co_return r.ok() || recusadoCom(r, QLatin1String("23505"));
}

}  // namespace dados
