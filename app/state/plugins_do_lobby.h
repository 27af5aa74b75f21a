#pragma once
// A sign-in's plug-in access and plug-in pages: whether the user may open each plug-in (asked
// again on every trigger; the newest check alone writes), the manage right in the active
// community, the catalogue, and switching the shell between the community's plug-ins, the
// user's own plug-ins and one plug-in page. When access to the open page is lost, it closes.
//
// The site enforces every right (the session endpoint, the community's plug-in rows); these
// checks only decide what the screens offer. A child of its Lobby; UI thread only.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/plugins_dados.h"

class Lobby;
class PluginsDoLobby;
class Temporizador;
PluginsDoLobby* ligarPlugins(Lobby* lobby);

enum class ConferenciaPlugins { sucesso, falha, obsoleta };

// What the unit asks of the data layer and of the plug-in browser; `padrao()` gives the real
// data calls, the browser's are filled by the root.
struct ServicosPlugins {
  std::function<QCoro::Task<ResultadoPlugins>()> listarPluginsLiberados;
  std::function<QCoro::Task<bool>(QString comunidadeId)> pluginsPodeGerirEm;
  std::function<QCoro::Task<bool>()> pluginsAdminOndrel;
  std::function<QCoro::Task<QList<QJsonObject>>()> listarPlugins;
  std::function<QCoro::Task<std::optional<QJsonObject>>(QString id)> buscarPlugin;
  std::function<QCoro::Task<QSet<QString>>(QString comunidadeId, QSet<QString> emFalha)> pluginsDaComunidade;
  std::function<QCoro::Task<std::optional<QString>>(QString comunidadeId, QString pluginId)> liberarPlugin, removerPlugin;
  // The plug-in browser: closes it; which plug-in and activity address it still shows.
  std::function<QCoro::Task<void>()> encerrarPluginWeb;
  // At the sign-in's end: closes it and drops the sign-in's web storage.
  std::function<QCoro::Task<void>()> encerrarSessaoWeb;
  std::function<std::optional<QString>()> idNoNavegador, urlNoNavegador;
  static ServicosPlugins& padrao();
};

class PluginsDoLobby : public QObject {
  Q_OBJECT
 public:
  PluginsDoLobby(Lobby* lobby, ServicosPlugins servicos = ServicosPlugins::padrao());
  // The unit of `lobby`, when it has one.
  static PluginsDoLobby* de(const Lobby* lobby);

  const QList<QJsonObject>& pluginsLiberados() const { return _liberados; }
  const std::optional<QString>& erroPlugins() const { return _erro; }
  const QList<QJsonObject>& catalogoPlugins() const { return _catalogo; }
  bool catalogoVazio() const { return _catalogoVazio; }
  const QSet<QString>& pluginsDaComunidade() const { return _daComunidade; }
  bool adminPlugins() const { return _admin; }
  const std::optional<QString>& pluginAberto() const { return _aberto; }
  const std::optional<QString>& url() const { return _url; }
  const std::optional<QString>& anfitriao() const { return _anfitriao; }

  bool podeAbrirPlugins() const { return !_liberados.isEmpty(); }
  bool podeAbrirPlugin(const QString& id) const;
  bool euPodeGerirPlugins() const;
  bool pluginsPessoaisAbertos() const;
  std::optional<QJsonObject> pluginPorId(const QString& id) const;

  void iniciarPlugins();
  QCoro::Task<bool> atualizarPluginsLiberados();
  QCoro::Task<bool> atualizarGestaoPlugins();
  // None when done, else the text to show.
  QCoro::Task<std::optional<QString>> alternarPlugin(QString pluginId, bool ligar);
  void abrirTelaPlugins();
  QCoro::Task<void> abrirPluginsPessoais();
  void abrirPlugin(QString pluginId);
  void sairDoPlugin();
  void mostrarPluginAberto();
  QCoro::Task<void> carregarCatalogo();
  // Starts an access check and waits for the newest one running to end; false when it failed.
  QCoro::Task<bool> conferirAteAMaisNova();
  // The activity page of an invitation (checked by the activities unit): the channel is left,
  // the plug-in page shows `url`. Announcing the activity is the caller's.
  void abrirComoAtividade(QString pluginId, QString url, std::optional<QString> anfitriao);
  // Closes an open activity page and its browser; false (nothing done) without one.
  bool fecharAtividade();

 Q_SIGNALS:
  void conferiu();  // a check ended (the newest or not)

 private:
  friend PluginsDoLobby* ligarPlugins(Lobby* lobby);
  QCoro::Task<ConferenciaPlugins> _conferir();
  QCoro::Task<void> _iniciar();
  void _agendarRetentativa();
  ConferenciaPlugins _acabar(quint64 geracao, ConferenciaPlugins c);
  QCoro::Task<bool> _consultarGestao(QString id, quint64 geracao);
  QCoro::Task<void> _aoEntrarNaComunidade();
  void _sairDaAtividade();
  void _notificar();
  bool _vivo() const;
  std::optional<QString> _idAtiva() const;

  QPointer<Lobby> _lobby;
  ServicosPlugins _s;
  QList<QJsonObject> _liberados;
  std::optional<QString> _erro;
  quint64 _geracao = 0;
  bool _conferindo = false;
  QPointer<Temporizador> _retentativa;
  QList<QJsonObject> _catalogo;
  bool _catalogoVazio = false;
  bool _catalogoCarregado = false;
  QHash<QString, QJsonObject> _buscados;
  QSet<QString> _daComunidade;
  QHash<QString, bool> _gestao;
  quint64 _geracaoGestao = 0;
  bool _admin = false;
  std::optional<QString> _aberto, _url, _anfitriao;
  bool _encerrado = false;
};

// Builds the unit for `lobby` and fills its hooks. The Lobby owns it.
PluginsDoLobby* ligarPlugins(Lobby* lobby);
