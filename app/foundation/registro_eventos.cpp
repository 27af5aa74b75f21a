/*
 * Turns one event into masked text and a masked JSON context, then feeds three outlets: a console
 * line, a ring in memory and a background insert through the backend client. Message and context
 * are masked once, before any outlet sees them, and the printed map and the inserted row come from
 * the same masked context. The current room and page are shared state, read anew for each event.
 */
#include "app/foundation/registro_eventos.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTime>
#include <cstdio>
#include <functional>

#include "app/foundation/sessao_backend.h"

namespace registro {

std::optional<QString> salaAtual;
std::optional<QString> paginaAtual;

namespace {
QStringList g_anel;
std::function<void(const QString&)> g_saida;

// Calls itself for arrays and textoDoMapa for objects, so nesting prints at any depth. Strings get
// no quotes: the result is for reading, not for parsing back.
QString textoDoValor(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
      // Fifteen significant digits print 0.1 as "0.1", without binary noise, and a 13-digit epoch
      // in ms in full, without an exponent.
      return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::Array: {
      QStringList partes;
      for (const QJsonValue& e : v.toArray()) partes << textoDoValor(e);
      return QLatin1Char('[') + partes.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object:
      return textoDoMapa(v.toObject());
  }
  return {};
}

// Keys whose values are secrets wherever they appear.
bool chaveSecreta(const QString& chave) {
  // Matches anywhere in the key and in any case, so "accessToken" and "user_email" both count.
  static const QRegularExpression r(QStringLiteral("token|senha|password|secret|authorization|apikey|verifier|cookie|credential|pwd|ufrag|e-?mail"),
                                    QRegularExpression::CaseInsensitiveOption);
  return r.match(chave).hasMatch();
}

// Rebuilds the value recursively. Under a secret key the whole value goes, whatever its type;
// other strings pass through semSegredos, and numbers, booleans and null stay. {"token": {"a": 1},
// "n": 2} becomes {"token": "***", "n": 2}.
QJsonValue limpar(const QJsonValue& v) {
  if (v.isString()) return semSegredos(v.toString());
  if (v.isArray()) {
    QJsonArray a;
    for (const QJsonValue& e : v.toArray()) a.append(limpar(e));
    return a;
  }
  if (v.isObject()) {
    QJsonObject o;
    const QJsonObject origem = v.toObject();
    for (auto it = origem.begin(); it != origem.end(); ++it)
      o.insert(it.key(), chaveSecreta(it.key()) ? QJsonValue(QStringLiteral("***")) : limpar(it.value()));
    return o;
  }
  return v;
}

}  // namespace

// A reference to the live ring: it changes with later events, so copy it to keep a snapshot.
const QStringList& eventosRecentes() { return g_anel; }

QString textoDoMapa(const QJsonObject& mapa) {
  QStringList partes;
  for (auto it = mapa.begin(); it != mapa.end(); ++it) partes << it.key() + QStringLiteral(": ") + textoDoValor(it.value());
  return QLatin1Char('{') + partes.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString semSegredos(QString texto) {
  // "Bearer x", "access_token=x", "apikey: x", "\"refresh_token\":\"x\"" and JWT-shaped words.
  static const QRegularExpression bearer(QStringLiteral(R"((Bearer)\s+[A-Za-z0-9._~+/=-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  // Group 1 keeps the name, the separator and an opening quote; the value ends at whitespace or a
  // delimiter. "access_token=abc&x=1" becomes "access_token=***&x=1".
  static const QRegularExpression par(
      QStringLiteral("((?:access_token|refresh_token|provider_token|token|apikey|api_key|password|senha|code_verifier|"
                     "authorization)\"?\\s*[=:]\\s*\"?)[^\\s&\"',;}]+"),
      QRegularExpression::CaseInsensitiveOption);
  // Catches a token with no telling name before it. The third part may be empty.
  static const QRegularExpression jwt(QStringLiteral(R"(eyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
  // An activity address carries the plug-in's token in its fragment ("#t=…").
  static const QRegularExpression fragmento(QStringLiteral(R"((#t=)[^\s"',;}]+)"));
  // TURN passwords ("credential") and SDP's ICE password and user fragment.
  static const QRegularExpression turn(QStringLiteral("(credential\"?\\s*[=:]\\s*\"?)[^\\s&\"',;}]+"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression ice(QStringLiteral(R"((ice-(?:pwd|ufrag):)\S+)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)"));
  // Must run before `par`. "Authorization: Bearer abc" first becomes "Authorization: Bearer ***",
  // then "Authorization: *** ***". The other way round, `par` would mask only the word "Bearer"
  // and leave "abc" with nothing to match it.
  texto.replace(bearer, QStringLiteral("\\1 ***"));
  texto.replace(par, QStringLiteral("\\1***"));
  texto.replace(jwt, QStringLiteral("***"));
  texto.replace(fragmento, QStringLiteral("\\1***"));
  texto.replace(turn, QStringLiteral("\\1***"));
  texto.replace(ice, QStringLiteral("\\1***"));
  texto.replace(email, QStringLiteral("***@***"));
  return texto;
}

const QString& versaoDoSo() {
  static const QString v = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
                           QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')');
  return v;
}

// An empty function brings stderr back.
void definirSaida(std::function<void(const QString&)> saida) { g_saida = std::move(saida); }

QJsonObject registro(const QString& nivel, const QString& mensagem, const QJsonObject& contexto,
                     const std::optional<QString>& usuarioId) {
  QJsonObject ctx;
  if (salaAtual) ctx.insert(QLatin1String("sala"), *salaAtual);
  // insert() replaces an existing key, so the order decides who wins: the caller's "sala" beats
  // the current room, while "app", "versao" and "so", set afterwards, cannot be overridden by the
  // caller.
  for (auto it = contexto.begin(); it != contexto.end(); ++it) ctx.insert(it.key(), it.value());
  ctx.insert(QLatin1String("app"), QStringLiteral("nativo"));
  ctx.insert(QLatin1String("versao"), versaoDoApp());
  ctx.insert(QLatin1String("so"), versaoDoSo());
  QJsonObject r;
  // With no user the key is still present, as JSON null; the page below works the same way.
  r.insert(QLatin1String("usuario_id"), usuarioId ? QJsonValue(*usuarioId) : QJsonValue(QJsonValue::Null));
  r.insert(QLatin1String("nivel"), nivel);
  r.insert(QLatin1String("mensagem"), mensagem.left(500));
  r.insert(QLatin1String("contexto"), ctx);
  r.insert(QLatin1String("pagina"), paginaAtual ? QJsonValue(*paginaAtual) : QJsonValue(QJsonValue::Null));
  return r;
}

}  // namespace registro

void registrarEvento(const QString& nivel, const QString& mensagemOriginal, const QJsonObject& contextoOriginal) {
  using namespace registro;
  // Masking comes before every cut to length: a token cut short first might no longer match its
  // pattern.
  const QString mensagem = semSegredos(mensagemOriginal);
  const QJsonObject contexto = limpar(contextoOriginal).toObject();
  const QString mapa = textoDoMapa(contexto);

  if (nivel != QLatin1String("info")) {
    const QString linha = QLatin1Char('[') + nivel + QStringLiteral("] ") + mensagem + QLatin1Char(' ') + mapa;
    if (g_saida)
      g_saida(linha);
    else
      std::fprintf(stderr, "%s\n", linha.toLocal8Bit().constData());
  }

  std::optional<QString> usuario;
  // sbIniciado() is tested first because sb() needs an existing client.
  if (sbIniciado() && sb().auth().sessao()) usuario = sb().auth().sessao()->usuarioId();
  const QJsonObject linhaRegistro = registro::registro(nivel, mensagem, contexto, usuario);

  QString cauda = QLatin1Char(' ') + mapa;
  // Limits only the ring's line; the row keeps the whole context. A tail of 350 characters becomes
  // 300 plus "...".
  if (cauda.size() > 300) cauda = cauda.left(300) + QStringLiteral("...");
  g_anel << QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" [") + nivel +
                QStringLiteral("] ") + mensagem.left(500) + cauda;
  while (g_anel.size() > 40) g_anel.removeFirst();

  // Fire and forget: the task runs on after this returns; its failure only means no row.
  if (sbIniciado()) sb().from(QStringLiteral("eventos_cliente")).insert(linhaRegistro).executar();
}
