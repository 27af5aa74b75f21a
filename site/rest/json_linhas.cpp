/*
 * Builds a JSON body from a result's text values. The caller asks tipoAceito about the catalogue
 * types before querying; montar then checks the type OIDs really returned and walks the rows,
 * passing scalars to valor and arrays to matriz, which calls valor for its elements. A false from
 * these can leave half-written output behind, so montar throws the buffer away and answers
 * nullopt, and the caller must then get the JSON another way.
 */
#include "site/rest/json_linhas.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace rest::json_linhas {

namespace {

// Type OIDs (pg_type.h); an array type maps to its element's.
enum : unsigned {
  kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kJson = 114,
  kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kNumeric = 1700, kUuid = 2950, kJsonb = 3802,
};

// 0 means "not an array taken here"; json and jsonb arrays are among those left out, in step with
// tipoAceito.
unsigned elementoDe(unsigned matriz) {
  switch (matriz) {
    case 1000: return kBool;
    case 1002: return kChar;
    case 1003: return kName;
    case 1005: return kInt2;
    case 1007: return kInt4;
    case 1009: return kText;
    case 1014: return kBpchar;
    case 1015: return kVarchar;
    case 1016: return kInt8;
    case 1021: return kFloat4;
    case 1022: return kFloat8;
    case 1028: return kOid;
    case 1115: return kTimestamp;
    case 1182: return kDate;
    case 1183: return kTime;
    case 1185: return kTimestamptz;
    case 1231: return kNumeric;
    case 2951: return kUuid;
    default: return 0;
  }
}

bool escalar(unsigned t) {
  switch (t) {
    case kBool: case kChar: case kName: case kInt8: case kInt2: case kInt4: case kText: case kOid: case kJson:
    case kFloat4: case kFloat8: case kBpchar: case kVarchar: case kDate: case kTime: case kTimestamp:
    case kTimestamptz: case kNumeric: case kUuid: case kJsonb:
      return true;
    default:
      return false;
  }
}

// As PostgreSQL's escape_json.
void texto(const char* v, int n, QByteArray& o) {
  o += '"';
  // `inicio` is the first byte not yet copied, so runs without escapes go out in one append. Bytes
  // from 0x80 up count as plain, which leaves UTF-8 text unchanged.
  int inicio = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    const char* troca = nullptr;
    switch (c) {
      case '\b': troca = "\\b"; break;
      case '\f': troca = "\\f"; break;
      case '\n': troca = "\\n"; break;
      case '\r': troca = "\\r"; break;
      case '\t': troca = "\\t"; break;
      case '"': troca = "\\\""; break;
      case '\\': troca = "\\\\"; break;
      default: break;
    }
    if (!troca && c >= 0x20) continue;
    o.append(v + inicio, i - inicio);
    if (troca) {
      o += troca;
    } else {
      static const char hexa[] = "0123456789abcdef";
      o += "\\u00";
      o += hexa[c >> 4];
      o += hexa[c & 15];
    }
    inicio = i + 1;
  }
  o.append(v + inicio, n - inicio);
  o += '"';
}

bool digito(char c) { return c >= '0' && c <= '9'; }

// ISO text ("2026-01-02 03:46:40.5+00") to the JSON form ("2026-01-02T03:46:40.5+00:00");
// false for what that form writes otherwise (years BC, another DateStyle).
bool momento(const char* v, int n, bool comZona, QByteArray& o) {
  const QByteArray s = QByteArray::fromRawData(v, n);
  // JSON has no infinite time, so it goes out as a string.
  if (s == "infinity" || s == "-infinity") {
    texto(v, n, o);
    return true;
  }
  const qsizetype espaco = s.indexOf(' ');
  // Wants at least YYYY-MM-DD, a space and HH:MM:SS. A five-digit year fails too, since its fifth
  // character is not '-'.
  if (espaco < 10 || !digito(s[0]) || s[4] != '-' || espaco + 9 > n || s.contains("BC")) return false;
  o += '"';
  o.append(v, int(espaco));
  o += 'T';
  if (!comZona) {
    o.append(v + espaco + 1, int(n - espaco - 1));
  } else {
    // The offset: hours, then minutes and seconds only when not zero; JSON always has minutes.
    qsizetype sinal = n - 1;
    while (sinal > espaco && s[sinal] != '+' && s[sinal] != '-') --sinal;
    if (sinal <= espaco) return false;
    o.append(v + espaco + 1, int(n - espaco - 1));
    // +00 becomes +00:00, while +05:30 has its minutes already.
    if (!s.mid(sinal).contains(':')) o += ":00";
  }
  o += '"';
  return true;
}

bool numero(const char* v, int n, QByteArray& o) {
  const QByteArray s = QByteArray::fromRawData(v, n);
  // JSON has no number for these three, so they become strings. Other numbers are copied digit for
  // digit, so numeric loses no precision through a double.
  if (s == "NaN" || s == "Infinity" || s == "-Infinity") texto(v, n, o);
  else o.append(v, n);
  return true;
}

bool valor(unsigned t, const char* v, int n, QByteArray& o) {
  switch (t) {
    case kBool: o += (n > 0 && v[0] == 't') ? "true" : "false"; return true;
    case kInt8: case kInt2: case kInt4: case kOid: case kJson: case kJsonb: o.append(v, n); return true;
    case kFloat4: case kFloat8: case kNumeric: return numero(v, n, o);
    case kDate: case kTime:
      if (n == 0 || !digito(v[0]) || QByteArray::fromRawData(v, n).contains("BC")) {
        // Dates may be infinite, with or without a minus sign; what else does not start with a
        // digit, or is BC, is refused.
        if (QByteArray::fromRawData(v, n).endsWith("infinity")) {
          texto(v, n, o);
          return true;
        }
        return false;
      }
      texto(v, n, o);
      return true;
    case kTimestamp: return momento(v, n, false, o);
    case kTimestamptz: return momento(v, n, true, o);
    default: texto(v, n, o); return true;
  }
}

// An array's text ("{a,\"b c\",NULL}", nested for more dimensions, bounds first when not 1)
// as JSON arrays, as array_to_json makes it (bounds dropped).
bool matriz(unsigned elemento, const char* v, int n, QByteArray& o) {
  int i = 0;
  // A lower bound other than 1 puts a prefix before the array: [0:1]={7,8} is read from just after
  // the '='.
  if (n > 0 && v[0] == '[') {
    while (i < n && v[i] != '=') ++i;
    ++i;
  }
  QByteArray item;
  int profundidade = 0;
  // Braces and commas map one to one onto JSON, so {{1,2},{3,4}} gives [[1,2],[3,4]] with no
  // recursion; `profundidade` only checks that they balance and that values lie inside.
  while (i < n) {
    const char c = v[i];
    if (c == '{') {
      o += '[';
      ++profundidade;
      ++i;
      continue;
    }
    if (c == '}') {
      o += ']';
      if (--profundidade < 0) return false;
      ++i;
      continue;
    }
    if (c == ',') {
      o += ',';
      ++i;
      continue;
    }
    if (profundidade == 0) return false;
    item.clear();
    bool citado = false;
    if (c == '"') {
      citado = true;
      ++i;
      while (i < n && v[i] != '"') {
        // A backslash makes the next character literal, so an escaped quote does not end the item.
        if (v[i] == '\\' && i + 1 < n) ++i;
        item += v[i++];
      }
      if (i >= n) return false;
      ++i;
    } else {
      while (i < n && v[i] != ',' && v[i] != '}') item += v[i++];
    }
    // Only the bare word is a null: the text array {NULL,"NULL"} gives [null,"NULL"].
    if (!citado && item.compare("NULL", Qt::CaseInsensitive) == 0) o += "null";
    else if (!valor(elemento, item.constData(), int(item.size()), o)) return false;
  }
  return profundidade == 0;
}

}  // namespace

bool tipoAceito(const QString& formato) {
  static const QSet<QString> aceitos{
      QStringLiteral("boolean"), QStringLiteral("smallint"), QStringLiteral("integer"), QStringLiteral("bigint"),
      QStringLiteral("oid"), QStringLiteral("text"), QStringLiteral("name"), QStringLiteral("\"char\""),
      QStringLiteral("character varying"), QStringLiteral("character"), QStringLiteral("uuid"), QStringLiteral("json"),
      QStringLiteral("jsonb"), QStringLiteral("real"), QStringLiteral("double precision"), QStringLiteral("numeric"),
      QStringLiteral("date"), QStringLiteral("time without time zone"), QStringLiteral("timestamp without time zone"),
      QStringLiteral("timestamp with time zone")};
  // Asked for every selected column of every read: answered once per type and thread.
  thread_local QHash<QString, bool> vistos;
  const auto visto = vistos.constFind(formato);
  if (visto != vistos.cend()) return *visto;
  static const QRegularExpression modificador(QStringLiteral("\\(\\d+(,\\d+)?\\)"));
  QString f = formato;
  // The modifier can stand in the middle of a name: timestamp(3) without time zone becomes
  // timestamp without time zone, and numeric(10,2) becomes numeric.
  f.remove(modificador);
  const bool ehMatriz = f.endsWith(QStringLiteral("[]"));
  if (ehMatriz) f.chop(2);
  const bool aceito = aceitos.contains(f) && !(ehMatriz && f.startsWith(QStringLiteral("json")));
  // The cap keeps the cache from growing without end; past it, the answer for a new type is worked
  // out each time.
  if (vistos.size() < 1024) vistos.insert(formato, aceito);
  return aceito;
}

std::optional<QByteArray> montar(const banco::Resultado& r, bool umObjeto) {
  // The object form writes at most one row; whether there were more is for the caller to check.
  const int linhas = umObjeto ? qMin(1, r.linhas()) : r.linhas();
  const int colunas = r.colunas();
  QList<unsigned> tipos;
  QList<QByteArray> chaves;
  // Types and escaped keys are worked out once, before the rows, so a refused type costs no row
  // work.
  for (int c = 0; c < colunas; ++c) {
    const unsigned t = r.tipoColuna(c);
    if (!escalar(t) && !elementoDe(t)) return std::nullopt;
    tipos << t;
    const QByteArray nome = r.nomeColuna(c);
    QByteArray k;
    texto(nome.constData(), int(nome.size()), k);
    chaves << k + ':';
  }
  if (umObjeto && linhas == 0) return QByteArray("null");
  QByteArray o;
  o.reserve(64 + linhas * colunas * 24);
  if (!umObjeto) o += '[';
  for (int l = 0; l < linhas; ++l) {
    if (l) o += ',';
    o += '{';
    for (int c = 0; c < colunas; ++c) {
      if (c) o += ',';
      o += chaves[c];
      if (r.nulo(l, c)) {
        o += "null";
        continue;
      }
      const char* v = r.bruto(l, c);
      const int n = r.tamanho(l, c);
      const unsigned e = elementoDe(tipos[c]);
      if (!(e ? matriz(e, v, n, o) : valor(tipos[c], v, n, o))) return std::nullopt;
    }
    o += '}';
  }
  if (!umObjeto) o += ']';
  return o;
}

}  // namespace rest::json_linhas
