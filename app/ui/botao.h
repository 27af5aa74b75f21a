#pragma once
// The text button (five kinds) and the square icon button, painted from the tokens.
#include <QPointer>
#include <optional>

#include "app/ui/clicavel.h"
#include "app/ui/foco.h"
#include "app/ui/texto.h"

class IconePintor;

enum class TipoBotao { comum, primario, perigo, linhaPrimario, linhaPerigo };

struct OpcoesBotao {
  QString texto;
  QString icone;
  qreal tamanhoIcone = 16;
  TipoBotao tipo = TipoBotao::comum;
  qreal altura = 40;
  std::optional<qreal> largura;
  bool cheio = false;
  qreal margem = 16;
  std::optional<qreal> tamanhoFonte;
  QString tooltip;
  bool ocupado = false;
};

inline OpcoesBotao opcoesBotao(QString texto, TipoBotao tipo = TipoBotao::comum, qreal altura = 40) {
  OpcoesBotao o;
  o.texto = std::move(texto);
  o.tipo = tipo;
  o.altura = altura;
  return o;
}

class Botao : public Clicavel {
  Q_OBJECT
 public:
  explicit Botao(OpcoesBotao op, std::function<void()> onTap = {}, QWidget* pai = nullptr);
  void definirAcao(std::function<void()> onTap);
  void definirOcupado(bool ocupado);
  void definirTexto(const QString& texto);
  // New label and icon (either may be empty) in place of the old ones, which fade out while the
  // new fade in over `ms` (at once with reduced motion).
  void trocarConteudo(const QString& texto, const QString& icone, int ms);
  // How far the last content change is, 0..1; 1 at rest.
  qreal troca() const;
  QString icone() const;
  // Replaces icon and label; centred, transparent for the mouse.
  void definirFilho(QWidget* filho);
  bool ocupado() const { return _op.ocupado; }
  const OpcoesBotao& opcoes() const { return _op; }
  // The label as drawn (upper case for the primary kind).
  QString rotuloExibido() const;
  // Where the box is drawn now: moved for the primary kind, scaled for comum while pressed.
  QRectF caixaAtual() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void estadoAlterado(const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void aplicarHabilitado();
  QFont fonte() const;
  QColor corTexto(qreal quente) const;
  void pintarConteudo(QPainter& p, const QRectF& caixa, const QColor& cor, const QString& texto, IconePintor* icone,
                      LinhaPronta& rotulo, qreal mistura);
  qreal excesso() const;
  OpcoesBotao _op;
  std::function<void()> _acao;
  AnimacaoSobDemanda _quente;
  AnimacaoSobDemanda _pressao;
  IconePintor* _icone = nullptr;
  QPointer<QWidget> _filho;
  LinhaPronta _rotulo;
  // The content a change fades out.
  QString _textoAnterior;
  IconePintor* _iconeAnterior = nullptr;
  LinhaPronta _rotuloAnterior;
  Animacao* _troca = nullptr;
  class QVariantAnimation* _giro = nullptr;  // the busy spinner's turn, made when first busy
};

struct OpcoesIconeBtn {
  QString icone;
  QString tooltip;
  qreal tamanho = 32;
  qreal tamanhoIcone = 18;
  std::optional<QColor> cor;
  std::optional<QColor> corHover;
};

class IconeBtn : public Clicavel {
  Q_OBJECT
 public:
  explicit IconeBtn(OpcoesIconeBtn op, std::function<void()> onTap = {}, QWidget* pai = nullptr);
  IconePintor& pintor() { return *_icone; }
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void estadoAlterado(const EstadoClique& e) override;

 private:
  OpcoesIconeBtn _op;
  AnimacaoSobDemanda _quente;
  IconePintor* _icone;
};
