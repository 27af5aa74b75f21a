/*
 * Adapts a chat state to the interface the room engine expects: the request's fields become the
 * chat's context, each new row is passed on as just its author's id, and the other calls go
 * straight to the owned state.
 */
#include "app/state/chat_da_sala_estado.h"

#include "app/state/chat_estado.h"

ChatDaSalaEstado::ChatDaSalaEstado(PedidoDeChat pedido, QObject* pai) : ChatDaSala(pai) {
  // `atualizarNaoLidos` stays empty, so `gravarLeitura` records a reading here without refreshing
  // anything afterwards.
  ContextoChat contexto;
  contexto.meuId = pedido.meuId;
  contexto.meuCargo = pedido.cargo;
  contexto.membros = std::move(pedido.membros);
  contexto.mostrado = std::move(pedido.mostrado);
  _estado = new ChatEstado(std::move(pedido.canal), std::move(contexto), this);
  connect(_estado, &ChatEstado::novaMensagem, this,
          [this](const QJsonObject& linha) { Q_EMIT chegouMensagem(linha.value(QLatin1String("autor")).toString()); });
}

QString ChatDaSalaEstado::canalId() const { return _estado->canalId(); }
void ChatDaSalaEstado::marcarLido(bool forcar) { _estado->marcarLido(forcar); }
void ChatDaSalaEstado::encerrar() { _estado->dispose(); }

void ligarChatDaChamada() {
  definirCriarChatDoProcesso([](PedidoDeChat pedido, QObject* dono) -> ChatDaSala* { return new ChatDaSalaEstado(std::move(pedido), dono); });
}
