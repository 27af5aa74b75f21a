#pragma once
// Tests of `ondrel` processes on the demo world, as a fixture: a session bus of the program's own
// (set before anything connects to one), the site with the demo world, and the demo accounts'
// passwords. SetUp fails the test when the bus or Ana's and Bruno's accounts are missing.
//
//   using SalaProcesso = teste::NoDemo;
//   TEST_F(SalaProcesso, Caso) { ... site.origem() ... senhas.value("ana@demo.ondrel") ... }
//
// Link `ondrel_teste_site`.
#include <QFile>
#include <QHash>
#include <QString>
#include <gtest/gtest.h>

#include "tests/support/barramento_sessao.h"
#include "tests/support/site_de_teste.h"

namespace teste {

// The demo accounts' passwords, which the site writes into its data folder: e-mail → password.
inline QHash<QString, QString> contasDemo(const QString& dados) {
  QFile f(dados + QStringLiteral("/contas-demo.txt"));
  QHash<QString, QString> senhas;
  if (!f.open(QIODevice::ReadOnly)) return senhas;
  for (const QByteArray& l : f.readAll().split('\n')) {
    const QList<QByteArray> p = l.trimmed().split(' ');
    if (p.size() == 2 && p[0].contains('@')) senhas.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
  }
  return senhas;
}

class NoDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(barramento.ok()) << "no session bus (dbus-daemon)";
    for (const char* conta : {"ana@demo.ondrel", "bruno@demo.ondrel"})
      ASSERT_TRUE(senhas.contains(QString::fromLatin1(conta))) << "the demo world has no password for " << conta;
  }

  // In this order: the bus's address is in the environment before the site or a child starts.
  BarramentoSessao barramento;
  SiteDeTeste& site = iniciarComDemo();
  const QHash<QString, QString> senhas = contasDemo(site.diretorio());

 private:
  static SiteDeTeste& iniciarComDemo() {
    SiteDeTeste::configurar({QStringLiteral("--com-demo")});
    return SiteDeTeste::i();
  }
};

}  // namespace teste
