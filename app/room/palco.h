#pragma once
// The stage: the direct-call cover, the theater (built elsewhere, through `definirFabricaTeatro`)
// or the grid of tiles, with the "Reconectando…" strip over it while a direct call reconnects.
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

#include "app/room/grade.h"
#include "app/room/sala_vista.h"
#include "app/room/tile_participante.h"

class Botao;
class Rotulo;

namespace room {

// The grid of participant tiles, keyed "grade:" + id so a tile keeps its pictures and hover
// while others come and go; scrolls when the 120 px minimum makes the rows taller than the space.
class GradeDaSala : public QScrollArea {
  Q_OBJECT
 public:
  GradeDaSala(SalaVista* sala, double reserva, AbrirPerfil abrirPerfil, QWidget* pai = nullptr);
  void definirReserva(double reserva);
  void atualizar();
  const LayoutGrade& layoutAtual() const { return _layout; }
  TileParticipante* tile(const QString& id) const { return _tiles.value(QStringLiteral("grade:") + id); }
  QList<TileParticipante*> tiles() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  class Conteudo;
  void dispor();
  QPointer<SalaVista> _sala;
  double _reserva;
  AbrirPerfil _abrirPerfil;
  Conteudo* _conteudo;
  QHash<QString, TileParticipante*> _tiles;
  QStringList _ordem;
  LayoutGrade _layout;
};

// The cover of a direct call with nothing to show: the other party, the phase, "Desistir".
class CapaDaLigacao : public QWidget {
  Q_OBJECT
 public:
  explicit CapaDaLigacao(SalaVista* sala, QWidget* pai = nullptr);
  void atualizar();
  Rotulo* fase() const { return _fase; }
  Rotulo* nome() const { return _nome; }
  Botao* desistir() const { return _desistir; }
  QColor corDaFase() const;
  // The other party's picture: an `AvatarPulsando` while calling or ringing, else an `Avatar`.
  QWidget* avatar() const { return _avatar; }
  // Scrolls when the window is too short for the cover.
  QScrollArea* rolagem() const { return _rolagem; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QPointer<SalaVista> _sala;
  QScrollArea* _rolagem;
  QWidget* _conteudo;
  QWidget* _avatar = nullptr;
  int _diametro = 0;
  QString _chaveAvatar;
  Rotulo* _nome;
  Rotulo* _fase;
  Botao* _desistir;
};

class Palco : public QWidget {
  Q_OBJECT
 public:
  Palco(SalaVista* sala, bool compacto, double reserva, AbrirPerfil abrirPerfil, QWidget* pai = nullptr);
  void definir(bool compacto, double reserva);
  void atualizar();

  GradeDaSala* grade() const { return _grade; }
  CapaDaLigacao* capa() const { return _capa; }
  QWidget* teatro() const { return _teatro; }
  QWidget* faixaReconectando() const { return _faixa; }

  // The theater view's maker (given the room, the bottom reserve and the compact flag); while
  // none is set, a theater layout shows the grid.
  using FabricaTeatro = std::function<QWidget*(SalaVista* sala, double reserva, bool compacto, QWidget* pai)>;
  static void definirFabricaTeatro(FabricaTeatro f);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QPointer<SalaVista> _sala;
  bool _compacto;
  double _reserva;
  AbrirPerfil _abrirPerfil;
  GradeDaSala* _grade = nullptr;
  CapaDaLigacao* _capa = nullptr;
  QWidget* _teatro = nullptr;
  QString _chaveTeatro;
  QWidget* _faixa = nullptr;
};

}  // namespace room
