#pragma once
// One HTTP/1.1 request as parsed, and one response to send.
#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QPair>

namespace http {

struct Pedido {
  QByteArray metodo;
  QByteArray caminho;   // path as sent (percent-encoded)
  QByteArray consulta;  // query string without '?', as sent
  QHash<QByteArray, QByteArray> cabecalhos;  // names in lower case; repeats joined by ", "
  QByteArray corpo;
  QByteArray cliente;   // the peer's address as text (no proxy header is trusted)

  QByteArray cabecalho(const QByteArray& nomeMinusculo) const { return cabecalhos.value(nomeMinusculo); }
};

struct Resposta {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> cabecalhos;
  QByteArray corpo;

  Resposta& com(const QByteArray& nome, const QByteArray& valor) {
    cabecalhos.append({nome, valor});
    return *this;
  }
  QByteArray cabecalho(const QByteArray& nome) const {
    for (const auto& [n, v] : cabecalhos)
      if (n.compare(nome, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
  static Resposta json(int status, const QByteArray& corpo) {
    Resposta r{status, {{"Content-Type", "application/json; charset=utf-8"}}, corpo};
    return r;
  }
  static Resposta json(int status, const QJsonDocument& d) { return json(status, d.toJson(QJsonDocument::Compact)); }
  static Resposta vazia(int status) { return Resposta{status, {}, {}}; }
};

QByteArray frase(int status);

}  // namespace http
