#pragma once
// The local site for integration tests: one `ondrel-site` per test program, started on first
// use in a fresh temporary data folder on a free loopback port, stopped when the program ends.
//
//   auto& site = teste::SiteDeTeste::i();
//   auto ana = site.criarUsuario();                       // confirmed account, signed in
//   auto r = site.http("GET", "/rest/v1/canais?select=id", {}, ana.accessToken);
//   site.sqlServico("select count(*) as n from public.canais");
//
// The site runs invitation-only, without the demo world, with a fast (non-durable) database.
// Link `ondrel_teste_site`.
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace teste {

struct RespostaSite {
  int status = 0;  // 0: no answer
  QByteArray corpo;
  QHash<QByteArray, QByteArray> cabecalhos;  // names in lower case
  QJsonDocument json() const { return QJsonDocument::fromJson(corpo); }
};

struct UsuarioTeste {
  QString id;
  QString email;
  QString senha;
  QString accessToken;
  QString refreshToken;
};

class SiteDeTeste {
 public:
  // Before the first i(): extra ondrel-site arguments (e.g. "--cadastro-aberto") and the content
  // of the settings file <data>/ondrel-site.json.
  static void configurar(const QStringList& argumentos, const QJsonObject& ajustes = {});
  // The program's site, started on the first call. A site that fails to start aborts the program.
  static SiteDeTeste& i();

  QString origem() const { return _origem; }
  QByteArray anonKey() const { return _anon; }
  QByteArray serviceKey() const { return _servico; }
  QString diretorio() const { return _dir; }

  // Changes /config.js switches of the running site ("sfuAtivo", "latencyPingMs", ...): merged
  // into "config" of the settings file, which the site reads at each request for it.
  void ajustarConfigJs(const QJsonObject& campos);

  // Stops the site, keeping its data, and starts it again on the same port (clients see it go
  // away and come back). A site that does not come back is a test failure.
  void parar();
  bool voltar();

  // A confirmed e-mail account, signed in with a password. Defaults: unique e-mail, random password.
  UsuarioTeste criarUsuario(const QString& email = {}, const QString& senha = {});

  // SQL with $1.. parameters as the service role (bypasses row security) or as the database's
  // superuser (DDL, auth tables). Rows as objects of text values (null for SQL NULL).
  // Without parameters the text may hold several statements (rows of the last one).
  // A failing statement is a test failure (ADD_FAILURE) and answers an empty array.
  QJsonArray sqlServico(const QString& sql, const QStringList& parametros = {});
  QJsonArray sqlAdmin(const QString& sql, const QStringList& parametros = {});
  // libpq connection string of the database's superuser, for a connection of the test's own.
  QByteArray conninfoAdmin() const;

  // A request to the site: `apikey` is the anon key; Authorization is `Bearer <token>`, or the
  // anon key when `token` is empty; JSON content type when there is a body. Redirects are not followed.
  RespostaSite http(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo = {},
                    const QString& token = {}, const QList<QPair<QByteArray, QByteArray>>& cabecalhos = {});

 private:
  SiteDeTeste() = default;
  bool iniciar(QString* erro);
  QJsonArray sql(const QString& sql, const QStringList& parametros, bool comoServico);

  QString _dir, _origem;
  quint16 _porta = 0;
  QByteArray _anon, _servico;
};

}  // namespace teste
