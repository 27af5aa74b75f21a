#pragma once
// A test that needs a tool or service scripts/setup installs (a daemon, a browser, Janus and
// the network namespace it runs in). Without it the test is skipped, and ctest shows the skip;
// under CI (CI=true), where setup has run, a missing tool is a broken machine: the test fails.
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace teste {
inline bool emCi() { return qgetenv("CI") == "true"; }
}  // namespace teste

#define ONDREL_SEM_FERRAMENTA(motivo)                                  \
  do {                                                                 \
    if (::teste::emCi()) {                                             \
      FAIL() << "missing under CI (scripts/setup): " << (motivo);      \
    } else {                                                           \
      GTEST_SKIP() << (motivo);                                        \
    }                                                                  \
  } while (0)
