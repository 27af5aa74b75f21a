#pragma once
// The embedded browser over Qt WebEngine; page messages come through a QWebChannel bridge
// injected before any page script runs.
#include <QObject>

#include "plugins/browser/navegador.h"

namespace plugins {

class NavegadorWebEngine : public QObject, public Navegador {
  Q_OBJECT
  Q_INTERFACES(plugins::Navegador)
 public:
  explicit NavegadorWebEngine(QObject* pai = nullptr);
  VistaWeb* criarVista(QWidget* pai) override;
  QObject* criarPerfil(QObject* pai) override;
  VistaWeb* criarVistaNoPerfil(QWidget* pai, QObject* perfil) override;
};

// The page's side of the bridge.
class PonteWeb : public QObject {
  Q_OBJECT
 public:
  std::function<void(const QString&)> aoMensagem;
 public Q_SLOTS:
  void postMessage(const QString& mensagem) {
    if (aoMensagem) aoMensagem(mensagem);
  }
};

}  // namespace plugins
