#pragma once
// The native services the host registers, by name, in its fixed order. The application asks
// for a service and copes when it is absent (tests register only what they need).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace engine {

class RegistroPlugins : public QObject {
  Q_OBJECT
 public:
  explicit RegistroPlugins(QObject* pai = nullptr);

  // Takes ownership. A second registration under one name replaces the first.
  void registrar(const QString& nome, QObject* servico);
  QObject* servico(const QString& nome) const;
  template <typename T>
  T* servico(const QString& nome) const { return qobject_cast<T*>(servico(nome)); }

  // Names in registration order.
  QStringList nomes() const;

 private:
  struct Entrada {
    QString nome;
    QPointer<QObject> servico;
  };
  QList<Entrada> _entradas;
};

}  // namespace engine
