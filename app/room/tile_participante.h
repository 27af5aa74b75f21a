#pragma once
// One participant on the stage: watch card, live screen, camera or avatar with the speaking
// glow, with the name label and, when the link is not healthy, a connection pill. Rebuilt from
// the room at every `atualizar`; its pictures keep their renderers while the participant stays.
#include <QPointer>
#include <functional>

#include "app/room/plano_tile.h"
#include "app/room/sala_vista.h"
#include "app/ui/clicavel.h"

class Animacao;
class AvatarFalando;

namespace room {

class BotaoVeu;
class CantosArredondados;
class CartaoAssistir;
class EtiquetaDoTile;
class PilulaConexao;
class Quadrinho;
class SeloAoVivo;
class VideoDe;

using AbrirPerfil = std::function<void(QString userId)>;

class TileParticipante : public Clicavel {
  Q_OBJECT
 public:
  // `faixa`: in the theater's strip (else the grid). The grid passes the profile opener.
  TileParticipante(SalaVista* sala, QString id, bool faixa, AbrirPerfil abrirPerfil, QWidget* pai = nullptr);

  void atualizar();
  const QString& id() const { return _id; }
  const PlanoTile& plano() const { return _plano; }
  bool vazio() const { return _vazio; }
  // The speaking glow, 0..1 (the grid paints it around the tile).
  double brilho() const;

  // The pieces as shown now (tests look at them).
  VideoDe* video() const { return _video; }
  Quadrinho* quadrinho() const { return _quadrinho; }
  CartaoAssistir* cartaoAssistir() const { return _assistir; }
  BotaoVeu* botaoTelaCheia() const { return _veu; }
  SeloAoVivo* selo() const { return _selo; }
  EtiquetaDoTile* etiqueta() const { return _etiqueta; }
  PilulaConexao* pilula() const { return _pilula; }
  AvatarFalando* avatar() const { return _avatar; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  void aoClicarDireito(QPointF global);
  void atualizarFala();
  void atualizarVeu();

  QPointer<SalaVista> _sala;
  const QString _id;
  const bool _faixa;
  AbrirPerfil _abrirPerfil;
  InfoTile _info;
  PlanoTile _plano;
  bool _vazio = false;
  bool _hover = false;

  VideoDe* _video = nullptr;
  Quadrinho* _quadrinho = nullptr;
  CartaoAssistir* _assistir = nullptr;
  BotaoVeu* _veu = nullptr;
  SeloAoVivo* _selo = nullptr;
  EtiquetaDoTile* _etiqueta = nullptr;
  PilulaConexao* _pilula = nullptr;
  CantosArredondados* _cantos = nullptr;
  AvatarFalando* _avatar = nullptr;
  QString _chaveAvatar;
  double _tamanhoAvatar = 0;
  Animacao* _fala = nullptr;
  bool _falando = false;
};

}  // namespace room
