#pragma once
// The shadow a side panel lying over other content casts beside it: a strip that darkens
// towards the panel's edge. It takes no input and follows the panel's place and visibility.
#include <QPointer>
#include <QWidget>

class SombraLateral : public QWidget {
 public:
  // Which side of the panel the shadow falls on.
  enum class Lado { esquerda, direita };
  static constexpr int kLargura = 12;

  // `painel` and the shadow share a parent; the shadow stays just under it.
  SombraLateral(QWidget* painel, Lado lado);
  // Only while active (the panel floats over something); inactive it stays hidden.
  void definirAtiva(bool ativa);
  bool ativa() const { return _ativa; }
  // Places it again (after the panel moved or was raised).
  void acompanhar();

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<QWidget> _painel;
  Lado _lado;
  bool _ativa = false;
};
