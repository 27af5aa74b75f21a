// The reference of bench/inicio: a bare Qt program that shows one window with one label and
// says on stderr when the label is first painted.
#include <QApplication>
#include <QLabel>
#include <cstdio>

namespace {
class Rotulo : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QLabel::paintEvent(e);
    if (!_pintou) std::fprintf(stderr, "pintado\n");
    _pintou = true;
  }

 private:
  bool _pintou = false;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Rotulo r(QStringLiteral("Olá"));
  r.resize(1280, 800);
  r.show();
  return app.exec();
}
