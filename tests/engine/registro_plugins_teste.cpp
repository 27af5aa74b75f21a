/*
 * Checks a registry of services by name, where registering a taken name replaces the service and
 * keeps a single entry.
 */
#include "engine/registro_plugins.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

TEST(RegistroPlugins, OrdemSubstituicaoEAusencia) {
  engine::RegistroPlugins r;
  QPointer<QObject> a = new QObject, b = new QObject, c = new QObject;
  r.registrar(QStringLiteral("deeplinks"), a);
  r.registrar(QStringLiteral("webrtc"), b);
  r.registrar(QStringLiteral("deeplinks"), c);
  EXPECT_EQ(r.nomes(), (QStringList{QStringLiteral("deeplinks"), QStringLiteral("webrtc")}));
  EXPECT_EQ(r.servico(QStringLiteral("deeplinks")), c.data());
  EXPECT_EQ(r.servico(QStringLiteral("hotkeys")), nullptr);
  EXPECT_EQ(r.servico<QTimer>(QStringLiteral("webrtc")), nullptr) << "wrong type answers null";
  // Delivers pending deleteLater calls by hand, since no event loop runs in this test; only then
  // can the QPointer read null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull()) << "a replaced service is released";
}
