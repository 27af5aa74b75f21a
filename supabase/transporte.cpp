/*
 * Sends requests through Qt's network stack, or records them and answers from a script. Both
 * transports give back a plain response: an HTTP error is an ordinary answer with its status, and
 * in the Qt one status 0 with an error text marks a request that got none. Header lookup is shared
 * by requests and responses.
 */
#include "supabase/transporte.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include "supabase/exclusao_adiada.h"

namespace supabase {

namespace {
// HTTP header names ignore case. The first match wins, and an absent header looks the same as an
// empty one.
QByteArray procurar(const Cabecalhos& lista, const QByteArray& nome) {
  for (const auto& [n, v] : lista)
    if (n.compare(nome, Qt::CaseInsensitive) == 0) return v;
  return {};
}
}  // namespace

QByteArray PedidoHttp::cabecalho(const QByteArray& nome) const { return procurar(cabecalhos, nome); }

void PedidoHttp::definirCabecalho(const QByteArray& nome, const QByteArray& valor) {
  for (auto& [n, v] : cabecalhos)
    if (n.compare(nome, Qt::CaseInsensitive) == 0) {
      // Only the value changes, so the name keeps its first spelling and a "content-type" replaces
      // an earlier "Content-Type" instead of being sent beside it.
      v = valor;
      return;
    }
  cabecalhos.append(qMakePair(nome, valor));
}

QByteArray RespostaHttp::cabecalho(const QByteArray& nome) const { return procurar(cabecalhos, nome); }

TransporteQt::TransporteQt() : _rede(std::make_unique<QNetworkAccessManager>()) {}
// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// full type to delete it.
TransporteQt::~TransporteQt() = default;

QCoro::Task<RespostaHttp> TransporteQt::enviar(PedidoHttp pedido) {
  QNetworkRequest q(pedido.url);
  for (const auto& [n, v] : pedido.cabecalhos) q.setRawHeader(n, v);
  q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (pedido.limiteMs > 0) q.setTransferTimeout(pedido.limiteMs);

  AdiadoPtr<QNetworkReply> r;
  if (pedido.metodo == "GET") {
    r.reset(_rede->get(q));
  } else if (pedido.metodo == "POST") {
    r.reset(_rede->post(q, pedido.corpo));
  } else if (pedido.metodo == "PUT") {
    r.reset(_rede->put(q, pedido.corpo));
  } else if (pedido.metodo == "DELETE" && pedido.corpo.isEmpty()) {
    // deleteResource cannot carry a body, so a DELETE that has one, such as a storage removal,
    // takes the custom request below.
    r.reset(_rede->deleteResource(q));
  } else {
    r.reset(_rede->sendCustomRequest(q, pedido.metodo, pedido.corpo));
  }
  co_await r.get();

  RespostaHttp resposta;
  resposta.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  for (const auto& par : r->rawHeaderPairs()) resposta.cabecalhos.append(par);
  // An aborted reply may already be closed, and reading it would only give a device warning.
  if (r->isOpen()) resposta.corpo = r->readAll();
  if (resposta.status == 0) resposta.erroRede = r->errorString();
  co_return resposta;
}

TransporteGravador::TransporteGravador(Roteiro roteiro, std::shared_ptr<Transporte> repassar)
    : _roteiro(std::move(roteiro)), _repassar(std::move(repassar)) {}

QCoro::Task<RespostaHttp> TransporteGravador::enviar(PedidoHttp pedido) {
  // Recorded before any wait, so a request still unanswered is already visible. Answers are
  // appended as they finish, so overlapping requests may leave the two lists in different orders.
  pedidos.append(pedido);
  if (assincrono) {
    QTimer t;
    t.setSingleShot(true);
    t.start(0);
    co_await t;
  }
  std::optional<RespostaHttp> roteirada;
  if (_roteiro) roteirada = _roteiro(pedido);
  RespostaHttp r;
  if (roteirada) {
    r = *roteirada;
  } else if (_repassar) {
    r = co_await _repassar->enviar(pedido);
  } else {
    r = json(200, "[]");
  }
  respostas.append(r);
  co_return r;
}

QString TransporteGravador::consulta(int i) const {
  // An index out of range yields a default request and so an empty string.
  return QString::fromLatin1(pedidos.value(i).url.query(QUrl::FullyEncoded).toLatin1());
}

QString TransporteGravador::caminho(int i) const { return pedidos.value(i).url.path(); }

RespostaHttp TransporteGravador::json(int status, const QByteArray& corpo, Cabecalhos extra) {
  RespostaHttp r;
  r.status = status;
  r.corpo = corpo;
  r.cabecalhos = std::move(extra);
  // Appended after `extra`, so a Content-Type given there is the one cabecalho finds.
  r.cabecalhos.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  return r;
}

}  // namespace supabase
