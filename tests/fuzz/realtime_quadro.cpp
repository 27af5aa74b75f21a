// Realtime frames from a socket: vsn 2.0.0 text arrays and binary broadcast pushes (written back
// as arrays), vsn 1.0.0 objects, and a postgres_changes filter matched against a row.
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

#include "site/realtime/filtro.h"
#include "site/realtime/protocolo_v2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), qsizetype(n));
  if (auto q = realtime::v2::lerTexto(bytes)) (void)realtime::v2::escrever(*q);
  QString erro;
  if (auto q = realtime::v2::lerBinario(bytes, &erro)) (void)realtime::v2::escrever(*q);
  const QJsonObject v1 = QJsonDocument::fromJson(bytes).object();
  const QString filtro = v1.value(QStringLiteral("payload")).toObject().value(QStringLiteral("filter")).toString(QString::fromUtf8(bytes));
  if (auto f = realtime::Filtro::ler(filtro, &erro)) {
    f->casa(v1);
    f->casa(QJsonObject{{f->coluna, QString::fromUtf8(bytes.left(16))}});
  }
  return 0;
}
