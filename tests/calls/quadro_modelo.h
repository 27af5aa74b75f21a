#pragma once
// Room frames checked against models written by hand (tests/calls/sala_quadros/modelos.json):
// the same keys, literal values equal, and in place of a value one of
//   "<texto>", "<texto|nulo>", "<verdade>", "<inteiro>", "<inteiro|nulo>",
//   "<um:a|b>" (one of those texts), "<lista:a|b>" (a list of those texts, maybe empty),
//   "<par:nome>" (a text, the same wherever the name recurs; a name bound beforehand must match),
// and a list whose last element is "<...>": one or more elements, each like the first.
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace teste::quadros {

inline QJsonObject modelos() {
  QFile f(qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QStringLiteral("/tests/calls/sala_quadros/modelos.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

namespace detalhe {
inline bool inteiro(const QJsonValue& v) {
  return v.isDouble() && std::floor(v.toDouble()) == v.toDouble() && std::abs(v.toDouble()) < 9.0e15;
}
inline QString json(const QJsonValue& v) {
  if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}
}  // namespace detalhe

// Empty when `real` fits `modelo`; otherwise where and how it does not.
inline QString diferenca(const QJsonValue& modelo, const QJsonValue& real, QHash<QString, QString>& nomes,
                         const QString& onde = QStringLiteral("$")) {
  using detalhe::json;
  const auto falha = [&](const QString& esperado) { return QStringLiteral("%1: %2 esperado, veio %3").arg(onde, esperado, json(real)); };
  if (modelo.isString() && modelo.toString().startsWith(u'<') && modelo.toString().endsWith(u'>')) {
    const QString m = modelo.toString().mid(1).chopped(1);
    if (m == QLatin1String("texto")) return real.isString() ? QString() : falha(m);
    if (m == QLatin1String("texto|nulo")) return real.isString() || real.isNull() ? QString() : falha(m);
    if (m == QLatin1String("verdade")) return real.isBool() ? QString() : falha(m);
    if (m == QLatin1String("inteiro")) return detalhe::inteiro(real) ? QString() : falha(m);
    if (m == QLatin1String("inteiro|nulo")) return detalhe::inteiro(real) || real.isNull() ? QString() : falha(m);
    if (m.startsWith(QLatin1String("um:")))
      return real.isString() && m.mid(3).split(u'|').contains(real.toString()) ? QString() : falha(m);
    if (m.startsWith(QLatin1String("lista:"))) {
      if (!real.isArray()) return falha(m);
      const QStringList aceitos = m.mid(6).split(u'|');
      for (const QJsonValue& e : real.toArray())
        if (!e.isString() || !aceitos.contains(e.toString())) return falha(m);
      return {};
    }
    if (m.startsWith(QLatin1String("par:"))) {
      if (!real.isString()) return falha(m);
      const QString nome = m.mid(4);
      if (!nomes.contains(nome)) nomes.insert(nome, real.toString());
      return nomes.value(nome) == real.toString() ? QString() : falha(QStringLiteral("%1 = \"%2\"").arg(m, nomes.value(nome)));
    }
  }
  if (modelo.isObject()) {
    if (!real.isObject()) return falha(QStringLiteral("objeto"));
    const QJsonObject mo = modelo.toObject(), ro = real.toObject();
    const QStringList km = mo.keys(), kr = ro.keys();
    if (QSet<QString>(km.begin(), km.end()) != QSet<QString>(kr.begin(), kr.end()))
      return falha(QStringLiteral("chaves ") + km.join(u','));
    for (const QString& k : km)
      if (QString d = diferenca(mo.value(k), ro.value(k), nomes, onde + u'.' + k); !d.isEmpty()) return d;
    return {};
  }
  if (modelo.isArray()) {
    const QJsonArray ma = modelo.toArray();
    if (!real.isArray()) return falha(QStringLiteral("lista"));
    const QJsonArray ra = real.toArray();
    const bool repete = ma.size() == 2 && ma.at(1) == QLatin1String("<...>");
    if (repete ? ra.isEmpty() : ra.size() != ma.size()) return falha(QStringLiteral("lista de %1").arg(repete ? "1 ou mais" : QString::number(ma.size())));
    for (int i = 0; i < ra.size(); ++i)
      if (QString d = diferenca(repete ? ma.at(0) : ma.at(i), ra.at(i), nomes, onde + QStringLiteral("[%1]").arg(i)); !d.isEmpty()) return d;
    return {};
  }
  return modelo == real ? QString() : falha(json(modelo));
}

}  // namespace teste::quadros
