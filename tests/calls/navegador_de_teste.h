#pragma once
// Web members of a room for tests: headless Chromium (tests/calls/navegador/controle.mjs) with
// one page per member running tests/calls/navegador/par_web.js. Calls wait on the event loop,
// so the engines of the test process keep running meanwhile.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/support/qcoro_teste.h"

namespace teste {

class Navegador {
 public:
  // Empty when Chromium or the npm packages are missing (the caller skips with it).
  static QString faltando() {
    // Its WebRTC would use the machine's own addresses: only inside the test's namespace.
    if (qEnvironmentVariableIsSet("ONDREL_SEM_REDE_SFU")) return qEnvironmentVariable("ONDREL_SEM_REDE_SFU");
    const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
    if (!QFile::exists(raiz + QStringLiteral("/node_modules/playwright-core/package.json")))
      return QStringLiteral("playwright-core missing: run scripts/setup (npm ci)");
    if (!QFile::exists(qEnvironmentVariable("ONDREL_CHROMIUM", QStringLiteral("/usr/bin/chromium"))))
      return QStringLiteral("chromium missing: run scripts/setup");
    return {};
  }

  explicit Navegador(const QString& origem) {
    const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
    _node.setWorkingDirectory(raiz);
    _node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&_node, &QProcess::readyReadStandardOutput, [this] { ler(); });
    _node.start(QStringLiteral("node"), {raiz + QStringLiteral("/tests/calls/navegador/controle.mjs"), origem});
    _pronto = _node.waitForStarted(10000) &&
             ate([this] { return _respostas.contains(0) || _node.state() == QProcess::NotRunning; }, 60000) && _respostas.contains(0);
  }
  ~Navegador() {
    if (_node.state() == QProcess::NotRunning) return;
    _node.write("{\"chamada\":\"fim\"}\n");
    if (!_node.waitForFinished(10000)) _node.kill();
    _node.waitForFinished(5000);
  }
  bool pronto() const { return _pronto; }

  // window.parWeb[chamada](...args) in page `pagina` (made on first use). Throws on its error.
  QJsonValue chamar(const QString& pagina, const QString& chamada, const QJsonArray& args = {}, int limiteMs = 30000) {
    const int id = ++_ultimo;
    const QJsonObject c{{QStringLiteral("id"), id}, {QStringLiteral("pagina"), pagina},
                        {QStringLiteral("chamada"), chamada}, {QStringLiteral("args"), args}};
    _node.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
    if (!ate([&] { return _respostas.contains(id) || _node.state() == QProcess::NotRunning; }, limiteMs))
      throw std::runtime_error(QStringLiteral("%1.%2: no answer in %3 ms").arg(pagina, chamada).arg(limiteMs).toStdString());
    const QJsonObject r = _respostas.take(id);
    if (r.isEmpty()) throw std::runtime_error("the browser's driver ended");
    if (!r.value(QStringLiteral("ok")).toBool())
      throw std::runtime_error(QStringLiteral("%1.%2: %3").arg(pagina, chamada, r.value(QStringLiteral("erro")).toString()).toStdString());
    return r.value(QStringLiteral("valor"));
  }
  QJsonObject relatorio(const QString& pagina) { return chamar(pagina, QStringLiteral("relatorio")).toObject(); }
  // What page `pagina` knows of the peer `peerId` (empty while it has none).
  QJsonObject par(const QString& pagina, const QString& peerId) {
    return relatorio(pagina).value(QStringLiteral("pares")).toObject().value(peerId).toObject();
  }

 private:
  void ler() {
    while (_node.canReadLine()) {
      const QJsonObject r = QJsonDocument::fromJson(_node.readLine()).object();
      if (r.contains(QStringLiteral("id"))) _respostas.insert(r.value(QStringLiteral("id")).toInt(), r);
    }
  }
  QProcess _node;
  QHash<int, QJsonObject> _respostas;
  int _ultimo = 0;
  bool _pronto = false;
};

}  // namespace teste
