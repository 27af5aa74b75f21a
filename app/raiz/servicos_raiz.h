#pragma once
// What the root view needs from the layers below, as functions, so tests can stand in for the
// network and the session. `padrao()` gives the real ones.
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

struct PerfilLido {
  std::optional<QJsonObject> perfil;  // the row, when there is one
  bool erro = false;                  // the read failed (not the same as "no row")
};

struct ServicosRaiz {
  // Reads the site configuration; false on any failure.
  std::function<QCoro::Task<bool>()> carregarConfig;
  // Starts the backend client; false when it cannot start (treated like an unreachable site).
  std::function<QCoro::Task<bool>()> iniciarCliente;
  // The signed-in user's id from the stored session; empty without a session.
  std::function<QString()> usuarioDaSessao;
  std::function<QCoro::Task<PerfilLido>(QString)> buscarPerfil;
  // Marks activity in the room engine of the current call, when there is one.
  std::function<void()> marcarAtividade;
  // Quits the application (Ctrl+Q).
  std::function<void()> sair;

  static ServicosRaiz padrao();
};
