/*
 * Checks a file-backed key-value store across instances: one object writes and is destroyed, and
 * another on the same path must read back what reached the disk. Typed reads give an empty
 * optional for a missing key or another type, and a file that cannot be parsed counts as empty.
 */
#include "app/foundation/armazem_local.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ArmazemArquivo, GravaAtomicoPrivadoEDuravel) {
  QTemporaryDir dir;
  // The folder "sub" does not exist yet, so the store has to create it.
  const QString caminho = dir.filePath(QStringLiteral("sub/local.json"));
  {
    ArmazemArquivo a(caminho);
    EXPECT_TRUE(a.gravar(QStringLiteral("disc:x"), QStringLiteral("v")));
    EXPECT_TRUE(a.gravar(QStringLiteral("nativo:n"), 2.5));
    EXPECT_TRUE(a.gravar(QStringLiteral("b"), true));
    EXPECT_FALSE(a.gravar(QStringLiteral("o"), QJsonObject{})) << "only plain values";
    a.descarregar();
    EXPECT_EQ(QFileInfo(caminho).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    a.gravar(QStringLiteral("ultima"), QStringLiteral("sem evento"));
    // No event loop turn: the destructor still makes the write durable.
  }
  ArmazemArquivo b(caminho);
  EXPECT_EQ(b.texto(QStringLiteral("disc:x")), QStringLiteral("v"));
  EXPECT_EQ(b.numero(QStringLiteral("nativo:n")), 2.5);
  EXPECT_EQ(b.verdade(QStringLiteral("b")), true);
  EXPECT_EQ(b.texto(QStringLiteral("ultima")), QStringLiteral("sem evento"));
  EXPECT_EQ(b.numero(QStringLiteral("disc:x")), std::nullopt) << "a mistyped read is absent";
  b.remover(QStringLiteral("b"));
  b.descarregar();
  // Asks a fresh instance, so the answer comes from the file and not from what b holds in memory.
  EXPECT_FALSE(ArmazemArquivo(caminho).verdade(QStringLiteral("b")).has_value());
}

TEST(ArmazemArquivo, ArquivoCorrompidoComecaVazio) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("local.json"));
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{nao json");
  f.close();
  ArmazemArquivo a(caminho);
  EXPECT_TRUE(a.chaves().isEmpty());
}
