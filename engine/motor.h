#pragma once
// The engine object the host hands to the application library: the arguments, the main
// window's content area, the messenger and the plug-in registry. The host owns it.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "engine/mensageiro.h"
#include "engine/registro_plugins.h"

namespace engine {

class Motor : public QObject {
  Q_OBJECT
 public:
  Motor(QStringList argumentos, QWidget* areaConteudo, QObject* pai = nullptr);

  const QStringList& argumentos() const { return _argumentos; }
  // The main window's content area; the application puts its root view in it. May be null in tests.
  QWidget* areaConteudo() const { return _areaConteudo; }
  Mensageiro* mensageiro() { return &_mensageiro; }
  RegistroPlugins* plugins() { return &_plugins; }

  // The engine of this process, set by the host (or a test) before the application starts.
  static Motor* atual();
  static void definirAtual(Motor* motor);

 Q_SIGNALS:
  // Emitted by the host right before it shuts the application down.
  void encerrando();

 private:
  QStringList _argumentos;
  QPointer<QWidget> _areaConteudo;
  Mensageiro _mensageiro;
  RegistroPlugins _plugins;
};

// The application library's one exported entry. Returns 0 when the application started.
extern "C" {
using EntradaApp = int (*)(Motor* motor);
}
inline constexpr const char* kNomeEntradaApp = "ondrel_app_iniciar";

}  // namespace engine
