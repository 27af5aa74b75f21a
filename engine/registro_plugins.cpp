/*
 * Keeps named services in a list searched linearly, so registration order survives and replacing a
 * service keeps its position.
 */
#include "engine/registro_plugins.h"

namespace engine {

RegistroPlugins::RegistroPlugins(QObject* pai) : QObject(pai) {}

void RegistroPlugins::registrar(const QString& nome, QObject* servico) {
  if (servico) servico->setParent(this);
  for (Entrada& e : _entradas) {
    if (e.nome == nome) {
      // Registering the same object again must not delete it; a replaced one goes through
      // deleteLater, so it outlives this call.
      if (e.servico && e.servico != servico) e.servico->deleteLater();
      e.servico = servico;
      return;
    }
  }
  _entradas.append({nome, servico});
}

QObject* RegistroPlugins::servico(const QString& nome) const {
  for (const Entrada& e : _entradas)
    if (e.nome == nome) return e.servico.data();
  return nullptr;
}

QStringList RegistroPlugins::nomes() const {
  QStringList r;
  for (const Entrada& e : _entradas) r << e.nome;
  return r;
}

}  // namespace engine
