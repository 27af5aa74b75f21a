#pragma once
// The home page's live rooms: the voice rooms of the user's communities with people in them
// now, each a table with seats (the first eight people, "+N", the user's own seat) and a button
// to enter or return; without a lit room, one empty room to light, or a hint.
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/calls/presenca_tipos.h"
#include "app/state/tipos_lobby.h"

class Lobby;
class Botao;
class Rotulo;
class QVBoxLayout;

namespace shell {

class PresencaDoShell;

// What a room's table shows: up to 8 people, how many beyond them, and whether the user's seat
// is offered (not in the user's own room).
struct AssentosDaMesa {
  QList<OcupanteSala> sentados;
  int alem = 0;
  bool cadeiraSua = true;
};
AssentosDaMesa assentosDaMesa(const QList<OcupanteSala>& ocupantes, bool minhaSala);

struct MesaDoInicio {
  SalaDoBanco sala;
  QList<OcupanteSala> ocupantes;  // empty: a room to light
};
// The lit rooms in the rooms' order; without one, the first room of the first community that
// has one, unlit; nothing at all when no community has a room.
QList<MesaDoInicio> mesasDoInicio(const QList<SalaDoBanco>& salas, const QList<QJsonObject>& comunidades,
                                  const MapaOrdenado<QList<OcupanteSala>>& porSala, int* acesas = nullptr);

class Mesa;

class BlocoSalas : public QWidget {
  Q_OBJECT
 public:
  BlocoSalas(Lobby* lobby, PresencaDoShell* presenca, QWidget* pai = nullptr);
  void atualizar();
  Rotulo* titulo() const { return _titulo; }
  QWidget* dica() const { return _dica; }
  // The tables shown now, in order, by room slug.
  QStringList mesas() const { return _ordem; }
  Mesa* mesa(const QString& slug) const { return _mesas.value(slug); }

 private:
  QPointer<Lobby> _lobby;
  QPointer<PresencaDoShell> _presenca;
  Rotulo* _titulo;
  QWidget* _dica;
  QVBoxLayout* _col;
  QHash<QString, Mesa*> _mesas;
  QStringList _ordem;
};

class Mesa : public QWidget {
  Q_OBJECT
 public:
  Mesa(Lobby* lobby, QWidget* pai = nullptr);
  void definir(const MesaDoInicio& m);
  const QString& titulo() const { return _titulo; }
  // Seat captions in order ("Você" for the user's seat, "+N" for the rest).
  QStringList assentos() const;
  ::Botao* botao() const { return _botao; }
  QWidget* cadeiraSua() const { return _sua; }
  bool acesa() const { return !_m.ocupantes.isEmpty(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 public:
  int heightForWidth(int w) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;

 private:
  void dispor();
  QPointer<Lobby> _lobby;
  MesaDoInicio _m;
  QString _assinatura = QStringLiteral("\x01");
  QString _titulo, _comunidade;
  QWidget* _icone = nullptr;
  QWidget* _pulso = nullptr;
  QList<QWidget*> _cadeiras;
  QWidget* _sua = nullptr;
  ::Botao* _botao = nullptr;
};

}  // namespace shell
