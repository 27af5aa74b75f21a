#pragma once
// The home page's movement: the community invitations and friend requests the user received,
// newest first, each with "Aceitar" and "Recusar".
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class Lobby;
class Botao;
class Rotulo;
class QVBoxLayout;

namespace shell {

struct ItemDeMovimento {
  bool convite = false;  // a community invitation; else a friend request
  QString criadoEm;
  QJsonObject linha;
  QString chave() const;  // "convite:<id>" or "pedido:<id>"
};

// Invitations and requests, newest first by the instant of "criado_em" (offsets and fractions
// of any form); equal instants keep invitations before requests, each in its list's order.
// An unreadable time sorts last.
QList<ItemDeMovimento> itensDeMovimento(const QList<QJsonObject>& convites, const QList<QJsonObject>& pedidos);
// The sentence's pieces: the name, the connecting text, and (for an invitation) the community.
QList<QPair<QString, bool>> fraseDoMovimento(const ItemDeMovimento& item);

// Plain text in pieces, some in the strong style, wrapped to the width. Never reads markup.
class FraseComNomes : public QWidget {
  Q_OBJECT
 public:
  FraseComNomes(QList<QPair<QString, bool>> pecas, QWidget* pai = nullptr);
  QString texto() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {40, heightForWidth(200)}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<QPair<QString, bool>> _pecas;
};

class ItemMovimento : public QWidget {
  Q_OBJECT
 public:
  ItemMovimento(Lobby* lobby, ItemDeMovimento item, QWidget* pai = nullptr);
  void definir(const ItemDeMovimento& item);
  Botao* aceitar() const { return _aceitar; }
  Botao* recusar() const { return _recusar; }
  FraseComNomes* frase() const { return _frase; }
  Rotulo* idade() const { return _idade; }
  bool ocupado() const { return _ocupado; }
  // The answer; the item leaves the list when the Lobby drops the row.
  void responder(bool aceitar);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _definirOcupado(bool ocupado);
  QPointer<Lobby> _lobby;
  ItemDeMovimento _item;
  bool _ocupado = false;
  QWidget* _icone;
  FraseComNomes* _frase;
  Rotulo* _idade;
  Botao *_aceitar, *_recusar;
};

class Movimento : public QWidget {
  Q_OBJECT
 public:
  explicit Movimento(Lobby* lobby, QWidget* pai = nullptr);
  void atualizar();
  // Items shown, in order, by key.
  const QStringList& ordem() const { return _ordem; }
  ItemMovimento* item(const QString& chave) const { return _itens.value(chave); }
  Rotulo* dica() const { return _dica; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<Lobby> _lobby;
  Rotulo* _dica;
  QVBoxLayout* _col;
  QHash<QString, ItemMovimento*> _itens;
  QStringList _ordem;
};

}  // namespace shell
