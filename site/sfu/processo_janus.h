#pragma once
// The site's own Janus (its VideoRoom plug-in and HTTP transport only), started with a
// configuration generated into <data>/janus and ended with the site, even when the site is killed.
//
// The HTTP API listens on 127.0.0.1 only, behind an API secret made at each start; the admin API
// is off, sessions never time out (the site owns them), rooms can be created only with the
// plug-in's admin key. ICE uses the one address given (Janus ignores loopback interfaces, so
// media needs the site on another address), host candidates only, no IPv6, no mDNS.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <memory>

namespace sfu {

class ProcessoJanus {
 public:
  ~ProcessoJanus();
  static bool instalado();
  bool iniciar(const QString& dados, const QString& enderecoIce, QString* erro);
  void parar();
  bool rodando() const { return _processo && _processo->state() == QProcess::Running; }
  quint16 porta() const { return _porta; }
  QByteArray segredoApi() const { return _segredoApi; }
  QByteArray chaveAdmin() const { return _chaveAdmin; }
  QProcess* processo() const { return _processo.get(); }

 private:
  bool lancar(const QString& pasta, const QString& enderecoIce, QString* erro);
  std::unique_ptr<QProcess> _processo;
  quint16 _porta = 0;
  QByteArray _segredoApi, _chaveAdmin;
};

}  // namespace sfu
