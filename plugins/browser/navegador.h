#pragma once
// The embedded browser: what the application asks of the "browser" service.
#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace plugins {

// One page in a view. Popups are refused; the background is transparent; the page reaches the
// application through window.chrome.webview.postMessage(value) (a value that is not text
// arrives as its JSON text).
class VistaWeb : public QWidget {
 public:
  using QWidget::QWidget;
  // Shows `html` as if it had been loaded from `base` (its origin is the base's).
  virtual void carregarHtml(const QString& html, const QUrl& base) = 0;
  virtual void executarScript(const QString& js) = 0;

  // ---- views made on a profile (plug-ins); the others do nothing here
  virtual void navegar(const QUrl& url) { Q_UNUSED(url); }
  virtual QUrl url() const { return {}; }
  // A script run in the page's own world at the creation of every document, before the page's
  // scripts, after those added earlier; in frames too when `emQuadros`. Gives its id.
  virtual QString adicionarScript(const QString& fonte, bool emQuadros) {
    Q_UNUSED(fonte);
    Q_UNUSED(emQuadros);
    return {};
  }
  virtual void removerScript(const QString& id) { Q_UNUSED(id); }
  virtual bool podeVoltar() const { return false; }
  virtual void voltar() {}
  // Freezes the page (only while the view is hidden) and wakes it again.
  virtual void suspender() {}
  virtual void retomar() {}
  virtual void definirFundo(const QColor& cor) { Q_UNUSED(cor); }
  // Milliseconds since the last real mouse press or key press in the view; -1 for none. Pages
  // cannot make these: they are the window system's.
  virtual qint64 msDesdeEntradaReal() const { return -1; }

  std::function<void(bool ok)> aoCarregar;
  std::function<void(const QString& mensagem)> aoMensagem;
  std::function<void(bool podeVoltar)> aoMudarHistorico;
};

class Navegador {
 public:
  virtual ~Navegador() = default;
  // A new view owned by `pai`; null when the browser cannot run.
  virtual VistaWeb* criarVista(QWidget* pai) = 0;
  // Web storage (cookies, cache, local storage) kept in memory only and gone with the object;
  // null when the browser cannot run. Delete it after every view made on it.
  virtual QObject* criarPerfil(QObject* pai) {
    Q_UNUSED(pai);
    return nullptr;
  }
  // A view on `perfil` for pages of others: only http and https navigations, no pop-ups,
  // downloads, unknown schemes or permissions (camera, microphone, location, notices, screen).
  virtual VistaWeb* criarVistaNoPerfil(QWidget* pai, QObject* perfil) {
    Q_UNUSED(pai);
    Q_UNUSED(perfil);
    return nullptr;
  }
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::Navegador, "ondrel.plugins.Navegador/1")
