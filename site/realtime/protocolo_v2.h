#pragma once
// The Phoenix serializer of protocol vsn 2.0.0 (the official client's default): text frames are
// arrays [join_ref, ref, topic, event, payload]; a client's broadcast may come as a binary
// "user broadcast push" (kind 3: lengths of join_ref, ref, topic, user event and metadata, the
// payload encoding, those fields, then the payload). Frames are read into, and written from,
// the object form {join_ref, ref, topic, event, payload} that the rest of the service speaks.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace realtime::v2 {

// A text frame; nullopt when it is not a five-element array with string topic and event.
std::optional<QJsonObject> lerTexto(const QByteArray& texto);
// A binary frame; nullopt with `erro` set when it is malformed or of a kind not accepted.
std::optional<QJsonObject> lerBinario(const QByteArray& dados, QString* erro);
// The array text of a frame in object form (join_ref null when the object has none).
QByteArray escrever(const QJsonObject& quadro);

}  // namespace realtime::v2
