/*
 * Turns each storage operation into one HTTP request and its answer into a result that holds
 * either data or an error. Upload, authenticated download and removal first await a token, then
 * build the request from the client's context and await its transport; the public download needs
 * no token. Paths pass through the same cleaning on every route, so an object uploaded as "a//b/"
 * is found again under "a/b".
 */
#include "supabase/storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "supabase/cliente.h"
#include "supabase/contexto.h"

namespace supabase {

namespace {
bool sucesso(const RespostaHttp& r) { return r.status >= 200 && r.status < 300; }
}  // namespace

Erro erroDeStorage(const RespostaHttp& r) {
  // Status 0 means that no HTTP answer came, so there is no body to read and the transport's error
  // text is used.
  if (r.status == 0) return Erro::deRede(r.erroRede);
  Erro e;
  e.status = r.status;
  const auto v = lerJson(r.corpo);
  const QJsonObject o = v ? v->toObject() : QJsonObject{};
  e.codigo = o.value(QLatin1String("code")).toString();
  if (e.codigo.isEmpty()) e.codigo = o.value(QLatin1String("error")).toString();
  e.mensagem = o.value(QLatin1String("message")).toString();
  // A body without a message, such as a proxy's HTML page, is quoted instead, cut to its first 200
  // bytes.
  if (e.mensagem.isEmpty()) e.mensagem = QString::fromUtf8(r.corpo.left(200));
  // The HTTP status is 400 for nearly everything; the body's own status is the one that counts.
  const QJsonValue sc = o.value(QLatin1String("statusCode"));
  // The field may be a string or a number: "404" in an HTTP 400 answer gives 404. Without the
  // field the HTTP status stands, and a string that is not a number gives 0.
  e.statusCorpo = sc.isString() ? sc.toString().toInt() : sc.toInt(r.status);
  return e;
}

QString Storage::caminhoLimpo(const QString& caminho) {
  QStringList partes = caminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return partes.join(QLatin1Char('/'));
}

QUrl Storage::urlObjeto(const QString& prefixo, const QString& bucket, const QString& caminho) const {
  QUrl u = _cliente->contexto().url({});
  // DecodedMode takes the name literally, so "?" and "#" stay in the path and a "%20" in a name is
  // sent as "%2520". Any path in the base URL is kept in front.
  u.setPath(u.path() + QStringLiteral("/storage/v1/object/") + prefixo + bucket + QLatin1Char('/') + caminhoLimpo(caminho),
            QUrl::DecodedMode);
  return u;
}

QString Storage::urlPublica(const QString& bucket, const QString& caminho) const {
  return urlObjeto(QStringLiteral("public/"), bucket, caminho).toString(QUrl::FullyEncoded);
}

static ResultadoStorage lerJsonDe(const RespostaHttp& r) {
  ResultadoStorage res;
  if (!sucesso(r)) {
    res.erro = erroDeStorage(r);
    return res;
  }
  // A successful answer whose body cannot be read as JSON gives null data, not an error.
  res.dados = lerJson(r.corpo).value_or(QJsonValue());
  return res;
}

static ResultadoStorage lerBytes(const RespostaHttp& r) {
  ResultadoStorage res;
  if (!sucesso(r)) {
    res.erro = erroDeStorage(r);
    return res;
  }
  res.bytes = r.corpo;
  res.tipoConteudo = r.cabecalho("Content-Type");
  return res;
}

QCoro::Task<ResultadoStorage> Storage::enviar(QString bucket, QString caminho, QByteArray bytes, QString tipoConteudo,
                                              bool substituir, int cacheSegundos) {
  // The token is awaited before the request is built, so the request carries the one current at
  // sending.
  const QByteArray token = co_await _cliente->tokenParaPedido();
  PedidoHttp p = _cliente->contexto().pedido("POST", urlObjeto({}, bucket, caminho), token);
  p.definirCabecalho("x-upsert", substituir ? "true" : "false");
  p.definirCabecalho("content-type", tipoConteudo.isEmpty() ? QByteArray("text/plain;charset=UTF-8") : tipoConteudo.toUtf8());
  p.definirCabecalho("cache-control", "max-age=" + QByteArray::number(cacheSegundos));
  p.corpo = std::move(bytes);
  co_return lerJsonDe(co_await _cliente->contexto().transporte->enviar(p));
}

QCoro::Task<ResultadoStorage> Storage::baixar(QString bucket, QString caminho) {
  const QByteArray token = co_await _cliente->tokenParaPedido();
  const PedidoHttp p = _cliente->contexto().pedido("GET", urlObjeto({}, bucket, caminho), token);
  co_return lerBytes(co_await _cliente->contexto().transporte->enviar(p));
}

QCoro::Task<ResultadoStorage> Storage::baixarPublico(QString bucket, QString caminho) {
  const PedidoHttp p = _cliente->contexto().pedido("GET", urlObjeto(QStringLiteral("public/"), bucket, caminho));
  co_return lerBytes(co_await _cliente->contexto().transporte->enviar(p));
}

QCoro::Task<ResultadoStorage> Storage::remover(QString bucket, QStringList caminhos) {
  const QByteArray token = co_await _cliente->tokenParaPedido();
  QUrl u = _cliente->contexto().url({});
  // The URL stops at the bucket, because the object names travel in the JSON body and one request
  // can remove several.
  u.setPath(u.path() + QStringLiteral("/storage/v1/object/") + bucket, QUrl::DecodedMode);
  PedidoHttp p = _cliente->contexto().pedido("DELETE", u, token);
  p.definirCabecalho("Content-Type", "application/json");
  QJsonArray lista;
  // The names must match what was stored, so they are cleaned as on upload: "/a//b" is sent as
  // "a/b". An empty list still sends a request, with an empty array.
  for (const QString& c : caminhos) lista.append(caminhoLimpo(c));
  p.corpo = QJsonDocument(QJsonObject{{QLatin1String("prefixes"), lista}}).toJson(QJsonDocument::Compact);
  co_return lerJsonDe(co_await _cliente->contexto().transporte->enviar(p));
}

}  // namespace supabase
