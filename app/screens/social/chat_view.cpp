/*
 * Joins a message list and a composer over one chat state and keeps both in step with it. Row
 * callbacks and services travel in the shared _ctx, which the list holds by pointer. Each state
 * change refreshes list and composer, and a jump request published by the state is served by the
 * list. Swapping the state goes through definirEstado, which moves the subscriptions before the
 * children refresh.
 */
#include "app/screens/social/chat_view.h"

#include <QVBoxLayout>

#include "app/screens/social/atividade.h"
#include "app/screens/social/compositor.h"
#include "app/screens/social/lista_mensagens.h"
#include "app/screens/social/reacoes.h"
#include "app/screens/social/servicos_chat.h"
#include "app/state/chat_estado.h"

namespace {
const QString kMaisAtras = QStringLiteral("Essa mensagem está mais atrás no histórico. Carregue mais para vê-la.");
}

ChatView::ChatView(ChatEstado* estado, std::function<void(QString)> abrirPerfil, bool compacto, ServicosChat* servicos, QWidget* pai)
    : QWidget(pai) {
  setAccessibleName(QStringLiteral("Conversa"));
  _ctx.estado = estado;
  _ctx.margem = compacto ? 12 : 19.2;
  _ctx.abrirPerfil = std::move(abrirPerfil);
  _ctx.servicos = servicos ? servicos : &ServicosChat::padrao();
  _ctx.abrirEmojis = [this](QWidget* ancora, QString id) {
    QPointer<ChatEstado> c = _ctx.estado;
    chat::abrirSeletorEmoji(ancora, [c, id](QString emoji) {
      if (c) c->reagir(id, emoji);
    });
  };
  // A message carrying an activity marker shows the invitation card instead of its text.
  _ctx.cartaoAtividade = [this](QJsonObject m, QWidget* pai) -> QWidget* {
    const auto id = atividade::conviteDaMensagem(m.value(QLatin1String("conteudo")).toString());
    if (!id || !_ctx.estado) return nullptr;
    auto* c = new atividade::CartaoConviteAtividade(*id, _ctx.estado->contexto().meuId, pai);
    // Queued, so the rebuild runs from the event loop after the card's signal handler has
    // returned, not in the middle of the card's own work.
    connect(c, &atividade::CartaoConviteAtividade::alturaMudou, _lista, &ListaMensagens::reconstruir, Qt::QueuedConnection);
    return c;
  };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _lista = new ListaMensagens(&_ctx, this);
  _compositor = new Compositor(estado, compacto, _ctx.servicos, this, this);
  _compositor->irParaFim = [this] { _lista->irParaFim(); };
  col->addWidget(_lista, 1);
  col->addWidget(_compositor);
  connect(_lista, &ListaMensagens::deslocamentoMudou, this, [this](int d) {
    // A distance of 119 px from the newest end marks the chat as read, 120 does not.
    if (d < kLidoPx && _ctx.estado) _ctx.estado->marcarLido(false);
  });
  ligar();
  _lista->reconstruir();
}

ChatView::~ChatView() {
  disconnect(_mudou);
  disconnect(_salto);
}

void ChatView::ligar() {
  // The old state's connections go first, even when the new state is null; otherwise a replaced
  // state would still drive this view.
  disconnect(_mudou);
  disconnect(_salto);
  ChatEstado* c = _ctx.estado;
  if (!c) return;
  _mudou = connect(c, &ChatEstado::mudou, this, [this] { aoMudar(); });
  _salto = c->irParaMensagem.ouvir(this, [this](std::optional<QString> id) { irPara(id); });
}

void ChatView::definirEstado(ChatEstado* estado) {
  if (estado == _ctx.estado) return;
  _ctx.estado = estado;
  ligar();
  _compositor->definirEstado(estado);
  aoMudar();
}

void ChatView::aoMudar() {
  _lista->reconstruir();
  _compositor->atualizar();
}

void ChatView::irPara(const std::optional<QString>& id) {
  ChatEstado* c = _ctx.estado;
  if (!id || !c) return;
  const QString alvo = *id;
  // The request is consumed before it is served. A call with the empty value ends at the check
  // above.
  c->irParaMensagem.definir(std::nullopt);
  if (!_lista->irPara(alvo)) c->mostrarErro(kMaisAtras);
}
