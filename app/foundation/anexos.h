#pragma once
// The two files of a chat image in the bucket "anexos" ("<canal>/<uuid>-mini.<ext>" and
// "<canal>/<uuid>-full.<ext>"), their download, a memory cache of recent thumbnails owned by the
// signed-in user, and what a message row says about its image.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/imagem_anexo.h"

namespace anexos {

inline constexpr qint64 kLimiteCache = 25165824;

struct CaminhosAnexo {
  QString completo;
  QString miniatura;
};

// Both files or none: when either upload fails both paths are removed. `canal` must be a UUID.
QCoro::Task<std::optional<CaminhosAnexo>> subirAnexo(QString canal, AnexoPreparado anexo);
QCoro::Task<std::optional<QByteArray>> baixarAnexo(QString caminho);

// At once, from the cache (refreshes its recency).
std::optional<QByteArray> miniaturaEmCache(const QString& caminho);
// From the cache, or one download shared by every caller asking for the same path meanwhile.
// Failures are not cached.
QCoro::Task<std::optional<QByteArray>> baixarMiniatura(QString caminho);
qint64 bytesEmCache();

// The full image may still be fetched: it has a path and has not expired.
bool completaDisponivel(const QJsonObject& linha);
// The trimmed text, else "Imagem" for an image without text, else empty.
QString textoDaMensagem(const QJsonObject& linha);

bool ehUuid(const QString& texto);

}  // namespace anexos
