#pragma once
// The screens of web plug-ins: "plugin" (the open page under its bar), "plugins" (the active
// community's plug-ins, where managers enable and remove them) and "plugins-pessoais" (the
// plug-ins the user may open anywhere). The last two show one card per plug-in.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class Lobby;
class PluginsDoLobby;
class Botao;
class Erro;
class IconeBtn;
class Rotulo;
class ImagemRede;
class QVBoxLayout;
namespace plugins {
class VistaWeb;
}

namespace social {

// One plug-in: released pill, name, category, description, its own error and actions.
class BlocoPlugin : public QWidget {
  Q_OBJECT
 public:
  struct Papel {
    bool podeGerir = false, podeAbrir = false, pessoal = false, inativo = false;
  };
  BlocoPlugin(Lobby* lobby, QJsonObject plugin, Papel papel, QWidget* pai = nullptr);
  void atualizar(const QJsonObject& plugin, Papel papel);
  bool liberado() const;
  Botao* abrir() const { return _abrir; }
  Botao* alternar() const { return _alternar; }
  Rotulo* pedido() const { return _pedido; }
  QString pilula() const;
  bool ocupado() const { return _ocupado; }
  ImagemRede* capa() const { return _capa; }
  ImagemRede* icone() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void _alternarAgora(bool ligar);
  QPointer<Lobby> _lobby;
  QJsonObject _plugin;
  Papel _papel;
  bool _ocupado = false;
  bool _sobre = false;
  Rotulo *_nome, *_categoria, *_descricao, *_pedido;
  Erro* _erro;
  Botao *_abrir, *_alternar;
  ImagemRede* _capa;
  QWidget *_veu, *_moldura;
};

// Cards of 300 px in rows, 16 px apart.
class FluxoDeCartoes : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void definir(QList<QWidget*> cartoes);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override { return {316, heightForWidth(632)}; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int dispor(int largura, bool aplicar) const;
  QList<QPointer<QWidget>> _cartoes;
};

// "plugins" and "plugins-pessoais": stateless views of the Lobby, rebuilt on its changes with
// the cards kept by plug-in id (a card's busy state survives).
class TelaPlugins : public QWidget {
  Q_OBJECT
 public:
  TelaPlugins(Lobby* lobby, bool pessoal, QWidget* pai = nullptr);
  void atualizar();
  BlocoPlugin* cartao(const QString& id, bool inativo = false) const;
  Rotulo* dica() const { return _dica; }
  const QStringList& textos() const { return _textos; }

 private:
  QPointer<Lobby> _lobby;
  bool _pessoal;
  Rotulo* _dica;
  QVBoxLayout* _corpo;
  QHash<QString, BlocoPlugin*> _cartoes;
  QList<QWidget*> _extras;
  QStringList _textos;  // the section titles and hints shown, in order
};

// "plugin": the open page of the plug-in browser under a 42 px bar. The view belongs to the
// browser; this screen only borrows it, and hands it back before it goes.
class TelaPlugin : public QWidget {
  Q_OBJECT
 public:
  explicit TelaPlugin(Lobby* lobby, QWidget* pai = nullptr);
  ~TelaPlugin() override;
  void atualizar();
  Rotulo* titulo() const { return _titulo; }
  Botao* voltar() const { return _voltar; }
  Botao* chamarAmigos() const { return _chamar; }
  Erro* erro() const { return _erro; }
  bool mostraPagina() const;

 private:
  QPointer<Lobby> _lobby;
  bool _achado = false;
  IconeBtn *_sair, *_canais;
  Botao* _voltar;
  Botao* _chamar;
  Rotulo* _titulo;
  Erro* _erro;
  QWidget* _giro;
  QWidget* _corpo;
  QPointer<plugins::VistaWeb> _vista;
};

}  // namespace social
