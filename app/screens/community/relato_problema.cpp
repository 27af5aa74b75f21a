/*
 * Collects, shows and sends a user's problem report. abrirReportarProblema first awaits the noise
 * summary, then takes the state snapshot and hands it to a CorpoRelato dialog, so the report
 * describes the moment before the user began to type. Sending strips control characters from the
 * typed fields, joins them with the snapshot and the action trail, has the result fitted to the
 * limits and inserts one row. Two guards hold sends back: g_emEnvio, shared by the whole process
 * while an insert runs, and a per-user hold in relato_limite, which the dialog rechecks each
 * second to relabel its button.
 */
#include "app/screens/community/relato_problema.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <coroutine>
#include <memory>
#include <unistd.h>

#include "app/calls/canal_audio_cliente.h"
#include "app/foundation/config_site.h"
#include "app/foundation/prefs.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/trilha_acoes.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/screens/community/limites_relato.h"
#include "app/screens/community/relato_ruido.h"
#include "app/state/diagnostico_sala.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/camadas.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"
#include "supabase/cliente.h"

namespace reportar {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The key identifies the category in the row, and the label is both shown and sent. The default in
// CamposRelato, "chamada", has to stay among the keys, since the selector starts from it.
const QVector<QPair<QString, QString>>& categorias() {
  static const QVector<QPair<QString, QString>> c{
      {QStringLiteral("chamada"), QStringLiteral("Chamada: voz ou conexão")},
      {QStringLiteral("video"), QStringLiteral("Câmera ou compartilhar tela")},
      {QStringLiteral("chat"), QStringLiteral("Chat, DM ou comunidades")},
      {QStringLiteral("desempenho"), QStringLiteral("Lento, travou ou fechou")},
      {QStringLiteral("visual"), QStringLiteral("Visual ou texto errado")},
      {QStringLiteral("outro"), QStringLiteral("Outro")},
  };
  return c;
}

// Only the key travels, as `quando`. Unlike the category it takes no label along, so a renamed key
// reaches the reader of the row unexplained.
const QVector<QPair<QString, QString>>& momentos() {
  static const QVector<QPair<QString, QString>> m{
      {QStringLiteral("agora"), QStringLiteral("Agora mesmo")},
      {QStringLiteral("5min"), QStringLiteral("Uns 5 minutos atrás")},
      {QStringLiteral("30min"), QStringLiteral("Uns 30 minutos atrás")},
      {QStringLiteral("antes"), QStringLiteral("Mais cedo / não lembro")},
  };
  return m;
}

// "dev" must match exactly, case included, while "(beta)" may stand anywhere: "1.4.0 (beta)"
// passes, "1.4.0-beta" and "Dev" do not.
bool relatoDisponivelPara(const QString& versao) {
  return versao == QLatin1String("dev") || versao.contains(QLatin1String("(beta)"));
}

bool relatoDisponivel() { return relatoDisponivelPara(versaoDoApp()); }

QString semControles(const QString& texto) {
  QString r;
  r.reserve(texto.size());
  // Goes by UTF-16 unit. Both halves of a surrogate pair lie far above 0x20, so an emoji passes
  // whole.
  for (const QChar c : texto)
    if (c.unicode() >= 0x20 || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r')) r.append(c);
  return r;
}

QString mensagemDoRelato(const QString& categoria, const QString& descricao) {
  static const QRegularExpression brancos(QStringLiteral("\\s+"));
  QString d = descricao.trimmed();
  d.replace(brancos, QStringLiteral(" "));
  // The limit counts the text after its whitespace runs have collapsed: 200 units stay as they
  // are, 201 become the first 200 plus "...", 203 in all.
  if (d.size() > 200) d = d.left(200) + QStringLiteral("...");
  return QStringLiteral("Relato do beta [") + categoria + QStringLiteral("]: ") + d;
}

namespace {

// A key missing from the table is returned as its own label, so the row still names the category.
QString rotuloDe(const QVector<QPair<QString, QString>>& tabela, const QString& chave) {
  for (const auto& [k, rotulo] : tabela)
    if (k == chave) return rotulo;
  return chave;
}

// Writes an explicit null, which keeps the key in the JSON and tells "no value" apart from an
// empty text.
QJsonValue ouNulo(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

// The application's window (the one the root's overlay lives in), in physical pixels.
QString tamanhoJanela() {
  QWidget* overlay = camadas::overlayRaiz();
  const QWidget* janela = overlay ? overlay->window() : nullptr;
  if (!janela) return QStringLiteral("0x0");
  // Qt gives widget sizes in logical units; a window of 1280 by 720 at a ratio of 1.5 is reported
  // as "1920x1080".
  const qreal dpr = janela->devicePixelRatioF();
  return QString::number(qRound(janela->width() * dpr)) + QLatin1Char('x') + QString::number(qRound(janela->height() * dpr));
}

// Resident memory, from the second field of /proc/self/statm (pages).
qint64 processoMb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  // simplified() drops the final line break and leaves single spaces, so the split gives clean
  // fields. A file that cannot be opened or has fewer than two fields gives 0, meaning unknown.
  const QList<QByteArray> campos = f.readAll().simplified().split(' ');
  if (campos.size() < 2) return 0;
  // Pages times page size: 51200 pages of 4096 bytes are 209715200 bytes, which the next step
  // turns into 200 MiB.
  const double bytes = double(campos.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE));
  return qint64(std::llround(bytes / 1048576.0));
}

// None stands for three cases: the backend not started, no session, or a session with an empty id.
// sb() is reached only once sbIniciado() holds, so keep the order of the test.
std::optional<QString> usuarioAtual() {
  if (!sbIniciado() || !sb().auth().sessao()) return std::nullopt;
  const QString id = sb().auth().sessao()->usuarioId();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

// Kept outside the dialog because a dialog can be dismissed while its insert runs and another
// opened at once. CorpoRelato::enviar sets it before the insert and clears it once the answer is
// handled.
bool g_emEnvio = false;

}  // namespace

bool relatoEmEnvio() { return g_emEnvio; }

std::optional<QJsonObject> chamadaAgora(const Lobby* lobby) {
  if (!lobby || !lobby->chamada()) return std::nullopt;
  const ChamadaAtiva& c = *lobby->chamada();
  QJsonObject m{{QStringLiteral("sala"), c.salaSlug},
                {QStringLiteral("ligacao"), c.ligacaoId.has_value()},
                {QStringLiteral("estado"), c.rotulo},
                {QStringLiteral("instavel"), c.reconectando}};
  // Merged last, so a diagnostic that shares a name with one of the four keys above replaces it.
  if (const std::optional<QJsonObject> d = diagnosticoDaSala(lobby->sala()))
    for (auto it = d->begin(); it != d->end(); ++it) m.insert(it.key(), it.value());
  return m;
}

// A null lobby is accepted. Page, screen and server are then still written, as null where unknown,
// while `chamada` is left out altogether when there is no call.
QJsonObject estadoAgora(const Lobby* lobby, const QJsonObject& ruido) {
  QJsonObject e{{QStringLiteral("pagina"), ouNulo(registro::paginaAtual)},
                {QStringLiteral("tela"), lobby ? QJsonValue(lobby->tela()) : QJsonValue(QJsonValue::Null)}};
  QJsonValue comunidade = QJsonValue::Null;
  if (lobby && lobby->comunidadeAtiva()) comunidade = lobby->comunidadeAtiva()->value(QLatin1String("id"));
  e.insert(QStringLiteral("comunidade"), comunidade);
  if (const std::optional<QJsonObject> chamada = chamadaAgora(lobby)) e.insert(QStringLiteral("chamada"), *chamada);
  e.insert(QStringLiteral("servidor"), temConfig() ? QJsonValue(config().origem) : QJsonValue(QJsonValue::Null));
  e.insert(QStringLiteral("janela"), tamanhoJanela());
  e.insert(QStringLiteral("processo_mb"), processoMb());
  e.insert(QStringLiteral("ruido"), ruido);
  e.insert(QStringLiteral("eventos_recentes"), QJsonArray::fromStringList(registro::eventosRecentes()));
  return e;
}

// `estado` dates from before the dialog opened, but the trail is read here, on sending, so it can
// also hold actions taken since the snapshot.
QJsonObject contextoDoRelato(const CamposRelato& c, const QJsonObject& estado) {
  return QJsonObject{{QStringLiteral("tipo"), QStringLiteral("relato")},
                     {QStringLiteral("categoria"), c.categoria},
                     {QStringLiteral("categoria_rotulo"), rotuloDe(categorias(), c.categoria)},
                     {QStringLiteral("quando"), c.quando},
                     {QStringLiteral("o_que_aconteceu"), c.descricao.trimmed()},
                     {QStringLiteral("esperado"), c.esperado.trimmed()},
                     {QStringLiteral("passos"), c.passos.trimmed()},
                     {QStringLiteral("trilha"), trilhaAcoes().paraContexto()},
                     {QStringLiteral("app"), QStringLiteral("nativo")},
                     {QStringLiteral("versao"), versaoDoApp()},
                     {QStringLiteral("so"), registro::versaoDoSo()},
                     {QStringLiteral("estado"), estado}};
}

ServicosRelato& ServicosRelato::padrao() {
  // One mutable instance for the process. estadoDoRuido copies it on entry, so a replacement
  // affects later summaries and not one already waiting.
  static ServicosRelato s{[]() -> QCoro::Task<QVariantMap> { co_return co_await CanalAudioCliente::i().processadorMicStats(); }};
  return s;
}

namespace {

// The first of the statistics' answer and the time limit.
struct Corrida {
  // Empty until one side answers, which also makes it the mark that the race is decided.
  std::optional<QVariantMap> resultado;
  // The waiting coroutine; null before it suspends and again once it has been resumed.
  std::coroutine_handle<> espera;
  QObject dono;  // the limit's timer
  void dar(QVariantMap m) {
    // The first answer wins: statistics that arrive after the limit are dropped here, and so is
    // the limit when the statistics came first.
    if (resultado) return;
    resultado = std::move(m);
    // The result is stored before this, because await_resume reads it. The handle is cleared
    // before resume(), which runs the waiter on the spot.
    if (auto h = std::exchange(espera, nullptr)) h.resume();
  }
  struct Espera {
    std::shared_ptr<Corrida> c;
    // Ready when the statistics answered without suspending: dar() then found no handle to resume,
    // and the waiter goes on without stopping.
    bool await_ready() const noexcept { return c->resultado.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { c->espera = h; }
    QVariantMap await_resume() const { return *c->resultado; }
  };
};

// Takes both arguments by value, so the race and the callable stay alive until the statistics
// answer, even when estadoDoRuido has long gone on. A std::exception becomes an "erro" map, the
// same form the time limit gives.
QCoro::Task<> pedirEstatisticas(std::shared_ptr<Corrida> c, std::function<QCoro::Task<QVariantMap>()> f) {
  QVariantMap m;
  try {
    m = co_await f();
  } catch (const std::exception& e) {
    m = {{QStringLiteral("erro"), QString::fromUtf8(e.what())}};
  }
  c->dar(std::move(m));
}

}  // namespace

QCoro::Task<QJsonObject> estadoDoRuido() {
  const ServicosRelato s = ServicosRelato::padrao();
  QVariantMap stats;
  if (s.estatisticasMic) {
    auto c = std::make_shared<Corrida>();
    // The callback holds the race weakly, since the timer belongs to the race's own `dono`; a
    // strong hold would make the race keep itself alive while the timer is pending.
    depoisDe(&c->dono, s.limiteEstatisticasMs, [fraca = std::weak_ptr<Corrida>(c)] {
      if (const auto c = fraca.lock()) c->dar({{QStringLiteral("erro"), QStringLiteral("sem resposta em 2 s")}});
    });
    // Deliberately not awaited: a QCoro task starts at once and runs on when its Task object is
    // dropped. Awaiting it here would put the wait outside the time limit.
    pedirEstatisticas(c, s.estatisticasMic);
    Corrida::Espera espera{c};  // named: GCC 12 may destroy a temporary awaiter twice
    stats = co_await espera;
  }
  // Read after the wait, so these are the settings at the end of it. Without a statistics function
  // `stats` is still empty, and the summary takes its error form.
  Prefs& p = Prefs::i();
  co_return relato_ruido::ruidoParaRelato(stats, p.b(QStringLiteral("audioTela")), p.s(QStringLiteral("reducaoRuido")),
                                          p.n(QStringLiteral("volumeMic")));
}

namespace {

// The dialog's body. It closes through `_fechar`, with none for a cancel and true for a sent
// report; a failed send leaves it open with the typed text in place for another try.
class CorpoRelato : public QWidget {
 public:
  CorpoRelato(QJsonObject estado, std::function<void(std::optional<bool>)> fechar, QWidget* pai)
      : QWidget(pai), _estado(std::move(estado)), _fechar(std::move(fechar)) {
    setObjectName(QStringLiteral("relato"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new Dica(QStringLiteral("Vai junto, sem você precisar copiar: versão do app, tela atual, estado da chamada (sem áudio, "
                                         "vídeo ou mensagens), a trilha das suas últimas ações (telas, canais, entrar/sair da chamada, "
                                         "mic/câmera/tela), os níveis da redução de ruído do microfone (só números, nunca o som) e os "
                                         "últimos erros registrados."),
                          this));
    l->addSpacing(16);
    // Starts on the default of CamposRelato and writes each choice straight into _campos, so
    // enviar finds it there without asking the selector.
    auto* tipo = new Seletor<QString>(_campos.categoria, categorias(), [this](const QString& v) { _campos.categoria = v; });
    tipo->setAccessibleName(QStringLiteral("Tipo"));
    l->addWidget(new Rotulado(QStringLiteral("Tipo"), tipo, 14, this));
    auto* quando = new Seletor<QString>(_campos.quando, momentos(), [this](const QString& v) { _campos.quando = v; });
    quando->setAccessibleName(QStringLiteral("Quando aconteceu"));
    l->addWidget(new Rotulado(QStringLiteral("Quando aconteceu"), quando, 14, this));

    OpcoesCampo d;
    d.placeholder = QStringLiteral("Ex.: o Fulano parou de me ouvir depois que eu liguei a câmera");
    // The three text limits add up to 4000 characters, before the trail and the snapshot join
    // them; contextoQueCabe has the last word on the whole.
    d.maxLength = 2000;
    d.linhas = 3;
    d.maxLinhas = 6;
    d.autofoco = true;
    _descricao = modais_comunidade::campoRotulado(l, QStringLiteral("O que aconteceu?"), d, this);
    OpcoesCampo e;
    e.maxLength = 1000;
    e.linhas = 1;
    e.maxLinhas = 3;
    _esperado = modais_comunidade::campoRotulado(l, QStringLiteral("O que você esperava? (opcional)"), e, this);
    OpcoesCampo p;
    p.placeholder = QStringLiteral("1. entrei na sala  2. compartilhei a tela  3. ...");
    p.maxLength = 1000;
    p.linhas = 3;
    p.maxLinhas = 6;
    _passos = modais_comunidade::campoRotulado(l, QStringLiteral("Como repetir? (preenchido com o que você fez; edite se precisar)"), p,
                                               this, 0);
    // An editable copy of the trail as text. The trail also goes into the context by itself, so
    // what the user deletes here does not remove it there.
    _passos->definirTexto(trilhaAcoes().comoTexto());

    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 12, 0, 0);
    l->addWidget(_erro);
    auto* cancelar = new Botao(opcoesBotao(QStringLiteral("Cancelar")), [this] { _fechar(std::nullopt); });
    cancelar->setAccessibleName(QStringLiteral("Cancelar"));
    // `this` becomes a QPointer, which turns null if the dialog is destroyed while the insert
    // runs.
    _enviar = new Botao(opcoesBotao(QStringLiteral("Enviar relato"), TipoBotao::primario), [this] { enviar(this); });
    _enviar->setAccessibleName(QStringLiteral("Enviar relato"));
    l->addWidget(new AcoesModal({cancelar, _enviar}, this));
    // Comes last because it relabels _enviar, which must exist by then. A user still on hold sees
    // the wait as soon as the dialog opens.
    contarEspera();
  }

 private:
  // Derives the whole look of the button from _espera and _enviando; call it after changing
  // either. The wait changes only the texts here, and it is enviar that turns the click away.
  void atualizarBotao() {
    const bool esperando = _espera > milliseconds(0);
    const QString texto = esperando ? QStringLiteral("Aguarde ") + relato_limite::textoEspera(_espera) : QStringLiteral("Enviar relato");
    _enviar->definirTexto(texto);
    _enviar->setAccessibleName(texto);
    _enviar->setToolTip(esperando ? QStringLiteral("Há um limite de relatos por pessoa; o botão libera sozinho.") : QString());
    _enviar->definirOcupado(_enviando);
  }

  // Starts the countdown afresh from the stored hold, on opening and after a failed send, which
  // may have set a new one. The old timer goes first, so that two never tick together.
  void contarEspera() {
    if (_contagem) {
      _contagem->parar();
      _contagem->deleteLater();
      _contagem = nullptr;
    }
    const std::optional<QString> eu = usuarioAtual();
    _liberadoEm = eu ? relato_limite::relatoLiberadoEm(*eu) : std::nullopt;
    _espera = relato_limite::esperaRestante(Relogio::i().agoraMs(), _liberadoEm);
    atualizarBotao();
    if (_espera <= milliseconds(0)) return;
    _contagem = Relogio::i().criarTemporizador(this);
    QObject::connect(_contagem, &Temporizador::disparou, this, [this] {
      // Recomputed from the clock instead of taking a second off, so late or lost ticks do not
      // lengthen the wait.
      _espera = relato_limite::esperaRestante(Relogio::i().agoraMs(), _liberadoEm);
      atualizarBotao();
      if (_espera > milliseconds(0) || !_contagem) return;
      _contagem->parar();
      // deleteLater, because this code runs inside the timer's own signal.
      _contagem->deleteLater();
      _contagem = nullptr;
    });
    _contagem->iniciar(1000);
  }

  void recusar(const QString& texto) { _erro->definirTexto(texto); }

  // Static and holding a QPointer, because the dialog can go away at the await. Past that point
  // `eu` may be used only after aindaAberto has confirmed it.
  static QCoro::Task<void> enviar(QPointer<CorpoRelato> eu) {
    if (!eu || eu->_enviando || eu->_espera > milliseconds(0)) co_return;
    if (g_emEnvio) {
      eu->recusar(QStringLiteral("Ainda enviando o relato anterior. Espere um instante."));
      co_return;
    }
    const std::optional<QString> usuario = usuarioAtual();
    if (!usuario) {
      eu->recusar(QStringLiteral("Entre na sua conta para enviar o relato."));
      co_return;
    }
    CamposRelato campos = eu->_campos;
    campos.descricao = semControles(eu->_descricao->texto());
    campos.esperado = semControles(eu->_esperado->texto());
    campos.passos = semControles(eu->_passos->texto());
    // Counted after cleaning and trimming: "  ab  " has 2 characters and is refused, "travou" has
    // 6 and passes.
    if (campos.descricao.trimmed().size() < 5) {
      eu->recusar(QStringLiteral("Conte em poucas palavras o que aconteceu."));
      co_return;
    }
    const std::optional<QJsonObject> contexto = relato_limite::contextoQueCabe(contextoDoRelato(campos, eu->_estado));
    if (!contexto) {
      eu->recusar(QStringLiteral("O relato ficou grande demais. Encurte o texto e tente de novo."));
      co_return;
    }
    // `pagina` here is the page at the time of sending; the one inside `contexto` is from the
    // snapshot.
    const QJsonObject linha{{QStringLiteral("usuario_id"), *usuario},
                            {QStringLiteral("nivel"), QStringLiteral("info")},
                            {QStringLiteral("mensagem"), mensagemDoRelato(campos.categoria, campos.descricao)},
                            {QStringLiteral("pagina"), ouNulo(registro::paginaAtual)},
                            {QStringLiteral("contexto"), *contexto}};
    // Set after the last refusal, so none of the early returns above has to clear it.
    g_emEnvio = true;
    eu->_enviando = true;
    eu->_erro->definirTexto(QString());
    eu->atualizarBotao();
    // Straight to the table, not through the event log: the report is neither printed nor
    // kept among the recent lines of the next one.
    auto pedido = sb().from(QStringLiteral("eventos_cliente")).insert(linha).executar();
    const supabase::Resposta r = co_await std::move(pedido);
    if (!r.erro) {
      g_emEnvio = false;
      // The hold goes to the user the row was sent for, captured before the await, and not to
      // whoever is signed in now.
      relato_limite::segurarRelato(*usuario, seconds(60));
      // The dialog may have been dismissed meanwhile. The toast below appears either way, since
      // the report did arrive.
      if (modais_comunidade::aindaAberto(eu)) eu->_fechar(true);
      mostrarToast(QStringLiteral("Relato enviado"), OpcoesToast{QStringLiteral("Obrigado! Ele chega com a versão e o estado do app.")});
      co_return;
    }
    const relato_limite::FalhaRelato falha = relato_limite::traduzirFalhaRelato(*r.erro);
    // Recorded even when the dialog is gone, so that the next one opens already showing the wait.
    if (falha.espera) relato_limite::segurarRelato(*usuario, *falha.espera);
    if (!modais_comunidade::aindaAberto(eu)) {
      g_emEnvio = false;
      co_return;
    }
    // Cleared before contarEspera, which redraws the button and would otherwise leave it busy.
    eu->_enviando = false;
    eu->_erro->definirTexto(falha.mensagem);
    eu->contarEspera();
    g_emEnvio = false;
  }

  QJsonObject _estado;
  std::function<void(std::optional<bool>)> _fechar;
  // Holds the two selector choices. The three texts stay empty here and are filled only in the
  // copy that enviar makes.
  CamposRelato _campos;
  Campo* _descricao;
  Campo* _esperado;
  Campo* _passos;
  Erro* _erro;
  Botao* _enviar;
  bool _enviando = false;
  milliseconds _espera{0};
  // On the scale of Relogio::agoraMs; none when nobody is signed in.
  std::optional<qint64> _liberadoEm;
  QPointer<Temporizador> _contagem;
};

}  // namespace

QCoro::Task<void> abrirReportarProblema(QPointer<Lobby> lobby) {
  auto ruidoTarefa = estadoDoRuido();
  const QJsonObject ruido = co_await std::move(ruidoTarefa);
  // The wait above can last until the time limit, long enough for the lobby to be destroyed; no
  // dialog opens then.
  if (!lobby) co_return;
  const QJsonObject estado = estadoAgora(lobby, ruido);
  OpcoesModal op;
  op.titulo = QStringLiteral("Reportar problema");
  op.largura = 480;
  // The builder captures the snapshot by value, so it does not depend on this coroutine's locals.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [estado](QWidget* pai, std::function<void(std::optional<bool>)> fechar) { return new CorpoRelato(estado, std::move(fechar), pai); };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

}  // namespace reportar
