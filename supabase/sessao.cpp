/*
 * Builds sessions from stored text or a token response and keeps the whole JSON object, so fields
 * this code does not know survive serializar and doArmazenado. The in-memory store holds such
 * texts by key, and its coroutines finish without suspending.
 */
#include "supabase/sessao.h"

#include <QJsonDocument>

namespace supabase {

namespace {
// Follows JavaScript truthiness: "", 0, null and a missing value are false, while objects and
// arrays are true.
bool verdadeiro(const QJsonValue& v) {
  if (v.isString()) return !v.toString().isEmpty();
  if (v.isDouble()) return v.toDouble() != 0;
  return v.isBool() ? v.toBool() : !(v.isNull() || v.isUndefined());
}
}  // namespace

std::optional<Sessao> Sessao::doArmazenado(const QString& texto) {
  const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8());
  if (!d.isObject()) return std::nullopt;
  const QJsonObject o = d.object();
  // Only presence is tested here, so a null value passes, unlike in daResposta.
  for (const char* k : {"access_token", "refresh_token", "expires_at"})
    if (!o.contains(QLatin1String(k))) return std::nullopt;
  return Sessao(o);
}

std::optional<Sessao> Sessao::daResposta(const QJsonObject& corpo, qint64 agoraS) {
  for (const char* k : {"access_token", "refresh_token", "expires_in"})
    if (!verdadeiro(corpo.value(QLatin1String(k)))) return std::nullopt;
  QJsonObject o = corpo;
  // An expires_at of 0 or null counts as left out. With agoraS 1000 and expires_in 3600 it becomes
  // 4600.
  if (!verdadeiro(o.value(QLatin1String("expires_at"))))
    o.insert(QLatin1String("expires_at"), double(agoraS + qint64(o.value(QLatin1String("expires_in")).toDouble())));
  return Sessao(o);
}

QString Sessao::serializar() const { return QString::fromUtf8(QJsonDocument(_json).toJson(QJsonDocument::Compact)); }

QCoro::Task<std::optional<QString>> ArmazemSessaoMemoria::ler(QString chave) { co_return valor(chave); }

QCoro::Task<void> ArmazemSessaoMemoria::gravar(QString chave, QString valor) {
  _valores.insert(chave, valor);
  co_return;
}

QCoro::Task<void> ArmazemSessaoMemoria::remover(QString chave) {
  _valores.remove(chave);
  co_return;
}

std::optional<QString> ArmazemSessaoMemoria::valor(const QString& chave) const {
  auto it = _valores.constFind(chave);
  if (it == _valores.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace supabase
