#pragma once
// The site's own TURN relay: a coturn on the site's own IPv4 address (127.0.0.1 unless the site
// listens on another one, so that peers that reach the site reach the relay too) started with the site (when coturn is
// installed and the settings do not switch it off) and stopped with it, and the answer of
// GET /turn.json: time-limited credentials of coturn's REST-secret scheme for a signed-in user.
//
// The shared secret is made once into <data>/turn-secret (0600) and reaches coturn through a
// 0600 configuration file, never the command line.
#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <memory>

#include "site/http/mensagem_http.h"

namespace turn {

class ServicoTurn {
 public:
  ServicoTurn() = default;
  ~ServicoTurn();

  // Starts coturn on `endereco` (127.0.0.1 when it is not one IPv4 address); false with *erro
  // when it could not (the site then serves 204).
  bool iniciar(const QString& dados, const QHostAddress& endereco, QString* erro);
  void parar();
  bool ativo() const { return _porta != 0; }
  quint16 porta() const { return _porta; }

  // 204 without a relay; 401 without a valid user token; else the credentials. Thread-safe once started.
  http::Resposta atender(const http::Pedido& p, const QByteArray& segredoJwt, qint64 agoraS) const;

  static constexpr qint64 validadeS = 3600;
  // "<expiry>:<user>" and base64(HMAC-SHA1(secret, user name)).
  static QByteArray senhaDe(const QByteArray& segredo, const QByteArray& usuario);

 private:
  bool lancar(const QString& dados, QString* erro);

  QString _endereco = QStringLiteral("127.0.0.1");
  std::unique_ptr<QProcess> _processo;
  QByteArray _segredo;
  quint16 _porta = 0;
};

}  // namespace turn
