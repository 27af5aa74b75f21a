#pragma once
// The home page's activities in progress: the shared activities presence shows now that
// concern the user (their own, and those they were invited to), each a card with who is in it
// and their role, and "Abrir" / "Sair" for the user's own or "Entrar" for an invitation.
// Takes no room while there is none.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include "app/calls/presenca_tipos.h"

class Lobby;
class Botao;
class Rotulo;

namespace shell {

struct AtividadeDoInicio {
  QString chave;
  QList<AtividadeAtiva> pessoas;
  QList<QJsonObject> convites;  // the invitation rows with that key
};
// The invitations' keys in their order, then the user's own (when not among them), kept only
// while presence shows someone in them. Invitations without a key are ignored.
QList<AtividadeDoInicio> atividadesDoInicio(const QList<QJsonObject>& convites, const std::optional<QString>& minha,
                                            const MapaOrdenado<QList<AtividadeAtiva>>& ativas);

class CartaoAtividade : public QWidget {
  Q_OBJECT
 public:
  CartaoAtividade(Lobby* lobby, QWidget* pai = nullptr);
  void definir(const AtividadeDoInicio& a);
  const QString& titulo() const { return _titulo; }
  // Each participant's role caption, in order.
  QStringList papeis() const;
  // The buttons shown, by their text.
  QStringList botoes() const;
  Botao* botao(const QString& texto) const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QPointer<Lobby> _lobby;
  AtividadeDoInicio _a;
  QString _assinatura = QStringLiteral("\x01");
  QString _titulo;
  QList<QWidget*> _pessoas;
  QList<Botao*> _botoes;
};

class BlocoAtividades : public QWidget {
  Q_OBJECT
 public:
  explicit BlocoAtividades(Lobby* lobby, QWidget* pai = nullptr);
  void atualizar();
  Rotulo* titulo() const { return _titulo; }
  const QStringList& chaves() const { return _ordem; }
  CartaoAtividade* cartao(const QString& chave) const { return _cartoes.value(chave); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int dispor(int largura, bool aplicar) const;
  QPointer<Lobby> _lobby;
  Rotulo* _titulo;
  QHash<QString, CartaoAtividade*> _cartoes;
  QStringList _ordem;
};

}  // namespace shell
