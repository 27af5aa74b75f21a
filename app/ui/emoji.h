#pragma once
// Emoji chosen by people (community, channel and sound icons) and the icons that stand for them.
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace emoji {
// The icon for an emoji (presentation selectors ignored), or none.
std::optional<QString> nomeDoEmoji(const QString& texto);
// The icon of a channel row: {"tipo", "icone"}.
QString nomeIconeCanal(const QJsonObject& canal);
// Whether a typed text is one short emoji sequence (at most 8 code points).
bool ehEmoji(const QString& texto);
// The two patterns behind ehEmoji (whole text; at least one pictograph).
const QRegularExpression& padraoInteiro();
const QRegularExpression& padraoPictograma();
}  // namespace emoji
