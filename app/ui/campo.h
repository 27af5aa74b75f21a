#pragma once
// The text field: a painted box, border and focus ring around a frameless editor (one line:
// QLineEdit; two or more: QPlainTextEdit growing with its text up to maxLinhas).
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/foco.h"

class QLineEdit;
class QPlainTextEdit;
class QKeyEvent;
class IconePintor;
class Clicavel;

struct OpcoesCampo {
  QString placeholder;
  std::optional<int> maxLength;  // UTF-16 units; refused beyond, also on paste; no counter
  int linhas = 1;
  std::optional<int> maxLinhas;
  bool senha = false;
  bool autofoco = false;
  qreal alturaMinima = 40;
  qreal tamanhoFonte = 14.08;
  bool busca = false;
  bool somenteLeitura = false;
  bool semMoldura = false;
};

class Campo : public QWidget {
  Q_OBJECT
 public:
  explicit Campo(OpcoesCampo op = {}, QWidget* pai = nullptr);

  QString texto() const;
  void definirTexto(const QString& t);
  // The name a screen reader gives the text field itself (not this wrapper).
  void definirNomeAcessivel(const QString& nome);
  QString nomeAcessivel() const;
  // The inner editor: the focus target.
  QWidget* editor() const;
  QLineEdit* linha() const { return _linha; }
  QPlainTextEdit* area() const { return _area; }
  bool multilinha() const { return _area != nullptr; }
  // Lines the box is showing now (multi-line fields).
  int linhasVisiveis() const;
  bool senhaVisivel() const;
  Clicavel* botaoOlho() const { return _olho; }

  void definirAoMudar(std::function<void(const QString&)> f) { _aoMudar = std::move(f); }
  void definirAoEnviar(std::function<void(const QString&)> f) { _aoEnviar = std::move(f); }
  // Sees every key the editor gets; returning true consumes it.
  void definirAoTecla(std::function<bool(QKeyEvent*)> f) { _aoTecla = std::move(f); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void focoMudou(bool foco);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void aoTextoMudar();
  void limitarArea(int pos, int adicionados);
  void ajustarAltura();
  qreal alturaLinha() const;
  int linhasDoTexto() const;
  QRectF caixa() const;
  qreal anel() const;
  OpcoesCampo _op;
  QLineEdit* _linha = nullptr;
  QPlainTextEdit* _area = nullptr;
  Clicavel* _olho = nullptr;
  IconePintor* _lupa = nullptr;
  IconePintor* _iconeOlho = nullptr;
  AnimacaoSobDemanda _hover;
  AnimacaoSobDemanda _foco;
  bool _dentro = false;
  bool _limitando = false;
  bool _focado = false;
  bool _autofocoFeito = false;
  std::function<void(const QString&)> _aoMudar;
  std::function<void(const QString&)> _aoEnviar;
  std::function<bool(QKeyEvent*)> _aoTecla;
};
