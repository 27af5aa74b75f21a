#pragma once
// The screens with their geometry and scale, and a change event (screens added, removed,
// moved or rescaled). Geometry is in device-independent pixels, as the toolkit lays out windows.
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

class QScreen;

namespace tela {

struct InfoTela {
  QString id;    // the system's output name ("HDMI-1", ...)
  QString nome;  // model or manufacturer text for people
  QRect geometria;
  QRect areaDisponivel;  // without panels and docks
  double escala = 1.0;   // device pixels per layout pixel
  bool principal = false;
  bool operator==(const InfoTela&) const = default;
  QVariantMap paraMapa() const;
};

class InformacaoTelas : public QObject {
  Q_OBJECT
 public:
  explicit InformacaoTelas(QObject* pai = nullptr);
  QList<InfoTela> telas() const;

 Q_SIGNALS:
  void mudou();

 private:
  void _seguir(QScreen* s);
};

}  // namespace tela
