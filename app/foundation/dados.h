#pragma once
// What every data function shares: the profile cache with its change notice, display names,
// and the text functions used for slugs, mentions and relative times.
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

// Raised when rows arrive in the profile cache in bulk.
class AvisoPerfis : public QObject {
  Q_OBJECT
 public:
  void avisar() { Q_EMIT mudou(); }
 Q_SIGNALS:
  void mudou();
};

namespace dados {

// Profile id → latest row read. Lives for the process; entries are replaced, never removed.
QHash<QString, QJsonObject>& cachePerfis();
AvisoPerfis& perfisMudaram();

// Stores under "id" (a row without one is not stored); no event.
const QJsonObject& guardarPerfil(const QJsonObject& perfil);
std::optional<QJsonObject> perfilCache(const std::optional<QString>& id);
// Reads the profiles missing from the cache in batches of 100; one event at the end when
// something was missing.
QCoro::Task<void> garantirPerfis(QStringList ids);
QCoro::Task<void> garantirPerfis(QList<std::optional<QString>> ids);
// Re-reads the given profiles; true (and one event) when any row came back.
QCoro::Task<bool> relerPerfis(QStringList ids);

// "nome_exibido" trimmed, else "apelido", else "Alguém".
QString nomeDe(const std::optional<QJsonObject>& perfil);
// The first code point of the trimmed name, upper-cased; "?" for a blank one.
QString inicialDe(const std::optional<QJsonObject>& perfil);

QString semAcento(const QString& texto);
QString slugify(const QString& texto, int max = 40);
// Four characters from [a-z0-9]; not for secrets.
QString _aleatorio4();
// "agora mesmo", "há N min", "há N h", "há N d", "há bastante tempo"; nothing for an unreadable time.
std::optional<QString> tempoDesde(const std::optional<QString>& quando);

// The id list cut into batches of at most `tamanho`.
QList<QStringList> emLotes(const QStringList& ids, int tamanho = 100);

}  // namespace dados
