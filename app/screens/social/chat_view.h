#pragma once
// One open conversation: the message list over the composer, following a chat state. Hosts key
// it by chat id (the shell's chat page, normal; the call chat, compact); the same chat reopened
// with a fresh state is handed to the same view. The view never disposes the state.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/screens/social/linha_mensagem.h"

class ChatEstado;
class Compositor;
class ListaMensagens;
struct ServicosChat;

class ChatView : public QWidget {
  Q_OBJECT
 public:
  // Closer than this to the newest end counts as having read the chat.
  static constexpr int kLidoPx = 120;

  ChatView(ChatEstado* estado, std::function<void(QString perfilId)> abrirPerfil, bool compacto = false,
           ServicosChat* servicos = nullptr, QWidget* pai = nullptr);
  ~ChatView() override;
  void definirEstado(ChatEstado* estado);
  ChatEstado* estado() const { return _ctx.estado; }
  ListaMensagens* lista() const { return _lista; }
  Compositor* compositor() const { return _compositor; }
  ContextoLinhas& contexto() { return _ctx; }

 private:
  void ligar();
  void aoMudar();
  void irPara(const std::optional<QString>& id);
  ContextoLinhas _ctx;
  ListaMensagens* _lista;
  Compositor* _compositor;
  QMetaObject::Connection _mudou, _salto;
};
