/*
 * Fetches the site's config.js, cuts the JSON object out of it, checks each field and keeps the
 * result as one process-wide value. `adiantarConfig` may put the request under way early;
 * `carregarConfig` takes that pending answer or sends its own, then runs `objetoDoConfigJs` and
 * `ConfigSite::deJson` and stores what they return. Problems along that path travel as
 * `ErroConfig`, which `releerConfig` turns into an empty result. `config()` can be read only after
 * a load or `definirConfig` has filled the stored value.
 */
#include "app/foundation/config_site.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <utility>
#include <qcoro/qcoronetworkreply.h>

#include "supabase/exclusao_adiada.h"

namespace {

std::optional<ConfigSite>& global() {
  static std::optional<ConfigSite> c;
  return c;
}

// One manager for every request here. It is never deleted, so its destructor does not run during
// static teardown, when the application object may already be gone.
QNetworkAccessManager& rede() {
  static QNetworkAccessManager* r = new QNetworkAccessManager;
  return *r;
}

// The text is stored as UTF-8, which `ErroConfig::texto()` reads back, so accented messages
// survive the trip through `what()`.
[[noreturn]] void falhar(const QString& texto) { throw ErroConfig(texto.toStdString()); }

// Tests only the type: an empty supabaseUrl passes here and is stopped by the host check in
// `deJson`.
QString textoObrigatorio(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  if (!v.isString()) falhar(QStringLiteral("config.js sem %1").arg(QLatin1String(chave)));
  return v.toString();
}

// Any JSON number, truncated toward zero and clamped to the int range (no undefined behaviour
// on huge or non-finite values); absent or null gives the default; another type is an error.
int inteiro(const QJsonObject& o, const char* chave, int padrao) {
  const QJsonValue v = o.value(QLatin1String(chave));
  if (v.isUndefined() || v.isNull()) return padrao;
  if (!v.isDouble()) falhar(QStringLiteral("config.js: %1 inválido").arg(QLatin1String(chave)));
  const double d = v.toDouble();
  // A non-finite value takes the default, not a bound. Finite ones are cut, then clamped: -2.7
  // gives -2 and 3e9 gives 2147483647.
  if (!std::isfinite(d)) return padrao;
  const double t = std::trunc(d);
  if (t >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (t <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(t);
}

// Only a JSON `true` switches a feature on; 1, "true", null and an absent key all read as false.
bool verdade(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)) == QJsonValue(true); }

bool ehLocal(const QString& host) { return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"); }

QString origemDe(const QUrl& u) {
  QString r = u.scheme() + QStringLiteral("://") + u.host();
  if (u.port() != -1) r += QLatin1Char(':') + QString::number(u.port());
  return r;
}

struct Obtido {
  int status = 0;
  QByteArray corpo;
};

QCoro::Task<Obtido> obter(QUrl url, int limiteMs) {
  QNetworkRequest pedido(url);
  pedido.setTransferTimeout(limiteMs);
  // Redirects are not followed: a 302 comes back as status 302, which `carregarConfig` refuses.
  pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  supabase::AdiadoPtr<QNetworkReply> resposta(rede().get(pedido));
  co_await resposta.get();
  Obtido r;
  r.status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Throws only when no HTTP status arrived, as on a timeout or a failed lookup. An HTTP error
  // such as 404 is returned with its status for the caller to judge.
  if (resposta->error() != QNetworkReply::NoError && r.status == 0) falhar(resposta->errorString());
  r.corpo = resposta->readAll();
  co_return r;
}

}  // namespace

ConfigSite ConfigSite::deJson(const QString& origem, const QJsonObject& o) {
  ConfigSite c;
  c.origem = origem;
  c.supabaseUrl = textoObrigatorio(o, "supabaseUrl");
  c.supabaseKey = textoObrigatorio(o, "supabaseKey");
  // Tokens travel to the backend: only https, unless the site itself is this machine.
  const QUrl backend(c.supabaseUrl);
  // Judged by the site's host, not the backend's: an http backend on this machine is still refused
  // when the site is remote.
  const bool siteLocal = ehLocal(QUrl(origem).host());
  // QUrl parses a bare word as a relative path and calls it valid, hence the separate test for an
  // empty host.
  if (!backend.isValid() || backend.host().isEmpty() ||
      !(backend.scheme() == QLatin1String("https") || (backend.scheme() == QLatin1String("http") && siteLocal)))
    falhar(QStringLiteral("config.js: supabaseUrl inválido"));

  const QJsonValue ice = o.value(QLatin1String("iceServers"));
  if (!ice.isUndefined() && !ice.isNull()) {
    if (!ice.isArray()) falhar(QStringLiteral("config.js: iceServers inválido"));
    // One entry that is not an object rejects the whole configuration; an absent or null list just
    // leaves `iceServers` empty.
    for (const QJsonValue& e : ice.toArray()) {
      if (!e.isObject()) falhar(QStringLiteral("config.js: iceServers inválido"));
      c.iceServers << e.toObject().toVariantMap();
    }
  }
  // The same defaults as the member initialisers in the header; change both together.
  c.maxBitrate = inteiro(o, "maxBitrate", 4000000);
  c.latencyPingMs = inteiro(o, "latencyPingMs", 3000);

  // An empty key counts as unset, so `has_value()` alone tells whether there is one.
  const QJsonValue chave = o.value(QLatin1String("turnstileSiteKey"));
  if (chave.isString()) {
    if (!chave.toString().isEmpty()) c.turnstileSiteKey = chave.toString();
  } else if (!chave.isUndefined() && !chave.isNull()) {
    falhar(QStringLiteral("config.js: turnstileSiteKey inválido"));
  }
  c.ehPreview = verdade(o, "ehPreview");
  c.telaSoQuemAssiste = verdade(o, "telaSoQuemAssiste");
  c.sfuAtivo = verdade(o, "sfuAtivo");
  c.sfuMultiAtivo = verdade(o, "sfuMultiAtivo");
  c.chatBroadcast = verdade(o, "chatBroadcast");

  const QJsonValue ids = o.value(QLatin1String("presetsTesteIds"));
  if (!ids.isUndefined() && !ids.isNull()) {
    if (!ids.isArray()) falhar(QStringLiteral("config.js: presetsTesteIds inválido"));
    // Entries that are not strings are skipped here, unlike those of `iceServers`, which are
    // errors.
    for (const QJsonValue& e : ids.toArray())
      if (e.isString()) c.presetsTesteIds << e.toString();
  }
  return c;
}

QUrl ConfigSite::rota(const QString& caminho) const { return QUrl(origem + caminho); }

QString origemDoSite() {
  const QString valor = qEnvironmentVariable("ONDREL_URL");
  if (valor.isEmpty()) return QString::fromLatin1(kOrigemPadrao);
  // Strict mode rejects a malformed address instead of repairing it, and the built-in origin is
  // used.
  const QUrl u(valor, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return QString::fromLatin1(kOrigemPadrao);
  const QString esquema = u.scheme().toLower();
  if (esquema == QLatin1String("https") || (esquema == QLatin1String("http") && ehLocal(u.host())))
    return origemDe(u);
  return QString::fromLatin1(kOrigemPadrao);
}

QJsonObject objetoDoConfigJs(const QByteArray& corpo) {
  // The greedy `.*` runs to the last "})" in the body, so one inside a string value does not cut
  // the object short. What is captured must be strict JSON, with quoted keys and no trailing
  // comma.
  static const QRegularExpression padrao(QStringLiteral(R"(window\.CONFIG\s*=\s*Object\.freeze\((\{.*\})\);?)"),
                                         QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = padrao.match(QString::fromUtf8(corpo));
  if (!m.hasMatch()) falhar(QStringLiteral("config.js em formato inesperado"));
  QJsonParseError erro{};
  const QJsonDocument d = QJsonDocument::fromJson(m.captured(1).toUtf8(), &erro);
  if (erro.error != QJsonParseError::NoError || !d.isObject()) falhar(QStringLiteral("config.js em formato inesperado"));
  return d.object();
}

namespace {
constexpr int kLimiteConfigMs = 12000;

QUrl urlDoConfig(const QString& origem) { return QUrl(origem + QStringLiteral("/config.js")); }

// The request `adiantarConfig` sent, until a load takes it.
std::optional<QCoro::Task<Obtido>>& adiantado() {
  static std::optional<QCoro::Task<Obtido>> t;
  return t;
}
}  // namespace

void adiantarConfig() {
  // A QCoro task starts running when called, so the request leaves here; an error waits in the
  // task until it is awaited. A second call while one is pending does nothing.
  if (!adiantado()) adiantado().emplace(obter(urlDoConfig(origemDoSite()), kLimiteConfigMs));
}

QCoro::Task<ConfigSite> carregarConfig() {
  const QString origem = origemDoSite();
  // The slot is emptied before waiting, so a load after a failure sends a new request instead of
  // awaiting a used task. The early answer is paired with `origem` as read now, so ONDREL_URL must
  // not change in between.
  std::optional<QCoro::Task<Obtido>> pendente = std::exchange(adiantado(), std::nullopt);
  Obtido o;
  if (pendente)
    o = co_await std::move(*pendente);
  else
    o = co_await obter(urlDoConfig(origem), kLimiteConfigMs);
  if (o.status != 200) falhar(QStringLiteral("config.js respondeu %1").arg(o.status));
  ConfigSite c = ConfigSite::deJson(origem, objetoDoConfigJs(o.corpo));
  // Reached only when every check passed; a failed load leaves the previous configuration in
  // place.
  global() = c;
  co_return c;
}

QCoro::Task<std::optional<ConfigSite>> releerConfig() {
  if (!global()) co_return std::nullopt;
  // Copied before the wait, since another load may replace the stored configuration meanwhile.
  const QString origem = global()->origem;
  try {
    const Obtido o = co_await obter(urlDoConfig(origem), 8000);
    co_return ConfigSite::deJson(origem, objetoDoConfigJs(o.corpo));
  } catch (...) {
    co_return std::nullopt;
  }
}

// Later loads assign into the same object, so a kept reference shows the new values; copy what
// must stay the same across a `co_await`. The assertion vanishes in release builds, leaving the
// check to the caller.
const ConfigSite& config() {
  Q_ASSERT(global());
  return *global();
}
bool temConfig() { return global().has_value(); }
void definirConfig(const ConfigSite& c) { global() = c; }
