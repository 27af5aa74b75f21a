#pragma once
// The building blocks every settings section uses: the section title, the card, the card title,
// the switch and the slider bound to a preference, and the relative-time text.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/clicavel.h"
#include "app/ui/rotulo.h"

class Deslizante;
class QVBoxLayout;
class Animacao;

namespace configuracoes {

// The title at the top of a section, in upper case.
class Titulo : public Rotulo {
  Q_OBJECT
 public:
  explicit Titulo(const QString& texto, QWidget* pai = nullptr);
};

// A card holding its children in one column stretched to its width.
class CartaoConfig : public QWidget {
  Q_OBJECT
 public:
  explicit CartaoConfig(const QList<QWidget*>& filhos = {}, QWidget* pai = nullptr);
  void adicionar(QWidget* filho, int espacoAntes = 0);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* _coluna;
};

// The bold title inside a card.
Rotulo* tituloCartao(const QString& texto, QWidget* pai = nullptr);

// A switch over a truth-valued preference; the whole row flips it. `aoMudar` gets the value
// just stored.
class Interruptor : public Clicavel {
  Q_OBJECT
 public:
  Interruptor(QString chave, QString rotulo, QString descricao, std::function<void(bool)> aoMudar = {},
              QWidget* pai = nullptr);
  bool ligado() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QString _chave;
  std::function<void(bool)> _aoMudar;
  Rotulo* _rotulo;
  Rotulo* _descricao;
  ::Animacao* _pos;
};

// A slider over an integer preference: label and value above, the kit's slider below, one
// division per step; every move stores the rounded value.
class DeslizantePref : public QWidget {
  Q_OBJECT
 public:
  DeslizantePref(QString chave, QString rotulo, QString sufixo, double minimo, double maximo, int passo,
                 QWidget* pai = nullptr);
  Deslizante* deslizante() const { return _deslizante; }
  int divisoes() const { return _divisoes; }
  QString textoDoValor() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }

 private:
  void guardar(double v);
  void atualizar();
  QString _chave, _sufixo;
  double _minimo, _maximo;
  int _passo, _divisoes;
  Rotulo* _rotulo;
  Rotulo* _valor;
  Deslizante* _deslizante;
};

// The section body's column: the title, then cards 17.6 apart.
QVBoxLayout* colunaDaSecao(QWidget* secao, const QString& titulo);

// `dados::tempoDesde` of the date-time text, or "" for none or an unreadable one.
QString relativoDesde(const std::optional<QString>& quando);

}  // namespace configuracoes
