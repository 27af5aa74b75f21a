#pragma once
// The channel column's body without a community: the friends entry with the number of
// requests, the search field, and the groups and friends (online, then offline) in one
// virtualised list; a friend opens the direct conversation, a group its chat.
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/foundation/conversas.h"
#include "app/state/tipos_lobby.h"
#include "app/ui/clicavel.h"

class Lobby;
class Campo;
class ListaVirtual;
class BolinhaContagem;

namespace shell {

struct ServicosShell;

// What the list shows for a search: its parts in order, each already filtered.
struct FiltroAmigos {
  QList<Grupo> grupos;
  QList<AmigoComStatus> online, offline;
  // The empty list's text ("" when something is listed).
  QString vazio;
};
FiltroAmigos filtrarAmigos(const Lobby& lobby, const QString& busca);

class EntradaAmigos : public Clicavel {
  Q_OBJECT
 public:
  explicit EntradaAmigos(QWidget* pai = nullptr);
  void definir(bool selecionada, int pedidos);
  BolinhaContagem* bolinha() const { return _bolinha; }
  QSize sizeHint() const override { return {200, 36}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  bool _selecionada = false;
  BolinhaContagem* _bolinha = nullptr;
};

// The entry to the user's own plug-ins, outside any community.
class EntradaPlugins : public Clicavel {
  Q_OBJECT
 public:
  explicit EntradaPlugins(QWidget* pai = nullptr);
  void definir(bool selecionada);
  bool selecionada() const { return _selecionada; }
  QSize sizeHint() const override { return {200, 33}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  bool _selecionada = false;
};

class PainelAmigos : public QWidget {
  Q_OBJECT
 public:
  PainelAmigos(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void atualizar();
  EntradaAmigos* entrada() const { return _entrada; }
  EntradaPlugins* plugins() const { return _plugins; }
  Campo* busca() const { return _busca; }
  ListaVirtual* lista() const { return _lista; }

 private:
  QWidget* criarLinha(const QString& tipo, QWidget* pai);
  void preencher(QWidget* w, int indice);
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  EntradaAmigos* _entrada;
  EntradaPlugins* _plugins;
  Campo* _busca;
  ListaVirtual* _lista;
  FiltroAmigos _filtro;
  QHash<QString, const AmigoComStatus*> _amigoPorChave;
  QHash<QString, const Grupo*> _grupoPorChave;
};

}  // namespace shell
