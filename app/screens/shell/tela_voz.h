#pragma once
// An open voice channel the user has not joined: its name, how many are in its room now, and
// the button that joins it.
#include <QPointer>
#include <QWidget>

class Lobby;
class Rotulo;
class Botao;
class IconeBtn;
class Icone;

namespace shell {

class PresencaDoShell;

// "Ninguém na chamada agora." / "1 pessoa na chamada agora" / "N pessoas na chamada agora".
QString textoOcupacao(int pessoas);

class TelaVoz : public QWidget {
  Q_OBJECT
 public:
  TelaVoz(Lobby* lobby, PresencaDoShell* presenca, QWidget* pai = nullptr);
  void atualizar();
  void definirLarguraDaJanela(int largura);
  Rotulo* nome() const { return _nome; }
  Rotulo* ocupacao() const { return _ocupacao; }
  Botao* entrar() const { return _entrar; }
  IconeBtn* gaveta() const { return _gaveta; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<Lobby> _lobby;
  QPointer<PresencaDoShell> _presenca;
  QWidget* _centro;
  Icone* _icone;
  Rotulo* _nome;
  Rotulo* _ocupacao;
  Botao* _entrar;
  IconeBtn* _gaveta;
};

}  // namespace shell
