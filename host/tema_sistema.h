#pragma once
// The system's colour scheme applied to the main window's frame: the XDG desktop portal's
// "color-scheme" setting (1 dark, 2 light, 0 no preference), followed while running. Without a
// portal nothing changes. On X11 a dark scheme sets _GTK_THEME_VARIANT="dark" on the window.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QDBusVariant;

namespace hospedeiro {

class TemaSistema : public QObject {
  Q_OBJECT
 public:
  explicit TemaSistema(QWidget* janela, QObject* pai = nullptr);
  // The last value read: true dark, false light or no preference; empty without a portal.
  std::optional<bool> escuro() const { return _escuro; }

  // Applies a value as if the portal had said it (also used by the portal's change signal).
  void aplicar(uint esquema);

 private Q_SLOTS:
  void aoMudarConfiguracao(const QString& grupo, const QString& chave, const QDBusVariant& valor);

 private:
  QPointer<QWidget> _janela;
  std::optional<bool> _escuro;
};

}  // namespace hospedeiro
