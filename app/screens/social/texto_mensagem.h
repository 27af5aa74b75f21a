#pragma once
// A message's text as plain text: links underlined in the accent colour, mentions as chips
// painted here, both clickable and reachable with Tab / Enter. Wraps anywhere when a word is
// wider than the row. Nothing in the text is read as markup.
#include <QTextLayout>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/screens/social/regras_chat.h"
#include "app/ui/texto.h"

class TextoMensagem : public QWidget {
  Q_OBJECT
 public:
  explicit TextoMensagem(QWidget* pai = nullptr);
  ~TextoMensagem() override;

  // `editada`: show "  (editada)" after the text. `fonte`: the base font (size already scaled).
  void definir(QList<chat::Pedaco> pedacos, bool editada, QFont fonte, QColor cor);
  const QString& textoExibido() const { return _texto; }
  const QList<chat::Pedaco>& pedacos() const { return _pedacos; }
  // Where the n-th clickable piece is drawn (tests).
  QRectF caixaDoPedaco(int n) const;
  int linhas() const;
  void ativarPedaco(int n);

  std::function<void(QUrl)> aoLink;
  std::function<void(QString perfilId)> aoPerfil;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {1, 1}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  bool focusNextPrevChild(bool proximo) override;

 private:
  struct Faixa {
    int inicio, fim;  // in _texto
    int pedaco;       // index in _pedacos
  };
  void preparar(int largura) const;
  qreal alturaLinha() const;
  int pedacoEm(QPointF p) const;
  QList<QRectF> caixas(const Faixa& f) const;

  QList<chat::Pedaco> _pedacos;
  QString _texto;
  QList<Faixa> _clicaveis;
  int _inicioEditada = -1;
  QFont _fonte;
  QColor _cor;
  mutable std::unique_ptr<QTextLayout> _layout;
  mutable int _larguraLayout = -1;
  mutable qreal _alturaLayout = 0;
  int _sob = -1;      // piece under the pointer
  int _premido = -1;  // piece pressed
  int _foco = -1;     // piece with the keyboard focus
};
