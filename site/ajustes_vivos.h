#pragma once
// The /config.js switches a running site takes from its settings file, so they change without a
// restart: "sfuAtivo", "sfuMultiAtivo", "telaSoQuemAssiste", "latencyPingMs", "maxBitrate" under
// "config" of <data>/ondrel-site.json. Until the file changes, the start's values stand (flags
// over the file); after a change, each switch the file names wins. A file that does not parse
// changes nothing. "sfuAtivo" is also written where the database rules read it.
//
// Thread-safe: /config.js is answered on the request threads.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <mutex>

class AjustesVivos {
 public:
  // `conninfoAdmin` reaches the database as its superuser (the rules' switch table).
  AjustesVivos(QString arquivo, QJsonObject inicio, QByteArray conninfoAdmin);

  // The /config.js fields of the settings now; the file is read again at every call.
  QJsonObject configJs();

  static const QStringList& chaves();

 private:
  void gravarSfu(bool ativo);

  const QString _arquivo;
  const QJsonObject _inicio;
  const QByteArray _conninfo;
  std::mutex _trava;
  QByteArray _lidoNoInicio;
  QByteArray _ultimoLido;
  QJsonObject _atual;
  bool _sfuGravado = false;
};
