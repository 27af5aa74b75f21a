#pragma once
// The one base of every clickable element: hover, press and keyboard-focus state, cursor,
// tooltip, activation by click and keys, secondary click, and the hover scope that pieces
// inside (icons with hover motions) follow.
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/foundation/observavel.h"

class QPainter;

struct EstadoClique {
  bool hover = false;
  bool pressionado = false;
  bool foco = false;  // keyboard focus highlight
  bool habilitado = true;
  bool operator==(const EstadoClique&) const = default;
};

class Clicavel : public QWidget {
  Q_OBJECT
 public:
  explicit Clicavel(QWidget* pai = nullptr);

  void definirOnTap(std::function<void()> f);
  // Told on every secondary-button press, also when disabled or without an action.
  void definirAoClicarDireito(std::function<void(QPointF global, QPointF local)> f);
  void definirHabilitado(bool h);
  void definirAberto(bool a);
  void definirCursor(std::optional<Qt::CursorShape> c);
  // Shown as plain text; "" shows none.
  void definirTooltip(const QString& texto);
  void definirFocavel(bool f);
  void definirAoHover(std::function<void(bool)> f);

  const EstadoClique& estado() const { return _estado; }
  bool habilitado() const { return _estado.habilitado; }
  bool ativo() const { return _estado.habilitado && bool(_onTap); }
  bool aberto() const { return _aberto; }
  const QString& tooltip() const { return _tooltip; }
  // hover || focus highlight; notifies only on a change.
  Observavel<bool>& notificadorHover() { return _notificador; }
  // Drops a running press without a tap (a drag took over).
  void cancelarPressao();
  // Runs the action as a click would (assistive technologies' "press").
  void ativar() { tocar(); }
  // The secondary click's action at the control's centre (the menu key, Shift+F10 and assistive
  // technologies' "show menu").
  bool temMenuDeContexto() const { return bool(_aoClicarDireito); }
  void abrirMenuDeContexto();

 Q_SIGNALS:
  void estadoMudou(const EstadoClique& estado);
  void abertoMudou(bool aberto);

 protected:
  // Leaf controls paint themselves here; antialiasing is on.
  virtual void pintar(QPainter&, const EstadoClique&) {}
  // After every state change, before the repaint (controls start their animations here).
  virtual void estadoAlterado(const EstadoClique&) {}
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void mudar(EstadoClique novo, std::optional<bool> hoverAvisado = std::nullopt);
  void sair();
  void atualizarFoco();
  void atualizarCursor();
  void tocar();

  EstadoClique _estado;
  std::function<void()> _onTap;
  std::function<void(QPointF, QPointF)> _aoClicarDireito;
  std::function<void(bool)> _aoHover;
  std::optional<Qt::CursorShape> _cursor;
  QString _tooltip;
  bool _focavel = true;
  bool _aberto = false;
  bool _focoPorTeclado = false;
  Observavel<bool> _notificador{false};
};

// The hover scope of the nearest enclosing clickable (the widget itself included).
namespace EscopoHover {
Clicavel* de(const QWidget* w);
}

// Whether the last input was the keyboard (focus highlights show only then).
Observavel<bool>& modoTeclado();
