#pragma once
// The column between the rail and the content: the community's header with its menu (or
// "Início"), the channel list (or the friends panel without a community) and, during a call,
// the mini call bar.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/ui/clicavel.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/texto.h"

class Lobby;
class QVBoxLayout;

namespace shell {

struct ServicosShell;
class ListaCanais;
class BarraDaChamada;

// The community menu's rows for a role (none counts as "membro"); the last one is delete for
// the owner, leave for everyone else. Actions call the dialogs of `servicos`.
QVector<ItemMenu> itensMenuComunidade(Lobby* lobby, const ServicosShell* servicos, const std::optional<QString>& cargo, bool souDono);

class CabecalhoColuna : public Clicavel {
  Q_OBJECT
 public:
  CabecalhoColuna(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void atualizar();
  const QString& titulo() const { return _titulo; }
  void abrirMenu();

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QString _titulo;
  bool _comunidade = false;
  LinhaPronta _rotulo;
};

class ColunaCanais : public QWidget {
  Q_OBJECT
 public:
  ColunaCanais(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void atualizar();
  CabecalhoColuna* cabecalho() const { return _cabecalho; }
  ListaCanais* lista() const { return _lista; }
  QWidget* painelAmigos() const { return _amigos; }
  BarraDaChamada* barra() const { return _barra; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QVBoxLayout* _col;
  CabecalhoColuna* _cabecalho;
  ListaCanais* _lista = nullptr;
  QWidget* _amigos = nullptr;
  BarraDaChamada* _barra = nullptr;
  QWidget* _corpo;
  QVBoxLayout* _corpoLayout;
  QWidget* _baseBarra;
};

}  // namespace shell
