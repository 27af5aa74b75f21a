/*
 * Builds the surroundings in which the settings tests open the panel. Mundo replaces the stored
 * preferences, creates a Lobby and hands the panel services that count their calls; its
 * administrator check waits in a Retida until a test releases it. A test therefore sets up a
 * Mundo, opens the panel, releases the answer and then looks at the widgets through achar and
 * botao. Closing comes before the Lobby is disposed of, since the panel works on it.
 */
#pragma once
// The settings panel opened over a test root with a Lobby of its own, the site's answers at
// the panel's seams held until the test releases them, and pictures compared with
// tests/screens/config_imagens.
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include <coroutine>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/screens/community/painel_config.h"
#include "app/ui/botao.h"
#include "app/ui/modal.h"
#include "tests/screens/por_nome.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/qcoro_teste.h"
#include "tests/ui/suporte.h"

namespace config_teste {

// An answer that arrives when the test says so.
template <typename T>
struct Retida {
  T valor{};
  // `pedida` tells a test that the answer was asked for; `solta` lets later requests pass without
  // waiting.
  bool pedida = false, solta = false;
  // Room for one waiter: a second wait before the release would replace the first handle.
  std::coroutine_handle<> espera;
  struct Espera {
    Retida* r;
    bool await_ready() const noexcept { return r->solta; }
    void await_suspend(std::coroutine_handle<> h) noexcept { r->espera = h; }
    T await_resume() const { return r->valor; }
  };
  QCoro::Task<T> esperar() {
    pedida = true;
    Espera e{this};  // named: GCC 12 may destroy a temporary awaiter twice
    co_return co_await e;
  }
  void soltar(T v) {
    valor = std::move(v);
    // Value and flag are set before the resume, because the coroutine reads the value as soon as
    // it continues. The handle is emptied first, so a coroutine that continues cannot be resumed
    // twice.
    solta = true;
    if (auto h = std::exchange(espera, nullptr)) h.resume();
    QCoreApplication::processEvents();
  }
};

class Mundo {
 public:
  explicit Mundo(QString meuId = QStringLiteral("eu"), QJsonObject perfil = {{"id", "eu"}, {"apelido", "eu_mesmo"}}) {
    // A new store in memory, then a reload, so that no preference from an earlier test remains.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    Prefs::i().recarregar();
    lobby = std::make_unique<Lobby>(meuId, perfil, servicosLobby());
    servicos.verificarAdmin = [this]() -> QCoro::Task<bool> { co_return co_await admin.esperar(); };
    servicos.contarPendentes = [this]() -> QCoro::Task<int> {
      ++contagens;
      co_return pendentes;
    };
    servicos.seguirWaitlist = [this](std::function<void()> aoMudar) -> std::function<void()> {
      ++assinaturas;
      aoMudarWaitlist = aoMudar;
      // The panel gets this back as its way to unsubscribe; the count shows whether it was used.
      return [this] {
        ++cancelamentos;
        aoMudarWaitlist = {};
      };
    };
  }
  ~Mundo() {
    // The panel holds a pointer to the Lobby, so it has to be gone before the Lobby is disposed
    // of.
    fecharTudo();
    lobby->dispose();
  }
  static ServicosLobby servicosLobby() {
    // Static, because the services keep its address after this function returns.
    static PresencaFalsa presenca;
    ServicosLobby s;
    s.presenca = &presenca;
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    return s;
  }

  configuracoes::PainelConfiguracoes* abrir(const QString& secao = QStringLiteral("perfil")) {
    configuracoes::abrirConfiguracoes(lobby.get(), secao, &servicos);
    QCoreApplication::processEvents();
    return configuracoes::painelAberto();
  }
  void fecharTudo() {
    for (QWidget* m : modal::abertos()) QTest::keyClick(m, Qt::Key_Escape);
    teste::ate([] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return !configuracoes::painelAberto();
    });
  }

  // Members are built from top to bottom, so motion, clock and root window are in place before the
  // constructor makes the Lobby.
  SemMovimento semMovimento;
  RelogioFalso relogio{QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC)};
  RaizDeTeste raiz;
  std::unique_ptr<Lobby> lobby;
  configuracoes::ServicosConfig servicos;
  Retida<bool> admin;
  int pendentes = 0, contagens = 0, assinaturas = 0, cancelamentos = 0;
  std::function<void()> aoMudarWaitlist;
};

inline ::testing::AssertionResult igualAGuardada(const QImage& atual, const QString& nome) {
  return fotos::igualAGuardadaEm(atual, QStringLiteral("tests/screens/config_imagens"), nome);
}

// The shown widgets of type T named `nome` under `raiz`.
template <typename T = QWidget>
T* achar(QWidget* raiz, const QString& nome) {
  return teste::achar<T>(raiz, nome);
}
using teste::clicar;

// The kit button labelled `texto` in the topmost dialog (or under `raiz`).
inline Botao* botao(const QString& texto, QWidget* raiz = nullptr) {
  // The last dialog in the list is the topmost one.
  if (!raiz) raiz = modal::abertos().isEmpty() ? nullptr : modal::abertos().last();
  if (!raiz) return nullptr;
  for (Botao* b : raiz->findChildren<Botao*>())
    if (b->opcoes().texto == texto && b->isVisibleTo(raiz)) return b;
  return nullptr;
}

}  // namespace config_teste
