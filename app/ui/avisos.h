#pragma once
// In-app notices: the controller Avisos::i() and the stack view that draws them.
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/foundation/relogio.h"
class Animacao;

struct AcaoAviso {
  std::function<void()> aoClicar;
  bool primario = false;
  QString rotulo;
};

struct Aviso {
  Aviso(QString chave, QString texto, QString titulo);
  QString chave;
  QString texto;
  QString titulo;
  std::function<QWidget*(QWidget* pai)> avatar;  // built with the card
  std::function<void()> aoAbrir;                 // makes the card clickable
  QColor barra;                                  // default: the accent when made
  int duracaoMs = 7000;
  QList<AcaoAviso> acoes;
};

class Avisos : public QObject {
  Q_OBJECT
 public:
  struct Entrada {
    Aviso aviso;
    bool saindo = false;
    QPointer<Temporizador> timer;
  };
  static Avisos& i();

  // A shown notice with the same key disappears at once.
  void mostrar(Aviso aviso);
  // Fades out (200 ms) unless `imediato`; an unknown key does nothing.
  void fechar(const QString& chave, bool imediato = false);
  // "Chamada" for 6 s under a fresh key "chamada:<n>"; an empty text shows nothing.
  void chamada(const QString& texto);
  const std::vector<std::shared_ptr<Entrada>>& lista() const { return _lista; }
  // Drops every notice (tests).
  void limpar();

 Q_SIGNALS:
  void mudou();

 private:
  Avisos() = default;
  void fecharEntrada(const std::shared_ptr<Entrada>& e, bool imediato);
  std::vector<std::shared_ptr<Entrada>> _lista;
  int _chamadas = 0;
};

class CartaoAviso;

// Placed by the shell over its content: cards stacked at the bottom right, newest nearest the
// corner. It is only as large as its cards, so empty space takes no clicks.
class PilhaDeAvisos : public QWidget {
  Q_OBJECT
 public:
  explicit PilhaDeAvisos(QWidget* pai);
  CartaoAviso* cartao(const QString& chave) const { return _cartoes.value(chave); }
  QList<CartaoAviso*> cartoes() const;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void reconciliar();
  void dispor();
  QHash<QString, CartaoAviso*> _cartoes;
  QList<QString> _ordem;
  bool _reconciliando = false;
};

class Clicavel;
class Rotulo;

class CartaoAviso : public QWidget {
  Q_OBJECT
 public:
  CartaoAviso(std::shared_ptr<Avisos::Entrada> entrada, QWidget* pai);
  void atualizar(std::shared_ptr<Avisos::Entrada> entrada);
  const Aviso& aviso() const { return _entrada->aviso; }
  Clicavel* areaPrincipal() const { return _principal; }
  Clicavel* dispensar() const { return _dispensar; }
  Rotulo* titulo() const { return _titulo; }
  Rotulo* texto() const { return _texto; }
  QList<QWidget*> botoes() const { return _botoes; }
  qreal visibilidade() const;
  QSize sizeHint() const override;
  int larguraCartao() const;

 Q_SIGNALS:
  void saiu();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void montar();
  void animar();
  std::shared_ptr<Avisos::Entrada> _entrada;
  Animacao* _v;
  Clicavel* _principal = nullptr;
  Clicavel* _dispensar = nullptr;
  Rotulo* _titulo = nullptr;
  Rotulo* _texto = nullptr;
  QWidget* _avatar = nullptr;
  QWidget* _acoes = nullptr;
  QList<QWidget*> _botoes;
};
