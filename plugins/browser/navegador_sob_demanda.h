#pragma once
// The browser service as the host registers it: Qt WebEngine (Chromium, and Mesa's OpenGL for
// its shared context) costs ~90 MB and a dozen threads as soon as it is linked, though most
// runs never open a page. So the engine lives in a library of its own, libondrel_webengine.so
// beside this one, loaded when the first view is asked for.
#include <QObject>

#include "plugins/browser/navegador.h"

namespace plugins {

class NavegadorSobDemanda : public QObject, public Navegador {
  Q_OBJECT
  Q_INTERFACES(plugins::Navegador)
 public:
  explicit NavegadorSobDemanda(QObject* pai = nullptr);
  // Loads the engine on the first call; null (no view) when it can't be loaded.
  VistaWeb* criarVista(QWidget* pai) override;
  QObject* criarPerfil(QObject* pai) override;
  VistaWeb* criarVistaNoPerfil(QWidget* pai, QObject* perfil) override;
  bool carregado() const { return _real != nullptr; }

 private:
  Navegador* carregar();
  Navegador* _real = nullptr;
  bool _tentou = false;
};

// The folder this library was loaded from (absolute): the engine library is looked up there
// only, never through the search path or the working directory.
QString pastaDoServico();

}  // namespace plugins
