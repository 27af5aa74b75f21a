#pragma once
// Small controls: switch, slider, drop-down selector, unread bubble.
#include <QPointer>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "app/ui/clicavel.h"
#include "app/ui/texto.h"

class Animacao;
class IconePintor;

// Reports the opposite of its value; changes nothing by itself.
class Interruptor : public Clicavel {
  Q_OBJECT
 public:
  Interruptor(bool valor, std::function<void(bool)> aoMudar, QWidget* pai = nullptr);
  void definirValor(bool v);
  bool valor() const { return _valor; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  bool _valor;
  std::function<void(bool)> _aoMudar;
  Animacao* _pos;
};

// A continuous (or stepped) slider over doubles. Setting the value never reports it.
class Deslizante : public QWidget {
  Q_OBJECT
 public:
  Deslizante(double valor, double min, double max, std::function<void(double)> aoMudar,
             std::optional<int> divisoes = std::nullopt, QWidget* pai = nullptr);
  void definirValor(double v);
  double valor() const { return _valor; }
  // Where the thumb's centre is drawn.
  QPointF centroDoPolegar() const;
  QSize sizeHint() const override { return {200, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  double fracao() const;
  void arrastarPara(qreal x);
  double _valor, _min, _max;
  std::function<void(double)> _aoMudar;
  std::optional<int> _divisoes;
  bool _arrastando = false;
};

// The drop-down; its list opens as a layer of the root overlay.
class SeletorBase : public Clicavel {
  Q_OBJECT
 public:
  using Itens = QVector<QPair<QVariant, QString>>;
  SeletorBase(QVariant valor, Itens itens, std::function<void(const QVariant&)> aoMudar, qreal altura = 40,
              qreal tamanhoFonte = 14.08, bool habilitado = true, QWidget* pai = nullptr);
  void definirValor(const QVariant& v);
  // The index shown as selected, or -1 when the value is not among the items.
  int selecionado() const;
  bool listaAberta() const { return !_lista.isNull(); }
  QWidget* lista() const { return _lista; }
  // Chooses an entry as a click on it would (tests and keyboard).
  void escolher(int indice);
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  void abrir();
  void fechar();
  QVariant _valor;
  Itens _itens;
  std::function<void(const QVariant&)> _aoMudar;
  qreal _altura, _tamanhoFonte;
  IconePintor* _chevron;
  QPointer<QWidget> _lista;
  LinhaPronta _texto;
};

template <typename V>
class Seletor : public SeletorBase {
 public:
  Seletor(V valor, QVector<QPair<V, QString>> itens, std::function<void(const V&)> aoMudar, qreal altura = 40,
          qreal tamanhoFonte = 14.08, bool habilitado = true, QWidget* pai = nullptr)
      : SeletorBase(QVariant::fromValue(valor), converter(itens),
                    [f = std::move(aoMudar)](const QVariant& v) {
                      if (f) f(v.value<V>());
                    },
                    altura, tamanhoFonte, habilitado, pai) {}

 private:
  static Itens converter(const QVector<QPair<V, QString>>& itens) {
    Itens r;
    for (const auto& [v, rotulo] : itens) r.append({QVariant::fromValue(v), rotulo});
    return r;
  }
};

// Unread count pill ("99+" from 100).
class BolinhaContagem : public QWidget {
  Q_OBJECT
 public:
  BolinhaContagem(int contagem, bool mencao = false, std::optional<QColor> anel = std::nullopt, QWidget* pai = nullptr);
  void definirContagem(int c);
  QString texto() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _contagem;
  bool _mencao;
  std::optional<QColor> _anel;
};
