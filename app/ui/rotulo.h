#pragma once
// Painted plain text in a kit text style, read at paint time (so it follows the theme). Text
// from outside is never interpreted as markup here.
#include <QHash>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/texto.h"

class Rotulo : public QWidget {
  Q_OBJECT
 public:
  Rotulo(QString texto, std::function<EstiloTexto()> estilo, QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  const QString& texto() const { return _texto; }
  EstiloTexto estilo() const { return _estilo(); }
  // 0 = as many lines as the text needs; the last allowed line ends with an ellipsis.
  void definirMaxLinhas(int n);
  void definirAlinhamento(Qt::Alignment a);
  // The lines as drawn at a width (elided where cut).
  QStringList linhas(qreal largura) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal alturaDaLinha(const EstiloTexto& e) const;
  // The lines shaped for the last painted width, text and font.
  struct Pintadas {
    int largura = -1;
    QString texto;
    QFont fonte;
    int maxLinhas = 0;
    std::vector<LinhaPronta> linhas;
  };
  Pintadas _pintadas;
  // Line counts by width for the current text, font and line limit.
  struct Medidas {
    QString texto;
    QFont fonte;
    int maxLinhas = 0;
    QHash<int, int> linhasPorLargura;
  };
  mutable Medidas _medidas;
  QString _texto;
  std::function<EstiloTexto()> _estilo;
  int _maxLinhas = 0;
  Qt::Alignment _alinhamento = Qt::AlignLeft;
};

// An inline error: nothing at all while empty.
class Erro : public Rotulo {
  Q_OBJECT
 public:
  explicit Erro(const QString& texto = {}, QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
};

// A hint line.
class Dica : public Rotulo {
  Q_OBJECT
 public:
  explicit Dica(const QString& texto, QWidget* pai = nullptr);
};

// A control under its label.
class Rotulado : public QWidget {
  Q_OBJECT
 public:
  Rotulado(const QString& rotulo, QWidget* filho, qreal espaco = 0, QWidget* pai = nullptr);
};
