// Test entry: one QApplication for the whole program, offscreen unless a display is asked for.
#include <QApplication>
#include <QLoggingCategory>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // Under xvfb-run DISPLAY is set and the test wants the real X server.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
  }
  QApplication::setOrganizationName(QStringLiteral("com.morvik"));
  QApplication::setApplicationName(QStringLiteral("OndrelTeste"));
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  const int r = RUN_ALL_TESTS();
  // All passed but some were skipped: ctest shows the program as skipped (SKIP_RETURN_CODE in
  // cmake/Ondrel.cmake), never as passed.
  if (r == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return r;
}
