#pragma once
// A display name drawn with its cosmetic effect (neon, electric, glitch, terminal, letter wave,
// sliding or sweeping gradients). It moves only inside an animating ArteAnimada and without
// reduced motion, all names in step on one shared 60 s clock; otherwise the still pose.
#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QPointF>
#include <QVector>
#include <QWidget>
#include <optional>

#include "app/ui/foco.h"
#include "app/ui/texto.h"

class RelogioDePulso;

struct BrilhoNome {
  QColor cor;
  qreal desfoque = 0;
  bool operator==(const BrilhoNome&) const = default;
};
struct CopiaNome {
  QColor cor;
  QPointF deslocamento;
  bool operator==(const CopiaNome&) const = default;
};
struct GradienteNome {
  QGradientStops paradas;
  qreal k = 2;  // the gradient's tile is k × the text's width
  std::optional<BrilhoNome> sombra;
};

// Everything a style key draws at time t (seconds in the minute; none = still).
struct PoseNome {
  QColor cor;
  QVector<BrilhoNome> brilhos;
  qreal opacidade = 1;
  QVector<CopiaNome> copias;
  std::optional<qreal> e;  // gradient shift in tile widths (gradient styles)
  bool cursor = false;     // terminal: the cursor shows
};

namespace efeitosNome {
// "fliperama" → "neon", …; none for an unlisted id.
std::optional<QString> chaveDe(const QString& efeito);
std::optional<GradienteNome> gradiente(const QString& chave);
PoseNome pose(const QString& chave, std::optional<double> t);
// Letter i of n of "onda": its hue, and its rise in px at t.
qreal matizOnda(int i, int n);
qreal subidaOnda(int i, std::optional<double> t);
// The clock every animated name follows: 60 s at 30 frames a second.
RelogioDePulso& relogio();
}  // namespace efeitosNome

class NomeLoja : public QWidget {
  Q_OBJECT
 public:
  NomeLoja(QString nome, EstiloTexto estilo, std::optional<QString> efeito, QWidget* pai = nullptr);
  ~NomeLoja() override;
  const QString& nome() const { return _nome; }
  // The style key drawn (none: plain text).
  const std::optional<QString>& chave() const { return _chave; }
  bool animando() const;
  // t now, or none when still.
  std::optional<double> tempo() const;
  // The text's width as laid out (the terminal cursor's place included, shown or not).
  qreal larguraTexto() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void reavaliar();
  void pintarPose(QPainter& p);
  QFont fonte() const;
  QString _nome;
  EstiloTexto _estilo;
  std::optional<QString> _chave;
  bool _marcadorAnima = false;
  std::unique_ptr<Assinatura> _assinatura;
  QImage _parada;
  QColor _paradaCor;
};

// The name in `estilo` with the effect of `efeito`.
NomeLoja* nomeLoja(const QString& nome, const EstiloTexto& estilo, const std::optional<QString>& efeito, QWidget* pai = nullptr);
