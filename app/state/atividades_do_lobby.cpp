/*
 * Tracks the shared activity the user is in, announces it through the lobby's presence, opens
 * activities from invitations and tells the user who joins or leaves. abrirAtividade checks an
 * invitation, opens its page and calls entrarNaAtividade, which sets _atual.
 * avisarMovimentoDaAtividade then compares successive presence snapshots for that activity, with
 * _chave naming the activity the snapshots belong to. Outside effects go through the functions in
 * _s, tested before use since they may be unset. Work that resumes after a wait rechecks that this
 * object and the lobby are still alive, and encerrar ends it all.
 */
#include "app/state/atividades_do_lobby.h"

#include <algorithm>

#include "app/foundation/atividades_dados.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/desktop.h"
#include "app/foundation/prefs.h"
#include "app/foundation/relogio.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"

namespace {
const QString kFalhaConvite = QStringLiteral("Não foi possível carregar o plugin deste convite. Tente de novo.");
const QString kSemAcesso = QStringLiteral("Você não tem acesso a este plugin.");
// In characters; an address of exactly 600 still passes.
constexpr int kMaxUrl = 600;

// A missing field and one of another type both read as empty.
QString texto(const QJsonObject& o, const char* campo) {
  const QJsonValue v = o.value(QLatin1String(campo));
  return v.isString() ? v.toString() : QString();
}

bool loopback(const QString& host) { return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"); }

// Demands a host as well, so relative addresses and schemes without one are refused.
std::optional<QUrl> analisar(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
  return u;
}

// No row gives nullopt, which equals another nullopt: having no active community counts as the
// same place before and after a wait.
std::optional<QString> idDe(const std::optional<QJsonObject>& linha) {
  if (!linha) return std::nullopt;
  return linha->value(QLatin1String("id")).toString();
}
}  // namespace

// One shared instance, built on first use. `toast` is not filled in here.
ServicosAtividades& ServicosAtividades::padrao() {
  static ServicosAtividades s = [] {
    ServicosAtividades a;
    a.listarConvites = [](QString meuId, QString desde) { return dados::convitesDeAtividade(meuId, desde); };
    a.enderecoDeAtividades = [](QString id) { return dados::enderecoDeAtividades(id); };
    a.origemDoSite = [] { return temConfig() ? config().origem : ::origemDoSite(); };
    a.notificarDesktop = [](const QString& titulo, const QString& texto) { Desktop::i().notificar(titulo, texto); };
    a.tocar = [](const QList<Nota>& notas, double ganho) { Sons::i().tocarBytes(sons::sintetizar(notas, ganho)); };
    a.preferencia = [](const QString& chave) { return Prefs::i().valor(chave); };
    return a;
  }();
  return s;
}

// Rising notes for a join, the same notes falling for a leave, spaced at 0, 0.09 and 0.18.
QList<Nota> notasDaAtividade(bool entrou) {
  QList<double> f{523.25, 659.25, 783.99};
  if (!entrou) std::reverse(f.begin(), f.end());
  QList<Nota> r;
  for (int i = 0; i < f.size(); ++i) r << Nota{f[i], i * 0.09, 0.09, true, 0.012};
  return r;
}

// Volume 100 gives 0.12 and 50 gives 0.06; the clamp keeps the result from reaching zero.
double ganhoDaAtividade(double volumeSaida) { return std::clamp(volumeSaida * 0.12 / 100.0, 0.0001, 1.0); }

AtividadesDoLobby::AtividadesDoLobby(Lobby* lobby, ServicosAtividades servicos)
    : QObject(lobby), _lobby(lobby), _s(std::move(servicos)) {
  // de() finds the object by this name among the lobby's direct children, so the two strings must
  // match.
  setObjectName(QStringLiteral("AtividadesDoLobby"));
}

AtividadesDoLobby* AtividadesDoLobby::de(const Lobby* lobby) {
  return lobby ? lobby->findChild<AtividadesDoLobby*>(QStringLiteral("AtividadesDoLobby"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

// Reduces an address to scheme, host and port so that two can be compared as strings. The scheme's
// default port is dropped: https with 443 equals https with none, while 8443 stays.
std::optional<QString> AtividadesDoLobby::origemDe(const QString& url) {
  std::optional<QUrl> u = analisar(url);
  if (!u) return std::nullopt;
  const int padrao = u->scheme() == QLatin1String("https") ? 443 : u->scheme() == QLatin1String("http") ? 80 : -1;
  if (u->port() == padrao) u->setPort(-1);
  return u->toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
}

// Identifies an activity by plug-in, origin and path. Query and fragment are left out, so
// participants whose addresses differ only there share one key.
std::optional<QString> AtividadesDoLobby::chaveDaAtividade(const QString& pluginId, const QString& url) {
  const std::optional<QString> origem = origemDe(url);
  if (!origem) return std::nullopt;
  return pluginId + QLatin1Char('|') + *origem + QUrl(url, QUrl::StrictMode).path(QUrl::FullyEncoded);
}

bool AtividadesDoLobby::urlDeAtividadeSegura(const QString& url, const QString& origemDoSite) {
  if (url.size() > kMaxUrl || std::any_of(url.begin(), url.end(), [](QChar c) { return c.isSpace(); })) return false;
  const std::optional<QUrl> u = analisar(url);
  if (!u) return false;
  if (u->scheme() == QLatin1String("http")) {
    // Plain http reaches local services only: acceptable while the site itself runs there.
    const std::optional<QUrl> site = analisar(origemDoSite);
    // Both ends must be local: a remote http address is refused, and so is a local one when the
    // site is remote or unreadable.
    if (!loopback(u->host()) || !site || !loopback(site->host())) return false;
  } else if (u->scheme() != QLatin1String("https")) {
    return false;
  }
  const std::optional<QString> origem = origemDe(url);
  // A page on the site's own origin would share the site's browser privileges, so that origin is
  // refused.
  return origem && origem != origemDe(origemDoSite);
}

// False once the lobby is gone or discarded, or after encerrar. Public methods test it first and
// coroutines again after each wait.
bool AtividadesDoLobby::_vivo() const { return _lobby && !_lobby->descartado() && !_encerrado; }

void AtividadesDoLobby::_notificar() {
  if (_vivo()) _lobby->notifyListeners();
}

MapaOrdenado<QList<AtividadeAtiva>> AtividadesDoLobby::atividadesAtivas() const {
  PresencaDoLobby* p = _vivo() ? _lobby->presenca() : nullptr;
  return p ? p->atividadesAtivas() : MapaOrdenado<QList<AtividadeAtiva>>{};
}

QCoro::Task<void> AtividadesDoLobby::recarregarConvitesDeAtividade() {
  QPointer<AtividadesDoLobby> eu(this);
  if (!_vivo() || !_s.listarConvites) co_return;
  // Each reload takes a number. If reload 1 ends after reload 2 has started, it sees 2 in the
  // counter and drops its rows.
  const quint64 minha = ++_geracaoConvites;
  const QString desde = Relogio::iso(Relogio::i().agoraUtc().addSecs(-kJanelaConvitesS));
  auto pedido = _s.listarConvites(_lobby->meuId(), desde);
  const std::optional<QList<QJsonObject>> linhas = co_await std::move(pedido);
  // A failure keeps the list; an older reload that ends later writes nothing.
  if (!eu || !_vivo() || minha != _geracaoConvites || !linhas) co_return;
  _convites = *linhas;
  _notificar();
}

void AtividadesDoLobby::entrarNaAtividade(QString pluginId, QString url, QString papel) {
  if (!_vivo()) return;
  const std::optional<QString> chave = chaveDaAtividade(pluginId, url);
  // Without a key the current activity stays as it was.
  if (!chave) return;
  // Leaves pending for the previous activity are not news in this one.
  if (_chave && _chave != chave) _limparMovimento();
  // _chave is left alone here: avisarMovimentoDaAtividade adopts the new key and takes its first
  // snapshot then.
  _atual = QJsonObject{{QStringLiteral("chave"), *chave}, {QStringLiteral("plugin_id"), pluginId}, {QStringLiteral("papel"), papel}};
  if (PresencaDoLobby* p = _lobby->presenca()) p->anunciarAtividade(_atual);
  _notificar();
}

void AtividadesDoLobby::sairDaAtividade() {
  // Leaving twice announces nothing the second time.
  if (!_vivo() || !_atual) return;
  _atual.reset();
  _limparMovimento();
  if (PresencaDoLobby* p = _lobby->presenca()) p->anunciarAtividade(std::nullopt);
  _notificar();
}

void AtividadesDoLobby::sairDaAtividadeAtual() {
  if (!_vivo()) return;
  sairDaAtividade();
  PluginsDoLobby* plugins = PluginsDoLobby::de(_lobby);
  // sairDaAtividade has notified already if there was an activity; this second notice covers the
  // page having closed.
  if (plugins && plugins->fecharAtividade()) _notificar();
}

// Resolves to true only once the page is open and the activity entered. Bad input and a foreign
// origin fail silently; missing access and failed loading are reported through _avisarErro.
QCoro::Task<bool> AtividadesDoLobby::abrirAtividade(QJsonObject convite, std::optional<QString> anfitriao) {
  QPointer<AtividadesDoLobby> eu(this);
  if (!_vivo()) co_return false;
  const QString url = texto(convite, "url");
  const QString pluginId = texto(convite, "plugin_id");
  const QString site = _s.origemDoSite ? _s.origemDoSite() : QString();
  if (pluginId.isEmpty() || !urlDeAtividadeSegura(url, site)) co_return false;
  PluginsDoLobby* plugins = PluginsDoLobby::de(_lobby);
  if (!plugins) co_return false;
  QPointer<PluginsDoLobby> p(plugins);
  // Noted before the first wait, so that later steps can tell whether the user has moved on.
  const QString tela = _lobby->tela();
  const std::optional<QString> comunidade = idDe(_lobby->comunidadeAtiva());

  co_await plugins->carregarCatalogo();
  if (!eu || !p || !_vivo()) co_return false;
  // An invitation opens only what the user may open by the newest check, whatever its sender.
  const bool conferiu = co_await plugins->conferirAteAMaisNova();
  if (!eu || !p || !_vivo()) co_return false;
  // A completed check that says no means no access. A check that failed, or a plug-in absent from
  // the catalogue, is reported below as a loading failure instead.
  if (conferiu && !plugins->podeAbrirPlugin(pluginId)) {
    _avisarErro(kSemAcesso, tela, comunidade);
    co_return false;
  }
  if (!conferiu || !plugins->pluginPorId(pluginId)) {
    _avisarErro(kFalhaConvite, tela, comunidade);
    co_return false;
  }
  // The sender chose the address: it must be on the origin the site names for this plug-in.
  std::optional<QString> base;
  if (_s.enderecoDeAtividades) {
    auto pedido = _s.enderecoDeAtividades(pluginId);
    base = co_await std::move(pedido);
  }
  if (!eu || !p || !_vivo()) co_return false;
  // Also the outcome when enderecoDeAtividades is unset: without an address to compare with,
  // nothing opens.
  if (!base) {
    _avisarErro(kFalhaConvite, tela, comunidade);
    co_return false;
  }
  // Only origins are compared, so the invitation may name another path on the same host. A user
  // who changed screen or community meanwhile gets no page opened over the new one.
  if (origemDe(*base) != origemDe(url) || !_noMesmoLugar(tela, comunidade)) co_return false;
  plugins->abrirComoAtividade(pluginId, url, anfitriao);
  entrarNaAtividade(pluginId, url, texto(convite, "papel"));
  _notificar();
  co_return true;
}

bool AtividadesDoLobby::_noMesmoLugar(const QString& tela, const std::optional<QString>& comunidade) const {
  return _vivo() && _lobby->tela() == tela && idDe(_lobby->comunidadeAtiva()) == comunidade;
}

// Only where the user asked: after moving on, a late failure is not theirs to read.
void AtividadesDoLobby::_avisarErro(const QString& texto, const QString& tela, const std::optional<QString>& comunidade) {
  if (_noMesmoLugar(tela, comunidade) && _s.toast) _s.toast(texto, true);
}

// Forgets the snapshot as well as the timers, so the next look counts as a first one and announces
// nobody. _atual is untouched.
void AtividadesDoLobby::_limparMovimento() {
  for (const QPointer<Temporizador>& t : std::as_const(_saidas))
    if (t) {
      t->parar();
      t->deleteLater();
    }
  _saidas.clear();
  _companheiros.reset();
  _chave.reset();
}

// Keyed by id, so someone listed twice counts once; the user and entries without an id are left
// out. The name comes from the cached profile, or else from the presence entry.
QHash<QString, QString> AtividadesDoLobby::_presentes(const QString& chave) const {
  QHash<QString, QString> r;
  const MapaOrdenado<QList<AtividadeAtiva>> todas = atividadesAtivas();
  if (const QList<AtividadeAtiva>* l = todas.achar(chave))
    for (const AtividadeAtiva& a : *l) {
      if (a.id.isEmpty() || a.id == _lobby->meuId()) continue;
      const std::optional<QJsonObject> perfil = dados::perfilCache(a.id);
      r.insert(a.id, dados::nomeDe(perfil ? perfil : QJsonObject{{QStringLiteral("apelido"), a.nome.value_or(QString())}}));
    }
  return r;
}

// Meant to run after each presence change. With A and B before and B and C now, C is announced at
// once, while A gets a timer and is announced only if still absent after kGraceMs.
void AtividadesDoLobby::avisarMovimentoDaAtividade() {
  if (!_vivo()) return;
  const std::optional<QString> k = _atual ? std::optional<QString>(texto(*_atual, "chave")) : std::nullopt;
  if (!k) {
    if (_chave || !_saidas.isEmpty()) _limparMovimento();
    return;
  }
  // Another activity has other people: comparing across the two would announce false joins and
  // leaves.
  if (k != _chave) {
    _limparMovimento();
    _chave = k;
  }
  const QHash<QString, QString> agora = _presentes(*k);
  // Stores the new snapshot and takes the old one in one step, so the early return below still
  // leaves a baseline.
  const std::optional<QHash<QString, QString>> antes = std::exchange(_companheiros, agora);
  // The first look at an activity: whoever is there was there before the user.
  if (!antes) return;
  for (auto it = agora.constBegin(); it != agora.constEnd(); ++it) {
    if (_saidas.contains(it.key())) {
      // Back within the grace: neither a leave nor a join.
      if (QPointer<Temporizador> t = _saidas.take(it.key())) {
        t->parar();
        t->deleteLater();
      }
    } else if (!antes->contains(it.key())) {
      _avisar(it.value() + QStringLiteral(" entrou na atividade"), true);
    }
  }
  QPointer<AtividadesDoLobby> eu(this);
  for (auto it = antes->constBegin(); it != antes->constEnd(); ++it) {
    // Someone already waiting out the grace keeps the first timer.
    if (agora.contains(it.key()) || _saidas.contains(it.key())) continue;
    const QString id = it.key(), nome = it.value();
    // id and nome are copied because `antes` ends with this call, and the name may no longer be in
    // presence when the timer fires.
    _saidas.insert(id, depoisDe(this, kGraceMs, [eu, id, nome] {
                     if (!eu || !eu->_vivo()) return;
                     // Removed before the checks, so a later return is not mistaken for one within
                     // the grace.
                     eu->_saidas.remove(id);
                     // Reads presence afresh: the person may be back without a new comparison
                     // having run.
                     if (!eu->_chave || eu->_presentes(*eu->_chave).contains(id)) return;
                     if (eu->_companheiros) eu->_companheiros->remove(id);
                     eu->_avisar(nome + QStringLiteral(" saiu da atividade"), false);
                   }));
  }
}

void AtividadesDoLobby::_avisar(const QString& texto, bool entrou) {
  if (_s.toast) _s.toast(texto, false);
  // With no preference source the value is null, and each reader below applies its own default.
  const auto pref = [this](const char* chave) { return _s.preferencia ? _s.preferencia(QLatin1String(chave)) : QJsonValue(); };
  // The notifier shows the text as plain text: a name cannot bring markup into the notice.
  if (pref("avisoDesktop").toBool() && _s.notificarDesktop) _s.notificarDesktop(QStringLiteral("Ondrel"), texto);
  const QJsonValue som = pref("somChamada"), volume = pref("volumeSaida");
  // Sound is on unless switched off, and a missing volume counts as 100; the desktop notice above
  // needs an explicit true. Volume 0 skips the sound, since the gain itself never reaches zero.
  if (som.toBool(true) && volume.toDouble(100) > 0 && _s.tocar) _s.tocar(notasDaAtividade(entrou), ganhoDaAtividade(volume.toDouble(100)));
}

// Final and repeatable. Raising the generation discards reloads in flight, and afterwards _vivo()
// stays false. Nothing is announced to presence, and sairDaAtividade no longer acts, so a
// departure others should see must be made before this call.
void AtividadesDoLobby::encerrar() {
  if (_encerrado) return;
  _limparMovimento();
  ++_geracaoConvites;
  _encerrado = true;
}
