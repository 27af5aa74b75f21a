#include "app/raiz/raiz_ondrel.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <cstdio>

#include "app/foundation/dados.h"
#include "app/foundation/desktop.h"
#include "app/foundation/perfis.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/raiz/telas_provisorias.h"
#include "app/screens/entrada/fundo_entrada.h"
#include "app/screens/entrada/tela_entrada.h"
#include "app/screens/shell/app_ondrel.h"
#include "app/screens/shell/telefone.h"
#include "app/screens/social/atividade.h"
#include "app/screens/social/grupos_duplicados.h"
#include "app/state/chat_estado.h"
#include "app/state/entrada_por_convite.h"
#include "app/state/lobby.h"
#include "app/state/sala_do_lobby_real.h"
#include "app/ui/avisos.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/temas.h"
#include "app/ui/toast.h"

namespace {
constexpr int kIntervaloTentativaMs = 5000;

// What the sign-in screen runs once the user may enter; the root may be gone by then.
QCoro::Task<void> entrarPelaRaiz(QPointer<RaizOndrel> raiz) {
  if (raiz) raiz->entrar();
  co_return;
}

// The sign-out question has nothing that can fail.
QCoro::Task<std::optional<QString>> nadaAConfirmar() { co_return std::nullopt; }
}  // namespace

RaizOndrel::RaizOndrel(ServicosRaiz servicos, QWidget* pai) : QWidget(pai), _servicos(std::move(servicos)) {
  setObjectName(QStringLiteral("RaizOndrel"));
  setWindowTitle(QStringLiteral("Ondrel"));
  // It fills itself: what lies behind it is not painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Repaint the background when the theme changes.
  connect(&T::paleta(), &ObservavelBase::mudou, this, qOverload<>(&QWidget::update));
  _pilha = new QStackedLayout(this);
  _telas[int(Fase::carregando)] = new TelaCarregando(this);
  // The no-connection screen is made the first time the site cannot be reached.
  _telas[int(Fase::offline)] = new QWidget(this);
  // The sign-in screen is made afresh each time the root goes to it.
  _telas[int(Fase::entrada)] = new QWidget(this);
  // The shell is made for each sign-in.
  _telas[int(Fase::app)] = new QWidget(this);
  for (QWidget* t : _telas) _pilha->addWidget(t);

  // Ctrl+Q without Shift, Alt or Meta: the key sequence matches exactly that combination.
  auto* sair = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  sair->setContext(Qt::ApplicationShortcut);
  connect(sair, &QShortcut::activated, this, [this] {
    if (_servicos.sair) _servicos.sair();
  });

  definirAvisoDoChaveiro([] {
    mostrarToast(QStringLiteral("Não foi possível guardar a sessão no chaveiro do sistema."),
                 OpcoesToast{QStringLiteral("Você precisará entrar de novo na próxima vez que abrir o Ondrel."), true});
  });

  // Start-up measurements ask when the sign-in card is first on screen.
  if (qEnvironmentVariableIsSet("ONDREL_MEDIR_INICIO"))
    TelaEntrada::definirAoPintarPrimeiro([] {
      std::fprintf(stderr, "ondrel: entrada pintada %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    });
  // Read marks and notices count a chat as seen only while this window is on screen.
  ChatEstado::janelaVisivel() = [eu = QPointer<RaizOndrel>(this)] {
    const QWidget* w = eu ? eu->window() : nullptr;
    return w && w->isVisible() && !w->isMinimized();
  };
  qApp->installEventFilter(this);
  _mostrar(Fase::carregando);
  QTimer::singleShot(0, this, [this] { _subir(); });
}

RaizOndrel::~RaizOndrel() {
  qApp->removeEventFilter(this);
  if (_tentativa) _tentativa->parar();
  _encerrarLobby(true);
  ChatEstado::janelaVisivel() = [] { return true; };
}

void RaizOndrel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::fundo());
  if (const auto& g = T::p().gradiente) p.fillRect(rect(), g->em(rect()));
}

QWidget* RaizOndrel::telaAtual() const { return _pilha->currentWidget(); }

Telefone* RaizOndrel::telefone() const { return _telefone; }

TelaEntrada* RaizOndrel::telaEntrada() const { return _entrada; }

PassoEntrada RaizOndrel::passo() const { return _entrada ? _entrada->passo() : _passo; }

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

void RaizOndrel::entrar() { _entrarNoApp(); }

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
    // Callables are made outside the coroutine body: GCC 12 destroys such temporaries twice.
    const std::function<void()> aoSairDaSessao = _aoSairDaSessao();
    const bool clienteOk = co_await _servicos.iniciarCliente(aoSairDaSessao);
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
  QPointer<RaizOndrel> eu(this);
  const Destino destino = co_await _servicos.decidir();
  if (!eu) co_return;
  if (destino.tipo == Destino::Tipo::app)
    co_await _entrarNoApp(destino.perfil);
  else
    _irPara(destino);
}

void RaizOndrel::_irPara(const Destino& destino) {
  switch (destino.tipo) {
    case Destino::Tipo::login: _irParaEntrada(PassoEntrada::login); break;
    case Destino::Tipo::cadastroApelido: _irParaEntrada(PassoEntrada::cadastroApelido); break;
    case Destino::Tipo::offline: _ficarOffline(); break;
    case Destino::Tipo::app: break;
  }
}

QCoro::Task<> RaizOndrel::_aoLink(QUrl link) {
  if (_servicos.mostrarJanela) _servicos.mostrarJanela();
  QPointer<RaizOndrel> eu(this);
  const AcaoLink acao = co_await _servicos.tratarLink(link, _iniciado, _fase);
  if (!eu) co_return;
  if (acao.tipo == AcaoLink::Tipo::segurar) {
    _linkPendente = link;
    co_return;
  }
  if (acao.irParaLogin) _irParaEntrada(PassoEntrada::login);
  switch (acao.tipo) {
    case AcaoLink::Tipo::concluirGoogle: {
      // After the next frame, once the sign-in screen exists.
      _depoisDoQuadro(acao);
      break;
    }
    case AcaoLink::Tipo::erroGoogle:
    case AcaoLink::Tipo::waitlistGoogle:
      _depoisDoQuadro(acao);
      break;
    case AcaoLink::Tipo::vinculada: mostrarToast(QStringLiteral("Conta do Google vinculada")); break;
    case AcaoLink::Tipo::erroVinculo: _avisarErroDeVinculo(acao.detalhe); break;
    case AcaoLink::Tipo::convite: _receberConvite(acao.codigo); break;
    case AcaoLink::Tipo::conviteInvalido: mostrarToast(acao.detalhe, OpcoesToast{QString(), true}); break;
    default: break;
  }
}

void RaizOndrel::_avisarErroDeVinculo(const QString& detalhe) {
  mostrarToast(QStringLiteral("Não foi possível vincular a conta do Google."), OpcoesToast{detalhe, true});
}

void RaizOndrel::_receberConvite(const QString& codigo) {
  _convitePendente = codigo;
  if (_fase == Fase::app && _lobby) {
    _aplicarConvite();
    return;
  }
  // Loading goes on to the app by itself; the sign-in screen waits for the person.
  if (_fase == Fase::entrada) mostrarToast(QStringLiteral("Entre na sua conta para aceitar o convite."));
}

QCoro::Task<> RaizOndrel::_aplicarConvite() {
  if (!_convitePendente || !_lobby) co_return;
  const QString codigo = *_convitePendente;
  _convitePendente.reset();
  QPointer<RaizOndrel> eu(this);
  QPointer<Lobby> lobby(_lobby.get());
  const Resultado r = co_await entrarPorConvite(lobby, codigo);
  // A sign-out meanwhile: nothing to tell the next person.
  if (!eu || !lobby || lobby != _lobby.get() || lobby->descartado()) co_return;
  if (!r.ok) mostrarToast(r.erro.value_or(QString()), OpcoesToast{QString(), true});
}

void RaizOndrel::_depoisDoQuadro(const AcaoLink& acao) {
  QTimer::singleShot(0, this, [this, acao] {
    if (!_entrada || _fase != Fase::entrada) return;
    switch (acao.tipo) {
      case AcaoLink::Tipo::concluirGoogle: _entrada->concluirGoogle(acao.codigo); break;
      case AcaoLink::Tipo::erroGoogle: _entrada->mostrarErro(); break;
      case AcaoLink::Tipo::waitlistGoogle: _entrada->irParaWaitlistPorGoogle(); break;
      default: break;
    }
  });
}

QCoro::Task<> RaizOndrel::_entrarNoApp(std::optional<QJsonObject> perfil) {
  QPointer<RaizOndrel> eu(this);
  Entrada entrada = co_await _servicos.entrarNoApp(std::move(perfil));
  if (!eu) co_return;
  if (entrada.destino.tipo != Destino::Tipo::app || !entrada.destino.perfil || entrada.meuId.isEmpty()) {
    _irPara(entrada.destino);
    co_return;
  }
  _encerrarLobby();
  _lobby = std::make_unique<Lobby>(entrada.meuId, *entrada.destino.perfil);
  Lobby::i() = _lobby.get();
  _ligarLobby(_lobby.get());
  _ligarTelefone(_lobby.get());
  _armarGanchoDeSaida();
  _trocarTelaDoApp(new shell::AppOndrel(_lobby.get(), _sairPeloTrilho(), nullptr, this));
  _mostrar(Fase::app);
  QPointer<Lobby> lobby(_lobby.get());
  if (_servicos.iniciarLobby) co_await _servicos.iniciarLobby(_lobby.get());
  // A link opened before signing in (or while loading) is joined once the state has loaded.
  if (!eu || !lobby || lobby != _lobby.get() || lobby->descartado()) co_return;
  co_await _aplicarConvite();
}

void RaizOndrel::_ligarLobby(Lobby* lobby) {
  lobby->gruposDuplicados = [lobby](const QList<QJsonObject>& grupos, const QString& nomes) {
    social::mostrarGruposDuplicados(lobby, grupos, nomes);
  };
  lobby->toast = [](const QString& texto) {
    Avisos::i().chamada(texto);
    Desktop::i().notificar(QStringLiteral("Ondrel"), texto);
  };
  // The notifier shows the body as plain text (names and roles are other people's words).
  lobby->onConviteDeAtividade = [l = QPointer<Lobby>(lobby)](const QJsonObject& convite) {
    const auto de = dados::perfilCache(convite.value(QLatin1String("de")).toString());
    const QString nome = de ? dados::nomeDe(de) : QStringLiteral("Um amigo");
    Desktop::i().notificar(QStringLiteral("Ondrel"), nome + QStringLiteral(" chamou você para uma atividade (") +
                                                         convite.value(QLatin1String("papel")).toString().left(40) +
                                                         QStringLiteral(")."));
    atividade::mostrarConviteDeAtividade(l, convite);
  };
  if (FabricaDeSala fabrica = _servicos.fabricaDeSala)
    lobby->criarSala = [fabrica, lobby](const ChamadaAtiva& chamada, bool comCamera, bool comTela) -> SalaDoLobby* {
      return new SalaDoLobbyReal(fabrica, chamada, lobby->meuPerfil(), comCamera, comTela, _avisarDaSala, lobby);
    };
}

void RaizOndrel::_ligarTelefone(Lobby* lobby) {
  if (!_servicos.criarTelefone) return;
  Telefone* t = _servicos.criarTelefone(this);
  if (!t) return;
  _telefone = t;
  Telefone::i() = t;
  QPointer<Lobby> l(lobby);
  lobby->fecharTelefone = [t = QPointer<Telefone>(t)] {
    if (t) t->fechar();
  };
  t->notificarDesktop = [](QString titulo, QString texto, std::function<void()> aoClicar) {
    Desktop::i().notificar(std::move(titulo), std::move(texto), std::move(aoClicar));
  };
  t->aoClicarNotificacao = [marcar = _servicos.marcarAtividade] {
    if (marcar) marcar();
  };
  const auto aoAtender = [l](AtendeuLigacao a) {
    if (!l || l->descartado()) return;
    if (a.erro) {
      Avisos::i().chamada(*a.erro);
      return;
    }
    if (!a.ligacaoId || !a.salaSlug) return;
    const std::optional<QString> outro =
        a.perfil ? std::optional<QString>(a.perfil->value(QLatin1String("id")).toString()) : std::nullopt;
    const QString nome = a.perfil ? dados::nomeDe(a.perfil) : QStringLiteral("alguém");
    l->entrarNaLigacao(*a.ligacaoId, QStringLiteral("Ligação com ") + nome, *a.salaSlug, a.comCamera, outro);
  };
  const auto aoAvisar = [](QString, std::optional<QJsonObject>, QString texto) {
    Avisos::i().chamada(texto);
    Desktop::i().notificar(QStringLiteral("Ondrel"), texto);
  };
  const auto chamadaAtual = [l]() -> std::optional<QString> {
    if (!l || !l->chamada()) return std::nullopt;
    return l->chamada()->ligacaoId;
  };
  const auto meuStatus = [l]() -> std::optional<QString> {
    if (!l) return std::nullopt;
    return dados::statusEfetivo(l->meuPerfil(), true);
  };
  t->iniciar(aoAtender, aoAvisar, chamadaAtual, lobby->meuId(), meuStatus);
}

void RaizOndrel::_avisarDaSala(QString titulo, QString texto, bool erro) {
  (void)erro;
  Avisos::i().mostrar(Aviso(QStringLiteral("sala"), texto, titulo));
}

void RaizOndrel::_trocarTelaDoApp(QWidget* tela) {
  QWidget* antiga = _telas[int(Fase::app)];
  _pilha->replaceWidget(antiga, tela);
  _telas[int(Fase::app)] = tela;
  antiga->hide();
  antiga->deleteLater();  // an action of the old shell may still be on the stack
}

std::function<QCoro::Task<void>()> RaizOndrel::_sairPeloTrilho() {
  QPointer<RaizOndrel> alvo(this);
  return [alvo] { return _sairPeloTrilhoAgora(alvo); };
}

QCoro::Task<void> RaizOndrel::_sairPeloTrilhoAgora(QPointer<RaizOndrel> alvo) {
  if (!alvo || !alvo->_lobby) co_return;
  if (alvo->_lobby->chamada()) {
    const bool sim = co_await confirmar(nadaAConfirmar, QStringLiteral("Sair"),
                                               QStringLiteral("Você está em uma chamada. Sair da conta vai encerrar a chamada."),
                                               QStringLiteral("Sair da conta"));
    if (!sim || !alvo) co_return;
  }
  // This computer only: ending every session of the account is the settings' explicit choice.
  const std::function<QCoro::Task<void>()> encerrar = aoSairDaConta();
  co_await sairDaContaNesteComputador(encerrar);
}

void RaizOndrel::_encerrarLobby(bool imediato) {
  // The shell goes before the state it reads.
  if (auto* app = qobject_cast<shell::AppOndrel*>(_telas[int(Fase::app)])) {
    if (!imediato) {
      _trocarTelaDoApp(new QWidget(this));
    } else {
      // A new child of a window being destroyed crashes Qt's focus bookkeeping: nothing is made.
      _pilha->removeWidget(app);
      _telas[int(Fase::app)] = nullptr;
      delete app;
    }
  }
  // Nothing rings for an account that signed out.
  if (Telefone* t = _telefone) {
    t->encerrar();
    if (Telefone::i() == t) Telefone::i() = nullptr;
    delete t;
  }
  if (!_lobby) return;
  // The call ends first; the Lobby then drops its topics, timers and presence.
  if (SalaDoLobby* s = _lobby->sala()) s->sair(std::nullopt, std::nullopt, true);
  _lobby->dispose();
  if (Lobby::i() == _lobby.get()) Lobby::i() = nullptr;
  _lobby.reset();
}

std::function<void()> RaizOndrel::_aoSairDaSessao() {
  QPointer<RaizOndrel> alvo(this);
  return [alvo] {
    if (alvo && alvo->_fase == Fase::app) alvo->_aoSair();
  };
}

void RaizOndrel::_armarGanchoDeSaida() {
  QPointer<RaizOndrel> alvo(this);
  aoSairDaConta() = [alvo]() -> QCoro::Task<void> {
    if (alvo) alvo->_aoSair();
    co_return;
  };
}

void RaizOndrel::_aoSair() {
  // Tolerates running twice: the signed-out event and the sign-out hook both land here.
  temas::aplicarTema(std::nullopt);
  _encerrarLobby();
  ChatEstado::limparRetratos();
  if (_fase != Fase::entrada) _irParaEntrada(PassoEntrada::login);
}

void RaizOndrel::_irParaEntrada(PassoEntrada passo) {
  _passo = passo;
  QPointer<RaizOndrel> eu(this);
  auto* tela = new TelaEntrada(_servicos.entrada, [eu] { return entrarPelaRaiz(eu); }, passo, this);
  QWidget* antiga = _telas[int(Fase::entrada)];
  _pilha->replaceWidget(antiga, tela);
  _telas[int(Fase::entrada)] = tela;
  antiga->hide();
  antiga->deleteLater();  // an action of the old screen may still be on the stack
  _entrada = tela;
  _mostrar(Fase::entrada);
}

void RaizOndrel::_ficarOffline() {
  if (!qobject_cast<TelaAviso*>(_telas[int(Fase::offline)])) {
    QWidget* antiga = _telas[int(Fase::offline)];
    _telas[int(Fase::offline)] = new TelaAviso(this);
    _pilha->replaceWidget(antiga, _telas[int(Fase::offline)]);
    delete antiga;
  }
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
