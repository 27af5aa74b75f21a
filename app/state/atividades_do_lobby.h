#pragma once
// A sign-in's shared activities: a plug-in page opened at a shared address with a role, so
// that friends on the same page play together. Keeps the activity invitations of the last 12 h,
// opens the activity of an invitation, announces the current activity in presence, and tells
// the user when others join or leave it (a leave waits 4 s, against flicker).
//
// Invitation addresses are written by other users: one opens only when it is https (plain http
// on loopback only while the site itself is on loopback), is not a page of the site itself, the
// user may open the plug-in by the newest access check, and its origin is the one the site
// names for the plug-in's activities. A child of its Lobby; UI thread only.
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/presenca_tipos.h"
#include "app/foundation/sons.h"

class Lobby;
class Temporizador;

// What the unit asks of the data layer, the interface and the preferences. `padrao()` gives the
// real data calls, desktop notices, tones and preferences; the toast is filled by the root.
struct ServicosAtividades {
  // Rows sent or received by `meuId`, not refused, created at or after `desdeIso`; none on failure.
  std::function<QCoro::Task<std::optional<QList<QJsonObject>>>(QString meuId, QString desdeIso)> listarConvites;
  // The address the site names for the plug-in's activities; none without access or on failure.
  std::function<QCoro::Task<std::optional<QString>>(QString pluginId)> enderecoDeAtividades;
  // The site's origin ("scheme://host[:port]").
  std::function<QString()> origemDoSite;
  std::function<void(const QString& texto, bool erro)> toast;
  std::function<void(const QString& titulo, const QString& texto)> notificarDesktop;
  std::function<void(const QList<Nota>& notas, double ganho)> tocar;
  std::function<QJsonValue(const QString& chave)> preferencia;
  static ServicosAtividades& padrao();
};

class AtividadesDoLobby : public QObject {
  Q_OBJECT
 public:
  static constexpr int kGraceMs = 4000;
  static constexpr int kJanelaConvitesS = 43200;
  // The role the host announces.
  static inline const QString kPapelAnfitriao = QStringLiteral("Anfitrião");

  AtividadesDoLobby(Lobby* lobby, ServicosAtividades servicos = ServicosAtividades::padrao());
  // The unit of `lobby`, when it has one.
  static AtividadesDoLobby* de(const Lobby* lobby);

  // "<pluginId>|<origin><path>" (no query, no fragment); none for an address that does not
  // parse or has no host.
  static std::optional<QString> chaveDaAtividade(const QString& pluginId, const QString& url);
  // "scheme://host[:port]" of a parsed address with a host (default ports left out); none otherwise.
  static std::optional<QString> origemDe(const QString& url);
  // The checks that need no site: https, or plain http on loopback while `origemDoSite` is on
  // loopback; at most 600 characters without whitespace; never on the site's own origin.
  static bool urlDeAtividadeSegura(const QString& url, const QString& origemDoSite);

  // Invitation rows of the last 12 h (de = me or para = me, not refused), newest first.
  const QList<QJsonObject>& convitesDeAtividade() const { return _convites; }
  // {"chave", "plugin_id", "papel"} as announced in presence; none outside an activity.
  const std::optional<QJsonObject>& atividadeAtual() const { return _atual; }
  // Activity key → the people presence shows in it (the user included).
  MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas() const;
  // Key followed for joins and leaves, and the others in it at the last presence change.
  const std::optional<QString>& chave() const { return _chave; }
  const std::optional<QHash<QString, QString>>& companheiros() const { return _companheiros; }
  int saidasPendentes() const { return int(_saidas.size()); }

  // Reloads the invitations (a failure keeps the list); the activity dialog calls it after sending.
  QCoro::Task<void> recarregarConvitesDeAtividade();
  // Announces the activity in presence; the dialog calls it for the host with kPapelAnfitriao.
  // Nothing for an address without a key.
  void entrarNaAtividade(QString pluginId, QString url, QString papel);
  // Opens the activity of an invitation row (from a chat card, a notice or the home page) on
  // the plug-in screen; `anfitriao` is the inviter's display name. An unsafe address is ignored
  // without a message; true when the page was opened.
  QCoro::Task<bool> abrirAtividade(QJsonObject convite, std::optional<QString> anfitriao);
  // Stops announcing the activity.
  void sairDaAtividade();
  // Leaves the activity and closes its page (the home page's activity card).
  void sairDaAtividadeAtual();

  // Step of every presence change: joins and leaves of the current activity.
  void avisarMovimentoDaAtividade();
  // The sign-in ended: no timer, no announcement, no reload writes.
  void encerrar();

 private:
  void _limparMovimento();
  void _avisar(const QString& texto, bool entrou);
  bool _noMesmoLugar(const QString& tela, const std::optional<QString>& comunidade) const;
  void _avisarErro(const QString& texto, const QString& tela, const std::optional<QString>& comunidade);
  QHash<QString, QString> _presentes(const QString& chave) const;
  void _notificar();
  bool _vivo() const;

  QPointer<Lobby> _lobby;
  ServicosAtividades _s;
  QList<QJsonObject> _convites;
  std::optional<QJsonObject> _atual;
  std::optional<QString> _chave;
  std::optional<QHash<QString, QString>> _companheiros;
  QHash<QString, QPointer<Temporizador>> _saidas;
  quint64 _geracaoConvites = 0;
  bool _encerrado = false;
};

// The join tones (rising) or the leave tones (falling).
QList<Nota> notasDaAtividade(bool entrou);
// "volumeSaida" × 0.12 / 100, clamped to 0.0001 … 1.0.
double ganhoDaAtividade(double volumeSaida);
