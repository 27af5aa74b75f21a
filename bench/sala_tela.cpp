// A stage of 9 tiles, each showing a camera that receives 720p frames at 30 per second from a
// fake source (what the decoder hands the UI thread), against a bare widget that paints the same
// 9 frames into the same boxes with QPainter::drawImage, in the same run, the same way.
// A frame is one round: 9 new frames handed over, then every event processed (the repaint and
// its flush). Printed: the p99 of a round and the process's CPU share while the round repeats
// every 33 ms, for each of the two, over 20 s each in alternating one-second blocks.
// Then the theater: one shared screen fed 1080p frames, shown large with the others in the strip,
// against a bare widget painting the same frames fitted into the same box.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "bench/medidas.h"
#include "app/room/grade.h"
#include "app/room/palco.h"
#include "app/room/teatro_sala.h"
#include "app/room/tela_grande.h"
#include "app/room/video_de.h"
#include "app/ui/foco.h"
#include "tests/screens/sala_falsa.h"

namespace {

std::vector<QImage> quadros(QSize tam = QSize(1280, 720)) {
  std::vector<QImage> r;
  for (int k = 0; k < 4; ++k) {
    QImage q(tam, QImage::Format_RGB32);
    QPainter p(&q);
    p.fillRect(q.rect(), QColor::fromHsv(k * 80, 160, 200));
    p.fillRect(QRect(k * 200, 100, 400, 300), Qt::white);
    r.push_back(q);
  }
  return r;
}

// The reference: 9 boxes, each painting its latest frame scaled with smooth filtering.
class Nu : public QWidget {
 public:
  Nu(const room::LayoutGrade& g) : _g(g), _ultimos(9) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void receber(int i, const QImage& q) {
    _ultimos[i] = q;
    update(_g.tile(i).toAlignedRect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(11, 15, 12));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < 9; ++i)
      if (!_ultimos[i].isNull()) p.drawImage(_g.tile(i), _ultimos[i]);
  }

 private:
  room::LayoutGrade _g;
  std::vector<QImage> _ultimos;
};

// The theater's reference: the latest frame fitted into the large picture's box.
class NuTeatro : public QWidget {
 public:
  explicit NuTeatro(QRect caixa) : _caixa(caixa) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void receber(const QImage& q) {
    _ultimo = q;
    update(_caixa);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(11, 15, 12));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_ultimo.isNull()) p.drawImage(room::encaixar(_ultimo.size(), _caixa.size(), false).alvo.translated(_caixa.topLeft()), _ultimo);
  }

 private:
  QRect _caixa;
  QImage _ultimo;
};

// One side's rounds, accumulated over blocks that alternate with the other side's, so a change in
// the machine's load falls on both alike.
struct Lado {
  std::vector<double> tempos;
  double cpu = 0, parede = 0;
  double p99() const {
    std::vector<double> t = tempos;
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[std::min(t.size() - 1, size_t(t.size() * 0.99))];
  }
  double cpuPct() const { return parede > 0 ? 100.0 * cpu / parede : 0; }
};

template <typename Entregar>
void medir(Lado& lado, Entregar entregar, int rodadas, int inicio, int n = 9, QSize tam = QSize(1280, 720)) {
  static const auto qs720 = quadros();
  static const auto qs1080 = quadros(QSize(1920, 1080));
  const auto& qs = tam.height() == 1080 ? qs1080 : qs720;
  QElapsedTimer relogio;
  relogio.start();
  const double c0 = bench::cpuDoProcesso();
  for (int r = 0; r < rodadas; ++r) {
    const qint64 alvo = qint64(r) * 33333;  // µs
    QElapsedTimer e;
    e.start();
    for (int i = 0; i < n; ++i) entregar(i, qs[(inicio + r + i) % qs.size()]);
    QCoreApplication::processEvents();
    lado.tempos.push_back(e.nsecsElapsed() / 1e6);
    const qint64 falta = alvo + 33333 - relogio.nsecsElapsed() / 1000;
    if (falta > 0) QThread::usleep(falta);
  }
  lado.cpu += bench::cpuDoProcesso() - c0;
  lado.parede += relogio.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  movimentoReduzido().definir(true);
  const int rodadas = qEnvironmentVariableIntValue("SALA_TELA_RODADAS") > 0 ? qEnvironmentVariableIntValue("SALA_TELA_RODADAS") : 600;
  const QSize tamanho(1280, 746);

  teste_sala::SalaFalsa sala;
  sala.eu.nome = QStringLiteral("Eu");
  std::vector<teste_sala::TrilhaFalsa*> trilhas;
  {
    auto s = teste_sala::StreamFalso::criar(QStringLiteral("cam-eu"), &sala);
    sala.eu.cameraOn = true;  // mirrored, as the own camera is
    sala.eu.camera = s.stream;
    trilhas.push_back(s.trilha);
  }
  for (int i = 1; i < 9; ++i) {
    auto s = teste_sala::StreamFalso::criar(QStringLiteral("cam-%1").arg(i), &sala);
    teste_sala::Par p;
    p.nome = QStringLiteral("Pessoa %1").arg(i);
    p.cameraOn = true;
    p.camera = s.stream;
    sala.adicionarPar(QStringLiteral("p%1").arg(i), p);
    trilhas.push_back(s.trilha);
  }
  room::Palco palco(&sala, false, 92, {});
  palco.resize(tamanho);
  palco.show();
  Nu nu(room::layoutGrade(tamanho.width(), tamanho.height(), 9, 92));
  nu.resize(tamanho);
  nu.show();
  QCoreApplication::processEvents();

  auto paraPalco = [&](int i, const QImage& q) { trilhas[i]->entregar(q); };
  auto paraNu = [&](int i, const QImage& q) { nu.receber(i, q); };
  Lado descarte, palco9, nu9;
  medir(descarte, paraPalco, 30, 0);
  medir(descarte, paraNu, 30, 0);
  // Blocks of 30 rounds (one second), the two sides taking turns.
  for (int b = 0; b < rodadas / 30; ++b) {
    medir(palco9, paraPalco, 30, b * 30);
    medir(nu9, paraNu, 30, b * 30);
  }
  std::printf("figure palco_9_frame_ms_p99 %.2f\n", palco9.p99());
  std::printf("figure palco_9_cpu_pct %.1f\n", palco9.cpuPct());
  std::printf("figure nu_9_frame_ms_p99 %.2f\n", nu9.p99());
  std::printf("figure nu_9_cpu_pct %.1f\n", nu9.cpuPct());
  std::printf("figure palco_9_cpu_razao %.2f\n", nu9.cpuPct() > 0 ? palco9.cpuPct() / nu9.cpuPct() : 0.0);
  palco.hide();
  nu.hide();

  // The theater: Pessoa 1 shares a 1080p screen; the others (avatars) are in the strip.
  teste_sala::SalaFalsa salaT;
  auto tela = teste_sala::StreamFalso::criar(QStringLiteral("tela-1"), &salaT);
  for (int i = 1; i < 9; ++i) {
    teste_sala::Par p;
    p.nome = QStringLiteral("Pessoa %1").arg(i);
    if (i == 1) {
      p.sharing = true;
      p.tela = tela.stream;
    }
    salaT.adicionarPar(QStringLiteral("p%1").arg(i), p);
  }
  salaT._layout = QStringLiteral("theater");
  salaT._theater = QStringLiteral("p1");
  room::Teatro teatro(&salaT, 92, false);
  teatro.resize(tamanho);
  teatro.show();
  QCoreApplication::processEvents();
  const QRect caixa(teatro.telaGrande()->mapTo(&teatro, QPoint(0, 0)), teatro.telaGrande()->size());
  NuTeatro nuT(caixa);
  nuT.resize(tamanho);
  nuT.show();
  QCoreApplication::processEvents();
  auto paraTeatro = [&](int, const QImage& q) { tela.trilha->entregar(q); };
  auto paraNuT = [&](int, const QImage& q) { nuT.receber(q); };
  Lado descarteT, teatro1, nuT1;
  medir(descarteT, paraTeatro, 30, 0, 1, QSize(1920, 1080));
  medir(descarteT, paraNuT, 30, 0, 1, QSize(1920, 1080));
  for (int b = 0; b < rodadas / 30; ++b) {
    medir(teatro1, paraTeatro, 30, b * 30, 1, QSize(1920, 1080));
    medir(nuT1, paraNuT, 30, b * 30, 1, QSize(1920, 1080));
  }
  std::printf("figure teatro_1080p_frame_ms_p99 %.2f\n", teatro1.p99());
  std::printf("figure teatro_1080p_cpu_pct %.1f\n", teatro1.cpuPct());
  std::printf("figure teatro_nu_1080p_frame_ms_p99 %.2f\n", nuT1.p99());
  std::printf("figure teatro_nu_1080p_cpu_pct %.1f\n", nuT1.cpuPct());
  std::printf("figure teatro_1080p_cpu_razao %.2f\n", nuT1.cpuPct() > 0 ? teatro1.cpuPct() / nuT1.cpuPct() : 0.0);
  return 0;
}
