// The host program as a process: library loading, argument hand-off, single instance.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "host/argumentos.h"
#include "plugins/deeplinks/deep_links.h"
#include "plugins/deeplinks/instancia_unica.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/servidor_http.h"

namespace {

// Runs the built program, or a copy of it, as a child process and judges it from outside: exit
// code, stderr and the HTTP requests it sends. The children get an environment whose home and XDG
// folders lie in a temporary folder, which keeps them apart from the user's own session. In the
// link test this process plays the running instance and the child is the second one, so both must
// agree on the runtime folder. The argument test needs no process and calls the conversion
// directly.
QString programa() { return qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/ondrel"); }

// Starts from the system environment, so that PATH and library settings survive, and then
// overrides the folders. The temporary folder is deleted with its object, so it must outlive the
// child that uses it.
QProcessEnvironment ambiente(const QTemporaryDir& runtime) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  e.insert(QStringLiteral("HOME"), runtime.path());
  e.insert(QStringLiteral("XDG_DATA_HOME"), runtime.filePath(QStringLiteral("dados")));
  e.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return e;
}

}  // namespace

TEST(Host, SemBibliotecaDoAppSaiComUm) {
  // The program beside a data/ folder that holds everything but libapp.so.
  QTemporaryDir dir;
  // A copy makes the temporary folder the place beside the program, where libapp.so can be absent
  // without touching the build.
  ASSERT_TRUE(QFile::copy(programa(), dir.filePath(QStringLiteral("ondrel"))));
  QDir().mkpath(dir.filePath(QStringLiteral("data")));
  const QDir dados(qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/data"));
  for (const QString& f : dados.entryList({QStringLiteral("*.so")}, QDir::Files))
    if (f != QLatin1String("libapp.so")) QFile::copy(dados.filePath(f), dir.filePath(QStringLiteral("data/") + f));

  QTemporaryDir runtime;
  QProcess p;
  p.setProcessEnvironment(ambiente(runtime));
  // Started from another folder: the library is looked up beside the program, not here.
  p.setWorkingDirectory(QDir::tempPath());
  p.start(dir.filePath(QStringLiteral("ondrel")), {});
  // The exit code below means something only once the process has finished, hence the assert.
  ASSERT_TRUE(p.waitForFinished(15000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().contains("libapp.so")) << "a clear message on stderr";
}

TEST(Host, EntregaOLinkAInstanciaEmExecucao) {
  QTemporaryDir runtime;
  // The listener in this process and the child must derive the same socket path, so this is set
  // before listening starts and matches what ambiente() gives the child.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  plugins::DeepLinks primeira;
  ASSERT_TRUE(primeira.escutar());
  QSignalSpy recebidos(&primeira, &plugins::DeepLinks::linkRecebido);
  // The inner path() yields the folder that holds the socket, and that folder's mode is what is
  // checked: 0700 gives 0 here, 0755 would not.
  EXPECT_EQ(QFileInfo(QFileInfo(plugins::instancia::caminhoSocket()).path()).permissions() &
                (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther),
            0);

  QProcess segunda;
  segunda.setProcessEnvironment(ambiente(runtime));
  segunda.start(programa(), {QStringLiteral("ondrel://auth/login?code=x")});
  // The hand-off needs our event loop to answer, so poll instead of blocking.
  ASSERT_TRUE(teste::ate([&] { return segunda.state() == QProcess::NotRunning; }, 15000));
  EXPECT_EQ(segunda.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(segunda.exitCode(), 0);
  // The child may exit before the link has passed through this event loop, so the signal gets its
  // own wait.
  ASSERT_TRUE(teste::ate([&] { return recebidos.count() == 1; }, 2000));
  EXPECT_EQ(recebidos.at(0).at(0).toUrl(), QUrl(QStringLiteral("ondrel://auth/login?code=x")));

  // Without a link there is nothing to hand over: the call says so at once.
  EXPECT_FALSE(plugins::instancia::entregarAInstanciaEmExecucao({QStringLiteral("--oculto")}));
}

TEST(Host, ProgramaPedeAConfiguracaoDoSite) {
  teste::ServidorHttp http;
  // The backend address in the configuration is this same server, which keeps requests built from
  // it local.
  http.rota("/config.js",
               {200, "window.CONFIG = Object.freeze({\"supabaseUrl\":\"" + http.origem().toUtf8() + "\",\"supabaseKey\":\"k\"});",
                "application/javascript"});
  QTemporaryDir runtime;
  QProcess p;
  QProcessEnvironment e = ambiente(runtime);
  e.insert(QStringLiteral("ONDREL_URL"), http.origem());
  p.setProcessEnvironment(e);
  p.start(programa(), {QStringLiteral("--oculto")});
  EXPECT_TRUE(teste::ate([&] { return http.pedidosPara("/config.js") >= 1; }, 15000));
  // Fetching the configuration must not end the program; it has to be alive still when asked to
  // quit.
  EXPECT_EQ(p.state(), QProcess::Running);
  p.terminate();
  p.waitForFinished(5000);
}

TEST(Host, ArgumentosEmUtf8) {
  QByteArray valido = QStringLiteral("ondrel://auth/login?n=ção").toUtf8();
  // The byte 0xFF never occurs in valid UTF-8, so this argument cannot be decoded.
  QByteArray invalido("\xff\xfe-x");
  QByteArray longo(40000, 'a');
  char prog[] = "ondrel";
  // The array has no closing null pointer, so the count of 4 is the limit. The program name is
  // dropped, which leaves three results.
  char* argv[] = {prog, valido.data(), invalido.data(), longo.data()};
  const QStringList a = hospedeiro::argumentosDoPrograma(4, argv);
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(a[0], QStringLiteral("ondrel://auth/login?n=ção"));
  // An undecodable argument becomes an empty string but keeps its place, so later arguments don't
  // shift.
  EXPECT_EQ(a[1], QString());
  // 40000 ASCII letters would be 40000 UTF-16 units; the result is cut at 32767.
  EXPECT_EQ(a[2].size(), 32767);
}
