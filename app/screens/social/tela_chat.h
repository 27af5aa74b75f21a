#pragma once
// The content screen of an open chat: its header (icon, upper-cased name, topic) with the call
// buttons by kind, "Voltar à chamada", the pins and the members toggle, above the chat view.
// Rebuilt from the Lobby on every notification, keeping its pieces by key.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/tela_de_conteudo.h"

class Lobby;
class ChatView;
class Clicavel;
class Rotulo;
class Icone;
class IconeBtn;
struct ServicosChat;

namespace social {

struct BotaoCabecalho {
  QString chave;  // "voz", "video", "tela", "voltar", "fixadas", "membros"
  QString icone;
  QString dica;
  bool habilitado = true;
  bool ativo = false;
  bool operator==(const BotaoCabecalho&) const = default;
};

// What the header's actions depend on.
struct EntradaCabecalho {
  QString tipo;                        // "texto", "voz", "dm", "grupo"
  std::optional<QJsonObject> pessoa;   // the other person of a direct conversation
  QString status;                      // that person's status
  std::optional<QString> chamadaCom;   // the other party of the running call
  std::optional<QString> nomeGrupo;    // groups
  bool membrosVisiveis = false;
};
QList<BotaoCabecalho> acoesCabecalho(const EntradaCabecalho& e);

// Opens a person's profile card (user id); the profile card's owner sets it. Empty: nothing.
std::function<void(Lobby* lobby, QString perfilId)>& abrirCardPerfil();

class TelaChat : public QWidget, public TelaDeConteudo {
  Q_OBJECT
 public:
  explicit TelaChat(Lobby* lobby, ServicosChat* servicos = nullptr, QWidget* pai = nullptr);
  // The header's drawer button shows while there is a drawer to open.
  void definirAbrirGaveta(std::function<void()> abrir) override;
  IconeBtn* gaveta() const { return _gaveta; }
  ChatView* chatView() const { return _chat; }
  Clicavel* botao(const QString& chave) const;
  QString titulo() const;
  QString topico() const;

 private:
  void reconstruir();
  QPointer<Lobby> _lobby;
  ServicosChat* _servicos;
  QWidget* _cabecalho;
  IconeBtn* _gaveta;
  std::function<void()> _abrirGaveta;
  Icone* _icone;
  Rotulo* _nome;
  QWidget* _regra;
  Rotulo* _topico;
  QWidget* _acoes;
  QHash<QString, Clicavel*> _botoes;
  QList<BotaoCabecalho> _atuais;
  ChatView* _chat = nullptr;
};

// The shell's content factory for "chat": the screen, or null while no chat is open. Keyed by
// the open chat's id by the caller.
QWidget* criarTelaChat(Lobby* lobby, QWidget* pai);

}  // namespace social
