#pragma once
// The platform services and openers the room screen uses, injected so tests give fakes
// (clipboard, device lists, toasts) and the shell gives its own openers.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/room/dispositivos.h"

namespace room {

class SalaVista;

struct ServicosTelaSala {
  std::function<void(QString texto)> copiar;                               // the clipboard
  std::function<void(QString titulo, QString detalhe, bool erro)> toast;  // a toast, detail under it
  ListarDispositivos listarDispositivos;
  std::function<void()> abrirConfiguracoes;  // the settings panel at its "voz" section
  std::function<void(QString userId)> abrirPerfil;
  std::function<void()> abrirGaveta;  // the shell's channel drawer of the narrow layout
  // The call chat's body (given the room), and the pinned-messages popover under a control.
  std::function<QWidget*(SalaVista* sala, QWidget* pai)> criarChat;
  std::function<void(SalaVista* sala, QWidget* botao)> abrirFixadas;
  // The call-more panel: a friend's status as the signed-in state knows it ("online" … "offline",
  // empty: unknown), and the dialog for a call that would repeat existing groups.
  std::function<QString(QJsonObject perfil)> statusDoAmigo;
  std::function<void(QList<QJsonObject> grupos, QString nomes)> gruposDuplicados;

  // The system clipboard, the kit's toast and the audio client's device lists; no openers.
  static ServicosTelaSala doProcesso();
};

}  // namespace room
