#include "app/raiz/raiz_ondrel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>

#include "app/foundation/relogio.h"
#include "app/raiz/telas_provisorias.h"

namespace {
constexpr int kIntervaloTentativaMs = 5000;

QString textoDoPasso(PassoEntrada p) {
  switch (p) {
    case PassoEntrada::login: return QStringLiteral("Entrar");
    case PassoEntrada::cadastro: return QStringLiteral("Criar conta");
    case PassoEntrada::cadastroApelido: return QStringLiteral("Escolha seu apelido");
    case PassoEntrada::waitlist: return QStringLiteral("Lista de espera");
  }
  return {};
}
}  // namespace

RaizOndrel::RaizOndrel(ServicosRaiz servicos, QWidget* pai) : QWidget(pai), _servicos(std::move(servicos)) {
  setObjectName(QStringLiteral("RaizOndrel"));
  setWindowTitle(QStringLiteral("Ondrel"));
  setAutoFillBackground(true);
  _pilha = new QStackedLayout(this);
  _telas[int(Fase::carregando)] = new TelaCarregando(this);
  _telas[int(Fase::offline)] =
      new TelaAviso(QStringLiteral("Sem conexão"),
                    QStringLiteral("O Ondrel não conseguiu falar com o servidor. Tentando de novo a cada 5 segundos…"), this);
  _telas[int(Fase::entrada)] = new TelaProvisoria(QStringLiteral("TelaEntrada"), this);
  _telas[int(Fase::app)] = new TelaProvisoria(QStringLiteral("AppOndrel"), this);
  for (QWidget* t : _telas) _pilha->addWidget(t);

  // Ctrl+Q without Shift, Alt or Meta: the key sequence matches exactly that combination.
  auto* sair = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  sair->setContext(Qt::ApplicationShortcut);
  connect(sair, &QShortcut::activated, this, [this] {
    if (_servicos.sair) _servicos.sair();
  });

  qApp->installEventFilter(this);
  _mostrar(Fase::carregando);
  QTimer::singleShot(0, this, [this] { _subir(); });
}

RaizOndrel::~RaizOndrel() {
  qApp->removeEventFilter(this);
  if (_tentativa) _tentativa->parar();
}

QWidget* RaizOndrel::telaAtual() const { return _pilha->currentWidget(); }

bool RaizOndrel::eventFilter(QObject* alvo, QEvent* evento) {
  // Every key press counts as activity in a call; it still reaches the focused control.
  if (evento->type() == QEvent::KeyPress && alvo->isWidgetType() && _servicos.marcarAtividade &&
      !static_cast<QKeyEvent*>(evento)->isAutoRepeat())
    _servicos.marcarAtividade();
  return false;
}

void RaizOndrel::receberLink(const QUrl& link) {
  if (!_iniciado) {
    _linkPendente = link;  // only the latest one is held
    return;
  }
  _aoLink(link);
}

QCoro::Task<> RaizOndrel::_subir() {
  // One chain at a time: a retry never overlaps a start-up still awaiting the network.
  if (_subindo) co_return;
  _subindo = true;
  QPointer<RaizOndrel> eu(this);
  const bool configOk = co_await _servicos.carregarConfig();
  if (!eu) co_return;
  if (!configOk) {
    _subindo = false;
    _ficarOffline();
    co_return;
  }
  if (!_iniciado) {
    const bool clienteOk = co_await _servicos.iniciarCliente();
    if (!eu) co_return;
    if (!clienteOk) {
      _subindo = false;
      _ficarOffline();
      co_return;
    }
    _iniciado = true;
  }
  if (_linkPendente) {
    const QUrl link = *_linkPendente;
    _linkPendente.reset();
    const Fase antes = _fase;
    co_await _aoLink(link);
    if (!eu) co_return;
    if (_fase != antes) {
      _subindo = false;
      co_return;
    }
  }
  co_await _decidir();
  if (!eu) co_return;
  _subindo = false;
}

QCoro::Task<> RaizOndrel::_decidir() {
  const QString usuario = _servicos.usuarioDaSessao ? _servicos.usuarioDaSessao() : QString();
  if (usuario.isEmpty()) {
    _irParaEntrada(PassoEntrada::login);
    co_return;
  }
  QPointer<RaizOndrel> eu(this);
  const PerfilLido lido = co_await _servicos.buscarPerfil(usuario);
  if (!eu) co_return;
  if (lido.perfil)
    _entrarNoApp(lido.perfil);
  else if (!lido.erro)
    _irParaEntrada(PassoEntrada::cadastroApelido);
  else
    _ficarOffline();
}

QCoro::Task<> RaizOndrel::_aoLink(QUrl link) {
  // Sign-in links bring the user to the sign-in step; the code exchange lands with the session.
  const QString caminho = link.path();
  if (link.host() == QLatin1String("auth") && caminho == QLatin1String("/login") && _fase != Fase::entrada)
    _irParaEntrada(PassoEntrada::login);
  co_return;
}

void RaizOndrel::_entrarNoApp(std::optional<QJsonObject> perfil) {
  auto* tela = static_cast<TelaProvisoria*>(_telas[int(Fase::app)]);
  const QString apelido = perfil ? perfil->value(QStringLiteral("apelido")).toString() : QString();
  tela->definirTexto(apelido.isEmpty() ? QStringLiteral("Ondrel") : QStringLiteral("Olá, %1").arg(apelido));
  _mostrar(Fase::app);
}

void RaizOndrel::_irParaEntrada(PassoEntrada passo) {
  _passo = passo;
  static_cast<TelaProvisoria*>(_telas[int(Fase::entrada)])->definirTexto(textoDoPasso(passo));
  _mostrar(Fase::entrada);
}

void RaizOndrel::_ficarOffline() {
  _mostrar(Fase::offline);
  if (_tentativa) _tentativa->deleteLater();
  _tentativa = Relogio::i().criarTemporizador(this);
  _tentativa->definirUnico(true);
  connect(_tentativa, &Temporizador::disparou, this, [this] { _tentarDeNovo(); });
  _tentativa->iniciar(kIntervaloTentativaMs);
}

void RaizOndrel::_tentarDeNovo() {
  // Re-armed only after the attempt finishes, so attempts never overlap the 12 s read.
  [](QPointer<RaizOndrel> eu) -> QCoro::Task<> {
    const bool ok = co_await eu->_servicos.carregarConfig();
    if (!eu) co_return;
    if (ok) {
      if (eu->_tentativa) eu->_tentativa->deleteLater();
      co_await eu->_subir();
    } else if (eu->_tentativa) {
      eu->_tentativa->iniciar(kIntervaloTentativaMs);
    }
  }(this);
}

void RaizOndrel::_mostrar(Fase fase) {
  _fase = fase;
  _pilha->setCurrentWidget(_telas[int(fase)]);
  Q_EMIT faseMudou(fase);
}
