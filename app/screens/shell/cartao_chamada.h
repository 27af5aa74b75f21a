#pragma once
// The incoming-call card in the shell's bottom-right corner: who calls and how, the camera
// preview of a video call with its switch, and Recusar / Só voz / Atender. It shows and hides
// itself from the incoming-call service and follows its parent's size.
#include <QPointer>
#include <QWidget>
#include <optional>

class Botao;
class Clicavel;
class Rotulo;
class Telefone;
class AvatarPulsando;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace shell {

class PreviaDaChamada;

class CartaoChamadaRecebida : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMargem = 16;
  static constexpr int kSombra = 8;
  static constexpr int kEntradaMs = 180;

  CartaoChamadaRecebida(Telefone* telefone, QWidget* pai);
  void atualizar();

  // The card's own width for a window width (shadow left out).
  static int larguraPara(int janela, bool video);

  Rotulo* nome() const { return _nome; }
  Rotulo* tipo() const { return _tipo; }
  AvatarPulsando* avatar() const { return _avatar; }
  PreviaDaChamada* previa() const { return _previa; }
  Botao* recusar() const { return _recusar; }
  Botao* soVoz() const { return _soVoz; }
  Botao* atender() const { return _atender; }
  bool entrando() const;
  int entradas() const { return _entradas; }

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void posicionar();
  void dispor();
  void entrar();
  QPointer<Telefone> _telefone;
  QString _chave;  // the call shown: a new one replays the entrance
  QString _perfilDoAvatar;
  AvatarPulsando* _avatar = nullptr;
  QWidget* _icone;
  Rotulo* _nome;
  Rotulo* _tipo;
  PreviaDaChamada* _previa;
  Botao* _recusar;
  Botao* _soVoz;
  Botao* _atender;
  bool _video = false;
  QVariantAnimation* _entrada;
  QGraphicsOpacityEffect* _opacidade = nullptr;
  qreal _deslize = 0;
  int _entradas = 0;
};

// The 16:9 preview: the mirrored camera picture, else the service's message, and the switch.
class PreviaDaChamada : public QWidget {
  Q_OBJECT
 public:
  PreviaDaChamada(Telefone* telefone, QWidget* pai);
  void atualizar();
  Clicavel* chave() const { return _chave; }
  QString mensagem() const { return _mensagem; }
  QString rotuloDaChave() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<Telefone> _telefone;
  QString _mensagem;
  Clicavel* _chave;
  QMetaObject::Connection _quadros;
  QObject* _renderizadorLigado = nullptr;
};

}  // namespace shell
