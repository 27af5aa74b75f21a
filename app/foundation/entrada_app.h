#pragma once
// The non-visual steps of the root: the first screen, entering the app, signing out and the
// auth deep links. The root (its phases and screens) calls these and applies their answers.
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/link_auth.h"
#include "app/foundation/link_convite.h"

enum class FaseRaiz { carregando, offline, entrada, app };

// Where the start-up or the sign-in leads.
struct Destino {
  enum class Tipo { login, cadastroApelido, app, offline };
  Tipo tipo = Tipo::login;
  std::optional<QJsonObject> perfil;  // with `app`
};

// The first screen: no session → login; a profile row → app; no row → nickname step;
// a failed read → offline (the root retries the start every 5 s).
QCoro::Task<Destino> decidirPrimeiraTela();

// Entering the app up to the signed-in state: the session's user and profile (read unless
// given; a failed read counts as no row). With `app`, the row is in the cache and `meuId` is
// the user; the root then builds the signed-in state.
struct Entrada {
  Destino destino;
  QString meuId;
};
QCoro::Task<Entrada> entrarNoApp(std::optional<QJsonObject> perfil = std::nullopt);

// The process-wide sign-out hook that the settings call after a confirmed sign-out; the root
// sets it to its teardown when entering the app. Never cleared.
std::function<QCoro::Task<void>()>& aoSairDaConta();

// Sign-out from the user menu after the root's confirmation: every session of the account ends.
// The client removes the local session and emits its signed-out event also when the request
// fails; `teardown` is then awaited directly as well (it must tolerate running twice).
QCoro::Task<void> sairDaConta(std::function<QCoro::Task<void>()> teardown);
// The same for this computer's session only (the rail's user menu).
QCoro::Task<void> sairDaContaNesteComputador(std::function<QCoro::Task<void>()> teardown);

// The PKCE flow kinds of the two deep links.
inline const QString kFluxoLogin = QStringLiteral("login");
inline const QString kFluxoPerfil = QStringLiteral("perfil");
// The redirect targets given to the browser flows.
inline const QString kLinkLogin = QStringLiteral("ondrel://auth/login");
inline const QString kLinkPerfil = QStringLiteral("ondrel://auth/perfil");

// What the root does for a deep link (after Desktop.mostrar(), which every link gets).
struct AcaoLink {
  enum class Tipo {
    nada,
    segurar,            // the client is not started yet: keep it in linkPendente
    concluirGoogle,     // after the next frame: TelaEntradaState.concluirGoogle(codigo)
    erroGoogle,         // after the next frame: TelaEntradaState.mostrarErro()
    waitlistGoogle,     // after the next frame: TelaEntradaState.irParaWaitlistPorGoogle()
    vinculada,          // toast "Conta do Google vinculada"
    erroVinculo,        // error toast "Não foi possível vincular a conta do Google." (+ detalhe)
    convite,            // join through the invitation link's `codigo` once signed in
    conviteInvalido,    // error toast `detalhe`: the link cannot hold a code of ours
  };
  Tipo tipo = Tipo::nada;
  bool irParaLogin = false;  // first _irParaEntrada(login)
  QString codigo;
  QString detalhe;  // outside text: show as plain text
};


// Decides a link. A code is honoured only while this process has a PKCE flow of that kind
// pending (the "/perfil" exchange happens here); a "/login" link never leaves the app phase.
QCoro::Task<AcaoLink> tratarLinkAuth(QUrl uri, bool iniciado, FaseRaiz fase);
// Every link the app takes: invitation links ("ondrel://convite/<code>"), then the sign-in ones.
QCoro::Task<AcaoLink> tratarLink(QUrl uri, bool iniciado, FaseRaiz fase);
