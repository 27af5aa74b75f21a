/*
 * Turns a refused report into a message and a retry delay, trims a report's context to its byte
 * limit, and remembers per key when sending may resume. `traduzirFalhaRelato` takes the wait from
 * the error's hint with `tenteEm` and words it with `textoEspera`. `contextoQueCabe` gives up old
 * event lines through `recentesQueCabem`. `segurarRelato` stores a deadline in the local
 * preferences, `relatoLiberadoEm` reads it back, and `esperaRestante` compares it with the time
 * its caller passes.
 */
#include "app/screens/community/limites_relato.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

#include "app/foundation/armazem_local.h"
#include "app/foundation/relogio.h"
#include "supabase/corpo_json.h"

namespace relato_limite {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Finds the number anywhere in the hint and holds it between one second and one day: 0 becomes 1
// s, 999999 becomes 86400 s. A number too long for 64 bits counts as no hint instead of being
// clamped.
std::optional<milliseconds> tenteEm(const QString& dica) {
  static const QRegularExpression re(QStringLiteral("tente_em_s=(\\d+)"));
  const QRegularExpressionMatch m = re.match(dica);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong n = m.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return seconds(std::clamp<qlonglong>(n, 1, 86400));
}

// Rounds up at each step, so the text doesn't promise less than the real wait: 59001 ms is 60 s
// and reads "1 min"; 3601 s is 61 min and reads "1 h 1 min". Zero and negative waits read "1 s".
QString textoEspera(milliseconds d) {
  const qint64 s = std::max<qint64>(0, (d.count() + 999) / 1000);
  if (s < 60) return QString::number(std::max<qint64>(1, s)) + QStringLiteral(" s");
  const qint64 m = (s + 59) / 60;
  if (m < 60) return QString::number(m) + QStringLiteral(" min");
  const qint64 h = m / 60, r = m % 60;
  if (r == 0) return QString::number(h) + QStringLiteral(" h");
  return QString::number(h) + QStringLiteral(" h ") + QString::number(r) + QStringLiteral(" min");
}

// Goes from specific to general: the kind of failure, then the refusal's detail, then its code.
// The code tests are reached only when no known detail matched, so the order matters.
FalhaRelato traduzirFalhaRelato(const supabase::Erro& erro) {
  const QString sessao = QStringLiteral("Sua sessão expirou ou não confere. Saia, entre de novo e reenvie o relato.");
  const QString grande = QStringLiteral("O relato ficou grande demais. Encurte o texto e tente de novo.");
  if (erro.tipo == supabase::Erro::Tipo::rede) return {QStringLiteral("Sem conexão com o servidor. Confira a internet e tente de novo."), std::nullopt};
  if (erro.tipo != supabase::Erro::Tipo::recusa) return {QStringLiteral("Não deu para enviar agora. Tente de novo em instantes."), std::nullopt};
  const QString& detalhe = erro.detalhes;
  const QString& codigo = erro.codigo;
  const std::optional<milliseconds> prazo = tenteEm(erro.dica);
  // The text names a wait even without a hint, but the returned delay uses the default only when
  // `esperaPadrao` is true. Without a hint, "relato_hora" says "1 h" and returns no delay, while
  // "relato_intervalo" says "1 min" and returns 60 s.
  auto com = [&](const QString& antes, seconds padrao, bool esperaPadrao) -> FalhaRelato {
    const milliseconds d = prazo.value_or(milliseconds(padrao));
    return {antes + textoEspera(d) + QLatin1Char('.'), prazo ? prazo : (esperaPadrao ? std::optional<milliseconds>(padrao) : std::nullopt)};
  };
  if (detalhe == QLatin1String("relato_intervalo"))
    return com(QStringLiteral("Você acabou de enviar um relato. Dá para mandar outro em "), seconds(60), true);
  if (detalhe == QLatin1String("relato_hora"))
    return com(QStringLiteral("Você chegou ao limite de relatos por hora. Tente de novo em "), seconds(3600), false);
  if (detalhe == QLatin1String("relato_dia"))
    return com(QStringLiteral("Você chegou ao limite de relatos do dia. Tente de novo em "), seconds(86400), false);
  if (detalhe == QLatin1String("relato_global"))
    return com(QStringLiteral("Chegaram relatos demais de uma vez e o envio foi pausado para todos. Tente de novo em "), seconds(600), false);
  if (detalhe == QLatin1String("relato_mensagem") || detalhe == QLatin1String("relato_contexto")) return {grande, std::nullopt};
  if (detalhe == QLatin1String("relato_autor")) return {sessao, std::nullopt};
  if (codigo == QLatin1String("PT429") || codigo == QLatin1String("429"))
    return com(QStringLiteral("Muitos relatos em pouco tempo. Tente de novo em "), seconds(60), true);
  if (codigo == QLatin1String("PT413") || codigo == QLatin1String("413")) return {grande, std::nullopt};
  if (codigo == QLatin1String("PT403") || codigo == QLatin1String("42501") || codigo == QLatin1String("401") ||
      codigo == QLatin1String("403") || codigo.startsWith(QLatin1String("PGRST30")))
    return {sessao, std::nullopt};
  return {QStringLiteral("Não deu para enviar agora") + (codigo.isEmpty() ? QString() : QStringLiteral(" (erro ") + codigo + QLatin1Char(')')) +
              QStringLiteral(". Tente de novo em instantes."),
          std::nullopt};
}

// Counts the serialized body, not the characters of its strings; quotes and escapes weigh too.
qint64 bytesJson(const QJsonObject& mapa) { return supabase::corpoJson(mapa).size(); }

// Walks from the end and stops at the first line that doesn't fit, even if an older, shorter one
// would. What stays is an unbroken tail in its original order.
QStringList recentesQueCabem(const QStringList& linhas, qint64 orcamento) {
  qint64 soma = 0;
  qsizetype primeira = linhas.size();
  for (qsizetype i = linhas.size() - 1; i >= 0; --i) {
    // "[…]" around one text: its JSON form is the array's minus the two brackets.
    soma += supabase::corpoJson(QJsonArray{linhas.at(i)}).size() - 2 + 1;
    // The sum includes a comma per line: "abc" costs 5 bytes with quotes plus 1. With a budget of
    // 11, two such lines need 12, so only the last stays.
    if (soma > orcamento) break;
    primeira = i;
  }
  return linhas.mid(primeira);
}

std::optional<QJsonObject> contextoQueCabe(const QJsonObject& contexto) {
  if (bytesJson(contexto) <= kLimiteContexto) return contexto;
  const QJsonValue estadoValor = contexto.value(QLatin1String("estado"));
  if (!estadoValor.isObject()) return std::nullopt;
  // Entries that aren't strings are turned into their JSON text, so after trimming the list holds
  // only strings. A missing list simply gives no lines.
  QStringList linhas;
  for (const QJsonValue& v : estadoValor.toObject().value(QLatin1String("eventos_recentes")).toArray())
    linhas << (v.isString() ? v.toString() : QString::fromUtf8(supabase::corpoJson(QJsonArray{v})).mid(1).chopped(1));
  // Works on copies, so `contexto` stays as it was, and records how many lines were left out.
  const auto com = [&](const QStringList& mantidas) {
    QJsonObject estado = estadoValor.toObject();
    estado.insert(QLatin1String("eventos_recentes"), QJsonArray::fromStringList(mantidas));
    estado.insert(QLatin1String("eventos_omitidos"), qint64(linhas.size() - mantidas.size()));
    QJsonObject r = contexto;
    r.insert(QLatin1String("estado"), estado);
    return r;
  };
  // Measured with every line omitted, when the omitted count has its most digits. Keeping lines
  // can only shorten that number, so this base plus the budgeted lines stays within the limit.
  const QJsonObject teste = com({});
  const qint64 base = bytesJson(teste);
  if (base > kLimiteContexto) return std::nullopt;
  return com(recentesQueCabem(linhas, kLimiteContexto - base));
}

namespace {
// Reading and writing share this prefix; changing it would orphan deadlines already stored.
QString chaveDe(const QString& chave) { return QStringLiteral("disc:relato-liberado-em:") + chave; }
}  // namespace

std::optional<qint64> relatoLiberadoEm(const QString& chave) {
  ArmazemLocal* a = dados::prefsLocais();
  if (!a) return std::nullopt;
  const std::optional<double> v = a->numero(chaveDe(chave));
  // Infinity and NaN have no integer value, so they are dropped before the conversion.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return qint64(*v);
}

void segurarRelato(const QString& chave, milliseconds duracao) {
  ArmazemLocal* a = dados::prefsLocais();
  if (!a) return;
  const qint64 novo = Relogio::i().agoraMs() + duracao.count();
  const std::optional<qint64> atual = relatoLiberadoEm(chave);
  // A hold is only ever extended: a shorter wait arriving later leaves the stored deadline alone.
  if (atual && *atual > novo) return;
  a->gravar(chaveDe(chave), QJsonValue(double(novo)));
}

milliseconds esperaRestante(qint64 agoraMs, std::optional<qint64> liberadoEmMs) {
  if (!liberadoEmMs) return milliseconds(0);
  const qint64 d = *liberadoEmMs - agoraMs;
  // A deadline over 86700 s ahead, five minutes beyond the longest wait `tenteEm` returns, counts
  // as no wait. A clock set far back therefore can't block sending for days.
  if (d <= 0 || d > 86700LL * 1000) return milliseconds(0);
  return milliseconds(d);
}

}  // namespace relato_limite
