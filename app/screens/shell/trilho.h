#pragma once
// The rail at the left edge: home with its badge, the user's communities as draggable icons
// with unread badges and mute state, the create, site and shop entries, and the user panel.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/ui/clicavel.h"
#include "app/ui/menu_contexto.h"

class Lobby;
class ListaArrastavel;
class BolinhaContagem;
class IconeComunidade;
class QScrollArea;

namespace shell {

struct ServicosShell;
class PainelUsuario;

// The community menu: mark read, mute or unmute, and the moves its place allows.
QVector<ItemMenu> itensMenuDoTrilho(Lobby* lobby, const QString& id, int indice, int total, bool silenciada);
QString rodapeMenuDoTrilho(bool silenciada);

// A fixed entry: 72 × 48 cell, 48 px tile, indicator, badge.
class ItemTrilho : public Clicavel {
  Q_OBJECT
 public:
  ItemTrilho(QString icone, QString rotulo, bool acento, QWidget* pai = nullptr);
  void definir(bool selecionado, int badge);
  bool selecionado() const { return _selecionado; }
  BolinhaContagem* bolinha() const { return _bolinha; }
  QSize sizeHint() const override { return {72, 48}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _icone;
  bool _acento;
  bool _selecionado = false;
  BolinhaContagem* _bolinha = nullptr;
};

class ItemComunidade : public Clicavel {
  Q_OBJECT
 public:
  ItemComunidade(Lobby* lobby, const ServicosShell* servicos = nullptr, QWidget* pai = nullptr);
  ~ItemComunidade() override;
  void definir(const QJsonObject& comunidade, bool ativa, bool silenciada, int badge, bool mencao);
  const QJsonObject& comunidade() const { return _c; }
  bool ativa() const { return _ativa; }
  bool esmaecida() const;
  BolinhaContagem* bolinha() const { return _bolinha; }
  QSize sizeHint() const override { return {72, 48}; }
  void abrirMenu(QPointF global);
  // The hover card beside the icon (in the root overlay), while the pointer is over the item.
  QWidget* cartao() const { return _cartao; }
  void abrirCartao();
  void fecharCartao();

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void estadoAlterado(const EstadoClique& e) override;

 private:
  void aplicarOpacidade();
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QPointer<QWidget> _cartao;
  QJsonObject _c;
  QString _fotoFeita = QStringLiteral("\x01");
  bool _ativa = false, _silenciada = false;
  IconeComunidade* _icone = nullptr;
  BolinhaContagem* _bolinha = nullptr;
};

class Trilho : public QWidget {
  Q_OBJECT
 public:
  // `sair`: the root's sign-out from the rail, handed on to the user panel.
  Trilho(Lobby* lobby, const ServicosShell* servicos, std::function<QCoro::Task<void>()> sair, QWidget* pai = nullptr);
  void atualizar();
  ItemTrilho* inicio() const { return _inicio; }
  ItemTrilho* criar() const { return _criar; }
  ItemTrilho* site() const { return _site; }
  ItemTrilho* loja() const { return _loja; }
  ListaArrastavel* lista() const { return _lista; }
  ItemComunidade* item(const QString& id) const { return _itens.value(id); }
  PainelUsuario* painel() const { return _painel; }
  void definirLargura(int largura);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void aoReordenar(const QStringList& ids);
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QScrollArea* _rolagem;
  ItemTrilho* _inicio;
  ListaArrastavel* _lista;
  ItemTrilho* _criar;
  ItemTrilho* _site;
  ItemTrilho* _loja;
  PainelUsuario* _painel;
  QHash<QString, QPointer<ItemComunidade>> _itens;
};

}  // namespace shell
