#pragma once
// What every service of the site shares: settings, keys, the schema cache, and the helpers
// that turn a request's bearer token into a database role inside one transaction.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "site/ajustes_vivos.h"
#include "site/banco/conexao.h"
#include "site/configuracao.h"
#include "site/http/mensagem_http.h"
#include "site/rest/catalogo.h"

struct Chaves {
  QByteArray segredo;  // HS256 secret, <data>/jwt-secret (0600)
  QByteArray anon;
  QByteArray servico;
};
// Reads the folder's keys, creating them on first start.
bool carregarChaves(const QString& dados, Chaves& c, QString* erro);

// The caller as the token says: role and claims. No token = anon.
struct Identidade {
  QString papel = QStringLiteral("anon");
  QJsonObject claims{{QStringLiteral("role"), QStringLiteral("anon")}};
  QString sub;
  QByteArray claimsJson;  // `claims` serialised, when read from a token (else made when needed)
  bool anonimo() const { return papel == QStringLiteral("anon"); }
};

struct LeituraToken {
  enum Falha { Nenhuma, Ausente, Invalido, Expirado, PapelDesconhecido };
  Identidade id;
  Falha falha = Nenhuma;
  QString mensagem;
};
// `Authorization: Bearer <jwt>`; Ausente when there is no such header.
LeituraToken lerPortador(const http::Pedido& p, const QByteArray& segredo);

struct Contexto {
  Configuracao cfg;
  Chaves chaves;
  rest::CacheCatalogo catalogo;
  // The /config.js switches as the settings file says now (set once the site listens).
  std::shared_ptr<AjustesVivos> ajustes;
};

namespace transacao {
// BEGIN, then role, claims, request details (`request.cliente`: the peer's address) and
// search_path, all transaction-local.
std::optional<banco::ErroBanco> abrirComo(banco::Conexao& c, const Identidade& id, const http::Pedido& p,
                                          const QString& schema, bool somenteLeitura);
void concluir(banco::Conexao& c, bool confirmar);
// Opening and `comandos` in one round trip; with `encerrar` the transaction ends in it too
// (reads: no BEGIN, the pipeline's own transaction, read-only by setting). Fails only when the
// opening failed; *saida holds one result per command.
std::optional<banco::ErroBanco> executarComo(banco::Conexao& c, const Identidade& id, const http::Pedido& p,
                                             const QString& schema, bool somenteLeitura,
                                             const QList<banco::Comando>& comandos, bool encerrar,
                                             QList<banco::Resultado>* saida);
}  // namespace transacao

qint64 agoraS();
// Random text from [a-z0-9] of the given length, from the system's secure generator.
QByteArray aleatorio(int n);
