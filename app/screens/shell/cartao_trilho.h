#pragma once
// The card beside a hovered community of the rail: its voice rooms that have people in them
// now, each person with avatar, name and media badges. It takes no input and follows presence
// while shown.
#include <QJsonObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "app/calls/presenca_tipos.h"
#include "app/state/tipos_lobby.h"

class Lobby;
class QVBoxLayout;

namespace shell {

class PresencaDoShell;

// The person to draw for an occupant: the cached profile, else one made of what presence
// carries (id, nickname, picture).
QJsonObject perfilDoOcupante(const OcupanteSala& o);

struct SalaOcupada {
  SalaDoBanco sala;
  QList<OcupanteSala> ocupantes;
};
// The community's rooms, in the Lobby's order, that presence shows someone in.
QList<SalaOcupada> salasDoCartao(const QList<SalaDoBanco>& salas, const QString& comunidadeId,
                                 const MapaOrdenado<QList<OcupanteSala>>& porSala);

class CartaoTrilho : public QWidget {
  Q_OBJECT
 public:
  // `ancora`: the hovered icon in the coordinates of `pai` (the overlay), whose size bounds the card.
  CartaoTrilho(Lobby* lobby, QJsonObject comunidade, QRectF ancora, PresencaDoShell* presenca, QWidget* pai);
  void atualizar();
  // Occupant names as listed, room by room (tests, accessibility).
  QStringList nomes() const { return _nomes; }
  QStringList titulos() const { return _titulos; }
  bool vazio() const { return _titulos.isEmpty(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void posicionar();
  QPointer<Lobby> _lobby;
  QJsonObject _comunidade;
  QRectF _ancora;
  QPointer<PresencaDoShell> _presenca;
  QWidget* _corpo = nullptr;
  QVBoxLayout* _col;
  QStringList _nomes, _titulos;
};

}  // namespace shell
