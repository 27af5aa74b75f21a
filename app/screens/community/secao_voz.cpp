/*
 * Builds the voice and video settings page and runs its live microphone test. The cards are
 * rebuilt by montar(), while test state, device lists and last readings stay in the section, so a
 * rebuild can put them back into the new widgets. During a test two signals arrive separately: the
 * test object pushes its meter level through a callback, and a timer polls the audio service for
 * the voice level in dB. Both end in the meter and the sensitivity bar. The coroutines hold a
 * QPointer to the section and test it after waiting, because the page may be closed meanwhile.
 */
#include "app/screens/community/secao_voz.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/calls/canal_audio_cliente.h"
#include "app/foundation/prefs.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/teste_mic.h"
#include "app/screens/community/tecla_falar_config.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/controles.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"

namespace configuracoes {

// Built once on first use and shared by every section that keeps the default argument. The
// coroutine lambdas capture nothing, so their tasks do not depend on a closure staying alive.
ServicosVoz& ServicosVoz::padrao() {
  static ServicosVoz s = [] {
    ServicosVoz v;
    v.listarDispositivos = room::listarDispositivosDoProcesso();
    v.processadorMic = []() -> QCoro::Task<bool> { co_return co_await CanalAudioCliente::i().processadorMic(); };
    v.processadorMicStats = []() -> QCoro::Task<QVariantMap> { co_return co_await CanalAudioCliente::i().processadorMicStats(); };
    v.criarTeste = [](SalaDoLobby* sala, std::function<void(double)> aoNivel, QObject* dono) {
      return new TesteMic(sala, std::move(aoNivel), {}, dono);
    };
    return v;
  }();
  return s;
}

// Non-finite input counts as silence (-100), and the rest is clamped to -100..0 before mapping to
// 0..1. A voice at -40 dB fills 0.6 of the width; with a manual threshold of -50 it passes, and a
// level exactly on the threshold passes too.
BarraSensibilidade barraSensibilidade(double vozDb, bool automatica, int limiarDb) {
  const double v = std::clamp(std::isfinite(vozDb) ? vozDb : -100.0, -100.0, 0.0);
  return {std::clamp((v + 100) / 100, 0.0, 1.0), !automatica && v >= limiarDb};
}

// Presets that presetDisponivel() refuses are left out; the others keep the order of
// Prefs::presets().
QList<QPair<QString, QString>> opcoesDeResolucao() {
  QList<QPair<QString, QString>> r;
  for (const auto& [chave, p] : Prefs::presets())
    if (presetDisponivel(chave)) r.append({chave, p.rotulo});
  return r;
}

// The 28 segments of the captured level.
class MedidorMic : public QWidget {
 public:
  // The minimum of 112 px keeps the segments drawable: the 27 gaps take 81 px, leaving about 1.1
  // px for each of the 28 segments. A smaller minimum could make the segment width in paintEvent()
  // negative.
  explicit MedidorMic(QWidget* pai) : QWidget(pai) {
    setFixedHeight(22);
    setMinimumWidth(28 * 4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Nível do microfone"));
  }
  // Levels are compared as lit segments, so a change too small to light or darken one costs
  // neither a repaint nor an accessibility update.
  void definir(double nivel) {
    const int n = segmentosAcesos(nivel);
    if (n == _acesos) return;
    _acesos = n;
    setAccessibleDescription(QString::number(n));
    update();
  }
  int acesos() const { return _acesos; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // 28 segments share what 27 gaps of 3 px leave over: at 361 px wide, (361 - 81) / 28 = 10 px
    // each.
    const qreal w = (width() - 27 * 3.0) / 28;
    for (int i = 0; i < 28; ++i) {
      p.setBrush(i < _acesos ? T::acento() : T::secundario());
      p.drawRoundedRect(QRectF(i * (w + 3), 0, w, 22), 2, 2);
    }
  }

 private:
  int _acesos = 0;
};

// The sensitivity slider with the test's voice level under it.
class BlocoSensibilidade : public QWidget {
 public:
  // The bar is painted, not laid out: the 16 px bottom margin reserves the strip where
  // paintEvent() draws it. The slider and the opacity effect must exist before the first
  // atualizar(), which uses both.
  explicit BlocoSensibilidade(QWidget* pai) : QWidget(pai), _anima(this, 80) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 16);
    _slider = new DeslizantePref(QStringLiteral("sensibilidadeDb"), QStringLiteral("Sensibilidade de entrada"), QStringLiteral(" dB"),
                                 -100, 0, 1, this);
    l->addWidget(_slider);
    _opacidade = new QGraphicsOpacityEffect(this);
    // The effect covers the whole block, so the slider and the painted bar fade together.
    setGraphicsEffect(_opacidade);
    atualizar();
    connect(&Prefs::i(), &Prefs::mudou, this, [this] { atualizar(); });
  }
  void definir(double vozDb) {
    _vozDb = vozDb;
    atualizar();
  }
  // Reads the preferences at each call, so moving the threshold recolours the bar at the next
  // paint without waiting for a new voice reading.
  BarraSensibilidade barra() const {
    return barraSensibilidade(_vozDb, Prefs::i().b(QStringLiteral("sensibilidadeAuto")), Prefs::i().n(QStringLiteral("sensibilidadeDb")));
  }
  bool inerte() const { return !_slider->isEnabled(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const BarraSensibilidade b = barra();
    p.setBrush(b.passa ? T::acento() : QColor(230, 184, 76));
    // The bar spans from 14 to 10 px above the bottom edge, inside the layout's 16 px margin;
    // changing either number alone may push it under the slider.
    p.drawRoundedRect(QRectF(0, height() - 10 - 4, width() * b.fracao, 4), 2, 2);
  }

 private:
  // Runs for new readings and for preference changes alike. Automatic sensitivity disables the
  // slider, since the manual threshold has no effect then.
  void atualizar() {
    const bool automatica = Prefs::i().b(QStringLiteral("sensibilidadeAuto"));
    _slider->setEnabled(!automatica);
    _opacidade->setOpacity(automatica ? 0.45 : 1.0);
    update();
  }
  DeslizantePref* _slider;
  QGraphicsOpacityEffect* _opacidade;
  AnimacaoSobDemanda _anima;
  double _vozDb = -100;
};

namespace {

// A device selector bound to a text preference; a stored id no longer listed shows the default
// and stays stored.
QWidget* seletor(const QString& rotulo, const QString& chave, const QList<room::Dispositivo>& opcoes, std::function<void()> depois = {}) {
  QVector<QPair<QString, QString>> itens;
  for (const room::Dispositivo& d : opcoes) itens.append({d.id, d.rotulo});
  // Holds its own copy of the options, because the preference handler below keeps using it after
  // this function has returned.
  auto valorMostrado = [itens, chave] {
    const QString v = Prefs::i().s(chave);
    for (const auto& i : itens)
      if (i.first == v) return v;
    return QString();
  };
  // The preference is written before the follow-up runs, so a test restarted by it starts with the
  // new choice already stored.
  auto* s = new Seletor<QString>(valorMostrado(), itens, [chave, depois](const QString& v) {
    Prefs::i().definir(chave, v);
    if (depois) depois();
  });
  s->setAccessibleName(rotulo);
  // The selector is the connection's context, so the link ends with it; montar() discards old
  // selectors, and their handlers must not outlive them.
  QObject::connect(&Prefs::i(), &Prefs::mudou, s, [s, valorMostrado] { s->definirValor(valorMostrado()); });
  return new Rotulado(rotulo, s);
}

// Puts two controls side by side with equal stretch. The row has no parent until the caller adds
// it to a card.
QWidget* lado(QWidget* a, QWidget* b) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(16);
  l->addWidget(a, 1);
  l->addWidget(b, 1);
  return w;
}

}  // namespace

SecaoVoz::SecaoVoz(const ContextoSecao& contexto, ServicosVoz* servicos, QWidget* pai)
    : QWidget(pai), _ctx(contexto), _servicos(servicos) {
  const room::Dispositivo padrao{QString(), QStringLiteral("Padrão do sistema")};
  // The lists start with the system default alone, so the page can be built and used before the
  // real devices are known.
  _mics = _saidas = _cameras = {padrao};
  _sonda.setInterval(100);
  // A tick is skipped while the previous reading is pending, so requests never pile up: if a reply
  // takes 250 ms, the two ticks that fall in between do nothing.
  connect(&_sonda, &QTimer::timeout, this, [this] {
    if (!_sondando) sondar(this);
  });
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // montar() adds the body to the section's layout, so the layout has to be set first.
  // carregarListas() calls montar() again once the devices arrive.
  montar();
  carregarListas(this);
}

SecaoVoz::~SecaoVoz() {
  // The test is deleted here, while the section's members and child widgets still exist, not left
  // to the base class destructor.
  _sonda.stop();
  // Leaving the section ends a running test; its destructor resumes the call.
  if (_teste) delete _teste.data();
}

// Runs at construction and again when the device lists load. The old body is hidden at once and
// deleted later from the event loop, and the button, meter and sensitivity pointers move to the
// new widgets. Anything that must survive a rebuild belongs in the section's members, not in the
// widgets.
void SecaoVoz::montar() {
  if (_corpo) {
    _corpo->hide();
    _corpo->deleteLater();
  }
  _corpo = new QWidget(this);
  layout()->addWidget(_corpo);
  QVBoxLayout* l = colunaDaSecao(_corpo, QStringLiteral("Voz e vídeo"));

  // Given to the microphone and noise reduction selectors; changing the speaker does not restart
  // the test.
  auto reiniciar = [this] { reiniciarTeste(); };
  auto* voz = new CartaoConfig({tituloCartao(QStringLiteral("Voz"))}, _corpo);
  voz->adicionar(lado(seletor(QStringLiteral("Microfone"), QStringLiteral("micId"), _mics, reiniciar),
                      seletor(QStringLiteral("Alto-falante"), QStringLiteral("saidaId"), _saidas)));
  voz->adicionar(lado(new DeslizantePref(QStringLiteral("volumeMic"), QStringLiteral("Volume do microfone"), QStringLiteral("%"), 0, 100, 1),
                      new DeslizantePref(QStringLiteral("volumeSaida"), QStringLiteral("Volume do alto-falante"), QStringLiteral("%"), 0, 200, 1)));
  voz->adicionar(new DeslizantePref(QStringLiteral("volumeSons"), QStringLiteral("Volume dos sons da comunidade"), QStringLiteral("%"), 0, 100, 1));
  voz->adicionar(new Dica(QStringLiteral("O volume dos sons vale só para você: quem dispara continua tocando igual para a sala.")));
  voz->adicionar(seletor(QStringLiteral("Redução de ruído"), QStringLiteral("reducaoRuido"),
                         {{QStringLiteral("desligado"), QStringLiteral("Nenhuma")},
                          {QStringLiteral("padrao"), QStringLiteral("Padrão — corta o barulho entre as falas")},
                          {QStringLiteral("isolamento"), QStringLiteral("Isolamento de voz (IA) — limpa até durante a fala")}},
                         reiniciar));
  voz->adicionar(new Dica(QStringLiteral(
      "Padrão corta respiração, estalos e o barulho do fundo entre as falas. Isolamento de voz usa IA para limpar também durante a "
      "fala. Vale já na chamada aberta. Se sua voz estiver sendo cortada, use Nenhuma.")));
  // The switch captures the services pointer, not the section. The section does not own that
  // object, so it must outlive the page.
  ServicosVoz* servicos = _servicos;
  voz->adicionar(new Interruptor(QStringLiteral("sensibilidadeAuto"), QStringLiteral("Ajustar automaticamente a sensibilidade de entrada"),
                                 QStringLiteral("Desligado, você escolhe no controle abaixo o volume mínimo que o microfone transmite."),
                                 [servicos](bool) {
                                   // The returned task is not awaited and its result is ignored;
                                   // the preference is what holds the setting.
                                   if (servicos && servicos->processadorMic) servicos->processadorMic();
                                 }));
  _sensibilidade = new BlocoSensibilidade(nullptr);
  // Hands the last reading to the new block, so a rebuild in the middle of a test does not drop
  // the bar to empty.
  _sensibilidade->definir(_vozDb);
  voz->adicionar(_sensibilidade);
  voz->adicionar(new Dica(QStringLiteral("Use o Teste do microfone: a barra mostra o volume da sua voz. Verde passa, amarelo fica de fora.")));
  voz->adicionar(new Interruptor(QStringLiteral("cancelamentoEco"), QStringLiteral("Cancelamento de eco"),
                                 QStringLiteral("Impede que o som da chamada saindo da caixa de som volte pelo seu microfone. Desligue só se usar fone.")));
  voz->adicionar(new Interruptor(QStringLiteral("apertarParaFalar"), QStringLiteral("Apertar para falar"),
                                 QStringLiteral("O microfone só transmite enquanto a tecla estiver pressionada, mesmo com o jogo em foco.")));
  voz->adicionar(new TeclaFalar);
  auto* linhaTeste = new QWidget;
  auto* lt = new QHBoxLayout(linhaTeste);
  lt->setContentsMargins(0, 0, 0, 0);
  lt->setSpacing(16);
  _botaoTeste = new Botao(opcoesBotao(QStringLiteral("Teste do microfone"), TipoBotao::primario), [this] { alternarTeste(); });
  _botaoTeste->setAccessibleName(QStringLiteral("Teste do microfone"));
  _medidor = new MedidorMic(linhaTeste);
  lt->addWidget(_botaoTeste, 0);
  lt->addWidget(_medidor, 1);
  voz->adicionar(linhaTeste);
  voz->adicionar(new Dica(QStringLiteral(
      "Durante o teste você ouve a própria voz de volta pelo alto-falante escolhido. A chamada fica em pausa: seu microfone não vai "
      "para os outros e você não ouve a sala. Nada é enviado nem gravado.")));
  l->addWidget(voz);

  l->addWidget(new CartaoConfig(
      {tituloCartao(QStringLiteral("Vídeo")), seletor(QStringLiteral("Câmera"), QStringLiteral("cameraId"), _cameras),
       new Dica(QStringLiteral("A resolução da câmera é fixa (720p): ela aparece em tile de grid ou em PiP, tamanhos em que resolução maior "
                               "não muda o que se vê e só custa CPU. Vale já na chamada aberta."))},
      _corpo));

  QVector<QPair<QString, QString>> resolucoes;
  for (const auto& o : opcoesDeResolucao()) resolucoes.append(o);
  // The shown value comes from nomeDoPresetDaTela() and not straight from the stored key, both
  // here and after each preference change; only the user's choice writes the key.
  auto* resolucao = new Seletor<QString>(Prefs::i().nomeDoPresetDaTela(), resolucoes,
                                         [](const QString& v) { Prefs::i().definir(QStringLiteral("qualidadeTela"), v); });
  resolucao->setAccessibleName(QStringLiteral("Resolução"));
  connect(&Prefs::i(), &Prefs::mudou, resolucao, [resolucao] { resolucao->definirValor(Prefs::i().nomeDoPresetDaTela()); });
  l->addWidget(new CartaoConfig(
      {tituloCartao(QStringLiteral("Compartilhar tela")), new Rotulado(QStringLiteral("Resolução"), resolucao),
       new Dica(QStringLiteral("Resolução mais alta deixa o texto mais legível para quem assiste e custa mais CPU e internet de quem "
                               "compartilha. Vale já na transmissão aberta.")),
       new Interruptor(QStringLiteral("fluidezTela"), QStringLiteral("Priorizar fluidez (jogos e vídeos)"),
                       QStringLiteral("Desligado, a tela mantém a nitidez e perde quadros quando falta CPU ou internet — o melhor para texto, "
                                      "código e sites. Ligado, mantém os quadros e perde nitidez.")),
       new Interruptor(QStringLiteral("audioTela"), QStringLiteral("Incluir áudio da tela"),
                       QStringLiteral("Deixe desligado em chamadas de voz para evitar eco. Ative só para compartilhar som de jogos/vídeos."))},
      _corpo));
  l->addStretch(1);
  // Restores the button text and both levels if a test was already running when the body was
  // rebuilt.
  atualizarTeste();
}

// Fills the three device lists and rebuilds the page once. Without a listing service it returns
// early, leaving the default entries and listasProntas() false.
QCoro::Task<> SecaoVoz::carregarListas(QPointer<SecaoVoz> eu) {
  if (!eu->_servicos || !eu->_servicos->listarDispositivos) co_return;
  // A local copy keeps the callable alive across the waits, even if the section is destroyed.
  const room::ListarDispositivos listar = eu->_servicos->listarDispositivos;
  // All three requests are made before the first wait, so a slow answer to one does not delay
  // asking for the others.
  auto a = listar(QStringLiteral("audioinput"), QStringLiteral("Microfone"));
  auto b = listar(QStringLiteral("audiooutput"), QStringLiteral("Alto-falante"));
  auto c = listar(QStringLiteral("videoinput"), QStringLiteral("Câmera"));
  const QList<room::Dispositivo> mics = co_await std::move(a);
  const QList<room::Dispositivo> saidas = co_await std::move(b);
  const QList<room::Dispositivo> cameras = co_await std::move(c);
  // The section is not touched between the waits, so one check after the last is enough.
  if (!eu) co_return;
  eu->_mics = mics;
  eu->_saidas = saidas;
  eu->_cameras = cameras;
  eu->_listasProntas = true;
  eu->montar();
}

TesteMic* SecaoVoz::teste() const { return _teste; }

int SecaoVoz::segmentos() const { return _medidor ? _medidor->acesos() : 0; }

// The level is stored as well as shown, since montar() may replace the meter at any point in a
// test.
void SecaoVoz::aoNivel(double nivel) {
  _nivel = nivel;
  if (_medidor) _medidor->definir(nivel);
}

// Copies the test state into whichever widgets are current. Called after each start, stop, rebuild
// and accepted reading, so it must stay cheap and have no side effects on the test.
void SecaoVoz::atualizarTeste() {
  if (!_botaoTeste) return;
  _botaoTeste->definirTexto(_testando ? QStringLiteral("Parar teste") : QStringLiteral("Teste do microfone"));
  _botaoTeste->setAccessibleName(_botaoTeste->opcoes().texto);
  if (_medidor) _medidor->definir(_nivel);
  if (_sensibilidade) _sensibilidade->definir(_vozDb);
}

QCoro::Task<> SecaoVoz::alternarTeste() {
  QPointer<SecaoVoz> eu(this);
  if (!_testando) {
    _sonda.stop();
    _sonda.start();
    SalaDoLobby* sala = _ctx.lobby ? _ctx.lobby->sala() : nullptr;
    _teste = _servicos->criarTeste(sala, [eu](double n) {
      if (eu) eu->aoNivel(n);
    }, this);
    // Set before waiting for the start, so a second click during it takes the stop branch instead
    // of creating another test.
    _testando = true;
    atualizarTeste();
    QPointer<TesteMic> teste(_teste);
    auto t = _teste->iniciar();
    const bool ok = co_await std::move(t);
    if (!eu) co_return;
    // The comparison matters when the user stopped this test and began another while it was
    // starting: a late failure must not tear down the newer one.
    if (!ok && _teste == teste) {
      // A failed start leaves nothing polling either.
      _sonda.stop();
      _testando = false;
      if (_teste) _teste->deleteLater();
      _teste = nullptr;
      atualizarTeste();
    }
    co_return;
  }
  // The timer stops first, which makes sondar() discard a reading still on its way. The test is
  // detached from the members before the wait, so the section already counts as idle while it
  // ends.
  _sonda.stop();
  QPointer<TesteMic> teste = std::exchange(_teste, nullptr);
  _testando = false;
  if (teste) {
    auto t = teste->parar();
    co_await std::move(t);
    if (teste) teste->deleteLater();
  }
  if (!eu) co_return;
  // Reset only after the wait, so levels reported while the test was stopping are cleared too.
  _nivel = 0;
  _vozDb = -100;
  _passa = false;
  atualizarTeste();
}

// Stops and starts a running test so it picks up a changed setting; with no test running it does
// nothing.
QCoro::Task<> SecaoVoz::reiniciarTeste() {
  QPointer<SecaoVoz> eu(this);
  if (!_testando) co_return;
  auto parar = alternarTeste();
  co_await std::move(parar);
  // If a test is running again here, it was started during the wait, and toggling now would stop
  // it.
  if (!eu || _testando) co_return;
  auto iniciar = alternarTeste();
  co_await std::move(iniciar);
}

// Takes one voice reading. The busy flag is raised before the wait and lowered right after it,
// ahead of the early returns, since a flag left set would end the polling for good.
QCoro::Task<> SecaoVoz::sondar(QPointer<SecaoVoz> eu) {
  if (!eu->_servicos->processadorMicStats) co_return;
  eu->_sondando = true;
  auto f = eu->_servicos->processadorMicStats;
  const QVariantMap m = co_await f();
  if (!eu) co_return;
  eu->_sondando = false;
  const QVariant v = m.value(QStringLiteral("vozDb"));
  // Drops a reply that arrives after the timer stopped, and a missing or non-numeric value. Text
  // is refused explicitly because a QString variant also reports that it converts to double.
  if (!eu->_sonda.isActive() || !v.isValid() || !v.canConvert<double>() || v.typeId() == QMetaType::QString) co_return;
  const double db = std::clamp(v.toDouble(), -100.0, 0.0);
  // Infinities were already clamped to a bound, but NaN passes through the clamp and is caught
  // here.
  if (!std::isfinite(db)) co_return;
  eu->_vozDb = db;
  // This is the verdict at the time of the reading; the bar works out its own from the current
  // preferences when painted.
  eu->_passa = barraSensibilidade(db, Prefs::i().b(QStringLiteral("sensibilidadeAuto")), Prefs::i().n(QStringLiteral("sensibilidadeDb"))).passa;
  eu->atualizarTeste();
}

}  // namespace configuracoes
