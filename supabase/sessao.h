#pragma once
// A signed-in session in the client's own JSON form (the token response as the server sent it,
// with "expires_at" filled in), and the storage the client keeps it in.
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace supabase {

class Sessao {
 public:
  // A stored value: an object with access_token, refresh_token and expires_at; else nothing.
  static std::optional<Sessao> doArmazenado(const QString& texto);
  // A token response: needs access_token, refresh_token and expires_in; expires_at is
  // derived from `agoraS` only when the server left it out.
  static std::optional<Sessao> daResposta(const QJsonObject& corpo, qint64 agoraS);

  QString accessToken() const { return _json.value(QLatin1String("access_token")).toString(); }
  QString refreshToken() const { return _json.value(QLatin1String("refresh_token")).toString(); }
  qint64 expiraEm() const { return qint64(_json.value(QLatin1String("expires_at")).toDouble()); }  // epoch s
  QJsonObject usuario() const { return _json.value(QLatin1String("user")).toObject(); }
  QString usuarioId() const { return usuario().value(QLatin1String("id")).toString(); }
  void definirUsuario(const QJsonObject& usuario) { _json.insert(QLatin1String("user"), usuario); }

  const QJsonObject& json() const { return _json; }
  // The stored text form (compact JSON), the one the site's web pages read.
  QString serializar() const;

 private:
  explicit Sessao(QJsonObject json) : _json(std::move(json)) {}
  QJsonObject _json;
};

// Where the client keeps its session between runs. Asynchronous because real keychains are.
class ArmazemSessao {
 public:
  virtual ~ArmazemSessao() = default;
  virtual QCoro::Task<std::optional<QString>> ler(QString chave) = 0;
  virtual QCoro::Task<void> gravar(QString chave, QString valor) = 0;
  virtual QCoro::Task<void> remover(QString chave) = 0;
};

class ArmazemSessaoMemoria : public ArmazemSessao {
 public:
  QCoro::Task<std::optional<QString>> ler(QString chave) override;
  QCoro::Task<void> gravar(QString chave, QString valor) override;
  QCoro::Task<void> remover(QString chave) override;
  std::optional<QString> valor(const QString& chave) const;

 private:
  QHash<QString, QString> _valores;
};

}  // namespace supabase
