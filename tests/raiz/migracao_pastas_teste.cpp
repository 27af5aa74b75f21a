/*
 * Runs the folder migration on real temporary folders and checks where the contents end up. Each
 * folder gets a marker file whose text tells the old folder from the new one, so a rename, an
 * overwrite and an untouched folder can be told apart. A second test checks which base folders the
 * program takes from the environment.
 */
#include "app/foundation/migracao_pastas.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MigracaoPastas, RenomeiaSoQuandoANovaFalta) {
  QTemporaryDir dir;
  auto criar = [&](const QString& rel, const QByteArray& marca) {
    QDir().mkpath(dir.filePath(rel));
    QFile f(dir.filePath(rel + QStringLiteral("/marca")));
    f.open(QIODevice::WriteOnly);
    f.write(marca);
  };
  // A missing file reads as empty, so a folder that was not moved fails the comparison.
  auto marca = [&](const QString& rel) {
    QFile f(dir.filePath(rel + QStringLiteral("/marca")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  criar(QStringLiteral("so-antiga/com.morvik/Halvar"), "velha");
  criar(QStringLiteral("ambas/com.morvik/Halvar"), "velha");
  criar(QStringLiteral("ambas/com.morvik/Ondrel"), "nova");
  QDir().mkpath(dir.filePath(QStringLiteral("vazia")));

  // One call gets all the cases. The empty path stands before "so-antiga" and the missing base
  // before "ambas", so stopping at either would leave later bases unhandled.
  migrarPastas({QString(), dir.filePath(QStringLiteral("so-antiga")), dir.filePath(QStringLiteral("nao-existe")),
                dir.filePath(QStringLiteral("ambas")), dir.filePath(QStringLiteral("vazia"))});

  EXPECT_EQ(marca(QStringLiteral("so-antiga/com.morvik/Ondrel")), "velha");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("so-antiga/com.morvik/Halvar"))));
  EXPECT_EQ(marca(QStringLiteral("ambas/com.morvik/Ondrel")), "nova");
  EXPECT_EQ(marca(QStringLiteral("ambas/com.morvik/Halvar")), "velha") << "the old folder stays untouched";
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("vazia/com.morvik/Ondrel"))));
}

TEST(MigracaoPastas, BasesSaoAsPastasXdg) {
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("d")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("c")).toLocal8Bit());
  qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("k")).toLocal8Bit());
  // The order is compared too: data, configuration, cache.
  EXPECT_EQ(basesDePastasDoApp(),
            (QStringList{dir.filePath(QStringLiteral("d")), dir.filePath(QStringLiteral("c")), dir.filePath(QStringLiteral("k"))}));
}
