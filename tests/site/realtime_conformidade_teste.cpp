// The realtime service against the backend's official JavaScript client (realtime_conformidade.mjs).
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include "tests/site/realtime_mundo.h"

namespace {

// The key names are a contract with the Node script, which receives this object inside its JSON
// argument; renaming one here means renaming it there.
QJsonObject usuario(const teste::UsuarioTeste& u) {
  return {{QStringLiteral("id"), u.id}, {QStringLiteral("email"), u.email}, {QStringLiteral("senha"), u.senha}};
}

// vsn 1.0.0 speaks objects; 2.0.0, the client's default, arrays and binary broadcast pushes.
class RealtimeConformidade : public ::testing::TestWithParam<const char*> {};

// Runs once for each protocol version. Each run creates its own world in the database, hands it to
// a Node process as compact JSON and judges the run by what that process prints and returns.
TEST_P(RealtimeConformidade, ClienteOficialJavaScript) {
  auto& site = teste::SiteDeTeste::i();
  const auto m = teste::MundoRealtime::criar(site);
  const QJsonObject mundo{{QStringLiteral("ana"), usuario(m.ana)},   {QStringLiteral("bia"), usuario(m.bia)},
                          {QStringLiteral("caio"), usuario(m.caio)}, {QStringLiteral("sala"), m.sala},
                          {QStringLiteral("texto1"), m.texto1},      {QStringLiteral("texto2"), m.texto2}};

  const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
  ASSERT_TRUE(QFile::exists(raiz + QStringLiteral("/node_modules/@supabase/supabase-js/package.json")))
      << "npm packages missing: run scripts/setup (npm ci)";
  QProcess node;
  node.setWorkingDirectory(raiz);
  // Error output joins standard output, so one readAll gives the failure message both in order.
  node.setProcessChannelMode(QProcess::MergedChannels);
  // Node 20 has its WebSocket behind a flag; the client then needs no transport of its own.
  node.start(QStringLiteral("node"),
             {QStringLiteral("--experimental-websocket"), raiz + QStringLiteral("/tests/site/realtime_conformidade.mjs"),
              site.origem(), QString::fromLatin1(site.anonKey()),
              QString::fromUtf8(QJsonDocument(mundo).toJson(QJsonDocument::Compact)), QLatin1String(GetParam())});
  ASSERT_TRUE(node.waitForStarted(10000)) << "node not found";
  ASSERT_TRUE(node.waitForFinished(120000));
  const QByteArray saida = node.readAll();
  // The exit code alone is not enough: a script that ends early with 0 would pass, so the closing
  // line must be there too.
  EXPECT_EQ(node.exitCode(), 0) << saida.toStdString();
  EXPECT_TRUE(saida.contains("realtime conformidade: ok")) << saida.toStdString();
}

// The string reaches the script as its last argument.
INSTANTIATE_TEST_SUITE_P(Versoes, RealtimeConformidade, ::testing::Values("1.0.0", "2.0.0"));

}  // namespace
