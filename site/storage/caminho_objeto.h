#pragma once
// Object names as the storage API accepts them: the client's normal form ("a/b.png", no leading
// or trailing "/", no empty segments), with every segment checked.
#include <QString>
#include <optional>

namespace storage {

// Normalises a decoded name; nullopt when it is unusable (empty, "." or ".." segments, NUL or
// other control characters, backslashes, over 1024 bytes, not UTF-8).
std::optional<QString> normalizarNome(const QByteArray& decodificado);

}  // namespace storage
