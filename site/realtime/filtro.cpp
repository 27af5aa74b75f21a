#include "site/realtime/filtro.h"

#include <QJsonValue>

namespace realtime {

namespace {

// A column value as the filter's text compares it: strings as they are, numbers and booleans
// in their JSON spelling; nullopt for null (which matches nothing, as in SQL).
std::optional<QString> comoTexto(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (d == double(qint64(d))) return QString::number(qint64(d));
      return QString::number(d, 'g', 17);
    }
    default: return std::nullopt;
  }
}

// Whether toDouble() could read `s`: a cheap test of the characters it accepts, so that ids and
// words, the usual filter values, are not parsed as numbers for every subscriber of a change.
bool podeSerNumero(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (!(c.isDigit() || c.isSpace() || QStringView(u"+-.eEiInNfFaAtTyY").contains(c))) return false;
  return true;
}

// <0, 0, >0; numbers compare as numbers, everything else as text (ISO times order as text).
int comparar(const QString& a, const QString& b) {
  if (a == b) return 0;
  if (!podeSerNumero(a) || !podeSerNumero(b)) return QString::compare(a, b);
  bool na = false, nb = false;
  const double da = a.toDouble(&na), db = b.toDouble(&nb);
  if (na && nb) return da < db ? -1 : (da > db ? 1 : 0);
  return QString::compare(a, b);
}

}  // namespace

std::optional<Filtro> Filtro::ler(const QString& texto, QString* erro) {
  Filtro f;
  if (texto.isEmpty()) return f;
  const qsizetype igual = texto.indexOf(QLatin1Char('='));
  const qsizetype ponto = igual < 0 ? -1 : texto.indexOf(QLatin1Char('.'), igual);
  if (igual <= 0 || ponto < 0) {
    *erro = QStringLiteral("Error parsing `filter` params: %1").arg(texto);
    return std::nullopt;
  }
  f.coluna = texto.left(igual);
  const QString op = texto.mid(igual + 1, ponto - igual - 1);
  const QString valor = texto.mid(ponto + 1);
  static const QList<QPair<QString, Op>> ops{{QStringLiteral("eq"), Op::eq},   {QStringLiteral("neq"), Op::neq},
                                             {QStringLiteral("lt"), Op::lt},   {QStringLiteral("lte"), Op::lte},
                                             {QStringLiteral("gt"), Op::gt},   {QStringLiteral("gte"), Op::gte},
                                             {QStringLiteral("in"), Op::in}};
  bool achou = false;
  for (const auto& [nome, o] : ops)
    if (nome == op) {
      f.op = o;
      achou = true;
    }
  if (!achou) {
    *erro = QStringLiteral("Error parsing `filter` params: unknown operator %1").arg(op);
    return std::nullopt;
  }
  if (f.op == Op::in) {
    if (!valor.startsWith(QLatin1Char('(')) || !valor.endsWith(QLatin1Char(')'))) {
      *erro = QStringLiteral("Error parsing `filter` params: %1").arg(texto);
      return std::nullopt;
    }
    for (QString v : valor.mid(1, valor.size() - 2).split(QLatin1Char(','))) {
      v = v.trimmed();
      if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) v = v.mid(1, v.size() - 2);
      f.valores << v;
    }
  } else {
    f.valores << valor;
  }
  return f;
}

std::optional<QString> Filtro::valor(const QJsonObject& linha, const QString& coluna) { return comoTexto(linha.value(coluna)); }

bool Filtro::casa(const QJsonObject& linha) const { return coluna.isEmpty() || casaValor(valor(linha, coluna)); }

bool Filtro::casaValor(const std::optional<QString>& v) const {
  if (coluna.isEmpty()) return true;
  if (!v) return false;
  const int c = op == Op::in ? 0 : comparar(*v, valores.value(0));
  switch (op) {
    case Op::eq: return c == 0;
    case Op::neq: return c != 0;
    case Op::lt: return c < 0;
    case Op::lte: return c <= 0;
    case Op::gt: return c > 0;
    case Op::gte: return c >= 0;
    case Op::in:
      for (const QString& x : valores)
        if (comparar(*v, x) == 0) return true;
      return false;
  }
  return false;
}

}  // namespace realtime
