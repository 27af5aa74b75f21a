#pragma once
// The home page (banner, the activities in progress, then the rooms block beside or above the
// call-setup and movement blocks) and the 48 px header of content pages with the drawer button of narrow windows.
#include <QPointer>
#include <QWidget>

class Lobby;
class Rotulo;
class Erro;
class IconeBtn;
class QScrollArea;
class QBoxLayout;

namespace shell {

class MontarCall;
class BlocoSalas;
class BlocoAtividades;
class Movimento;
class PresencaDoShell;

class CabecalhoConteudo : public QWidget {
  Q_OBJECT
 public:
  explicit CabecalhoConteudo(QString titulo, QList<QWidget*> acoes = {}, QWidget* pai = nullptr);
  // The drawer button shows only in narrow windows.
  void definirLarguraDaJanela(int largura);
  IconeBtn* gaveta() const { return _gaveta; }
  const QString& titulo() const { return _titulo; }
  QSize sizeHint() const override { return {400, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _titulo;
  IconeBtn* _gaveta;
  Rotulo* _rotulo;
};

// A block: its heading in the small heading style, 11.2 px, then the content.
class Bloco : public QWidget {
  Q_OBJECT
 public:
  Bloco(const QString& titulo, QWidget* conteudo, QWidget* pai = nullptr);
  Rotulo* titulo() const { return _titulo; }

 private:
  Rotulo* _titulo;
};

class TelaInicio : public QWidget {
  Q_OBJECT
 public:
  explicit TelaInicio(Lobby* lobby, PresencaDoShell* presenca = nullptr, QWidget* pai = nullptr);
  void atualizar();
  void definirLarguraDaJanela(int largura);
  CabecalhoConteudo* cabecalho() const { return _cabecalho; }
  Erro* banner() const { return _banner; }
  bool empilhada() const { return _empilhada; }
  // The blocks' places: rooms (left), call setup and movement (right).
  QWidget* colunaEsquerda() const { return _esquerda; }
  QWidget* colunaDireita() const { return _direita; }
  MontarCall* montarCall() const { return _montar; }
  BlocoSalas* salas() const { return _salas; }
  BlocoAtividades* atividades() const { return _atividades; }
  Movimento* movimento() const { return _movimento; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QPointer<Lobby> _lobby;
  CabecalhoConteudo* _cabecalho;
  QScrollArea* _rolagem;
  Erro* _banner;
  BlocoAtividades* _atividades;
  Movimento* _movimento;
  QWidget* _principal;
  QBoxLayout* _linha;
  QWidget* _esquerda;
  QWidget* _direita;
  MontarCall* _montar;
  BlocoSalas* _salas;
  bool _empilhada = false;
  int _larguraJanela = 0;
};

}  // namespace shell
