#pragma once
// The site configuration read from "<origin>/config.js" at every start: the backend's address
// and public key, ICE servers and feature switches. Nothing of it is built in.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

struct ErroConfig : std::runtime_error {
  using std::runtime_error::runtime_error;
  QString texto() const { return QString::fromUtf8(what()); }
};

struct ConfigSite {
  QString origem;
  QString supabaseUrl;
  QString supabaseKey;
  QList<QVariantMap> iceServers;
  int maxBitrate = 4000000;
  int latencyPingMs = 3000;
  std::optional<QString> turnstileSiteKey;
  bool ehPreview = false;
  bool telaSoQuemAssiste = false;
  bool sfuAtivo = false;
  bool sfuMultiAtivo = false;
  bool chatBroadcast = false;
  QStringList presetsTesteIds;

  // Throws ErroConfig on a missing or mistyped field.
  static ConfigSite deJson(const QString& origem, const QJsonObject& objeto);
  // The origin followed by `caminho` (which begins with "/").
  QUrl rota(const QString& caminho) const;
};

// The built-in origin, used when ONDREL_URL is unset or unacceptable.
inline constexpr const char* kOrigemPadrao = "https://ondrel.app";

// ONDREL_URL when it is https, or http on localhost/127.0.0.1; only scheme, host and port kept.
QString origemDoSite();
// Extracts and decodes the object of a config.js body; throws ErroConfig.
QJsonObject objetoDoConfigJs(const QByteArray& corpo);

// Reads, parses and stores `config`; throws ErroConfig on any problem (12 s limit).
QCoro::Task<ConfigSite> carregarConfig();
// Sends the request for config.js now, so that it is under way while the window is being built;
// the next `carregarConfig()` takes its answer instead of asking again.
void adiantarConfig();
// A fresh read from the current origin (8 s limit) that never throws and never replaces `config`.
QCoro::Task<std::optional<ConfigSite>> releerConfig();

// The configuration of the last successful load. Only valid once `temConfig()`.
const ConfigSite& config();
bool temConfig();
void definirConfig(const ConfigSite& c);
