/*
 * Keeps the process-wide cache of profile rows and derives display names, slugs and relative
 * times. `garantirPerfis` reads only ids not yet cached, while `relerPerfis` reads them
 * regardless; both go through `lerLotes`, which stores each row with `guardarPerfil`, and raise
 * one notice at the end rather than one per row. `perfilCache` never fetches, so a caller awaits
 * one of those first. The cache has no lock, so its users must stay on one thread.
 */
#include "app/foundation/dados.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include "app/foundation/perfis.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

QHash<QString, QJsonObject>& cachePerfis() {
  static QHash<QString, QJsonObject> c;
  return c;
}

AvisoPerfis& perfisMudaram() {
  static AvisoPerfis* a = new AvisoPerfis;
  return *a;
}

// The new row replaces the old one whole, without merging, so a row read with fewer columns loses
// the others. The returned reference is the argument itself, not the cached copy.
const QJsonObject& guardarPerfil(const QJsonObject& perfil) {
  const QJsonValue id = perfil.value(QLatin1String("id"));
  if (id.isString()) cachePerfis().insert(id.toString(), perfil);
  return perfil;
}

// Returns a copy, which stays valid when the cache changes during a later wait.
std::optional<QJsonObject> perfilCache(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  auto it = cachePerfis().constFind(*id);
  if (it == cachePerfis().constEnd()) return std::nullopt;
  return *it;
}

QList<QStringList> emLotes(const QStringList& ids, int tamanho) {
  QList<QStringList> lotes;
  // 250 ids give batches of 100, 100 and 50; an empty list gives none. `tamanho` is the loop step
  // and must be positive.
  for (qsizetype i = 0; i < ids.size(); i += tamanho) lotes << ids.mid(i, tamanho);
  return lotes;
}

namespace {
QStringList semRepetir(const QStringList& ids) {
  QStringList r;
  QSet<QString> vistos;
  for (const QString& id : ids)
    if (!vistos.contains(id)) {
      vistos.insert(id);
      r << id;
    }
  return r;
}

// Reads the batches one after another; a failed batch is skipped. Returns how many rows came back.
QCoro::Task<int> lerLotes(QStringList ids) {
  int linhas = 0;
  for (const QStringList& lote : emLotes(ids)) {
    const supabase::Resposta r =
        co_await sb().from(QStringLiteral("profiles")).schema(QStringLiteral("people")).select(kColunasPerfil).in(QStringLiteral("id"), lote).executar();
    if (!r.ok()) continue;
    for (const QJsonValue& v : r.linhas()) {
      // A row without a text id would not be stored, so it is not counted either.
      if (!v.toObject().value(QLatin1String("id")).isString()) continue;
      guardarPerfil(v.toObject());
      ++linhas;
    }
  }
  co_return linhas;
}
}  // namespace

QCoro::Task<void> garantirPerfis(QStringList ids) {
  QStringList faltam;
  for (const QString& id : semRepetir(ids))
    if (!cachePerfis().contains(id)) faltam << id;
  if (faltam.isEmpty()) co_return;
  co_await lerLotes(faltam);
  // Sent even when no row came back, unlike in `relerPerfis`. Ids that were not found stay out of
  // the cache and are asked for again next time.
  perfisMudaram().avisar();
}

QCoro::Task<void> garantirPerfis(QList<std::optional<QString>> ids) {
  QStringList textos;
  for (const auto& id : ids)
    if (id) textos << *id;
  co_await garantirPerfis(textos);
}

QCoro::Task<bool> relerPerfis(QStringList ids) {
  const QStringList unicos = semRepetir(ids);
  if (unicos.isEmpty()) co_return false;
  const int linhas = co_await lerLotes(unicos);
  if (linhas == 0) co_return false;
  perfisMudaram().avisar();
  co_return true;
}

QString nomeDe(const std::optional<QJsonObject>& perfil) {
  if (!perfil) return QStringLiteral("Alguém");
  const QString exibido = perfil->value(QLatin1String("nome_exibido")).toString().trimmed();
  if (!exibido.isEmpty()) return exibido;
  const QJsonValue apelido = perfil->value(QLatin1String("apelido"));
  // Returned as it is, even blank, which is why `inicialDe` trims and tests again.
  if (apelido.isString()) return apelido.toString();
  return QStringLiteral("Alguém");
}

QString inicialDe(const std::optional<QJsonObject>& perfil) {
  const QString nome = nomeDe(perfil).trimmed();
  if (nome.isEmpty()) return QStringLiteral("?");
  // A character outside the basic plane, such as an emoji, takes two UTF-16 units, so two are
  // taken and decoded together. "Ana" decodes to A and n, and only the first is used.
  const QList<uint> pontos = nome.left(2).toUcs4();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(pontos.constData()), 1).toUpper();
}

QString semAcento(const QString& texto) {
  // `de` and `para` are matched by position; add a letter to both at the same place.
  static const QList<uint> de = QStringLiteral("áàâãäåçéèêëíìîïñóòôõöúùûüýÿÁÀÂÃÄÅÇÉÈÊËÍÌÎÏÑÓÒÔÕÖÚÙÛÜÝ").toUcs4();
  static const QString para = QStringLiteral("aaaaaaceeeeiiiinooooouuuuyyAAAAAACEEEEIIIINOOOOOUUUUY");
  QString r;
  r.reserve(texto.size());
  for (uint c : texto.toUcs4()) {
    // Drops combining accents, so an "e" followed by U+0301 also ends up as plain "e".
    if (c >= 0x300 && c <= 0x36F) continue;
    const qsizetype i = de.indexOf(c);
    if (i >= 0) {
      r += para.at(i);
    } else {
      const char32_t u = c;
      r += QString::fromUcs4(&u, 1);
    }
  }
  return r;
}

QString slugify(const QString& texto, int max) {
  const QString base = semAcento(texto.trimmed().toLower());
  QString r;
  r.reserve(base.size());
  bool traco = false;
  for (QChar c : base) {
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
      r += c;
      traco = false;
    } else if (!traco) {
      r += QLatin1Char('-');
      traco = true;
    }
  }
  // " Café & Chá! " becomes "cafe-cha-" in the loop and "cafe-cha" once trimmed. Text without
  // letters or digits ends up empty.
  auto aparar = [](QString& s) {
    while (s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('-'))) s.chop(1);
  };
  aparar(r);
  // The cut can land just after a dash, hence the second trim: "ab-cd" with a `max` of 3 gives
  // "ab-", then "ab".
  if (r.size() > max) r.truncate(max);
  aparar(r);
  return r;
}

QString _aleatorio4() {
  static const char alfabeto[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString r;
  // 36 is the length of `alfabeto` without its closing null; change both together.
  for (int i = 0; i < 4; ++i) r += QLatin1Char(alfabeto[QRandomGenerator::global()->bounded(36)]);
  return r;
}

std::optional<QString> tempoDesde(const std::optional<QString>& quando) {
  if (!quando) return std::nullopt;
  // The backend writes microseconds; Qt reads at most milliseconds.
  static const QRegularExpression fracao(QStringLiteral(R"((\.\d{3})\d+)"));
  QString t = *quando;
  // Keeps three digits of the fraction: ".123456" becomes ".123".
  t.replace(fracao, QStringLiteral("\\1"));
  const QDateTime instante = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!instante.isValid()) return std::nullopt;
  const qint64 ms = Relogio::i().agoraUtc().toMSecsSinceEpoch() - instante.toMSecsSinceEpoch();
  // A time ahead of the local clock counts as zero minutes and reads "agora mesmo".
  const qint64 minutos = ms > 0 ? ms / 60000 : 0;
  if (minutos < 2) return QStringLiteral("agora mesmo");
  if (minutos < 60) return QStringLiteral("há %1 min").arg(minutos);
  // Units are rounded down: 119 minutes show as 1 h and 47 hours as 1 d.
  const qint64 horas = minutos / 60;
  if (horas < 24) return QStringLiteral("há %1 h").arg(horas);
  const qint64 dias = horas / 24;
  if (dias >= 30) return QStringLiteral("há bastante tempo");
  return QStringLiteral("há %1 d").arg(dias);
}

}  // namespace dados
