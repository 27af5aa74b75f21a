#include "app/state/plugins_do_lobby.h"

#include <QTimer>
#include <memory>

#include <qcoro/qcorosignal.h>

#include "app/foundation/relogio.h"
#include "app/state/atividades_do_lobby.h"
#include "app/state/lobby.h"

namespace {
const QString kFalhaConferir = QStringLiteral("Não foi possível conferir o acesso a plugins.");
const QString kSemGestao = QStringLiteral("Você não tem permissão para gerenciar plugins nesta comunidade.");
constexpr int kLimiteMs = 9000;
constexpr int kRetentativaMs = 5000;

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// Wakes the wait below, from the call's answer or from its time limit.
class Corrida : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void pronto();
};

// Outside the coroutine bodies: GCC 12 destroys lambda temporaries made inside one twice.
void armar(Corrida* c) {
  depoisDe(c, kLimiteMs, [c] { Q_EMIT c->pronto(); });
}

template <typename T>
QCoro::Task<void> correr(QCoro::Task<T> tarefa, std::shared_ptr<std::optional<T>> valor, QPointer<Corrida> c) {
  T v = co_await std::move(tarefa);
  if (*valor) co_return;
  *valor = std::move(v);
  if (c) Q_EMIT c->pronto();
}

// The call's answer, or `limite` once 9 s pass first.
template <typename T>
QCoro::Task<T> comLimite(QCoro::Task<T> tarefa, T limite) {
  auto valor = std::make_shared<std::optional<T>>();
  auto c = std::make_unique<Corrida>();
  correr(std::move(tarefa), valor, QPointer<Corrida>(c.get()));
  if (!*valor) {
    armar(c.get());
    co_await qCoro(c.get(), &Corrida::pronto);
  }
  // A late answer finds a value and is dropped.
  if (!*valor) *valor = std::move(limite);
  co_return **valor;
}
}  // namespace

ServicosPlugins& ServicosPlugins::padrao() {
  static ServicosPlugins s = [] {
    ServicosPlugins p;
    p.listarPluginsLiberados = [] { return dados::listarPluginsLiberados(); };
    p.pluginsPodeGerirEm = [](QString id) { return dados::pluginsPodeGerirEm(id); };
    p.pluginsAdminOndrel = [] { return dados::pluginsAdminOndrel(); };
    p.listarPlugins = [] { return dados::listarPlugins(); };
    p.buscarPlugin = [](QString id) { return dados::buscarPlugin(id); };
    p.pluginsDaComunidade = [](QString id, QSet<QString> emFalha) { return dados::pluginsDaComunidade(id, emFalha); };
    p.liberarPlugin = [](QString c, QString id) { return dados::liberarPlugin(c, id); };
    p.removerPlugin = [](QString c, QString id) { return dados::removerPlugin(c, id); };
    return p;
  }();
  return s;
}

PluginsDoLobby::PluginsDoLobby(Lobby* lobby, ServicosPlugins servicos) : QObject(lobby), _lobby(lobby), _s(std::move(servicos)) {
  setObjectName(QStringLiteral("PluginsDoLobby"));
}

PluginsDoLobby* PluginsDoLobby::de(const Lobby* lobby) {
  return lobby ? lobby->findChild<PluginsDoLobby*>(QStringLiteral("PluginsDoLobby"), Qt::FindDirectChildrenOnly) : nullptr;
}

bool PluginsDoLobby::_vivo() const { return _lobby && !_lobby->descartado() && !_encerrado; }

void PluginsDoLobby::_notificar() {
  if (_vivo()) _lobby->notifyListeners();
}

std::optional<QString> PluginsDoLobby::_idAtiva() const {
  if (!_lobby || !_lobby->comunidadeAtiva()) return std::nullopt;
  return idDe(*_lobby->comunidadeAtiva());
}

bool PluginsDoLobby::podeAbrirPlugin(const QString& id) const {
  for (const QJsonObject& p : _liberados)
    if (idDe(p) == id) return true;
  return false;
}

bool PluginsDoLobby::euPodeGerirPlugins() const {
  const auto id = _idAtiva();
  return id && _gestao.value(*id, false);
}

bool PluginsDoLobby::pluginsPessoaisAbertos() const {
  if (!_lobby || _lobby->comunidadeAtiva()) return false;
  const QString& tela = _lobby->tela();
  return tela == QLatin1String("plugins-pessoais") ||
         (tela == QLatin1String("plugin") && !_url && _aberto && podeAbrirPlugin(*_aberto));
}

std::optional<QJsonObject> PluginsDoLobby::pluginPorId(const QString& id) const {
  for (const QList<QJsonObject>* l : {&_catalogo, &_liberados})
    for (const QJsonObject& p : *l)
      if (idDe(p) == id) return p;
  if (_buscados.contains(id)) return _buscados.value(id);
  return std::nullopt;
}

void PluginsDoLobby::_agendarRetentativa() {
  // One more try only; later checks come from the other triggers.
  if (_retentativa) _retentativa->parar();
  QPointer<PluginsDoLobby> eu(this);
  _retentativa = depoisDe(this, kRetentativaMs, [eu] {
    if (eu && eu->_vivo()) eu->atualizarPluginsLiberados();
  });
}

QCoro::Task<void> PluginsDoLobby::_iniciar() {
  QPointer<PluginsDoLobby> eu(this);
  const ConferenciaPlugins r = co_await _conferir();
  if (eu && _vivo() && r == ConferenciaPlugins::falha) _agendarRetentativa();
}

void PluginsDoLobby::iniciarPlugins() { _iniciar(); }

ConferenciaPlugins PluginsDoLobby::_acabar(quint64 geracao, ConferenciaPlugins c) {
  if (geracao == _geracao) _conferindo = false;
  Q_EMIT conferiu();
  return c;
}

QCoro::Task<bool> PluginsDoLobby::atualizarPluginsLiberados() {
  QPointer<PluginsDoLobby> eu(this);
  const ConferenciaPlugins r = co_await _conferir();
  co_return eu && r == ConferenciaPlugins::sucesso;
}

QCoro::Task<ConferenciaPlugins> PluginsDoLobby::_conferir() {
  QPointer<PluginsDoLobby> eu(this);
  if (!_vivo() || !_s.listarPluginsLiberados) co_return ConferenciaPlugins::obsoleta;
  const quint64 minha = ++_geracao;
  _conferindo = true;
  const ResultadoPlugins r = co_await comLimite<ResultadoPlugins>(_s.listarPluginsLiberados(), ResultadoPlugins{{}, kFalhaConferir});
  if (!eu) co_return ConferenciaPlugins::obsoleta;
  if (!_vivo() || minha != _geracao) co_return _acabar(minha, ConferenciaPlugins::obsoleta);
  _erro = r.erro;
  _liberados = r.erro ? QList<QJsonObject>{} : r.plugins;
  if (!r.erro && _retentativa) _retentativa->parar();

  std::optional<QString> aberto = _aberto;
  bool atividade = _url.has_value();
  if (!aberto && _s.idNoNavegador) {
    aberto = _s.idNoNavegador();
    atividade = _s.urlNoNavegador && _s.urlNoNavegador().has_value();
  }
  if (!aberto || podeAbrirPlugin(*aberto) || atividade) {
    if (_lobby->tela() == QLatin1String("plugins-pessoais") && _liberados.isEmpty()) co_await _lobby->irParaInicio();
  } else {
    // Access to the open plain page was lost: it closes.
    const QString tela = _lobby->tela();
    _aberto.reset();
    _anfitriao.reset();
    _sairDaAtividade();
    if (_s.encerrarPluginWeb) co_await _s.encerrarPluginWeb();
    if (!eu) co_return ConferenciaPlugins::obsoleta;
    if (!_vivo() || minha != _geracao) co_return _acabar(minha, ConferenciaPlugins::obsoleta);
    if (!_aberto && _lobby->tela() == tela && (tela == QLatin1String("plugin") || tela == QLatin1String("plugins-pessoais")))
      co_await _lobby->irParaInicio();
  }
  if (!eu) co_return ConferenciaPlugins::obsoleta;
  _notificar();
  co_return _acabar(minha, _erro ? ConferenciaPlugins::falha : ConferenciaPlugins::sucesso);
}

QCoro::Task<bool> PluginsDoLobby::atualizarGestaoPlugins() {
  const auto id = _idAtiva();
  if (!id || !_vivo()) co_return false;
  co_return co_await _consultarGestao(*id, ++_geracaoGestao);
}

QCoro::Task<bool> PluginsDoLobby::_consultarGestao(QString id, quint64 geracao) {
  QPointer<PluginsDoLobby> eu(this);
  const bool gere = _s.pluginsPodeGerirEm ? co_await comLimite<bool>(_s.pluginsPodeGerirEm(id), false) : false;
  if (!eu) co_return false;
  const bool admin = _s.pluginsAdminOndrel ? co_await _s.pluginsAdminOndrel() : false;
  if (!eu || !_vivo() || _idAtiva() != id) co_return false;
  if (geracao == _geracaoGestao) {
    _gestao.insert(id, gere);
    _admin = admin;
    _notificar();
    co_return gere;
  }
  // Overtaken: the newest check's answer for this community counts.
  co_return _gestao.value(id, false);
}

QCoro::Task<std::optional<QString>> PluginsDoLobby::alternarPlugin(QString pluginId, bool ligar) {
  QPointer<PluginsDoLobby> eu(this);
  const auto id = _idAtiva();
  if (!id) co_return kSemGestao;
  const bool pode = co_await atualizarGestaoPlugins();
  if (!eu || !pode || _idAtiva() != id) co_return kSemGestao;
  auto& escrever = ligar ? _s.liberarPlugin : _s.removerPlugin;
  const std::optional<QString> erro = escrever ? co_await escrever(*id, pluginId) : std::optional<QString>{};
  if (!eu) co_return erro;
  if (erro) co_return erro;
  const QSet<QString> atuais = _idAtiva() == id ? _daComunidade : QSet<QString>{};
  if (_s.pluginsDaComunidade) {
    const QSet<QString> novos = co_await _s.pluginsDaComunidade(*id, atuais);
    if (eu && _vivo() && _idAtiva() == id) {
      _daComunidade = novos;
      _notificar();
    }
  }
  co_return std::nullopt;
}

QCoro::Task<void> PluginsDoLobby::carregarCatalogo() {
  QPointer<PluginsDoLobby> eu(this);
  if (_catalogoCarregado || !_vivo() || !_s.listarPlugins) co_return;
  const QList<QJsonObject> c = co_await comLimite<QList<QJsonObject>>(_s.listarPlugins(), {});
  if (!eu || !_vivo()) co_return;
  _catalogo = c;
  _catalogoVazio = c.isEmpty();
  _catalogoCarregado = !c.isEmpty();
}

QCoro::Task<void> PluginsDoLobby::_aoEntrarNaComunidade() {
  QPointer<PluginsDoLobby> eu(this);
  const auto id = _idAtiva();
  if (!id || !_vivo()) co_return;
  atualizarGestaoPlugins();
  co_await carregarCatalogo();
  if (!eu || _idAtiva() != id || !_s.pluginsDaComunidade) co_return;
  const QSet<QString> ids = co_await _s.pluginsDaComunidade(*id, {});
  if (!eu || !_vivo() || _idAtiva() != id) co_return;
  _daComunidade = ids;
  _notificar();
}

void PluginsDoLobby::abrirTelaPlugins() {
  if (!_lobby || !_lobby->comunidadeAtiva()) return;
  _lobby->deixarCanal();
  _lobby->definirTela(QStringLiteral("plugins"));
  _notificar();
  atualizarPluginsLiberados();
  atualizarGestaoPlugins();
  carregarCatalogo();
}

QCoro::Task<void> PluginsDoLobby::abrirPluginsPessoais() {
  QPointer<PluginsDoLobby> eu(this);
  if (!_vivo()) co_return;
  const QString tela = _lobby->tela();
  const auto comunidade = _idAtiva();
  co_await _conferir();
  // The decision uses the newest check.
  while (eu && _conferindo) co_await qCoro(this, &PluginsDoLobby::conferiu);
  if (!eu || !_vivo()) co_return;
  if (_erro) {
    if (_lobby->toast) _lobby->toast(*_erro);
    co_return;
  }
  if (_lobby->tela() != tela || _idAtiva() != comunidade) co_return;
  if (_liberados.isEmpty()) {
    if (_lobby->toast) _lobby->toast(QStringLiteral("Você não tem acesso a este plugin."));
    co_return;
  }
  _lobby->deixarCanal();
  _lobby->deixarComunidade();
  _lobby->definirTela(QStringLiteral("plugins-pessoais"));
  _notificar();
  co_await carregarCatalogo();
  if (eu && _vivo() && _lobby->tela() == QLatin1String("plugins-pessoais")) _notificar();
}

void PluginsDoLobby::abrirPlugin(QString pluginId) {
  if (!_vivo() || !podeAbrirPlugin(pluginId)) return;
  _lobby->deixarCanal();
  if ((_aberto && *_aberto != pluginId) || _url) _sairDaAtividade();
  _aberto = pluginId;
  _url.reset();
  _anfitriao.reset();
  _lobby->definirTela(QStringLiteral("plugin"));
  _notificar();
}

void PluginsDoLobby::sairDoPlugin() {
  if (!_vivo()) return;
  _sairDaAtividade();
  const bool eraAtividade = _url.has_value();
  _aberto.reset();
  _url.reset();
  _anfitriao.reset();
  if (eraAtividade && _s.encerrarPluginWeb) _s.encerrarPluginWeb();
  if (!_lobby->comunidadeAtiva()) {
    _lobby->irParaInicio();
    return;
  }
  _lobby->deixarCanal();
  _lobby->definirTela(QStringLiteral("plugins"));
  _notificar();
}

void PluginsDoLobby::mostrarPluginAberto() {
  if (!_vivo() || !_aberto) return;
  _lobby->definirTela(QStringLiteral("plugin"));
  _notificar();
}

QCoro::Task<bool> PluginsDoLobby::conferirAteAMaisNova() {
  QPointer<PluginsDoLobby> eu(this);
  if (!_vivo()) co_return false;
  co_await _conferir();
  while (eu && _conferindo) co_await qCoro(this, &PluginsDoLobby::conferiu);
  co_return eu && _vivo() && !_erro;
}

void PluginsDoLobby::abrirComoAtividade(QString pluginId, QString url, std::optional<QString> anfitriao) {
  if (!_vivo()) return;
  _lobby->deixarCanal();
  _aberto = std::move(pluginId);
  _url = std::move(url);
  _anfitriao = std::move(anfitriao);
  _lobby->definirTela(QStringLiteral("plugin"));
}

bool PluginsDoLobby::fecharAtividade() {
  if (!_vivo() || !_url) return false;
  _aberto.reset();
  _url.reset();
  _anfitriao.reset();
  if (_s.encerrarPluginWeb) _s.encerrarPluginWeb();
  return true;
}

void PluginsDoLobby::_sairDaAtividade() {
  if (AtividadesDoLobby* a = AtividadesDoLobby::de(_lobby)) a->sairDaAtividade();
}

PluginsDoLobby* ligarPlugins(Lobby* lobby) {
  auto* u = new PluginsDoLobby(lobby);
  QPointer<PluginsDoLobby> p(u);
  QPointer<AtividadesDoLobby> a(new AtividadesDoLobby(lobby));
  lobby->plugins.recarregarConvitesDeAtividade = [a] {
    if (a) a->recarregarConvitesDeAtividade();
  };
  lobby->plugins.aoMudarPresenca = [a] {
    if (a) a->avisarMovimentoDaAtividade();
  };
  lobby->plugins.iniciar = [p] {
    if (p) p->iniciarPlugins();
  };
  lobby->plugins.conferir = [p] {
    if (p) p->atualizarPluginsLiberados();
  };
  lobby->plugins.comunidadeMudou = [p] {
    if (!p) return;
    p->_gestao.clear();
    ++p->_geracaoGestao;
    p->_daComunidade.clear();
    p->_admin = false;
    // The new community is set right after this hook: its plug-ins load on the next turn.
    QTimer::singleShot(0, p, [p] {
      if (p) p->_aoEntrarNaComunidade();
    });
  };
  lobby->plugins.encerrar = [p, a] {
    if (a) a->encerrar();
    if (!p) return;
    ++p->_geracao;
    ++p->_geracaoGestao;
    p->_encerrado = true;
    if (p->_retentativa) p->_retentativa->parar();
    if (p->_s.encerrarSessaoWeb)
      p->_s.encerrarSessaoWeb();
    else if (p->_s.encerrarPluginWeb)
      p->_s.encerrarPluginWeb();
  };
  return u;
}

#include "plugins_do_lobby.moc"
