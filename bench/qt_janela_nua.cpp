// The reference for the start-up benchmark: a bare Qt window of the main window's size that
// writes "quadro" once it has painted its first frame, then idles.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
class Janela : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (_avisou) return;
    _avisou = true;
    QTimer::singleShot(0, [] {
      std::fputs("quadro\n", stdout);
      std::fflush(stdout);
    });
  }
  bool _avisou = false;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Janela j;
  j.setGeometry(10, 10, 1280, 800);
  j.show();
  return app.exec();
}
