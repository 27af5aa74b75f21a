#pragma once
// The home page's call setup: as many slots as a call holds (the user, the picked friends, empty
// slots that open a picker of the friends who can be called now) and the button that places the
// call. The picks and the picker flag live in the Lobby; the slots are kept by key.
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/state/tipos_lobby.h"
#include "app/ui/clicavel.h"

class Botao;
class Lobby;
class Rotulo;
class QScrollArea;

namespace shell {

// One square slot: full (a person) or empty (dashed, highlighted while open or hovered).
class LugarDaCall : public Clicavel {
  Q_OBJECT
 public:
  LugarDaCall(bool cheio, QWidget* filho, QWidget* pai = nullptr);
  void definirAbertoNaCall(bool aberto);
  bool cheio() const { return _cheio; }
  bool destacado() const { return !_cheio && (_abertoNaCall || estado().hover || estado().foco); }
  QWidget* filho() const { return _filho; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;
  void estadoAlterado(const EstadoClique&) override;

 private:
  bool _cheio;
  bool _abertoNaCall = false;
  QWidget* _filho;
};

class MontarCall : public QWidget {
  Q_OBJECT
 public:
  explicit MontarCall(Lobby* lobby, QWidget* pai = nullptr);
  // Prunes the picks to the friends callable now, then updates the slots.
  void atualizar();

  int limite() const { return _limite; }
  // "eu", the picked ids, then "+<n>" for the add slots, in order.
  QStringList chaves() const { return _ordem; }
  LugarDaCall* lugar(const QString& chave) const { return _lugares.value(chave); }
  QWidget* seletor() const { return _seletor; }
  Botao* ligar() const { return _ligar; }
  Rotulo* legenda() const { return _legenda; }
  // The picker's rows by friend id.
  Clicavel* opcao(const QString& id) const { return _opcoes.value(id); }
  Rotulo* dica() const { return _dica; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int dispor(int largura, bool mover);
  void atualizarSeletor(const QList<AmigoComStatus>& livres);
  QPointer<Lobby> _lobby;
  int _limite = 4;
  QStringList _ordem;
  QHash<QString, LugarDaCall*> _lugares;
  QWidget* _seletor;
  QScrollArea* _rolagem;
  QWidget* _listaSeletor;
  Rotulo* _dica;
  QHash<QString, Clicavel*> _opcoes;
  QStringList _ordemOpcoes;
  Rotulo* _legenda;
  Botao* _ligar;
};

}  // namespace shell
