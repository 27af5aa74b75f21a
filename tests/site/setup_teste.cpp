// scripts/setup on a machine where packages are missing: it installs them and leaves the
// machine's own services alone. The package and service tools are stand-ins on PATH that
// record how they were called.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void escrever(const QString& caminho, const QByteArray& texto, bool executavel = true) {
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(texto);
  f.close();
  if (executavel) f.setPermissions(f.permissions() | QFile::ExeOwner);
}

TEST(Setup, InstalaSemPararServicosDaMaquina) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString raiz = dir.path() + QStringLiteral("/projeto"), bin = dir.path() + QStringLiteral("/bin");
  const QString registro = dir.path() + QStringLiteral("/chamadas");
  ASSERT_TRUE(QDir().mkpath(raiz + QStringLiteral("/scripts")) && QDir().mkpath(bin));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ONDREL_RAIZ_FONTES "/scripts/setup"), raiz + QStringLiteral("/scripts/setup")));
  // Every package reads as missing; every tool that could touch a service records its call.
  escrever(bin + QStringLiteral("/dpkg-query"), "#!/bin/sh\nexit 1\n");
  escrever(bin + QStringLiteral("/sudo"), "#!/bin/sh\nexec \"$@\"\n");
  for (const char* ferramenta : {"apt-get", "systemctl", "service", "invoke-rc.d", "update-rc.d", "pg_ctlcluster", "node", "npm"})
    escrever(bin + QLatin1Char('/') + QLatin1String(ferramenta),
             "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$REGISTRO\"\n");

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
  env.insert(QStringLiteral("REGISTRO"), registro);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("bash"), {raiz + QStringLiteral("/scripts/setup")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

  QFile f(registro);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> chamadas = f.readAll().trimmed().split('\n');
  bool instalou = false;
  for (const QByteArray& c : chamadas) {
    instalou = instalou || (c.startsWith("apt-get ") && c.contains(" install ") && c.contains("postgresql-15"));
    for (const char* servico : {"systemctl", "service", "invoke-rc.d", "update-rc.d", "pg_ctlcluster"})
      EXPECT_FALSE(c.startsWith(QByteArray(servico) + ' ')) << c.toStdString();
  }
  EXPECT_TRUE(instalou);
}

}  // namespace
