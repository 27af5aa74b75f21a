#pragma once
// The embedded browser: what the application asks of the "browser" service.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace plugins {

// One page in a view. Popups are refused; the background is transparent; the page reaches the
// application through window.chrome.webview.postMessage(text).
class VistaWeb : public QWidget {
 public:
  using QWidget::QWidget;
  // Shows `html` as if it had been loaded from `base` (its origin is the base's).
  virtual void carregarHtml(const QString& html, const QUrl& base) = 0;
  virtual void executarScript(const QString& js) = 0;

  std::function<void(bool ok)> aoCarregar;
  std::function<void(const QString& mensagem)> aoMensagem;
};

class Navegador {
 public:
  virtual ~Navegador() = default;
  // A new view owned by `pai`; null when the browser cannot run.
  virtual VistaWeb* criarVista(QWidget* pai) = 0;
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::Navegador, "ondrel.plugins.Navegador/1")
