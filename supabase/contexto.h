#pragma once
// What every part of one client shares: the backend's address and key, the transport and the clock.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "supabase/transporte.h"

namespace supabase {

struct Contexto {
  QString urlBase;  // without a trailing "/"
  QByteArray chave;  // the public (anon) key
  std::shared_ptr<Transporte> transporte;
  std::function<qint64()> agoraMs;

  // "<base><caminho>"; `caminho` starts with "/".
  QUrl url(const QString& caminho) const { return QUrl(urlBase + caminho); }
  // A request with the gateway's key and the given bearer (the key itself without a session).
  PedidoHttp pedido(const QByteArray& metodo, const QUrl& url, const QByteArray& bearer = {}) const {
    PedidoHttp p;
    p.metodo = metodo;
    p.url = url;
    p.definirCabecalho("apikey", chave);
    p.definirCabecalho("Authorization", "Bearer " + (bearer.isEmpty() ? chave : bearer));
    return p;
  }
};

// Any JSON text, also a bare scalar ("42", "null"); nothing for an unreadable one.
inline std::optional<QJsonValue> lerJson(const QByteArray& corpo) {
  QJsonParseError e{};
  const QByteArray inicio = corpo.left(64).trimmed();
  if (inicio.startsWith('[') || inicio.startsWith('{')) {
    const QJsonDocument d = QJsonDocument::fromJson(corpo, &e);
    if (e.error != QJsonParseError::NoError) return std::nullopt;
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
  }
  // QJsonDocument reads only arrays and objects: wrap a bare scalar.
  const QJsonDocument d = QJsonDocument::fromJson("[" + corpo + "]", &e);
  if (e.error != QJsonParseError::NoError || !d.isArray() || d.array().size() != 1) return std::nullopt;
  return d.array().at(0);
}

}  // namespace supabase
