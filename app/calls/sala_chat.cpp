// The call chat: the text chat of the room's voice channel, shown beside the stage, with a mark
// for rows that arrived while it was hidden.
#include "app/calls/dados_da_sala.h"
#include "app/calls/sala.h"
#include "app/foundation/armazem_local.h"

namespace {
const QString kChaveChat = QStringLiteral("disc:chat-chamada");
}  // namespace

QCoro::Task<> Sala::_iniciarChat() {
  if (!_comunidadeId || !_linhaDaSala || _chatDaChamada || !_ctx.criarChat) co_return;
  QPointer<Sala> eu(this);
  const QJsonArray membros = co_await dados_sala::listarMembros(_ctx.cliente, *_comunidadeId);
  if (!eu || _saiu || _chatDaChamada) co_return;
  _membrosDaComunidade = membros;
  const QString meuId = _meuPerfil.value(QLatin1String("id")).toString();
  QString cargo = QStringLiteral("membro");
  for (const QJsonValue& v : membros) {
    const QJsonObject m = v.toObject();
    if (m.value(QLatin1String("perfil_id")).toString() == meuId && m.value(QLatin1String("cargo")).isString())
      cargo = m.value(QLatin1String("cargo")).toString();
  }
  _chatVisivel = !_ctx.armazem || _ctx.armazem->texto(kChaveChat) != QStringLiteral("0");

  QJsonObject canal = *_linhaDaSala;
  canal.insert(QStringLiteral("tipo"), QStringLiteral("voz"));
  canal.insert(QStringLiteral("icone"), QStringLiteral("💬"));
  PedidoDeChat pedido;
  pedido.canal = canal;
  pedido.meuId = meuId;
  pedido.cargo = cargo;
  pedido.membros = [eu]() -> QJsonArray {
    QJsonArray perfis;
    if (!eu) return perfis;
    for (const QJsonValue& v : eu->_membrosDaComunidade)
      if (const QJsonValue p = v.toObject().value(QLatin1String("perfil")); p.isObject()) perfis.append(p);
    return perfis;
  };
  // A closed chat's rows are not read: they are what the unseen mark is about.
  pedido.mostrado = [eu] { return eu && !eu->_saiu && eu->_chatVisivel; };
  _chatDaChamada = _ctx.criarChat(std::move(pedido), this);
  if (!_chatDaChamada) co_return;
  // The user's own rows (a send echoed back) are nothing new to them.
  connect(_chatDaChamada.data(), &ChatDaSala::chegouMensagem, this, [this, meuId](const QString& autor) {
    if (_saiu || _chatVisivel || _chatComNovidade || autor == meuId) return;
    _chatComNovidade = true;
    _avisar();
  });
  _avisar();
}

void Sala::mostrarChat(bool mostrar) {
  _chatVisivel = mostrar;
  if (_ctx.armazem) _ctx.armazem->gravar(kChaveChat, mostrar ? QStringLiteral("1") : QStringLiteral("0"));
  if (mostrar) {
    _chatComNovidade = false;
    if (_chatDaChamada && !_saiu) _chatDaChamada->marcarLido(true);
  }
  _avisar();
}

void Sala::_encerrarChat() {
  if (_chatDaChamada) _chatDaChamada->encerrar();
  _chatComNovidade = false;
}
