#pragma once
// A panel in the root overlay glued to a control: above it or below it, right edges aligned,
// `vao` px apart. A press outside both the anchor and the panel runs the close action; a press
// on the anchor is left to the anchor's own action. The owner keeps the open flag; the content
// is built on open and destroyed on close.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace room {

class PainelAncorado : public QObject {
  Q_OBJECT
 public:
  using Construtor = std::function<QWidget*(QWidget* pai)>;
  PainelAncorado(QWidget* ancora, Construtor construtor, bool acima, double vao, std::function<void()> fechar);
  ~PainelAncorado() override;

  void definirAberto(bool aberto);
  bool aberto() const { return _aberto; }
  // The content while open and the anchor shown, else null.
  QWidget* painel() const { return _painel; }
  // Where the panel stands in the overlay (exact, before rounding to pixels).
  QRectF caixa() const;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void abrir();
  void fechar();
  void seguir();
  void vigiarAncestrais();

  QPointer<QWidget> _ancora;
  Construtor _construtor;
  bool _acima;
  double _vao;
  std::function<void()> _fechar;
  bool _aberto = false;
  bool _pediuFechar = false;
  QPointer<QWidget> _camada;  // the overlay layer holding the content
  QPointer<QWidget> _painel;
  QList<QPointer<QWidget>> _vigiados;
};

}  // namespace room
