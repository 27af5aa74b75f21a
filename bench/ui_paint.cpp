// Paint time of the kit's load page (200 buttons, 50 fields, every icon) offscreen, next to
// the same number of plain QPushButtons (and QLineEdits) painted by the default style in the
// same run; and the repaints of a focus-gated animation while the window is focused and while
// it is not.
// The main figures are repaints: the median of 30 renders of pages already painted once, which
// is what a window repaint finds (caches warm from its own first paint, nothing more). The
// first paint of each page, with every cache cold, is printed beside them.
// A members list of 500 rows (avatar with status dot, name with its effect) is scrolled one
// 60-Hz frame at a time (17 px); each frame's time is the scroll plus the viewport's paint. The
// reference is a QListView whose plain delegate paints the same rows (disc, dot, text).
// UI_PAINT_FOTOS=<folder> also saves the kit page's first paint and a repaint as PNGs.
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/ui/foco.h"
#include "bench/laco.h"
#include "app/ui/avatar.h"
#include "app/ui/galeria/galeria.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {

QImage novaImagem(QWidget* w) { return QImage(w->size(), QImage::Format_ARGB32_Premultiplied); }

double primeiraMs(QWidget* w, QImage& alvo) {
  alvo = novaImagem(w);
  QElapsedTimer e;
  e.start();
  w->render(&alvo);
  return e.nsecsElapsed() / 1e6;
}

double medianaMs(QWidget* w, int vezes, QImage* ultima = nullptr) {
  QImage alvo = novaImagem(w);
  std::vector<double> t;
  for (int i = 0; i < vezes; ++i) {
    QElapsedTimer e;
    e.start();
    w->render(&alvo);
    t.push_back(e.nsecsElapsed() / 1e6);
  }
  std::sort(t.begin(), t.end());
  if (ultima) *ultima = alvo;
  return t[t.size() / 2];
}

class Contador : public QWidget {
 public:
  using QWidget::QWidget;
  int pinturas = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++pinturas; }
};

int repinturas(bool foco, int ms) {
  focoDaJanela().definir(true);
  SoComFoco moldura;
  auto* alvo = new Contador(&moldura);
  moldura.resize(50, 50);
  moldura.show();
  QCoreApplication::processEvents();
  Animacao anim(alvo, 1000);
  anim.setLoopCount(-1);
  anim.reiniciar();
  focoDaJanela().definir(foco);
  QCoreApplication::processEvents();
  const int antes = alvo->pinturas;
  bench::rodarPor(ms);
  focoDaJanela().definir(true);
  return alvo->pinturas - antes;
}

// The same rows as the kit's members list, painted plainly.
class DelegadoSimples : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 44}; }
  void paint(QPainter* p, const QStyleOptionViewItem& op, const QModelIndex& i) const override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = op.rect;
    p->setPen(Qt::NoPen);
    p->setBrush(corDoPerfil(i.data(Qt::UserRole).toString()));
    p->drawEllipse(QRectF(r.left() + 16, r.top() + 6, 32, 32));
    p->setBrush(T::acento());
    p->drawEllipse(QRectF(r.left() + 16 + 32 - 11, r.top() + 6 + 32 - 11, 13, 13));
    p->setPen(T::tinta());
    p->setFont(fontePx(14, 600));
    p->drawText(r.adjusted(58, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, i.data().toString());
    p->restore();
  }
};

// Per-frame times of scrolling `rolagem` down by 17 px a frame, wrapping at the end.
std::vector<double> rolarQuadros(QAbstractScrollArea* rolagem, int quadros) {
  QImage alvo(rolagem->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* barra = rolagem->verticalScrollBar();
  std::vector<double> t;
  for (int i = 0; i < quadros; ++i) {
    QElapsedTimer e;
    e.start();
    int v = barra->value() + 17;
    if (v > barra->maximum()) v = 0;
    barra->setValue(v);
    rolagem->viewport()->render(&alvo);
    t.push_back(e.nsecsElapsed() / 1e6);
  }
  return t;
}

double p99(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[std::min(t.size() - 1, size_t(t.size() * 0.99))];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int botoes = 200, campos = 50;

  std::unique_ptr<QWidget> kit(galeria::paginaDeCarga(botoes, campos));
  kit->resize(1400, kit->sizeHint().height());
  kit->show();

  QWidget simples;
  auto* g = new QGridLayout(&simples);
  for (int i = 0; i < botoes; ++i) g->addWidget(new QPushButton(QStringLiteral("Botão %1").arg(i)), i / 10, i % 10);
  simples.resize(1400, simples.sizeHint().height());
  simples.show();
  // The same page in plain widgets: buttons and line edits by the default style.
  QWidget simplesComCampos;
  auto* g2 = new QGridLayout(&simplesComCampos);
  for (int i = 0; i < botoes; ++i) g2->addWidget(new QPushButton(QStringLiteral("Botão %1").arg(i)), i / 10, i % 10);
  for (int i = 0; i < campos; ++i) {
    auto* e = new QLineEdit;
    e->setPlaceholderText(QStringLiteral("Campo %1").arg(i));
    g2->addWidget(e, 20 + i / 5, (i % 5) * 2, 1, 2);
  }
  simplesComCampos.resize(1400, simplesComCampos.sizeHint().height());
  simplesComCampos.show();
  QCoreApplication::processEvents();

  QImage primeira, repintura, descarte;
  const double k1 = primeiraMs(kit.get(), primeira);
  const double s1 = primeiraMs(&simples, descarte);
  const double sc1 = primeiraMs(&simplesComCampos, descarte);
  medianaMs(kit.get(), 2);
  medianaMs(&simples, 2);
  medianaMs(&simplesComCampos, 2);
  const double k = medianaMs(kit.get(), 30, &repintura);
  const double s = medianaMs(&simples, 30);
  const double sc = medianaMs(&simplesComCampos, 30);
  const QString fotos = qEnvironmentVariable("UI_PAINT_FOTOS");
  if (!fotos.isEmpty()) {
    primeira.save(fotos + QStringLiteral("/carga-primeira.png"));
    repintura.save(fotos + QStringLiteral("/carga-repintura.png"));
  }
  std::printf("# *_paint_ms: median of 30 repaints after a first paint; *_first_paint_ms: the page's first paint, its caches cold\n");
  std::printf("figure kit_first_paint_ms %.3f\n", k1);
  std::printf("figure qpushbutton_%d_first_paint_ms %.3f\n", botoes, s1);
  std::printf("figure qpushbutton_%d_qlineedit_%d_first_paint_ms %.3f\n", botoes, campos, sc1);
  std::printf("figure kit_paint_ms %.3f\n", k);
  std::printf("figure qpushbutton_%d_paint_ms %.3f\n", botoes, s);
  std::printf("figure qpushbutton_%d_qlineedit_%d_paint_ms %.3f\n", botoes, campos, sc);
  std::printf("figure kit_paint_ratio_vs_buttons %.2f\n", k / s);
  std::printf("figure kit_paint_ratio_vs_buttons_and_fields %.2f\n", k / sc);

  {
    const int linhas = 500;
    std::unique_ptr<QWidget> membros(galeria::listaDeMembros(linhas));
    membros->resize(300, 720);
    membros->show();
    QStandardItemModel modelo;
    for (int i = 0; i < linhas; ++i) {
      auto* item = new QStandardItem(QStringLiteral("Membro %1").arg(i));
      item->setData(QStringLiteral("membro-%1").arg(i), Qt::UserRole);
      modelo.appendRow(item);
    }
    QListView lista;
    lista.setModel(&modelo);
    lista.setItemDelegate(new DelegadoSimples(&lista));
    lista.setUniformItemSizes(true);
    lista.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lista.resize(300, 720);
    lista.show();
    QCoreApplication::processEvents();
    auto* rolagem = static_cast<QAbstractScrollArea*>(membros.get());
    // One pass over the whole list first: the shared bitmaps and shaped text of every row exist.
    rolarQuadros(rolagem, 1400);
    rolarQuadros(&lista, 1400);
    const double kit500 = p99(rolarQuadros(rolagem, 1200));
    const double simples500 = p99(rolarQuadros(&lista, 1200));
    std::printf("# members list, 500 rows, 17 px per 60-Hz frame: p99 of 1200 frames, scroll and paint of a 300x720 viewport\n");
    std::printf("figure kit_lista_500_frame_ms_p99 %.3f\n", kit500);
    std::printf("figure qlistview_500_frame_ms_p99 %.3f\n", simples500);
    std::printf("figure kit_lista_500_ratio_vs_qlistview %.2f\n", kit500 / simples500);
  }
  std::printf("figure animacao_repinturas_com_foco_500ms %d\n", repinturas(true, 500));
  std::printf("figure animacao_repinturas_sem_foco_500ms %d\n", repinturas(false, 500));
  return 0;
}
