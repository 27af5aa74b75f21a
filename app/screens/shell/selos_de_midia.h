#pragma once
// The small media badges beside a person in a room: screen, camera, microphone, deafened.
#include <QList>
#include <QString>
#include <QWidget>

namespace shell {

struct Selo {
  QString icone;
  QString dica;
  bool operator==(const Selo&) const = default;
};

struct MidiaDaPessoa {
  bool voz = false, camera = false, tela = false, surdo = false;
  bool operator==(const MidiaDaPessoa&) const = default;
};

// In order screen, camera, microphone, deafened; with `modoMicDesligado` only a muted microphone
// shows, without it a person with nothing on is "Só ouvindo".
QList<Selo> selosDeMidia(const MidiaDaPessoa& m, bool modoMicDesligado);

// A row of 12.8 px icons, as wide as its icons; each icon carries its own tooltip.
class SelosDeMidia : public QWidget {
  Q_OBJECT
 public:
  SelosDeMidia(MidiaDaPessoa m, bool modoMicDesligado, QWidget* pai = nullptr);
  void definir(const MidiaDaPessoa& m);
  const QList<Selo>& selos() const { return _selos; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  bool _modo;
  MidiaDaPessoa _m;
  QList<Selo> _selos;
};

}  // namespace shell
