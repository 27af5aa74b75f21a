#pragma once
// The room's call chat as the engine holds it. The chat itself (its rows, sends, read marks) is
// the signed-in state's chat state, a layer above; the engine only asks for one, learns of rows
// that arrive, marks it read and closes it at the leave. `ContextoSala::criarChat` makes one.
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

class ChatDaSala : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QString canalId() const = 0;
  // `forcar`: even when the newest row was already marked.
  virtual void marcarLido(bool forcar) = 0;
  // Stops everything; the object stays until its owner goes (a view may still point at it).
  virtual void encerrar() = 0;

 Q_SIGNALS:
  // A row stored or received, with its author's id.
  void chegouMensagem(QString autorId);
};

struct PedidoDeChat {
  QJsonObject canal;  // the room row as a voice channel's chat ("tipo" "voz", "icone" "💬")
  QString meuId;
  QString cargo;  // the user's role in the room's community, "membro" without a member row
  std::function<QJsonArray()> membros;  // the community's member profiles
  std::function<bool()> mostrado;       // whether the chat is on screen (rows are read only then)
};

using CriarChatDaSala = std::function<ChatDaSala*(PedidoDeChat pedido, QObject* dono)>;

// What rooms made by `contextoDoProcesso` use; set by the application root (none: no call chat).
void definirCriarChatDoProcesso(CriarChatDaSala f);
ChatDaSala* criarChatDoProcesso(PedidoDeChat pedido, QObject* dono);
