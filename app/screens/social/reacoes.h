#pragma once
// A message's reactions (one pill per emoji, in order of first appearance, and the "+" that
// opens the picker), the six-emoji picker popover, and the hover action bar of a row.
#include <QJsonArray>

#include "app/state/mensagem_chat.h"
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/screens/social/regras_chat.h"
#include "app/ui/clicavel.h"

class IconeBtn;

class PilulaReacao : public Clicavel {
  Q_OBJECT
 public:
  PilulaReacao(QString emoji, int contagem, bool minha, QWidget* pai = nullptr);
  const QString& emoji() const { return _emoji; }
  int contagem() const { return _contagem; }
  bool minha() const { return _minha; }
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _emoji, _mostrado;
  int _contagem;
  bool _minha;
};

class Reacoes : public QWidget {
  Q_OBJECT
 public:
  explicit Reacoes(QWidget* pai = nullptr);
  // Nothing at all (not even "+") when there are no reactions.
  void definir(const QList<ReacaoChat>& reacoes, const QString& meuId);
  void definirHover(bool h);
  QList<PilulaReacao*> pilulas() const { return _pilulas; }
  Clicavel* botaoAdicionar() const { return _mais; }
  int alturaPara(int largura);
  bool vazio() const { return _pilulas.isEmpty(); }

  std::function<void(QString emoji)> aoReagir;
  std::function<void(QWidget* ancora)> aoAdicionar;

 private:
  QList<PilulaReacao*> _pilulas;
  Clicavel* _mais;
  QList<ReacaoChat> _ultimas;
  QString _meuId;
  bool _hover = false;
};

namespace chat {
// The quick picker above `ancora`; the popover is gone before `escolher` runs.
QPointer<QWidget> abrirSeletorEmoji(QWidget* ancora, std::function<void(QString emoji)> escolher);
const QStringList& emojisRapidos();
}  // namespace chat

class BarraAcoes : public QWidget {
  Q_OBJECT
 public:
  explicit BarraAcoes(QWidget* pai = nullptr);
  void definir(const chat::AcoesPermitidas& a, bool fixada);
  // By tooltip: "Responder", "Reagir", "Fixar"/"Desafixar", "Editar", "Apagar".
  IconeBtn* botao(const QString& nome) const;

  std::function<void()> aoResponder, aoFixar, aoEditar, aoApagar;
  std::function<void(QWidget* ancora)> aoReagir;

 protected:
  void paintEvent(QPaintEvent*) override;
  void leaveEvent(QEvent*) override;

 Q_SIGNALS:
  void saiu();

 private:
  QList<IconeBtn*> _botoes;
  chat::AcoesPermitidas _atual;
  bool _fixada = false;
  bool _feito = false;
};
