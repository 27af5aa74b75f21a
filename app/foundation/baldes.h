#pragma once
// Public images of profiles and communities in the bucket "avatares" (reduced before upload where
// that makes them smaller), and the two storage helpers every bucket user shares: an object's
// path inside its public URL, and removal.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

namespace baldes {

inline const QString kAvatares = QStringLiteral("avatares");

// Null when a side is not positive or the larger side already fits.
std::optional<QSize> dimensoesAlvo(int largura, int altura, int ladoMax);
// After the last "." (else "png"), lower case; profile images cut it to 5 characters.
QString extensaoDoArquivo(const QString& nome, bool perfil);
// png, jpg/jpeg, webp, gif; anything else application/octet-stream.
QString tipoDoConteudo(const QString& extensao);
// A PNG at most `ladoMax` on its larger side, only when smaller than the file; else null.
std::optional<QByteArray> reduzirImagem(const QByteArray& bytes, const QString& extensao, int ladoMax);

// The public URL, or null. Files that are not images by their bytes are refused: whatever lands
// here is served publicly from the storage origin.
QCoro::Task<std::optional<QString>> subirImagemPerfil(QString meuId, QString arquivo, bool banner);
QCoro::Task<std::optional<QString>> subirImagemComunidade(QString pasta, QString arquivo);
// Bytes already read (the same rules; tests and pasted images).
QCoro::Task<std::optional<QString>> subirBytesPerfil(QString meuId, QString nome, QByteArray bytes, bool banner);
QCoro::Task<std::optional<QString>> subirBytesComunidade(QString pasta, QString nome, QByteArray bytes);

// What follows "/<bucket>/" in the URL, percent-decoded; null when absent.
std::optional<QString> caminhoNoBucket(const std::optional<QString>& url, const QString& bucket = kAvatares);
// One request for all; none for an empty list; failures ignored.
QCoro::Task<void> removerDoBucket(QStringList caminhos, QString bucket = kAvatares);

}  // namespace baldes
