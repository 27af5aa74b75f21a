#pragma once
// What the root view needs from the layers below, as functions, so tests can stand in for the
// network and the session. `padrao()` gives the real ones.
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/fabrica_de_sala.h"
#include "app/foundation/entrada_app.h"
#include "app/screens/entrada/servicos_entrada.h"

class Lobby;
class Telefone;

struct ServicosRaiz {
  // Reads the site configuration; false on any failure.
  std::function<QCoro::Task<bool>()> carregarConfig;
  // Starts the backend client; false when it cannot start (treated like an unreachable site).
  // `aoSairDaSessao` is called on every signed-out event of the client from then on.
  std::function<QCoro::Task<bool>(std::function<void()> aoSairDaSessao)> iniciarCliente;
  // The first screen from the stored session and the profile row.
  std::function<QCoro::Task<Destino>()> decidir;
  // Entering the app: the Lobby, or where the user must go first.
  std::function<QCoro::Task<Entrada>(std::optional<QJsonObject> perfil)> entrarNoApp;
  // Runs the signed-in state's start sequence (tests without a site leave it out).
  std::function<QCoro::Task<void>(Lobby* lobby)> iniciarLobby;
  // What a deep link asks of the root.
  std::function<QCoro::Task<AcaoLink>(QUrl link, bool iniciado, FaseRaiz fase)> tratarLink;
  // What the sign-in screen calls (its actions, the Google code exchange, the browser).
  ServicosEntrada entrada;
  // Brings the window forward (every deep link does).
  std::function<void()> mostrarJanela;
  // Marks activity in the room engine of the current call, when there is one.
  std::function<void()> marcarAtividade;
  // Quits the application (Ctrl+Q).
  std::function<void()> sair;
  // Room engines of the signed-in state's calls (empty: joining a call makes none).
  FabricaDeSala fabricaDeSala;
  // The incoming-call service of one sign-in, owned by `dono` (empty: nothing rings).
  std::function<Telefone*(QObject* dono)> criarTelefone;

  static ServicosRaiz padrao();
};
