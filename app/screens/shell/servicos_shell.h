#pragma once
// The seams of the shell: screens and dialogs other units own, and the platform services it
// uses. The root (and each owner, once it exists) fills `padrao()`; an empty entry is skipped,
// an empty screen factory leaves its area empty.
#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Lobby;
class SalaDoLobby;
template <typename T>
class Observavel;

namespace shell {

class PresencaDoShell;

// Screens of the content area and the panels placed in the frame, by `Lobby.tela`.
struct Conteudos {
  // "chat": the open chat (its state object); a new chat id builds a new screen.
  std::function<QWidget*(Lobby* lobby, QObject* chat)> chat;
  // "chamada": the room screen of the current engine.
  std::function<QWidget*(Lobby* lobby, SalaDoLobby* sala)> sala;
  std::function<QWidget*(Lobby* lobby)> amigos;
  std::function<QWidget*(Lobby* lobby)> plugins;
  std::function<QWidget*(Lobby* lobby)> pluginsPessoais;
  std::function<QWidget*(Lobby* lobby)> plugin;
  // The channel column's body while no community is active.
  std::function<QWidget*(Lobby* lobby)> painelAmigos;
  // The members column of "chat" and "voz" in a community.
  std::function<QWidget*(Lobby* lobby)> colunaMembros;
  // The own profile's preview beside the user panel (it takes no input).
  std::function<QWidget*(QJsonObject perfil, QString status)> previewMeuPerfil;
  // The incoming-call card laid over everything (it shows and hides itself).
  std::function<QWidget*(QWidget* pai)> cartaoChamadaRecebida;
};

// Dialogs and cards other units own.
struct Modais {
  std::function<void(Lobby*)> abrirCriarComunidade;
  std::function<void(Lobby*)> abrirConvidar;
  // `categoria` empty: none; `tipoInicial` "texto" or "voz".
  std::function<void(Lobby*, QString categoria, QString tipoInicial)> abrirCriarCanal;
  std::function<void(Lobby*)> abrirEditarComunidade;
  std::function<void(Lobby*)> abrirSonsDaComunidade;
  std::function<void(Lobby*)> confirmarExcluirComunidade;
  std::function<void(Lobby*)> confirmarSairDaComunidade;
  // Asks, then deletes the category through `Lobby::excluirCategoria`.
  std::function<void(Lobby*, QString categoria)> confirmarExcluirCategoria;
  std::function<void(Lobby*, QJsonObject canal)> abrirEditarCanal;
  std::function<void(Lobby*, QJsonObject canal)> confirmarExcluirCanal;
  // The profile card; `aoMudar` gets the changed own profile, `aoMensagem` the profile to write to.
  std::function<void(Lobby*, QJsonObject perfil, bool conectado, std::function<void(QJsonObject)> aoMudar,
                     std::function<void(QJsonObject)> aoMensagem)>
      abrirCardPerfil;
  // Settings at a section ("perfil").
  std::function<void(Lobby*, QString secao)> abrirConfiguracoes;
  std::function<void(Lobby*)> abrirReportarProblema;
  std::function<void()> abrirLoja;
  // The room's per-person volume menu at a global point with extra entries below it; false
  // when it cannot (then the plain menu opens).
  std::function<bool(SalaDoLobby*, QString conta, QPointF global, std::function<void()> perfil,
                     std::function<void()> mensagem)>
      abrirMenuVolume;
};

struct ServicosShell {
  Conteudos conteudos;
  Modais modais;
  PresencaDoShell* presenca = nullptr;  // not owned; none: no room shows anyone
  // Opens an address in the system browser (only http and https reach it).
  std::function<void(QUrl)> abrirUrl;
  // The site's own address (the rail's site entry).
  std::function<QString()> origemDoSite;
  // Problem reports are offered (test builds).
  std::function<bool()> relatoDisponivel;
  // Whether the realtime socket is lost (not owned); none: the process's socket watcher.
  Observavel<bool>* conexaoPerdida = nullptr;
  static ServicosShell& padrao();
};

// `conexaoPerdida`, else the process's socket watcher; null when there is neither.
Observavel<bool>* conexaoPerdida(const ServicosShell& servicos);

}  // namespace shell
