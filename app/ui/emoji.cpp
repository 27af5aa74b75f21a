/*
 * Maps emoji to icon names and tells whether a typed text is emoji. Lookups drop the selector
 * U+FE0F first, so both encodings of a picture reach the same table key, and the channel rule
 * builds on that lookup. The check for typed text relies on two patterns instead of the table, so
 * it also accepts emoji that have no icon.
 */
#include "app/ui/emoji.h"

#include <QHash>
#include <QRegularExpression>

namespace emoji {

namespace {
QString semSeletor(QString t) { return t.remove(QChar(0xFE0F)); }
}  // namespace

std::optional<QString> nomeDoEmoji(const QString& texto) {
  // Keys must be written without U+FE0F: the lookup strips it, so an entry holding one would never
  // match.
  static const QHash<QString, QString> tabela = [] {
    const std::pair<const char*, const char*> pares[] = {
        {"🎮", "controle"}, {"⚽", "bola"},     {"🎧", "fone"},    {"💻", "notebook"}, {"📚", "livro"},
        {"🎬", "filme"},    {"🍕", "pizza"},    {"🔥", "chama"},   {"🐉", "chama"},    {"🚀", "foguete"},
        {"🎲", "dado"},     {"🔊", "volume"},   {"😂", "riso"},    {"📣", "megafone"}, {"📢", "megafone"},
        {"🥁", "tambor"},   {"🎵", "nota"},     {"🎺", "nota"},    {"⭐", "estrela"},  {"👏", "estrela"},
        {"💀", "caveira"},  {"🔔", "sino"},     {"🎉", "festa"},   {"❓", "pergunta"}, {"🤔", "pergunta"},
        {"💬", "balao"},    {"🏆", "trofeu"},   {"🧩", "plugins"},
    };
    QHash<QString, QString> h;
    for (const auto& [e, n] : pares) h.insert(QString::fromUtf8(e), QString::fromLatin1(n));
    return h;
  }();
  const auto it = tabela.find(semSeletor(texto));
  if (it == tabela.end()) return std::nullopt;
  return *it;
}

QString nomeIconeCanal(const QJsonObject& canal) {
  const QString tipo = canal.value(QStringLiteral("tipo")).toString();
  const QString icone = canal.value(QStringLiteral("icone")).toString();
  if (tipo == QLatin1String("voz"))
    return semSeletor(icone) == QString::fromUtf8("💬") ? QStringLiteral("balao") : QStringLiteral("volume");
  if (tipo == QLatin1String("dm")) return QStringLiteral("arroba");
  // An empty optional compares unequal to a string, so a missing or unknown icon falls through to
  // hash.
  return nomeDoEmoji(icone) == QStringLiteral("megafone") ? QStringLiteral("megafone") : QStringLiteral("hash");
}

// Digits, # and * are admitted because keycap emoji begin with them; a plain "123" passes here and
// is refused by padraoPictograma.
const QRegularExpression& padraoInteiro() {
  static const QRegularExpression r(QStringLiteral(
      "^(?:\\p{Extended_Pictographic}|\\p{Regional_Indicator}|\\p{Emoji_Modifier}|[\\x{200D}\\x{FE0F}\\x{20E3}#*0-9])+$"));
  return r;
}

const QRegularExpression& padraoPictograma() {
  static const QRegularExpression r(QStringLiteral("\\p{Extended_Pictographic}|\\p{Regional_Indicator}|\\x{20E3}"));
  return r;
}

bool ehEmoji(const QString& texto) {
  const QString t = texto.trimmed();
  // Counts code points, not UTF-16 units: four people joined by U+200D are 7 code points but 11
  // units, and still pass.
  if (t.isEmpty() || t.toUcs4().size() > 8) return false;
  return padraoInteiro().match(t).hasMatch() && padraoPictograma().match(t).hasMatch();
}

}  // namespace emoji
