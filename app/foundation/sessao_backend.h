#pragma once
// The process's one backend client `sb` and the small identities this process stamps on what it
// sends: its peer id, the version text, room topics and the current access token.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "supabase/cliente.h"

// The client; only valid once `sbIniciado()`.
supabase::Cliente& sb();
bool sbIniciado();

// Starts `sb` from the site configuration (`config()`), with the session storage below, and
// restores a stored session. Once per process; errors of the store reach the caller.
QCoro::Task<void> iniciarSupabase();

// "Continuar conectado" (local key "auth:continuar-conectado", default true). While false no
// session is persisted and a stored one is removed at start.
bool continuarConectado();
void definirContinuarConectado(bool valor);

// Called once when the system keychain cannot keep a session that was to be kept.
void definirAvisoDoChaveiro(std::function<void()> aviso);

// A random UUID v4 made on first use, fixed for the process.
const QString& meuPeerId();
// The first non-empty trimmed line of VERSAO.txt beside the executable (≤120), else "dev".
const QString& versaoDoApp();
QString versaoDoArquivo(const QString& caminho);

QString salaTopic(const QString& slug);

// The access token of the current session, as it stands (may be about to expire).
std::optional<QString> tokenAtual();
// The same, refreshed first when it is near expiry: use this for bearer requests to the site.
QCoro::Task<std::optional<QString>> tokenValido();

struct OutraSessao {
  QString chave;     // its presence key
  qint64 desde = 0;  // when it joined its call, epoch ms
};
// Whether this instance leaves its call for another session of the same account: the session
// that joined last keeps the call; a tie goes to the greater presence key.
bool perdiAChamada(const QString& meuPeer, qint64 minhaEntrada, const std::optional<OutraSessao>& outra);

namespace sessao_backend {
// Test seams of the start: the transport of the client and the vault under the session storage
// (the system keychain when empty).
struct Seams {
  std::shared_ptr<supabase::Transporte> transporte;
  std::shared_ptr<supabase::ArmazemSessao> cofre;
};
void definirSeams(Seams seams);
// Forgets the client, as a restart would (tests).
void encerrar();
}  // namespace sessao_backend
