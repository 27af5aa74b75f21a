#pragma once
// The pieces the entry cards are made of: a labelled field, a hint with inline links, the
// "ou entre com e-mail" divider and the outlined button.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/clicavel.h"
#include "app/ui/foco.h"
#include "app/ui/texto.h"

class Campo;
class Rotulo;

struct OpcoesCampoEntrada {
  QString rotulo;
  QString placeholder;
  bool senha = false;
  std::function<void()> aoEnviar;
  std::optional<int> maxLength;
  bool autofoco = false;
};

class CampoEntrada : public QWidget {
  Q_OBJECT
 public:
  explicit CampoEntrada(OpcoesCampoEntrada op, QWidget* pai = nullptr);
  Campo* campo() const { return _campo; }
  QString texto() const;
  void definirTexto(const QString& t);
  // Enter's action (none: Enter does nothing).
  void definirAoEnviar(std::function<void()> f);

 private:
  Campo* _campo;
};

// One piece of a hint: plain text, bold text, or a link that runs `acao`.
struct PecaDica {
  QString texto;
  std::function<void()> acao;
  bool negrito = false;
};

// A wrapping row of pieces. Plain text wraps between words; a link stays whole.
class DicaComLinks : public QWidget {
  Q_OBJECT
 public:
  // `erro`: the error line's look (12.8 px in the destructive colour, links underlined in it).
  DicaComLinks(std::vector<PecaDica> pecas, bool centrado, QMargins margem = {}, bool erro = false, QWidget* pai = nullptr);
  // The link widgets, in order.
  QList<Clicavel*> links() const;
  QString textoCompleto() const { return _texto; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  // The height comes from heightForWidth at the width the layout gives.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Item {
    QWidget* w;
    bool espacoAntes;
  };
  int dispor(int largura, bool aplicar) const;
  std::vector<Item> _itens;
  bool _centrado;
  bool _erro;
  QMargins _margem;
  QString _texto;
};

// A line, the label upper-cased, a line.
class Divisor : public QWidget {
  Q_OBJECT
 public:
  explicit Divisor(QString rotulo = QStringLiteral("ou entre com e-mail"), QWidget* pai = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _rotulo;
};

// The outlined button with its hard violet shadow; pressed, it slides onto the shadow.
class BotaoVazado : public Clicavel {
  Q_OBJECT
 public:
  BotaoVazado(QString texto, std::function<void()> onTap, QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  const QString& texto() const { return _texto; }
  // Where the box and its shadow sit now, relative to the resting box.
  QPointF deslocamento() const;
  QPointF sombra() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void estadoAlterado(const EstadoClique& e) override;

 private:
  QString _texto;
  AnimacaoSobDemanda _hover;
  AnimacaoSobDemanda _pressao;
};
