/*
 * Creates and holds the process's one backend client, and answers questions about its session and
 * this instance's identity. All shared state sits in one Estado, built on first use. The start
 * needs the local preferences open; it reads the stay-connected choice, picks a vault, drops a
 * stored session that is not to be kept, builds the client and restores the session. The client is
 * released when the application shuts down.
 */
#include "app/foundation/sessao_backend.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QUuid>
#include <stdexcept>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/realtime_ligado.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_local.h"

namespace {

const QString kChaveContinuar = QStringLiteral("auth:continuar-conectado");

struct Estado {
  std::unique_ptr<supabase::Cliente> cliente;
  // Empty until first read, then the cached preference.
  std::optional<bool> continuar;
  sessao_backend::Seams seams;
  // Kept apart from the client so that a second start reuses the same vault and what it remembers
  // of this run.
  std::shared_ptr<supabase::ArmazemSessao> cofrePadrao;
  std::function<void()> avisoDoChaveiro;
};

// The client owns sockets and network managers: it must go while the application still
// exists, not among the static destructors after it (a half-open realtime socket crashed there).
Estado& estado();

void liberarCliente() {
  Estado& e = estado();
  e.cliente.reset();
  e.cofrePadrao.reset();
}

Estado& estado() {
  static Estado e;
  static const bool liberacao = [] {
    // Registered once, at the first use of this state, and only if the application object exists
    // by then; create it before calling in here.
    if (QCoreApplication::instance()) qAddPostRoutine(liberarCliente);
    return true;
  }();
  (void)liberacao;
  return e;
}

}  // namespace

supabase::Cliente& sb() {
  Q_ASSERT(estado().cliente);
  return *estado().cliente;
}

bool sbIniciado() { return estado().cliente != nullptr; }

bool continuarConectado() {
  Estado& e = estado();
  if (!e.continuar) {
    ArmazemLocal* armazem = dados::prefsLocais();
    // A missing key or a missing store both count as true, and that answer is cached too.
    e.continuar = armazem ? armazem->verdade(kChaveContinuar).value_or(true) : true;
  }
  return *e.continuar;
}

void definirContinuarConectado(bool valor) {
  // Cached before the write, so the choice holds for this run even when storing it fails and
  // throws.
  estado().continuar = valor;
  ArmazemLocal* armazem = dados::prefsLocais();
  if (!armazem || !armazem->gravar(kChaveContinuar, valor))
    throw std::runtime_error("não foi possível gravar auth:continuar-conectado");
}

void definirAvisoDoChaveiro(std::function<void()> aviso) { estado().avisoDoChaveiro = std::move(aviso); }

namespace {
// Outside the coroutine body (GCC 12 and temporaries there).
void configurarRelogioDoRealtime(supabase::Cliente& cliente) { cliente.realtime().configurar({agendaDoRelogio()}); }
}  // namespace

QCoro::Task<void> iniciarSupabase() {
  Estado& e = estado();
  if (!dados::prefsLocais()) throw std::runtime_error("armazenamento local não iniciado");
  // Drops an answer cached before the store was open, so the stored choice is read now.
  e.continuar.reset();
  const bool continuar = continuarConectado();

  std::shared_ptr<supabase::ArmazemSessao> cofre = e.seams.cofre;
  if (!cofre) {
    if (!e.cofrePadrao)
      e.cofrePadrao = std::make_shared<ChaveiroSistema>(QStringLiteral("Ondrel"), nullptr, [] {
        // Looked up when the vault reports, so the notice may be set or changed after the start.
        if (estado().avisoDoChaveiro) estado().avisoDoChaveiro();
      });
    cofre = e.cofrePadrao;
  }
  const QString chave = supabase::Cliente::chaveDeSessao(config().supabaseUrl);
  // Must precede recuperarSessao(), or the old session would be restored. The system vault only
  // queues the removal, but answers reads as removed at once.
  if (!continuar) co_await cofre->remover(chave);

  supabase::OpcoesCliente opcoes;
  opcoes.transporte = e.seams.transporte;
  // The choice is asked at each write, so a change takes effect at the next one without rebuilding
  // the client.
  opcoes.armazem = std::make_shared<SessaoLocal>(cofre, [] { return continuarConectado(); });
  opcoes.chaveArmazem = chave;
  opcoes.agoraMs = [] { return Relogio::i().agoraMs(); };
  e.cliente = std::make_unique<supabase::Cliente>(config().supabaseUrl, config().supabaseKey, std::move(opcoes));
  // Realtime timers on the process's clock, so tests can drive heartbeats and back-offs.
  configurarRelogioDoRealtime(*e.cliente);
  // The client already exists here: sbIniciado() is true while the session is still being
  // restored.
  co_await e.cliente->auth().recuperarSessao();
}

const QString& meuPeerId() {
  static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return id;
}

QString versaoDoArquivo(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QStringLiteral("dev");
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString linha = in.readLine().trimmed();
    if (!linha.isEmpty()) return linha.left(120);
  }
  // Tells a failed read from a file that ended without any text, which gives an empty string.
  if (f.error() != QFileDevice::NoError) return QStringLiteral("dev");
  return QString();
}

const QString& versaoDoApp() {
  static const QString v = versaoDoArquivo(QCoreApplication::applicationDirPath() + QStringLiteral("/VERSAO.txt"));
  return v;
}

QString salaTopic(const QString& slug) { return QStringLiteral("sala:") + slug; }

std::optional<QString> tokenAtual() {
  if (!sbIniciado() || !sb().auth().sessao()) return std::nullopt;
  return sb().auth().sessao()->accessToken();
}

QCoro::Task<std::optional<QString>> tokenValido() {
  if (!sbIniciado()) co_return std::nullopt;
  const std::optional<supabase::Sessao> s = co_await sb().auth().sessaoValida();
  if (!s) co_return std::nullopt;
  co_return s->accessToken();
}

bool perdiAChamada(const QString& meuPeer, qint64 minhaEntrada, const std::optional<OutraSessao>& outra) {
  if (!outra) return false;
  if (outra->desde != minhaEntrada) return outra->desde > minhaEntrada;
  return outra->chave > meuPeer;
}

namespace sessao_backend {
void definirSeams(Seams seams) { estado().seams = std::move(seams); }
// Only the client goes; seams, default vault and cached choice stay, and the next start rereads
// the choice.
void encerrar() { estado().cliente.reset(); }
}  // namespace sessao_backend
