/*
 * Converts chat message rows between JSON and a compact form in memory. MensagemChat::de reads a
 * row, passes ids that repeat across messages through TextosCompartilhados so that equal texts
 * share one buffer, and turns the creation time into microseconds for sorting. The less common
 * fields live in an Extras block, allocated only when one of them has a value, and extras() stands
 * in an empty block when there is none. json() writes the row back, keeping null apart from empty
 * text.
 */
#include "app/state/mensagem_chat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

namespace {

// Keeps a text column's null apart from its empty text, as the row had them.
QString textoOuNulo(const QJsonValue& v) {
  // A null QString stands for the column's null.
  if (!v.isString()) return {};
  const QString s = v.toString();
  // An empty text may arrive as a null QString, so it is replaced by an empty one that is not
  // null.
  return s.isNull() ? QStringLiteral("") : s;
}

// Anything but a number becomes kSemNumero, which the code below recognises with isnan.
double numeroOuNada(const QJsonValue& v) { return v.isDouble() ? v.toDouble() : MensagemChat::kSemNumero; }

QJsonValue valorDe(const QString& s) { return s.isNull() ? QJsonValue() : QJsonValue(s); }
QJsonValue valorDe(double d) { return std::isnan(d) ? QJsonValue() : QJsonValue(d); }

// NaN differs even from itself, so two absent numbers need their own test to count as equal.
bool mesmoNumero(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

QString TextosCompartilhados::operator()(const QString& texto) {
  // Returned as it came, because a null and an empty text would match each other in the set and
  // lose their difference.
  if (texto.isEmpty()) return texto;
  const auto it = _textos.constFind(texto);
  if (it != _textos.cend()) return *it;
  _textos.insert(texto);
  return texto;
}

// Gives microseconds since 1970, or 0 for text it can't read. A time without a zone is taken as
// UTC.
qint64 microsDeIso(const QString& texto) {
  static const QRegularExpression forma(QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d{1,9}))?(Z|[+-]\d\d:?\d\d)?$)"));
  const QRegularExpressionMatch m = forma.match(texto);
  if (!m.hasMatch()) return 0;
  QString zona = m.captured(3);
  if (zona.isEmpty()) zona = QStringLiteral("Z");
  const QDateTime d = QDateTime::fromString(m.captured(1) + zona, Qt::ISODate);
  if (!d.isValid()) return 0;
  // Padded on the right and cut to six digits: ".5" becomes 500000, so one and a half seconds
  // after the epoch gives 1500000.
  const QString fracao = (m.captured(2) + QStringLiteral("000000")).left(6);
  return d.toSecsSinceEpoch() * 1000000 + fracao.toLongLong();
}

// Lets readers skip the null test; the empty block is shared by all messages without extras.
const MensagemChat::Extras& MensagemChat::extras() const {
  static const Extras nenhum;
  return _extras ? *_extras : nenhum;
}

// A text that is empty but not null counts as a value, so it keeps the block alive.
bool MensagemChat::Extras::vazio() const {
  return respondeA.isNull() && editadaEm.isNull() && anexoMiniatura.isNull() && anexoCompleto.isNull() && anexoExpiraEm.isNull() &&
         mencoes.isEmpty() && std::isnan(anexoLargura) && std::isnan(anexoAltura) && std::isnan(anexoBytes);
}

bool MensagemChat::Extras::operator==(const Extras& o) const {
  // QString's own comparison treats null and empty as equal, hence the extra test.
  auto mesmo = [](const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; };
  return mesmo(respondeA, o.respondeA) && mesmo(editadaEm, o.editadaEm) && mesmo(anexoMiniatura, o.anexoMiniatura) &&
         mesmo(anexoCompleto, o.anexoCompleto) && mesmo(anexoExpiraEm, o.anexoExpiraEm) && mencoes == o.mencoes &&
         mesmoNumero(anexoLargura, o.anexoLargura) && mesmoNumero(anexoAltura, o.anexoAltura) && mesmoNumero(anexoBytes, o.anexoBytes);
}

// A message without extras has no block yet, so the first edit creates one.
void MensagemChat::definirEditadaEm(const QString& quando) {
  if (!_extras) _extras = new Extras;
  _extras->editadaEm = quando;
}

MensagemChat MensagemChat::de(const QJsonObject& l, TextosCompartilhados& compartilhar) {
  MensagemChat m;
  m.id = l.value(QLatin1String("id")).toString();
  m.canalId = compartilhar(l.value(QLatin1String("canal_id")).toString());
  m.autor = compartilhar(l.value(QLatin1String("autor")).toString());
  m.conteudo = l.value(QLatin1String("conteudo")).toString();
  m.criadoEm = l.value(QLatin1String("criado_em")).toString();
  m.instante = microsDeIso(m.criadoEm);
  m.fixada = l.value(QLatin1String("fixada")).toBool();
  m.pendente = l.value(QLatin1String("pendente")).toBool();
  Extras x;
  x.respondeA = textoOuNulo(l.value(QLatin1String("responde_a")));
  x.editadaEm = textoOuNulo(l.value(QLatin1String("editada_em")));
  x.anexoMiniatura = textoOuNulo(l.value(QLatin1String("anexo_miniatura")));
  x.anexoCompleto = textoOuNulo(l.value(QLatin1String("anexo_completo")));
  x.anexoExpiraEm = textoOuNulo(l.value(QLatin1String("anexo_expira_em")));
  for (const QJsonValue& v : l.value(QLatin1String("mencoes")).toArray())
    if (v.isString()) x.mencoes << compartilhar(v.toString());
  x.anexoLargura = numeroOuNada(l.value(QLatin1String("anexo_largura")));
  x.anexoAltura = numeroOuNada(l.value(QLatin1String("anexo_altura")));
  x.anexoBytes = numeroOuNada(l.value(QLatin1String("anexo_bytes")));
  // Filled on the stack first, so a plain message allocates nothing.
  if (!x.vazio()) m._extras = new Extras(std::move(x));
  return m;
}

QJsonObject MensagemChat::json() const {
  const Extras& x = extras();
  QJsonObject o{{QStringLiteral("id"), id},
                {QStringLiteral("canal_id"), canalId},
                {QStringLiteral("autor"), valorDe(autor)},
                {QStringLiteral("conteudo"), conteudo},
                {QStringLiteral("responde_a"), valorDe(x.respondeA)},
                {QStringLiteral("mencoes"), QJsonArray::fromStringList(x.mencoes)},
                {QStringLiteral("fixada"), fixada},
                {QStringLiteral("editada_em"), valorDe(x.editadaEm)},
                {QStringLiteral("criado_em"), criadoEm},
                {QStringLiteral("anexo_miniatura"), valorDe(x.anexoMiniatura)},
                {QStringLiteral("anexo_completo"), valorDe(x.anexoCompleto)},
                {QStringLiteral("anexo_largura"), valorDe(x.anexoLargura)},
                {QStringLiteral("anexo_altura"), valorDe(x.anexoAltura)},
                {QStringLiteral("anexo_bytes"), valorDe(x.anexoBytes)},
                {QStringLiteral("anexo_expira_em"), valorDe(x.anexoExpiraEm)}};
  // Written only when true; de reads a missing key as false.
  if (pendente) o.insert(QStringLiteral("pendente"), true);
  return o;
}

// instante is left out because de derives it from criadoEm. Comparing the pointers first avoids
// going through the fields when both share a block or have none.
bool MensagemChat::operator==(const MensagemChat& o) const {
  return id == o.id && canalId == o.canalId && autor == o.autor && conteudo == o.conteudo && criadoEm == o.criadoEm &&
         fixada == o.fixada && pendente == o.pendente && (_extras == o._extras || extras() == o.extras());
}

// The id breaks ties, so messages from the same microsecond keep a fixed order. Unreadable dates
// have instant 0 and come before any later than 1970.
bool antesNaOrdem(const MensagemChat& a, const MensagemChat& b) {
  if (a.instante != b.instante) return a.instante < b.instante;
  return a.id < b.id;
}
