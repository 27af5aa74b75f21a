#pragma once
// Pane sizes kept in the local store, and the thin divider that reports drags.
#include <QWidget>
#include <functional>

#include "app/foundation/observavel.h"

class Animacao;

// An observed size with a range, read from the local store when made (stored values are
// clamped; anything unreadable gives the default) and written back only by `salvar`.
class MedidaSalva : public Observavel<double> {
 public:
  MedidaSalva(QString chave, double padrao, double minimo, double maximo);
  // Adds a movement and clamps; a non-finite movement changes nothing.
  double somar(double delta);
  void salvar() const;
  const QString& chave() const { return _chave; }
  double minimo() const { return _minimo; }
  double maximo() const { return _maximo; }

 private:
  QString _chave;
  double _minimo, _maximo;
};

// The five sizes, each made (and read) on first use.
namespace medidas {
MedidaSalva& larguraChatChamada();
MedidaSalva& alturaFaixaTeatro();
MedidaSalva& larguraMembros();
MedidaSalva& larguraCanais();
MedidaSalva& larguraPipTeatro();  // fraction of the theater's width
}  // namespace medidas

namespace divisoria {
// While true the shell hides the channel column.
Observavel<bool>& ocultarCanais();
}

class Divisoria : public QWidget {
  Q_OBJECT
 public:
  // vertical: a bar between two columns, dragged sideways.
  Divisoria(bool vertical, std::function<void(double)> aoArrastar, std::function<void()> aoSoltar, QWidget* pai = nullptr);
  bool emHover() const { return _hover; }
  bool arrastando() const { return _arrastando; }
  // The line's current colour (transparent at rest).
  QColor corDaLinha() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void realcar();
  bool _vertical;
  std::function<void(double)> _aoArrastar;
  std::function<void()> _aoSoltar;
  bool _hover = false;
  bool _arrastando = false;
  double _ultimo = 0;
  Animacao* _linha;
};
