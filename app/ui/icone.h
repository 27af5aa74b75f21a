#pragma once
// The built-in line icons (24-unit grid, coloured at draw time) and their hover motions.
#include <QColor>
#include <QPointer>
#include <QTransform>
#include <QWidget>
#include <optional>
#include <vector>

class Clicavel;
class Animacao;
class QPainter;

struct CorpoIcone {
  QString nome;
  QString corpo;  // the elements inside the document
};

enum class Movimento { nenhum, balancar, pular, pulsar, rolar, ondas, voar, girar, inclinar, recuar, deslizar, virar };

namespace icones {
const std::vector<CorpoIcone>& tabela();  // generated from app/ui/icones/fontes.txt
bool existe(const QString& nome);
// The full SVG document for a name and stroke width; empty for an unknown name.
QString documento(const QString& nome, qreal espessura);
// Draws the icon into `caixa` in `cor`; nothing for an unknown name.
void pintar(QPainter& p, const QRectF& caixa, const QString& nome, const QColor& cor, qreal espessura = 2);
Movimento movimentoDe(const QString& nome);
int duracaoMs(Movimento m);
}  // namespace icones

// Pure pose functions: a motion's transform (about the icon's box of side s) and opacity at t.
namespace poses {
struct Pose {
  QTransform transformacao;
  qreal opacidade = 1;
};
// Piecewise ease-in-out through (0,0), the points, (1,0).
double keys(double t, std::initializer_list<std::pair<double, double>> pontos);
Pose de(Movimento m, double t, qreal s);
}  // namespace poses

// Draws one icon with its motion, inside any painted control. It follows the hover notifier
// and the `aberto` mark of the clickable it is given.
class IconePintor : public QObject {
  Q_OBJECT
 public:
  IconePintor(QWidget* dono, QString nome, qreal tamanho, qreal espessura = 2, bool semMovimento = false);
  void seguir(Clicavel* c);
  void definirNome(const QString& nome);
  void definirTamanho(qreal t) { _tamanho = t; }
  void definirSemMovimento(bool s) { _semMovimento = s; }
  const QString& nome() const { return _nome; }
  qreal tamanho() const { return _tamanho; }
  // Draws the icon with its top-left at `origem`.
  void pintar(QPainter& p, QPointF origem, const QColor& cor) const;
  poses::Pose pose() const;

 private:
  void aoHover(bool h);
  void aoAberto(bool a, bool instante);
  QPointer<QWidget> _dono;
  QString _nome;
  qreal _tamanho;
  qreal _espessura;
  bool _semMovimento;
  Movimento _mov;
  bool _ultimo = false;
  Animacao* _anim = nullptr;
  Animacao* _flip = nullptr;
  QPointer<Clicavel> _clicavel;
  QMetaObject::Connection _c1, _c2;
};

class Icone : public QWidget {
  Q_OBJECT
 public:
  Icone(const QString& nome, qreal tamanho, std::optional<QColor> cor = std::nullopt, qreal espessura = 2,
        bool semMovimento = false, QWidget* pai = nullptr);
  void definirCor(std::optional<QColor> cor);
  void definirNome(const QString& nome);
  IconePintor& pintor() { return *_pintor; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent*) override;

 private:
  IconePintor* _pintor;
  std::optional<QColor> _cor;
  qreal _tamanho;
};

// An emoji as its icon when the set has one, else as text.
class IconeDeEmoji : public QWidget {
  Q_OBJECT
 public:
  IconeDeEmoji(const QString& emoji, qreal tamanho, std::optional<QColor> cor = std::nullopt, QWidget* pai = nullptr);
  QSize sizeHint() const override;
  Icone* icone() const { return _icone; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _emoji;
  qreal _tamanho;
  Icone* _icone = nullptr;
};
