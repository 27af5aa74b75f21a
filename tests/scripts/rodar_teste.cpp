// scripts/rodar in a scratch tree: setup, cmake, the site and the program are stand-ins, so only
// the script's own handling of the site's output and of the program's arguments is exercised.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void escrever(const QString& caminho, const QByteArray& texto) {
  QDir().mkpath(QFileInfo(caminho).absolutePath());
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(texto);
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

TEST(Rodar, GuardaOsArgumentosELevaOSite) {
  QTemporaryDir t;
  const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
  ASSERT_TRUE(QDir().mkpath(t.filePath(QStringLiteral("scripts"))));
  // QFile::copy creates no folders, so scripts/ has to exist before this line.
  ASSERT_TRUE(QFile::copy(raiz + QStringLiteral("/scripts/rodar"), t.filePath(QStringLiteral("scripts/rodar"))));
  escrever(t.filePath(QStringLiteral("scripts/setup")), "exit 0\n");
  escrever(t.filePath(QStringLiteral("bin/cmake")), "#!/bin/sh\nexit 0\n");
  // The site says it is ready, then prints once more 0.2 s later, and exec sleep keeps its process
  // alive after that. The second line is there to show that output after the ready line is still
  // passed on.
  escrever(t.filePath(QStringLiteral("build/bin/ondrel-site")),
           "#!/bin/sh\necho 'ondrel-site iniciando'\necho 'ondrel-site ready http://127.0.0.1:5999 chave-anonima'\n"
           "sleep 0.2\necho 'ondrel-site depois do pronto'\nexec sleep 5\n");
  // printf repeats its format for each argument, so the brackets show where one ends: an argument
  // holding a space gives [a b], while a split one would give [a][b].
  escrever(t.filePath(QStringLiteral("build/ondrel")),
           "#!/bin/bash\nsleep 0.5\nprintf '[%s]' \"$@\" > \"$(dirname \"$0\")/args\"\necho \"$ONDREL_URL\" >> \"$(dirname \"$0\")/args\"\n");

  QProcess p;
  QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
  // The scratch bin goes first so that its cmake is found before an installed one; the rest of
  // PATH stays because the scripts need bash, sleep and dirname.
  amb.insert(QStringLiteral("PATH"), t.filePath(QStringLiteral("bin")) + u':' + amb.value(QStringLiteral("PATH")));
  amb.insert(QStringLiteral("XDG_DATA_HOME"), t.filePath(QStringLiteral("dados")));
  p.setProcessEnvironment(amb);
  // QProcess hands over the list without a shell, so the link with a space reaches the script as
  // one argument.
  p.start(QStringLiteral("bash"), {t.filePath(QStringLiteral("scripts/rodar")), QStringLiteral("--oculto"),
                                    QStringLiteral("ondrel://convite/abc def")});
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString saida = QString::fromUtf8(p.readAllStandardOutput());
  const QString erros = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 0) << erros.toStdString();

  QFile args(t.filePath(QStringLiteral("build/args")));
  ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << erros.toStdString();
  // No newline follows the brackets because printf adds none; the address is the third word of the
  // site's ready line, without the key after it.
  EXPECT_EQ(args.readAll().toStdString(), "[--oculto][ondrel://convite/abc def]http://127.0.0.1:5999\n");
  EXPECT_TRUE(saida.contains(QStringLiteral("ondrel-site ready"))) << saida.toStdString();
  EXPECT_TRUE(saida.contains(QStringLiteral("depois do pronto"))) << saida.toStdString();  // the rest still shows
  // Bash can report a write to a closed descriptor and still end with 0, so the exit code checked
  // above would not reveal it.
  EXPECT_FALSE(erros.contains(QStringLiteral("Bad file descriptor"))) << erros.toStdString();
}

// Setup and the configure run only when what they read changed; the site keeps the port it had
// for its data folder, and takes another when that one is taken.
TEST(Rodar, PulaOQueNaoMudouEGuardaAPorta) {
  QTemporaryDir t;
  const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
  ASSERT_TRUE(QDir().mkpath(t.filePath(QStringLiteral("scripts"))));
  ASSERT_TRUE(QFile::copy(raiz + QStringLiteral("/scripts/rodar"), t.filePath(QStringLiteral("scripts/rodar"))));
  const QString log = t.filePath(QStringLiteral("chamadas"));
  escrever(t.filePath(QStringLiteral("scripts/setup")), "echo setup >> \"$LOG\"\n");
  escrever(t.filePath(QStringLiteral("CMakePresets.json")), "{}\n");
  // Only a call with --preset is logged; other calls to cmake succeed silently. It also leaves
  // build/build.ninja behind, as a configure with Ninja does.
  escrever(t.filePath(QStringLiteral("bin/cmake")),
           "#!/bin/sh\nif [ \"$1\" = --preset ]; then echo configure >> \"$LOG\"; mkdir -p build; touch build/build.ninja; fi\n");
  // Port 0 gets 6001; the port in OCUPADA is refused as a real site would refuse it.
  escrever(t.filePath(QStringLiteral("build/bin/ondrel-site")),
           "#!/bin/bash\np=${5##*:}\necho \"listen $p\" >> \"$LOG\"\n[ \"$p\" = \"$OCUPADA\" ] && exit 1\n[ \"$p\" = 0 ] && p=6001\n"
           "echo \"ondrel-site ready http://127.0.0.1:$p chave\"\nexec sleep 5\n");
  escrever(t.filePath(QStringLiteral("build/ondrel")), "#!/bin/sh\necho \"app $ONDREL_URL\" >> \"$LOG\"\n");

  // Each run starts with an empty log, so an expected text covers that run alone. The tree and the
  // dados folder stay between runs, and what the script remembers there is what the later runs
  // depend on.
  auto rodar = [&](const QString& ocupada) {
    QFile::remove(log);
    QProcess p;
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    amb.insert(QStringLiteral("PATH"), t.filePath(QStringLiteral("bin")) + u':' + amb.value(QStringLiteral("PATH")));
    amb.insert(QStringLiteral("XDG_DATA_HOME"), t.filePath(QStringLiteral("dados")));
    amb.insert(QStringLiteral("LOG"), log);
    amb.insert(QStringLiteral("OCUPADA"), ocupada);
    p.setProcessEnvironment(amb);
    p.start(QStringLiteral("bash"), {t.filePath(QStringLiteral("scripts/rodar"))});
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  EXPECT_EQ(rodar({}).toStdString(), "setup\nconfigure\nlisten 0\napp http://127.0.0.1:6001\n");
  EXPECT_EQ(rodar({}).toStdString(), "listen 6001\napp http://127.0.0.1:6001\n") << "nothing changed: same port, no setup";
  escrever(t.filePath(QStringLiteral("scripts/setup")), "echo setup de novo >> \"$LOG\"\n");
  EXPECT_EQ(rodar(QStringLiteral("6001")).toStdString(), "setup de novo\nlisten 6001\nlisten 0\napp http://127.0.0.1:6001\n")
      << "a changed setup runs; a taken port gives way to another";
}
