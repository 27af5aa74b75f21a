// JSON bodies as the site reads them: an object or an array of rows, their keys, the rows
// written back compact for the database.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), qsizetype(n));
  QJsonParseError pe{};
  const QJsonDocument d = QJsonDocument::fromJson(bytes, &pe);
  QJsonArray linhas = d.isArray() ? d.array() : QJsonArray{d.object()};
  QSet<QString> chaves;
  for (const auto& l : linhas)
    for (const QString& k : l.toObject().keys()) chaves.insert(k);
  (void)QJsonDocument(linhas).toJson(QJsonDocument::Compact);
  return 0;
}
