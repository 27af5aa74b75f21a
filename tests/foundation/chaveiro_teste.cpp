// The session in a real Secret Service: a private D-Bus session bus with gnome-keyring, started
// and ended by this test. Skipped when the daemons are not installed or do not start.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/foundation/sessao_local.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/ferramenta.h"

namespace {

// Each start step depends on the one before: the bus gives the address, and the keyring daemon
// needs that address to claim its name. A step that fails puts its reason in motivo and returns,
// so an empty motivo means both daemons are ready. The test reads that reason instead of failing.
class SecretService : public ::testing::Environment {
 public:
  QString motivo;  // why it could not start
  bool pronto() const { return motivo.isEmpty(); }

  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
      motivo = QStringLiteral("dbus-daemon ou gnome-keyring-daemon ausente");
      return;
    }
    _casa.reset(new QTemporaryDir);
    QDir(_casa->path()).mkpath(QStringLiteral("run"));
    // The XDG rules ask for a runtime directory that only its owner can access, hence mode 0700.
    QFile::setPermissions(_casa->filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // --nofork keeps the daemon as our direct child, so state() and terminate() act on the real
    // process. --print-address=1 writes the bus address to stdout, where it is read below.
    _barramento.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Being started does not mean the address has been printed. The wait also ends if the daemon
    // exits, so an early death does not use up the 5 s, and the last canReadLine() tells the two
    // outcomes apart.
    if (!_barramento.waitForStarted(5000) ||
        !teste::ate([this] { return _barramento.canReadLine() || _barramento.state() == QProcess::NotRunning; }, 5000) ||
        !_barramento.canReadLine()) {
      motivo = QStringLiteral("dbus-daemon não iniciou");
      return;
    }
    _endereco = QString::fromUtf8(_barramento.readLine()).trimmed();
    // Set in the test's own process as well, because ChaveiroSistema runs here and must reach the
    // private bus, not the desktop's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", _endereco.toUtf8());

    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    // Home, data and runtime directories all point into the temporary directory, so the user's own
    // keyring files are not used.
    amb.insert(QStringLiteral("HOME"), _casa->path());
    amb.insert(QStringLiteral("XDG_DATA_HOME"), _casa->filePath(QStringLiteral("data")));
    amb.insert(QStringLiteral("XDG_RUNTIME_DIR"), _casa->filePath(QStringLiteral("run")));
    amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _endereco);
    _chaveiro.setProcessEnvironment(amb);
    _chaveiro.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!_chaveiro.waitForStarted(5000)) {
      motivo = QStringLiteral("gnome-keyring-daemon não iniciou");
      return;
    }
    _chaveiro.write("\n");  // the empty password of a new login keyring
    // End of input tells --unlock that the password is complete.
    _chaveiro.closeWriteChannel();
    // Ready once it owns the Secret Service name on our bus.
    const bool dono = teste::ate(
        [this] {
          // Asks the bus itself, with a new dbus-send per try. A call that fails or times out
          // prints no "true" and just leads to another try, for up to 10 s.
          QProcess q;
          q.start(QStringLiteral("dbus-send"), {QStringLiteral("--bus=") + _endereco, QStringLiteral("--print-reply"),
                                               QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")});
          q.waitForFinished(2000);
          return q.readAllStandardOutput().contains("true");
        },
        10000);
    if (!dono) motivo = QStringLiteral("gnome-keyring-daemon não assumiu org.freedesktop.secrets");
  }

  void TearDown() override {
    // Also runs after a SetUp that stopped early, so each process is checked first. The keyring
    // ends before the bus it is connected to.
    if (_chaveiro.state() != QProcess::NotRunning) {
      _chaveiro.terminate();
      if (!_chaveiro.waitForFinished(3000)) _chaveiro.kill();
    }
    if (_barramento.state() != QProcess::NotRunning) {
      _barramento.terminate();
      if (!_barramento.waitForFinished(3000)) _barramento.kill();
    }
  }

 private:
  // Declared first, so destroyed last: the directory outlives both QProcess members.
  std::unique_ptr<QTemporaryDir> _casa;
  QString _endereco;
  QProcess _barramento;
  QProcess _chaveiro;
};

SecretService* g_servico = nullptr;

TEST(ChaveiroSistema, GuardaLeERemoveNoSecretService) {
  if (!g_servico->pronto()) ONDREL_SEM_FERRAMENTA(g_servico->motivo.toStdString());
  ChaveiroSistema chaveiro(QStringLiteral("OndrelTeste"));
  const QString chave = QStringLiteral("sb-127-auth-token");
  const QString valor = QStringLiteral(R"({"access_token":"a","refresh_token":"r","expires_at":1})");
  EXPECT_EQ(teste::esperar(chaveiro.ler(chave)), std::nullopt);
  teste::esperar(chaveiro.gravar(chave, valor));
  // The second instance must not read while the write is still under way.
  ASSERT_TRUE(teste::ate([&] { return !chaveiro.ocupado(); }));
  ASSERT_TRUE(chaveiro.persistente());

  // Another instance (a restart) finds it in the keychain, not in memory.
  ChaveiroSistema outro(QStringLiteral("OndrelTeste"));
  EXPECT_EQ(teste::esperar(outro.ler(chave)), valor);
  teste::esperar(outro.remover(chave));
  ASSERT_TRUE(teste::ate([&] { return !outro.ocupado(); }));
  // A third, fresh instance, so the empty result cannot come from what outro holds in memory.
  EXPECT_EQ(teste::esperar(ChaveiroSistema(QStringLiteral("OndrelTeste")).ler(chave)), std::nullopt);
  EXPECT_TRUE(outro.persistente());
}

}  // namespace

// Registered before main's RUN_ALL_TESTS; gtest owns and runs it around the tests.
static const bool g_registrado = [] {
  // The initializer of a namespace-scope variable runs before main; the bool exists only to give
  // this code a place to run.
  g_servico = new SecretService;
  ::testing::AddGlobalTestEnvironment(g_servico);
  return true;
}();
