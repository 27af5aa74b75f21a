#pragma once
// The body of the channel column while a community is active: the plug-ins block, the channels
// under their category headers in a list that those with the right reorder by dragging (a drop
// under a header moves the channel into that category), and the create button.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QScrollArea>

#include "app/ui/clicavel.h"
#include "app/ui/texto.h"

class Lobby;
class ListaArrastavel;
class Rotulo;
class IconeBtn;
class Botao;

namespace shell {

struct ServicosShell;
class LinhaCanal;

// The drop's ids in their new order → channels with the category of the header above them
// ("" above the first). An id no channel has is skipped (so the list no longer covers every
// channel and the Lobby does not apply it).
QList<QJsonObject> reordenarCanais(const QStringList& ids, const QList<QJsonObject>& canais);

class Categoria : public QWidget {
  Q_OBJECT
 public:
  Categoria(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void definir(const QString& nome, bool podeEditar);
  IconeBtn* opcoes() const { return _opcoes; }
  const QString& nome() const { return _nome; }
  QString textoExibido() const { return _nome.toUpper(); }
  QSize sizeHint() const override { return {200, 30}; }
  void abrirMenu();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QString _nome;
  IconeBtn* _opcoes = nullptr;
  LinhaPronta _rotulo;
};

// The head row "Plugins" (its screen); plug-in rows come with the plug-in access of the Lobby.
class PluginsDaColuna : public Clicavel {
  Q_OBJECT
 public:
  explicit PluginsDaColuna(Lobby* lobby, QWidget* pai = nullptr);
  void definirSelecionado(bool s);
  QSize sizeHint() const override { return {200, 34}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QPointer<Lobby> _lobby;
  bool _selecionado = false;
};

class ListaCanais : public QScrollArea {
  Q_OBJECT
 public:
  ListaCanais(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void atualizar();
  ListaArrastavel* lista() const { return _lista; }
  LinhaCanal* linha(const QString& canalId) const;
  Categoria* categoria(const QString& nome) const;
  Clicavel* criar() const { return _criar; }
  Rotulo* vazio() const { return _vazio; }
  PluginsDaColuna* plugins() const { return _plugins; }
  bool podeEditar() const { return _podeEditar; }

 private:
  void aoReordenar(const QStringList& ids);
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QWidget* _corpo;
  PluginsDaColuna* _plugins;
  ListaArrastavel* _lista;
  Clicavel* _criar = nullptr;
  Rotulo* _vazio;
  bool _podeEditar = false;
  QHash<QString, QPointer<LinhaCanal>> _linhas;
  QHash<QString, QPointer<Categoria>> _categorias;
};

}  // namespace shell
