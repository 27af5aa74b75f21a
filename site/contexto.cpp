#include "site/contexto.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

#include <sys/stat.h>

#include "site/jwt.h"
#include "site/texto_json.h"

qint64 agoraS() { return QDateTime::currentSecsSinceEpoch(); }

QByteArray aleatorio(int n) {
  static const char alfabeto[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray r(n, Qt::Uninitialized);
  auto* g = QRandomGenerator::system();
  for (int i = 0; i < n; ++i) r[i] = alfabeto[g->bounded(36)];
  return r;
}

namespace {
bool escreverPrivado(const QString& caminho, const QByteArray& conteudo) {
  QFile f(caminho);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  ::chmod(QFile::encodeName(caminho).constData(), 0600);
  return f.write(conteudo) == conteudo.size() && f.flush();
}
}  // namespace

bool carregarChaves(const QString& dados, Chaves& c, QString* erro) {
  const QString arq = dados + QStringLiteral("/jwt-secret");
  if (!QFile::exists(arq)) {
    QByteArray bytes(48, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    if (!escreverPrivado(arq, bytes.toBase64() + '\n')) {
      *erro = QStringLiteral("cannot write %1").arg(arq);
      return false;
    }
  }
  QFile f(arq);
  if (!f.open(QIODevice::ReadOnly)) {
    *erro = QStringLiteral("cannot read %1").arg(arq);
    return false;
  }
  c.segredo = f.readAll().trimmed();
  if (c.segredo.size() < 32) {
    *erro = QStringLiteral("%1 is too short").arg(arq);
    return false;
  }
  // Derived from the secret alone, so they stay the same across restarts without being stored.
  const qint64 exp = 4102444800;  // 2100-01-01
  auto chave = [&](const char* papel) {
    return jwt::assinar({{QStringLiteral("iss"), QStringLiteral("ondrel-site")},
                         {QStringLiteral("role"), QLatin1String(papel)},
                         {QStringLiteral("exp"), double(exp)}},
                        c.segredo);
  };
  c.anon = chave("anon");
  c.servico = chave("service_role");
  return true;
}

namespace {
// What a bearer token reads as, made from its verified claims.
LeituraToken leituraDe(const jwt::Verificado& v) {
  LeituraToken r;
  if (!v.valido()) {
    r.falha = v.expirado ? LeituraToken::Expirado : LeituraToken::Invalido;
    r.mensagem = v.erro;
    return r;
  }
  const QString papel = v.claims.value(QStringLiteral("role")).toString(QStringLiteral("anon"));
  if (papel != QStringLiteral("anon") && papel != QStringLiteral("authenticated") &&
      papel != QStringLiteral("service_role")) {
    r.falha = LeituraToken::PapelDesconhecido;
    r.mensagem = QStringLiteral("role \"%1\" is not allowed").arg(papel);
    return r;
  }
  r.id.papel = papel;
  r.id.claims = v.claims;
  r.id.claims.insert(QStringLiteral("role"), papel);
  r.id.sub = v.claims.value(QStringLiteral("sub")).toString();
  r.id.claimsJson = QJsonDocument(r.id.claims).toJson(QJsonDocument::Compact);
  return r;
}

// A token's signature is checked, and its reading made, once per thread; its times at every
// use, as jwt::verificar does.
LeituraToken lerVisto(const QByteArray& token, const QByteArray& segredo, qint64 agora) {
  struct Visto {
    QJsonValue exp, nbf;
    LeituraToken leitura;
  };
  thread_local QHash<QByteArray, Visto> vistos;
  thread_local QByteArray segredoVisto;
  if (segredoVisto != segredo) {
    vistos.clear();
    segredoVisto = segredo;
  }
  const auto it = vistos.constFind(token);
  if (it != vistos.cend()) {
    if (qint64(it->exp.toDouble()) > agora && !(it->nbf.isDouble() && qint64(it->nbf.toDouble()) > agora))
      return it->leitura;
  }
  const jwt::Verificado v = jwt::verificar(token, segredo, agora);
  LeituraToken r = leituraDe(v);
  if (v.valido()) {
    if (vistos.size() >= 512) vistos.clear();
    vistos.insert(token, Visto{v.claims.value(QStringLiteral("exp")), v.claims.value(QStringLiteral("nbf")), r});
  }
  return r;
}
}  // namespace

LeituraToken lerPortador(const http::Pedido& p, const QByteArray& segredo) {
  LeituraToken r;
  const QByteArray a = p.cabecalho("authorization");
  if (a.isEmpty()) {
    r.falha = LeituraToken::Ausente;
    return r;
  }
  if (!a.startsWith("Bearer ") && !a.startsWith("bearer ")) {
    r.falha = LeituraToken::Invalido;
    r.mensagem = QStringLiteral("authorization header is not a bearer token");
    return r;
  }
  return lerVisto(a.mid(7).trimmed(), segredo, agoraS());
}

namespace transacao {

namespace {
// The request's settings, transaction-local; `leituraNaPropria`: read-only set here, for a
// transaction opened by no BEGIN of its own.
// `t` as a JSON string; text that is not UTF-8 gets replacement characters, as a QString would.
void textoJson(QByteArray& r, const QByteArray& t) {
  const bool ascii = std::all_of(t.begin(), t.end(), [](char ch) { return uchar(ch) < 0x80; });
  acrescentarTextoJson(r, ascii ? t : QString::fromUtf8(t).toUtf8());
}

// The request's headers as one JSON object, written straight from their bytes (every request
// sets it).
QByteArray cabecalhosJson(const http::Pedido& p) {
  QByteArray r;
  r.reserve(512);
  r += '{';
  for (auto it = p.cabecalhos.begin(); it != p.cabecalhos.end(); ++it) {
    // Credentials stay out of settings that procedures and logs can read.
    if (it.key() == "authorization" || it.key() == "apikey" || it.key() == "cookie") continue;
    if (r.size() > 1) r += ',';
    textoJson(r, it.key());
    r += ':';
    textoJson(r, it.value());
  }
  r += '}';
  return r;
}

banco::Comando ajustes(const Identidade& id, const http::Pedido& p, const QString& schema, bool leituraNaPropria) {
  const QByteArray claims = id.claimsJson.isEmpty() ? QJsonDocument(id.claims).toJson(QJsonDocument::Compact) : id.claimsJson;
  QByteArray sql =
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true),"
      " set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true),"
      " set_config('request.headers', $4, true), set_config('search_path', $5, true),"
      " set_config('request.cliente', $6, true)";
  if (leituraNaPropria) sql += ", set_config('transaction_read_only', 'on', true)";
  return {sql,
          {id.papel.toUtf8(), claims, id.sub.toUtf8(), cabecalhosJson(p),
           QStringLiteral("\"%1\", public, extensions").arg(schema).toUtf8(), p.cliente}};
}
}  // namespace

std::optional<banco::ErroBanco> executarComo(banco::Conexao& c, const Identidade& id, const http::Pedido& p,
                                             const QString& schema, bool somenteLeitura,
                                             const QList<banco::Comando>& comandos, bool encerrar,
                                             QList<banco::Resultado>* saida) {
  // Ended in the same round trip: the pipeline's own implicit transaction, which ends at its
  // sync point (rolled back at the first failure), saves a BEGIN and a ROLLBACK per request.
  QList<banco::Comando> todos;
  if (!encerrar) todos << banco::Comando{somenteLeitura ? "begin read only" : "begin", {}};
  todos << ajustes(id, p, schema, encerrar && somenteLeitura);
  const int abertura = int(todos.size());
  todos << comandos;
  // A request's statements come back in few shapes: each is parsed and planned once per worker.
  for (banco::Comando& c : todos) c.preparar = true;
  QList<banco::Resultado> rs = c.lote(todos);
  for (int i = 0; i < abertura; ++i) {
    if (!rs[i].ok()) {
      if (c.emTransacao()) c.script("rollback");
      return rs[i].erro();
    }
  }
  if (saida) *saida = rs.mid(abertura, comandos.size());
  return std::nullopt;
}

std::optional<banco::ErroBanco> abrirComo(banco::Conexao& c, const Identidade& id, const http::Pedido& p,
                                          const QString& schema, bool somenteLeitura) {
  return executarComo(c, id, p, schema, somenteLeitura, {}, false, nullptr);
}

void concluir(banco::Conexao& c, bool confirmar) { c.script(confirmar ? "commit" : "rollback"); }

}  // namespace transacao
