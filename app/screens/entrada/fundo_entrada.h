#pragma once
// The entry frame: the whole window in the background colour, the logo and name above one
// floating card, scrolled when the window is too short; and the no-connection screen.
#include <QPointer>
#include <functional>
#include <QWidget>

class Animacao;
class QScrollArea;
class QVBoxLayout;
class Rotulo;

namespace entrada {
// The card's inner margin and title size for a window width.
qreal margemDoCartao(qreal larguraJanela);
qreal tamanhoDoTitulo(qreal larguraJanela);
}  // namespace entrada

class CartaoEntrada : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLargura = 400;
  static constexpr int kEntradaMs = 320;

  CartaoEntrada(const QString& titulo, QWidget* pai = nullptr);
  const QString& titulo() const { return _titulo; }
  // Shows `filhos` below the title in this order; widgets left out are hidden, not deleted.
  void definirFilhos(const QList<QWidget*>& filhos);
  QWidget* conteudo() const { return _conteudo; }
  void definirLarguraJanela(qreal largura);
  // Plays the entrance from its start.
  void entrar();
  bool entrando() const;
  int entradas() const { return _entradas; }
  // The entrance at `t` (0..1, eased): opacity, downward offset and scale.
  struct Quadro {
    qreal opacidade, deslocamentoY, escala;
  };
  static Quadro quadro(qreal t);
  // As tall as its contents need at its fixed width (the frame's column aligns it, and aligned
  // items get no height-for-width from Qt's box layouts).
  QSize sizeHint() const override;
  // Runs `f` once, after this card's next paint.
  void aoPintarUmaVez(std::function<void()> f) { _aoPintar = std::move(f); }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 public:

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void aplicarQuadro();
  void ajustarAltura(bool invalidar = true);
  QString _titulo;
  Rotulo* _rotuloTitulo;
  QVBoxLayout* _coluna;
  QWidget* _conteudo = nullptr;
  Animacao* _entrada;
  int _entradas = 0;
  qreal _larguraJanela = 0;
  std::function<void()> _aoPintar;
};

class FundoEntrada : public QWidget {
  Q_OBJECT
 public:
  explicit FundoEntrada(QWidget* pai = nullptr);
  // Shows `cartao` (taking it) in place of the current one, which is deleted.
  void definirCartao(CartaoEntrada* cartao);
  CartaoEntrada* cartao() const { return _cartao; }
  QScrollArea* rolagem() const { return _rolagem; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void ajustarMargens();
  QScrollArea* _rolagem;
  QVBoxLayout* _coluna;
  QWidget* _marca;
  QPointer<CartaoEntrada> _cartao;
};

class TelaAviso : public FundoEntrada {
  Q_OBJECT
 public:
  explicit TelaAviso(QWidget* pai = nullptr);
  QString titulo() const;
  QString texto() const;
};
