/*
 * Keeps the program present on the desktop while its window comes and goes. Starting up wires the
 * window manager's signals, restores the saved bounds and builds the tray; closing the window then
 * only hides or minimises it, and quitting goes through one coroutine that undoes these steps in
 * order. Call state arrives from outside, drives the global hotkeys through a one-at-a-time queue
 * and is mirrored in the tray menu, which is rebuilt from the fields on each change. Coroutines
 * that touch the object after a wait hold a guarded pointer and stop if it is gone.
 */
#include "app/foundation/desktop.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUuid>
#include <QWidget>
#include <cmath>
#include <coroutine>

#include <qcoro/qcorosignal.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/atualizador.h"
#include "app/foundation/entradas_xdg.h"
#include "app/foundation/icone_app.h"
#include "app/foundation/relogio.h"
#include "engine/motor.h"
#include "plugins/hotkeys/atalhos_globais.h"
#include "plugins/notifications/notificacoes.h"
#include "plugins/window/gerenciador_janela.h"

namespace {

const QString kChaveJanela = QStringLiteral("nativo:janela");
const QString kChaveAvisou = QStringLiteral("nativo:avisou-bandeja");
const QString kAvisoBandeja = QStringLiteral(
    "O Ondrel continua aberto aqui na bandeja. Para fechar de vez, clique com o botão direito no ícone e escolha Sair.");

// `rotulo` is only the text shown when the combination is taken. The modifiers really registered
// are fixed in _ligarAtalhos, so a change there must be repeated here and in the menu labels.
struct LinhaAtalho {
  Qt::Key tecla;
  const char* rotulo;
  const char* comando;
};
constexpr LinhaAtalho kAtalhos[] = {{Qt::Key_M, "Ctrl+Shift+M", "mutar"}, {Qt::Key_D, "Ctrl+Shift+D", "ensurdecer"}};

// Gives null when no engine is running or the lookup finds nothing, so every caller has to test
// the result.
template <typename T>
T* servico(const char* nome) {
  engine::Motor* m = engine::Motor::atual();
  return m ? m->plugins()->servico<T>(QLatin1String(nome)) : nullptr;
}

// The first of a task and a timer on the process's clock; the loser is left to finish alone.
struct Corrida {
  std::coroutine_handle<> esperando;
  bool feito = false;
  // Both the task and the timer end here, and only the first call counts. The handle is taken out
  // before resuming, because the resumed coroutine may run on at once and must not be resumed
  // again.
  void terminar() {
    if (feito) return;
    feito = true;
    if (auto h = std::exchange(esperando, {})) h.resume();
  }
};
struct EsperaCorrida {
  std::shared_ptr<Corrida> c;
  // The task starts running as soon as it is created and may finish before anyone waits. Without
  // this test the waiter would suspend after the only wake-up had passed and sit there until the
  // timer, whose call is then ignored.
  bool await_ready() const noexcept { return c->feito; }
  void await_suspend(std::coroutine_handle<> h) { c->esperando = h; }
  void await_resume() const noexcept {}
};

// Holds its own share of the race state, which therefore outlives the waiter when the time limit
// wins and the task finishes later.
QCoro::Task<> correr(QCoro::Task<> tarefa, std::shared_ptr<Corrida> c) {
  try {
    co_await std::move(tarefa);
  } catch (...) {
    // The exit hook's failures do not stop the quit.
  }
  c->terminar();
}

QCoro::Task<> comLimite(QObject* contexto, QCoro::Task<> tarefa, int ms) {
  auto c = std::make_shared<Corrida>();
  auto corredor = correr(std::move(tarefa), c);
  Temporizador* t = Relogio::i().criarTemporizador(contexto);
  t->definirUnico(true);
  QObject::connect(t, &Temporizador::disparou, t, [c] { c->terminar(); });
  t->iniciar(ms);
  EsperaCorrida espera{c};  // named: GCC 12 destroys a temporary awaiter twice
  co_await espera;
  // Needed when the task won: the timer has not fired yet and has no more to do.
  t->parar();
  t->deleteLater();
}

}  // namespace

namespace desktop {

// The minimum of 360 by 560 matches the minimum size set in iniciar. The right and bottom edges
// must lie beyond 40: with a width of 1280, x = -1239 ends at 41 and passes, while x = -1240 ends
// at 40 and fails. Non-finite values are turned away first.
bool janelaPlausivel(const QRectF& r) {
  const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return false;
  return w >= 360 && h >= 560 && x + w > 40 && y + h > 40 && x < 16000 && x > -16000 && y < 16000 && y > -16000;
}

std::optional<JanelaSalva> lerJanela(const QString& texto) {
  QJsonParseError erro{};
  const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &erro);
  if (erro.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  // All four numbers must be present; a missing key would otherwise read as 0 and pass for a real
  // coordinate.
  for (const char* chave : {"x", "y", "w", "h"})
    if (!o.value(QLatin1String(chave)).isDouble()) return std::nullopt;
  const QRectF r(o.value(QLatin1String("x")).toDouble(), o.value(QLatin1String("y")).toDouble(),
                 o.value(QLatin1String("w")).toDouble(), o.value(QLatin1String("h")).toDouble());
  if (!janelaPlausivel(r)) return std::nullopt;
  // Only a literal true restores the maximised state; a record without "max" is still accepted as
  // a normal window.
  return JanelaSalva{r, o.value(QLatin1String("max")) == QJsonValue(true)};
}

}  // namespace desktop

Desktop& Desktop::i() {
  // Created on the first call and held by pointer, so no static destructor runs for it at process
  // exit.
  static Desktop* d = new Desktop;
  return *d;
}

Desktop::Desktop(QObject* pai) : QObject(pai) {
  // Needs an existing application object, so the first use of the singleton must come after that
  // is constructed.
  executavel = QCoreApplication::applicationFilePath();
  versaoDoApp = [] {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("dev") : v;
  };
  atualizador = &Atualizador::i();
  encerrar = [](int codigo) { QCoreApplication::exit(codigo); };
}

Desktop::~Desktop() = default;

plugins::GerenciadorJanela* Desktop::_janela() const { return _gerenciador; }
plugins::AtalhosGlobais* Desktop::_servicoAtalhos() const { return servico<plugins::AtalhosGlobais>("hotkeys"); }
plugins::Notificacoes* Desktop::_servicoNotificacoes() const { return servico<plugins::Notificacoes>("notifications"); }

// Without a window manager or window, the whole window part is skipped, but the tray, autostart
// migration and URL scheme are still set up.
QCoro::Task<> Desktop::iniciar(bool oculto) {
  _gerenciador = servico<plugins::GerenciadorJanela>("window");
  plugins::GerenciadorJanela* gj = _gerenciador;
  QWidget* w = gj ? gj->janela() : nullptr;
  if (gj && w) {
    // Holds for the whole run; sair lifts it just before the process ends.
    gj->definirImpedirFechar(true);
    connect(gj, &plugins::GerenciadorJanela::fecharPedido, this, &Desktop::_aoFecharJanela);
    connect(gj, &plugins::GerenciadorJanela::focoMudou, this, [this](bool f) { focada.definir(f); });
    connect(gj, &plugins::GerenciadorJanela::minimizadaMudou, this, [this](bool m) { focada.definir(!m); });
    connect(gj, &plugins::GerenciadorJanela::limitesMudaram, this, &Desktop::_gravarJanela);

    const std::optional<JanelaSalva> salva = _janelaSalva();
    w->setMinimumSize(360, 560);
    w->resize(salva ? salva->retangulo.size().toSize() : QSize(1280, 800));
    // With no saved record the window is centred on the usable screen area: 1280x800 in a
    // 1920x1040 area at the origin lands at (320, 120).
    if (!salva) {
      QScreen* tela = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
      if (tela) {
        QRect r(QPoint(), w->size());
        r.moveCenter(tela->availableGeometry().center());
        w->move(r.topLeft());
      }
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(0xFF141A16));
    w->setPalette(p);
    w->setAutoFillBackground(true);
    w->setWindowTitle(QStringLiteral("Ondrel"));
    w->setWindowIcon(iconeApp::icone());
    gj->definirSemMoldura(true);

    if (salva) gj->definirLimites(salva->retangulo.toRect());
    if (!oculto) {
      gj->mostrar();
      if (salva && salva->max) gj->maximizar();
    }
  }
  _iniciarBandeja();
  // The menu built just above shows the autostart mark, which the migration may have changed, so
  // it is built again.
  if (entradasXdg::migrarAutostart(executavel)) _montarMenu();
  entradasXdg::registrarProtocolo(executavel);
  co_return;
}

std::optional<JanelaSalva> Desktop::_janelaSalva() const {
  ArmazemLocal* kv = dados::prefsLocais();
  return desktop::lerJanela(kv ? kv->texto(kChaveJanela).value_or(QString()) : QString());
}

void Desktop::_gravarJanela() {
  plugins::GerenciadorJanela* gj = _janela();
  ArmazemLocal* kv = dados::prefsLocais();
  // A minimised window keeps its earlier record instead of overwriting it.
  if (!gj || !kv || !gj->janela() || gj->minimizada()) return;
  // A window the user never saw has no bounds of its own to keep.
  if (!gj->janela()->testAttribute(Qt::WA_WState_Created) && !gj->visivel()) return;
  const bool max = gj->maximizada() || gj->telaCheia();
  QRectF r = gj->limites();
  const std::optional<JanelaSalva> salva = _janelaSalva();
  // While maximised or full screen, the current bounds are not the normal ones, so the earlier
  // rectangle is kept and only the flag changes. A saved 1280x800 window filling a 1920x1040
  // screen is still written as 1280x800 with max true. With no earlier record the current bounds
  // are written.
  if (max && salva) r = salva->retangulo;
  if (!desktop::janelaPlausivel(r)) return;
  const QJsonObject o{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}, {"max", max}};
  kv->gravar(kChaveJanela, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

void Desktop::_descarregar() {
  if (ArmazemLocal* kv = dados::prefsLocais()) kv->descarregar();
}

void Desktop::_aoFecharJanela() {
  // During the quit, sair has saved the bounds and handles the window itself.
  if (_saindo) return;
  plugins::GerenciadorJanela* gj = _janela();
  if (!gj) return;
  // Must run before the window is minimised, since a minimised window is not recorded.
  _gravarJanela();
  // Without a tray to come back from, hiding would strand the window: minimise instead.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    gj->minimizar();
    return;
  }
  gj->ocultar();
  ArmazemLocal* kv = dados::prefsLocais();
  // The explanation appears once per stored preferences, not once per run; an unset flag counts as
  // not yet shown. It is forced past the check for a hidden window, so it does not depend on how
  // quickly the hiding takes effect.
  if (kv && kv->verdade(kChaveAvisou) != true) {
    kv->gravar(kChaveAvisou, true);
    (void)notificar(QStringLiteral("Ondrel"), kAvisoBandeja, {}, true);
  }
}

void Desktop::_iniciarBandeja() {
  if (_bandeja) return;
  _bandeja = std::make_unique<QSystemTrayIcon>(iconeApp::icone());
  _bandeja->setToolTip(QStringLiteral("Ondrel"));
  _menu = std::make_unique<QMenu>();
  _bandeja->setContextMenu(_menu.get());
  connect(_bandeja.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason motivo) {
    if (motivo == QSystemTrayIcon::Trigger || motivo == QSystemTrayIcon::DoubleClick) (void)mostrar();
  });
  // The signal does not say which message was clicked, so only the latest message's callback is
  // kept. Emptying it before the call makes each callback run at most once.
  connect(_bandeja.get(), &QSystemTrayIcon::messageClicked, this, [this] {
    if (auto f = std::exchange(_cliqueDaBandeja, {})) f();
  });
  _montarMenu();
  _bandeja->show();
}

namespace {
// The autostart item names the system it starts with.
#ifdef Q_OS_WIN
constexpr const char* kRotuloIniciar = "Iniciar com o Windows";
#else
constexpr const char* kRotuloIniciar = "Iniciar com o sistema";
#endif
}  // namespace

// Everything is rebuilt from the current fields, so this must be called after any of them changes.
// Clearing deletes the old actions, and pointers to them must not be kept across a rebuild.
void Desktop::_montarMenu() {
  if (!_menu) return;
  ++_menusMontados;
  _menu->clear();
  auto item = [this](const QString& chave, const QString& rotulo, bool habilitado) {
    QAction* a = _menu->addAction(rotulo);
    a->setObjectName(chave);
    a->setEnabled(habilitado);
    // An empty key marks a line that only informs: it is disabled and connected to nothing.
    if (!chave.isEmpty()) connect(a, &QAction::triggered, this, [this, chave] { _aoClicarMenu(chave); });
    return a;
  };
  auto marcavel = [&](const QString& chave, const QString& rotulo, bool marcado, bool habilitado) {
    QAction* a = item(chave, rotulo, habilitado);
    a->setCheckable(true);
    a->setChecked(marcado);
  };
  item(QStringLiteral("abrir"), QStringLiteral("Abrir o Ondrel"), true);
  _menu->addSeparator();
  // The part after the tab is display text in the shortcut column. The combinations themselves are
  // registered separately, and only during a call.
  marcavel(QStringLiteral("mutar"), QStringLiteral("Microfone ligado\tCtrl+Shift+M"), _micLigado, _emChamada);
  marcavel(QStringLiteral("ensurdecer"), QStringLiteral("Ensurdecer\tCtrl+Shift+D"), _surdo, _emChamada);
  for (const QString& rotulo : std::as_const(_atalhosEmUso))
    item(QString(), rotulo + QStringLiteral(" está em uso por outro programa"), false);
  _menu->addSeparator();
  marcavel(QStringLiteral("iniciar"), QString::fromUtf8(kRotuloIniciar), iniciaComWindows(), true);
  _menu->addSeparator();
  item(QString(), QStringLiteral("Ondrel ") + (versaoDoApp ? versaoDoApp() : QString()), false);
  item(QStringLiteral("sair"), QStringLiteral("Sair"), true);
}

// Muting and deafening only emit the command. The fields behind the check marks change when the
// new state comes back through estadoDaChamada.
void Desktop::_aoClicarMenu(const QString& chave) {
  if (chave == QLatin1String("abrir")) (void)mostrar();
  else if (chave == QLatin1String("mutar") || chave == QLatin1String("ensurdecer")) Q_EMIT comando(chave);
  else if (chave == QLatin1String("iniciar")) definirIniciarComWindows(!iniciaComWindows());
  else if (chave == QLatin1String("sair")) (void)sair();
}

QCoro::Task<> Desktop::mostrar() {
  if (plugins::GerenciadorJanela* gj = _janela()) gj->mostrar();
  co_return;
}

bool Desktop::escondida() const {
  plugins::GerenciadorJanela* gj = _janela();
  // A missing window manager counts as hidden, so notices still go out.
  return !gj || !gj->visivel() || gj->minimizada() || !gj->focada();
}

QCoro::Task<> Desktop::notificar(QString titulo, QString corpo, std::function<void()> aoClicar, bool forcar) {
  if (!forcar && !escondida()) co_return;
  QPointer<Desktop> eu(this);
  // The click may come long after this call, so it checks that the object still exists before
  // showing the window and running the caller's function.
  std::function<void()> clique = [eu, aoClicar] {
    if (!eu) return;
    (void)eu->mostrar();
    if (aoClicar) aoClicar();
  };
  bool mostrada = false;
  if (plugins::Notificacoes* n = _servicoNotificacoes()) {
    auto aviso = n->mostrar(titulo, corpo, clique);
    mostrada = co_await std::move(aviso);
  }
  // The tray message is a fallback, used when the notification service is missing or answers that
  // it showed nothing.
  if (!eu || mostrada) co_return;
  if (_bandeja && _bandeja->isVisible() && QSystemTrayIcon::supportsMessages()) {
    _cliqueDaBandeja = clique;
    _bandeja->showMessage(titulo, corpo, iconeApp::icone());
  }
}

QCoro::Task<> Desktop::estadoDaChamada(bool emChamada, bool micLigado, bool surdo) {
  if (emChamada == _emChamada && micLigado == _micLigado && surdo == _surdo) co_return;
  // Compared before the fields are overwritten. The fields in turn must be set before the wait
  // below, because _acertarAtalhos reads _emChamada to decide what to do.
  const bool mudouChamada = emChamada != _emChamada;
  _emChamada = emChamada;
  _micLigado = micLigado;
  _surdo = surdo;
  QPointer<Desktop> eu(this);
  if (mudouChamada) {
    auto passo = _acertarAtalhos();
    co_await std::move(passo);
  }
  if (!eu) co_return;
  if (_bandeja) _bandeja->setToolTip(_emChamada ? QStringLiteral("Ondrel — em chamada") : QStringLiteral("Ondrel"));
  // Comes after the hotkey step so that the menu can list the combinations that were refused.
  _montarMenu();
}

QCoro::Task<> Desktop::_acertarAtalhos() {
  QPointer<Desktop> eu(this);
  // One step at a time: registration and release never overlap.
  while (eu && _filaOcupada) {
    auto andou = qCoro(this, &Desktop::filaDeAtalhosAndou);
    co_await andou;
  }
  if (!eu) co_return;
  _filaOcupada = true;
  ++_passosDeAtalhos;
  // Refused combinations count as held too. If both are taken by other programs there are no ids,
  // yet leaving the call must still clear their labels, and another step during the same call must
  // not register again.
  const bool segurando = !_atalhos.isEmpty() || !_atalhosEmUso.isEmpty();
  // The call state is read when the step gets its turn, not when it was asked for. A call that
  // starts and ends while waiting therefore leaves nothing to do.
  if (_emChamada && !segurando) {
    auto ligar = _ligarAtalhos();
    co_await std::move(ligar);
  } else if (!_emChamada && segurando) {
    auto desligar = _desligarAtalhos();
    co_await std::move(desligar);
  }
  if (!eu) co_return;
  _filaOcupada = false;
  Q_EMIT filaDeAtalhosAndou();
}

QCoro::Task<> Desktop::_ligarAtalhos() {
  _atalhosEmUso.clear();
  plugins::AtalhosGlobais* svc = _servicoAtalhos();
  if (!svc) co_return;
  QPointer<Desktop> eu(this);
  for (const LinhaAtalho& linha : kAtalhos) {
    // The id is kept only if registration succeeds, and is what _desligarAtalhos later cancels by.
    // One refusal does not stop the other: with M granted and D taken, _atalhos holds one id and
    // _atalhosEmUso holds "Ctrl+Shift+D".
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString cmd = QString::fromLatin1(linha.comando);
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<void()> aoPressionar = [eu, cmd] {
      if (eu) Q_EMIT eu->comando(cmd);
    };
    auto registro = svc->registrar(id, linha.tecla, Qt::ControlModifier | Qt::ShiftModifier, std::move(aoPressionar));
    const bool ok = co_await std::move(registro);
    if (!eu) co_return;
    if (ok) _atalhos.append(id);
    else _atalhosEmUso.append(QString::fromLatin1(linha.rotulo));
  }
}

QCoro::Task<> Desktop::_desligarAtalhos() {
  QPointer<Desktop> eu(this);
  // A copy, because the loop suspends between items and the object with its list may be gone by
  // then.
  const QStringList ids = _atalhos;
  if (plugins::AtalhosGlobais* svc = _servicoAtalhos())
    for (const QString& id : ids) {
      auto cancelamento = svc->cancelar(id);
      co_await std::move(cancelamento);
    }
  if (!eu) co_return;
  _atalhos.clear();
  _atalhosEmUso.clear();
}

bool Desktop::iniciaComWindows() const { return entradasXdg::autostartLigado(); }

void Desktop::definirIniciarComWindows(bool ligar) {
  if (ligar) entradasXdg::gravarAutostart(executavel);
  else entradasXdg::removerAutostart();
  // The mark is read back from the stored entry rather than taken from `ligar`, so a failed write
  // shows as unchanged.
  _montarMenu();
}

QCoro::Task<> Desktop::sair() {
  if (_saindo) co_return;
  // Set before the first wait, so a second request returns at once and a close event is ignored.
  _saindo = true;
  QPointer<Desktop> eu(this);
  _gravarJanela();
  // Flushed before the hook and the updater run, so the preferences are already handed over
  // whatever happens during those steps.
  _descarregar();
  if (aoFechar) {
    auto limitado = comLimite(this, aoFechar(), 2000);
    co_await std::move(limitado);
  }
  if (!eu) co_return;
  if (atualizador && !atualizador->arquivo().isEmpty()) {
    auto aplicacao = atualizador->aplicar(true);
    co_await std::move(aplicacao);
  }
  if (!eu) co_return;
  // Pretending the call has ended makes the ordinary hotkey step release them, still in turn
  // behind any step already under way.
  _emChamada = false;
  auto soltar = _acertarAtalhos();
  co_await std::move(soltar);
  if (!eu) co_return;
  _cliqueDaBandeja = {};
  _bandeja.reset();
  if (plugins::GerenciadorJanela* gj = _janela()) {
    gj->definirImpedirFechar(false);
    gj->ocultar();  // the host owns the window and destroys it once the event loop ends
  }
  // Second flush, for preferences written since the first one, for example by the hook.
  _descarregar();
  if (encerrar) encerrar(0);
}
