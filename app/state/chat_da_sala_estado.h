#pragma once
// The room engine's call chat over a chat state, which it owns: what the room screen draws and
// what the engine marks read and closes. `ligarChatDaChamada` makes it the process's factory.
#include "app/calls/chat_da_sala.h"

class ChatEstado;

class ChatDaSalaEstado : public ChatDaSala {
  Q_OBJECT
 public:
  ChatDaSalaEstado(PedidoDeChat pedido, QObject* pai = nullptr);
  QString canalId() const override;
  void marcarLido(bool forcar) override;
  void encerrar() override;
  ChatEstado* estado() const { return _estado; }

 private:
  ChatEstado* _estado;
};

// The rooms made by `contextoDoProcesso` hold a `ChatDaSalaEstado`.
void ligarChatDaChamada();
