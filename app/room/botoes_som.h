#pragma once
// The pieces of the sounds panel: a collapsible section with its grid of sound buttons and free
// slots, the tab that stands for a section in the rail, the sound button with its two small
// actions (listen alone, favourite), and the emoji and community-icon views.
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/calls/sons_painel.h"
#include "app/ui/clicavel.h"

class ImagemRede;

namespace room {

// A sound's emoji ("🔊" when none) in a colour emoji font.
class EmojiColorido : public QWidget {
  Q_OBJECT
 public:
  EmojiColorido(std::optional<QString> emoji, qreal tamanho, QWidget* pai = nullptr);
  QString texto() const { return _texto; }
  QSize sizeHint() const override;
  static QFont fonte(qreal tamanho);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _texto;
  qreal _tamanho;
};

// A community's picture (http(s) only), else its emoji icon ("🎮"), on its colour (#5865F2).
class IconeComunidadeColorido : public QWidget {
  Q_OBJECT
 public:
  IconeComunidadeColorido(std::optional<QJsonObject> comunidade, qreal tamanho, qreal raio, QWidget* pai = nullptr);
  void definirRaio(qreal raio);
  QColor cor() const { return _cor; }
  bool temImagem() const { return _imagem != nullptr; }
  QString emoji() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _cor;
  qreal _raio;
  ImagemRede* _imagem = nullptr;
  EmojiColorido* _emoji = nullptr;
};

class BotaoSom : public Clicavel {
  Q_OBJECT
 public:
  BotaoSom(sons_painel::ItemDeSom item, QWidget* pai = nullptr);
  void definir(bool tocando, bool favorito, std::function<void()> tocar, std::function<void()> ouvir, std::function<void()> favoritar);
  const sons_painel::ItemDeSom& item() const { return _item; }
  bool tocando() const { return _tocando; }
  // The two small actions; shown while the pointer is over the button.
  Clicavel* acaoOuvir() const { return _ouvir; }
  Clicavel* acaoFavoritar() const { return _favoritar; }
  QColor corDeFundo() const;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void estadoAlterado(const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void posicionar();
  sons_painel::ItemDeSom _item;
  bool _tocando = false;
  bool _favorito = false;
  Clicavel* _ouvir;
  Clicavel* _favoritar;
};

// A free slot: adds a sound.
class VagaSom : public Clicavel {
  Q_OBJECT
 public:
  explicit VagaSom(std::function<void()> adicionar, QWidget* pai = nullptr);

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
};

class AbaSons : public Clicavel {
  Q_OBJECT
 public:
  explicit AbaSons(QWidget* pai = nullptr);
  void definir(const sons_painel::SecaoDeSons& secao, bool ativa, std::function<void()> tocar);
  bool ativa() const { return _ativa; }
  QSize sizeHint() const override { return {53, 37}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  sons_painel::TipoSecaoSons _tipo = sons_painel::TipoSecaoSons::sala;
  bool _ativa = false;
  IconeComunidadeColorido* _icone = nullptr;
};

struct AcoesSecao {
  std::function<void(const sons_painel::ItemDeSom&)> tocar;
  std::function<void(const QString& id)> ouvir;
  std::function<void(const QString& id)> favoritar;
  std::function<void()> adicionar;
  std::function<void()> recolher;
};

class SecaoSons : public QWidget {
  Q_OBJECT
 public:
  explicit SecaoSons(QWidget* pai = nullptr);
  void definir(const sons_painel::SecaoDeSons& secao, bool destacada, bool recolhida, int vagas, const QSet<QString>& favoritos,
               const QSet<QString>& tocando, AcoesSecao acoes);
  // Columns for an available width: 3 from 300 px, else 2.
  static int colunas(qreal largura);
  static qreal larguraDaCelula(qreal largura);
  int heightForWidth(int largura) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;
  bool recolhida() const { return _recolhida; }
  bool destacada() const { return _destacada; }
  Clicavel* cabecalho() const { return _cabecalho; }
  QString nota() const { return _nota; }
  QList<BotaoSom*> botoes() const { return _botoes; }
  QList<VagaSom*> vagas() const { return _vagas; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  static QStringList ids(const sons_painel::SecaoDeSons& s);
  qreal alturaDaNota(qreal largura) const;
  sons_painel::SecaoDeSons _secao;
  bool _destacada = false;
  bool _recolhida = false;
  Clicavel* _cabecalho;
  QString _nota;
  QList<BotaoSom*> _botoes;
  QList<VagaSom*> _vagas;
  QPointer<IconeComunidadeColorido> _icone;
};

}  // namespace room
