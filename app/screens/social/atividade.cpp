/*
 * Carries an activity invitation from the host's dialog to the invitee's answer. The host picks
 * friends per role in pickers that report to the dialog, which keeps the choices, checks the links
 * and hands them to the sender; that stores rows first and then posts a message per row with a
 * marker holding the row id. The marker leads a chat card back to its row, while a fresh row can
 * also raise a notice. Both answer through the same write. Coroutines here outlive widgets and
 * lobbies, so a guarded pointer is checked after a wait before either is touched.
 */
#include "app/screens/social/atividade.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/foundation/config_site.h"
#include "app/foundation/conversas.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/mensagens.h"
#include "app/foundation/perfis.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/avisos.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "supabase/cliente.h"

namespace atividade {

namespace {

constexpr int kMaxUrl = 600;
// Counts the ellipsis: a 41-character role is shown as its first 39 characters plus the ellipsis,
// 40 in all.
constexpr int kMaxPapelMostrado = 40;
// Three minutes on screen, 180 s in milliseconds.
constexpr int kAvisoMs = 180000;
constexpr int kLarguraCartao = 380;
// Left, top, right, bottom. The left side has to clear the 4 px stripe that paintEvent draws
// there; at full width the content gets 380 - 14 - 12 = 354 px.
const QMargins kMargem(14, 10, 12, 10);

// A missing key, a null and a value of another type all read as an empty string, so callers test
// only for emptiness.
QString texto(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() ? v.toString() : QString();
}

// Outside text cut for display: a role comes from the sender's client.
QString curto(const QString& t, int n = kMaxPapelMostrado) { return t.size() > n ? t.left(n - 1) + QChar(0x2026) : t; }

// Only these two spellings count as this computer; other loopback addresses do not.
bool loopback(const QString& host) { return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"); }

// https, or http to this computer while the site itself is here (development and tests).
bool esquemaAceito(const QUrl& u) {
  // The host must be there because an https link with an empty one leads nowhere and would leave
  // the notice's host text blank.
  if (u.scheme() == QLatin1String("https")) return !u.host().isEmpty();
  if (u.scheme() != QLatin1String("http") || !loopback(u.host())) return false;
  // The second half of the rule: a local http link is refused as soon as the configured origin is
  // not local too.
  return loopback(QUrl(config().origem).host());
}

Rotulo* rotulo(const QString& t, std::function<EstiloTexto()> estilo, QWidget* pai) {
  auto* r = new Rotulo(t, std::move(estilo), pai);
  r->setAccessibleName(t);
  return r;
}

supabase::Consulta convites() { return sb().from(QStringLiteral("atividade_convites")); }

// Falls back to `senao` when the lobby has no plug-in state, the id is unknown there, or the
// plug-in has no name, so the text shown is never built around a blank.
QString nomeDoPlugin(Lobby* lobby, const QString& pluginId, const QString& senao) {
  PluginsDoLobby* u = PluginsDoLobby::de(lobby);
  const auto p = u ? u->pluginPorId(pluginId) : std::nullopt;
  const QString nome = p ? texto(*p, "nome") : QString();
  return nome.isEmpty() ? senao : nome;
}

// Tries the cache before asking the backend, so a known profile comes back without a wait. The id
// is taken by value because the coroutine may still need it after the caller's own string is gone.
QCoro::Task<std::optional<QJsonObject>> perfilDe(QString id) {
  if (id.isEmpty()) co_return std::nullopt;
  if (auto p = dados::perfilCache(id)) co_return p;
  auto leitura = dados::buscarPerfil(id);
  const ResultadoPerfil r = co_await std::move(leitura);
  co_return r.perfil;
}

// The stored state after an answer: the row the site wrote back, none when it wrote nothing.
QCoro::Task<std::optional<QString>> gravarResposta(QString id, QString resposta) {
  // Built apart: GCC 12 cannot keep an initializer list inside a co_await expression.
  QJsonObject valores;
  valores.insert(QStringLiteral("estado"), resposta);
  // The select after the update makes the site return the changed row, which is the only proof
  // that something was written.
  const supabase::Resposta r = co_await convites()
                                   .update(valores)
                                   .eq(QStringLiteral("id"), id)
                                   .select(QStringLiteral("id,estado"))
                                   .executar();
  // An update whose filter matches no row the user may change is not an error; it succeeds with an
  // empty list. Hence the count is checked as well as ok(), and the log then says "nenhuma linha"
  // for want of an error message.
  if (!r.ok() || r.linhas().size() != 1) {
    QString erro = QString::fromLatin1("nenhuma linha");
    if (r.erro) erro = r.erro->mensagem;
    registrarEvento(QString::fromLatin1("warn"), QString::fromUtf8("Resposta ao convite de atividade falhou"),
                    QJsonObject{{QString::fromLatin1("convite"), id}, {QString::fromLatin1("erro"), erro}});
    co_return std::nullopt;
  }
  // Read from the returned row and not from `resposta`, so the caller learns what is stored even
  // if the site settled on another state.
  const QString estado = r.linhas().first().toObject().value(QLatin1String("estado")).toString();
  co_return estado;
}

}  // namespace

// The list is built once and lives as long as the process, so the reference stays valid. Its order
// is the order of the rows in the dialog.
const QList<QPair<QString, QString>>& papeis() {
  static const QList<QPair<QString, QString>> p{{QStringLiteral("azul"), QStringLiteral("Time Azul")},
                                                {QStringLiteral("vermelho"), QStringLiteral("Time Vermelho")},
                                                {QStringLiteral("espectador"), QStringLiteral("Espectador")}};
  return p;
}

// An unknown key comes back unchanged, so the result is empty only for an empty key.
QString rotuloDoPapel(const QString& chave) {
  for (const auto& [k, rotulo] : papeis())
    if (k == chave) return rotulo;
  return chave;
}

std::optional<QString> conviteDaMensagem(const QString& t) {
  // Checks length and characters only, not the grouping of a uuid: 36 hyphens would match. An id
  // like that finds no row later and the card says the invitation is not available.
  static const QRegularExpression marcador(QStringLiteral("\\[\\[atividade:([0-9a-fA-F-]{36})\\]\\]"));
  const QRegularExpressionMatch m = marcador.match(t);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
}

// The counterpart of conviteDaMensagem: change the marker in one and the other must follow, or
// messages stop turning into cards. For "Xadrez" and "Time Azul" the first line reads "Convite
// para a atividade Xadrez (Time Azul)" and the marker stands on the second.
QString textoDoConvite(const QString& nomePlugin, const QString& papel, const QString& id) {
  return QStringLiteral("Convite para a atividade ") + nomePlugin + QStringLiteral(" (") + papel +
         QStringLiteral(")\n[[atividade:") + id + QStringLiteral("]]");
}

bool urlValida(const QString& t) {
  // The length is counted in UTF-16 units, and the cheap tests run before the URL is parsed.
  if (t.isEmpty() || t.size() > kMaxUrl) return false;
  if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); })) return false;
  // Strict mode reports a malformed link as invalid, where Qt's default tolerant mode would try to
  // repair it and accept something the user did not paste.
  const QUrl u(t, QUrl::StrictMode);
  return u.isValid() && esquemaAceito(u);
}

ServicosAtividade& ServicosAtividade::padrao() {
  // Filled once, on first use. Only the reload gets a default here; the two functions that enter
  // an activity stay empty until assigned, which is why callers test them before the call. The
  // reference is not const so that they can be assigned.
  static ServicosAtividade s = [] {
    ServicosAtividade x;
    // The hook is looked up in the lobby at call time, so one installed later is still found.
    x.recarregarConvites = [](Lobby* l) {
      if (l && l->plugins.recarregarConvitesDeAtividade) l->plugins.recarregarConvitesDeAtividade();
    };
    return x;
  }();
  return s;
}

QCoro::Task<std::optional<QString>> enviarConvitesDeAtividade(QList<Escolha> escolhas, QPointer<Lobby> lobby,
                                                             QHash<QString, QString> links, QString nomePlugin,
                                                             QString pluginId) {
  // Works in two stages: all rows in one insert, then one message per stored row. Only a failure
  // of the first stage is returned to the user.
  QJsonArray linhas;
  QString primeiro;
  for (const Escolha& e : escolhas) {
    const QString link = links.value(e.papel);
    // A role without a link is dropped silently instead of failing the others.
    if (link.isEmpty()) continue;
    // The host enters with this link, so it follows the order of the choices and not of papeis():
    // with vermelho chosen before azul, it is vermelho's link.
    if (primeiro.isEmpty()) primeiro = link;
    // Stores the label, "Time Azul", and not the key "azul"; the message, the notice and the card
    // show this text as it is. The row names neither sender nor state, though later reads use `de`
    // and `estado`, so those have to be filled on the site's side.
    linhas.append(QJsonObject{{QStringLiteral("para"), e.amigo},
                              {QStringLiteral("plugin_id"), pluginId},
                              {QStringLiteral("papel"), rotuloDoPapel(e.papel)},
                              {QStringLiteral("url"), link}});
  }
  // Reached with no choices, and also when none of the chosen roles had a link.
  if (linhas.isEmpty()) co_return QStringLiteral("Escolha ao menos um amigo.");
  // The new ids exist only in the reply, and the messages need them, so the insert also selects
  // the id, recipient and role.
  const supabase::Resposta r = co_await convites().insert(linhas).select(QStringLiteral("id,para,papel")).executar();
  // A reply without rows counts as a refusal too: with no id there is nothing a message could
  // point to.
  if (!r.ok() || r.linhas().isEmpty()) {
    registrarEvento(QStringLiteral("warn"), QStringLiteral("Convites de atividade recusados"),
                    {{QStringLiteral("plugin"), pluginId}, {QStringLiteral("erro"), r.erro ? r.erro->codigo : QString()}});
    co_return QStringLiteral("Não foi possível enviar os convites. Só amigos podem ser chamados.");
  }
  // The rows are stored: from here on the invitations exist, whatever else fails. Reporting a
  // failure now would only make the user send them again.
  const QString meuId = lobby ? lobby->meuId() : dados::meuIdDaSessao();
  for (const QJsonValue& v : r.linhas()) {
    const QJsonObject c = v.toObject();
    // Arguments named: GCC 12 may destroy a temporary of a co_await expression twice.
    const QString para = texto(c, "para"), id = texto(c, "id");
    auto conversa = dados::abrirConversa(para);
    // Null when no conversation could be opened. That friend gets no message, but the stored row
    // stays and the loop goes on to the next one.
    const std::optional<QString> canal = co_await std::move(conversa);
    if (!canal) {
      registrarEvento(QStringLiteral("warn"), QStringLiteral("Convite de atividade sem conversa"),
                      {{QStringLiteral("convite"), texto(c, "id")}});
      continue;
    }
    const QString mensagem = textoDoConvite(nomePlugin, texto(c, "papel"), id);
    auto envio = dados::enviarMensagem(*canal, mensagem, meuId);
    const ResultadoMensagem m = co_await std::move(envio);
    if (m.erro)
      registrarEvento(QStringLiteral("warn"), QStringLiteral("Mensagem do convite de atividade falhou"),
                      {{QStringLiteral("convite"), texto(c, "id")}, {QStringLiteral("erro"), *m.erro}});
  }
  // The lobby may have closed during the waits. The invitations are out all the same, so this
  // still counts as success and only the host's own entry is skipped.
  if (!lobby || lobby->descartado()) co_return std::nullopt;
  ServicosAtividade& s = ServicosAtividade::padrao();
  // The host joins before the reload is requested, under the host label and not one of the invited
  // roles.
  if (s.entrarNaAtividade) s.entrarNaAtividade(lobby, pluginId, primeiro, QString::fromUtf8(kAnfitriao));
  if (s.recarregarConvites) s.recarregarConvites(lobby);
  co_return std::nullopt;
}

// ---- friend picker

BuscaAmigo::BuscaAmigo(QString papel, QWidget* pai) : QWidget(pai), _papel(std::move(papel)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  OpcoesCampo op;
  op.placeholder = QStringLiteral("Eu (ou busque um amigo)");
  op.busca = true;
  _busca = new Campo(op, this);
  _busca->definirNomeAcessivel(QStringLiteral("Amigo para ") + rotuloDoPapel(_papel));
  // The list follows the typing: any change of the search text rebuilds it.
  _busca->definirAoMudar([this](const QString&) { _redesenhar(); });
  col->addWidget(_busca);
  _caixa = new QWidget(this);
  _caixa->setFixedHeight(40);
  auto* linha = new QHBoxLayout(_caixa);
  linha->setContentsMargins(10, 0, 4, 0);
  _nome = rotulo({}, [] { return Tx::corpo(14, T::tinta(), 600); }, _caixa);
  _nome->definirMaxLinhas(1);
  OpcoesIconeBtn fechar;
  fechar.icone = QStringLiteral("fechar");
  fechar.tooltip = QStringLiteral("Tirar");
  fechar.tamanho = 28;
  fechar.tamanhoIcone = 16;
  // Only reports the wish to remove. The picker's own state changes when the owner answers with
  // definir(), so the dialog's list stays the single source of who is chosen.
  auto* tirar = new IconeBtn(fechar, [this] {
    if (aoEscolher) aoEscolher(std::nullopt);
  }, _caixa);
  tirar->setAccessibleName(QStringLiteral("Tirar de ") + rotuloDoPapel(_papel));
  linha->addWidget(_nome, 1);
  linha->addWidget(tirar);
  col->addWidget(_caixa);
  _lista = new QWidget(this);
  _linhas = new QVBoxLayout(_lista);
  _linhas->setContentsMargins(0, 0, 0, 0);
  _linhas->setSpacing(2);
  col->addWidget(_lista);
  // Has to come last: it uses the search field, the box and the list, and hides the parts that do
  // not apply yet.
  _redesenhar();
}

// Replaces all the inputs at once and redraws. `outros` holds the friends taken by other roles,
// who are kept out of the results.
void BuscaAmigo::definir(const QList<QJsonObject>& amigos, const std::optional<QString>& escolhido,
                         const QStringList& outros) {
  _amigos = amigos;
  _escolhido = escolhido;
  _outros = outros;
  _redesenhar();
}

QStringList BuscaAmigo::resultados() const { return _resultados; }

// The text is cleared first so that the search is empty if the friend is removed later. `id` may
// refer to a string held by the pressed result button, which is still alive here because
// _redesenhar defers its deletion.
void BuscaAmigo::escolher(const QString& id) {
  _busca->definirTexto({});
  if (aoEscolher) aoEscolher(id);
}

// Shows one of three states: the chosen friend's box, the bare search field, or the field with its
// results. Rebuilds the result lines from scratch each time.
void BuscaAmigo::_redesenhar() {
  // Points into _amigos and is used only within this call. A chosen id that is not in the list
  // leaves it null, so the search is shown as if nobody were chosen.
  const QJsonObject* escolhido = nullptr;
  for (const QJsonObject& a : _amigos)
    if (_escolhido && texto(a, "id") == *_escolhido) escolhido = &a;
  _caixa->setVisible(escolhido);
  _busca->setVisible(!escolhido);
  if (escolhido) _nome->definirTexto(dados::nomeDe(*escolhido));
  // Later: the press that chose a friend is still running in one of these lines.
  while (QLayoutItem* i = _linhas->takeAt(0)) {
    if (QWidget* w = i->widget()) {
      // Hidden at once, since the deletion waits for the event loop and the old line would
      // otherwise stay visible next to the new ones.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it does not delete its widget; both have to
    // be released.
    delete i;
  }
  _resultados.clear();
  const QString busca = _busca->texto().trimmed().toLower();
  _lista->setVisible(!escolhido && !busca.isEmpty());
  if (escolhido || busca.isEmpty()) return;
  QList<QJsonObject> achados;
  // Matches any part of the name, ignoring case, and leaves out friends who already have another
  // role.
  for (const QJsonObject& a : _amigos)
    if (!_outros.contains(texto(a, "id")) && dados::nomeDe(a).toLower().contains(busca)) achados << a;
  // Sorted before the cut, so with seven matches the four shown are the first by name. Equal names
  // keep the order of the friends list.
  std::stable_sort(achados.begin(), achados.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return dados::nomeDe(a).toLower() < dados::nomeDe(b).toLower();
  });
  if (achados.size() > 4) achados = achados.mid(0, 4);
  if (achados.isEmpty()) {
    // Recorded as well as shown, so resultados() mirrors what is on screen.
    _resultados << QStringLiteral("Ninguém encontrado.");
    _linhas->addWidget(new Dica(QStringLiteral("Ninguém encontrado."), _lista));
    return;
  }
  for (const QJsonObject& a : achados) {
    const QString id = texto(a, "id"), nome = dados::nomeDe(a);
    _resultados << nome;
    // The id is copied into the press handler because `achados` is gone by the time someone
    // presses.
    auto* b = new Botao(opcoesBotao(nome, TipoBotao::comum, 36), [this, id] { escolher(id); }, _lista);
    auto* filho = new QWidget;
    auto* l = new QHBoxLayout(filho);
    l->setContentsMargins(8, 0, 8, 0);
    l->addWidget(new Avatar(a, 24, false, filho));
    l->addWidget(rotulo(nome, [] { return Tx::corpo(13.6, T::tinta()); }, filho), 1);
    b->definirFilho(filho);
    b->setAccessibleName(nome);
    _linhas->addWidget(b);
  }
}

// ---- the dialog

ChamarAmigos::ChamarAmigos(QPointer<Lobby> lobby, QString pluginId, QMap<QString, QString> links,
                           QList<QJsonObject> amigos, std::function<void()> fechar, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _pluginId(std::move(pluginId)), _amigos(std::move(amigos)), _fechar(std::move(fechar)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  _formulario = new QWidget(this);
  auto* f = new QVBoxLayout(_formulario);
  f->setContentsMargins(0, 0, 0, 0);
  f->setSpacing(8);
  f->addWidget(new Dica(QStringLiteral("Escolha quem entra em cada lugar e confira o link dele (cole com o botão Copiar do "
                                       "plugin, se não veio sozinho). Quem você não escolher fica com você."),
                        _formulario));
  // The role rows are still built below this; sending stays disabled because no choice can be
  // made.
  if (_amigos.isEmpty()) f->addWidget(new Dica(QStringLiteral("Você ainda não tem amigos para chamar."), _formulario));
  // One row per role, a link field beside a friend picker, both filed under the role key so that
  // enviarAgora can find the link that belongs to a choice.
  for (const auto& [chave, rotuloPapel] : papeis()) {
    f->addWidget(rotulo(rotuloPapel, [] { return Tx::corpo(14, T::tinta(), 700); }, _formulario));
    auto* linha = new QHBoxLayout;
    linha->setSpacing(8);
    OpcoesCampo op;
    op.placeholder = QStringLiteral("Link de ") + rotuloPapel;
    auto* campo = new Campo(op, _formulario);
    campo->definirNomeAcessivel(QStringLiteral("Link de ") + rotuloPapel);
    // Empty when the plug-in supplied no link for this role; the user then pastes one.
    campo->definirTexto(links.value(chave));
    auto* busca = new BuscaAmigo(chave, _formulario);
    // The picker reports here, _escolher changes the choices, and _atualizar feeds the result back
    // to all the pickers. The key gets its own copy in the lambda because the loop variable does
    // not outlive the constructor.
    busca->aoEscolher = [this, chave = chave](std::optional<QString> id) { _escolher(chave, id); };
    linha->addWidget(campo, 3, Qt::AlignTop);
    linha->addWidget(busca, 2, Qt::AlignTop);
    f->addLayout(linha);
    _campos.insert(chave, campo);
    _buscas.insert(chave, busca);
  }
  _erro = new Erro({}, _formulario);
  f->addWidget(_erro);
  // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
  _enviar = new Botao(opcoesBotao(QStringLiteral("Enviar convites"), TipoBotao::primario), [this] { enviarAgora(); }, _formulario);
  _enviar->setAccessibleName(QStringLiteral("Enviar convites"));
  f->addWidget(_enviar);
  col->addWidget(_formulario);

  // The success panel is built together with the form; _atualizar shows one or the other according
  // to _enviado.
  _feito = new QWidget(this);
  auto* d = new QVBoxLayout(_feito);
  d->setContentsMargins(0, 0, 0, 0);
  d->setSpacing(12);
  d->addWidget(new Dica(QStringLiteral("Convites enviados por mensagem. Cada amigo recebe um cartão com Aceitar e Recusar "
                                       "e abre o próprio link dentro do app."),
                        _feito));
  auto* fecharBtn = new Botao(opcoesBotao(QStringLiteral("Fechar"), TipoBotao::primario), [this] {
    if (_fechar) _fechar();
  }, _feito);
  fecharBtn->setAccessibleName(QStringLiteral("Fechar"));
  d->addWidget(fecharBtn);
  col->addWidget(_feito);
  _atualizar();
}

QString ChamarAmigos::erro() const { return _erro->texto(); }

// Keeps at most one choice per role by removing the old one before appending. A changed role
// therefore moves to the end: azul, vermelho, then azul again leaves vermelho, azul, and the host
// would enter with vermelho's link. Null only removes.
void ChamarAmigos::_escolher(const QString& papel, const std::optional<QString>& amigo) {
  _escolhas.erase(std::remove_if(_escolhas.begin(), _escolhas.end(), [&](const Escolha& e) { return e.papel == papel; }),
                  _escolhas.end());
  if (amigo) _escolhas.append({papel, *amigo});
  _atualizar();
}

// Brings the widgets in line with the state fields; call it after any change to _escolhas,
// _enviando or _enviado.
void ChamarAmigos::_atualizar() {
  _formulario->setVisible(!_enviado);
  _feito->setVisible(_enviado);
  for (auto it = _buscas.begin(); it != _buscas.end(); ++it) {
    std::optional<QString> meu;
    QStringList outros;
    // Splits the choices from this role's point of view. With A on azul and B on vermelho, azul
    // gets A as its own and B as taken, while espectador gets none and both as taken. That is how
    // a friend ends up in only one role.
    for (const Escolha& e : _escolhas) {
      if (e.papel == it.key())
        meu = e.amigo;
      else
        outros << e.amigo;
    }
    it.value()->definir(_amigos, meu, outros);
  }
  _enviar->setEnabled(!_enviando && !_escolhas.isEmpty());
  _enviar->definirOcupado(_enviando);
}

QCoro::Task<void> ChamarAmigos::enviarAgora() {
  // Keeps a second call from sending the same invitations again while the first is waiting.
  if (_enviando || _escolhas.isEmpty()) co_return;
  QHash<QString, QString> links;
  for (const Escolha& e : _escolhas) {
    // Only roles with a friend are checked; whatever stands in the other link fields is ignored.
    const QString link = _campos.value(e.papel)->texto().trimmed();
    if (!urlValida(link)) {
      _erro->definirTexto(QStringLiteral("Cole o link completo de ") + rotuloDoPapel(e.papel) + QStringLiteral("."));
      // Stops at the first bad link, before anything is sent, so a mistake in one role never
      // leaves the others half invited.
      co_return;
    }
    links.insert(e.papel, link);
  }
  // Set before the wait, as the guard at the top and the disabled button both depend on it.
  _enviando = true;
  _erro->definirTexto({});
  _atualizar();
  const QString nome = nomeDoPlugin(_lobby, _pluginId, QStringLiteral("plugin"));
  // The dialog can be closed while the rows and messages go out. The sending has its own copies
  // and carries on; only the updates to this widget are skipped.
  QPointer<ChamarAmigos> eu(this);
  auto envio = enviarConvitesDeAtividade(_escolhas, _lobby, links, nome, _pluginId);
  const std::optional<QString> r = co_await std::move(envio);
  if (!eu) co_return;
  _enviando = false;
  // A text means failure and is shown with the form still open for another try; null clears the
  // error and switches to the success panel.
  _erro->definirTexto(r.value_or(QString()));
  _enviado = !r;
  _atualizar();
}

QCoro::Task<void> chamarAmigosParaAtividade(QPointer<Lobby> lobby, QMap<QString, QString> linksPorPapel) {
  PluginsDoLobby* u = PluginsDoLobby::de(lobby);
  if (!lobby || !u || !u->pluginAberto()) co_return;
  // Copied now, so the invitations stay tied to this plug-in even if another is opened while the
  // dialog is up.
  const QString pluginId = *u->pluginAberto();
  QList<QJsonObject> amigos;
  for (const QJsonObject& a : lobby->amizades()) {
    const QString status = texto(a, "status");
    // A friendship without a status counts as accepted; any status other than "aceito" is left
    // out.
    if (!status.isEmpty() && status != QLatin1String("aceito")) continue;
    // A friendship names both sides, so the friend is whichever side is not this user.
    const QString outro = texto(a, "solicitante") == lobby->meuId() ? texto(a, "destinatario") : texto(a, "solicitante");
    // Only friends whose profile is already cached are offered; nothing is fetched here.
    if (auto p = dados::perfilCache(outro)) amigos << *p;
  }
  OpcoesModal op;
  op.titulo = QStringLiteral("Chamar amigos para a atividade");
  op.largura = 500;
  // Named, not temporaries: GCC 12 destroys a temporary made in a coroutine's co_await twice.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [lobby, pluginId, linksPorPapel, amigos](QWidget* pai, std::function<void(std::optional<bool>)> fechar) -> QWidget* {
    // The dialog captures copies of its data, and its close button ends the modal with true. That
    // value is not used, since completion alone matters to the caller.
    return new ChamarAmigos(lobby, pluginId, linksPorPapel, amigos, [fechar] { fechar(true); }, pai);
  };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

// ---- the notice

QCoro::Task<void> mostrarConviteDeAtividade(QPointer<Lobby> lobby, QJsonObject convite) {
  const QUrl u(texto(convite, "url"), QUrl::StrictMode);
  const QString id = texto(convite, "id");
  // The row was written by another person's client, so its link passes the scheme rule again here.
  // Without an id no answer could be stored, and no notice appears.
  if (id.isEmpty() || !u.isValid() || !esquemaAceito(u)) co_return;
  const QString deId = texto(convite, "de");
  auto leitura = perfilDe(deId);
  const std::optional<QJsonObject> de = co_await std::move(leitura);
  // Reading the profile may have taken a while; a lobby that closed meanwhile gets no notice.
  if (!lobby || lobby->descartado()) co_return;
  const QString plugin = nomeDoPlugin(lobby, texto(convite, "plugin_id"), QStringLiteral("um plugin"));
  const QString nome = de ? dados::nomeDe(de) : QStringLiteral("Um amigo");
  const QString chave = QStringLiteral("atividade:") + id;
  // The link's host is part of the text so that the invitee sees where accepting leads before
  // pressing.
  Aviso a(chave, plugin + QStringLiteral(" · ") + curto(texto(convite, "papel")) + QStringLiteral(" · ") + u.host(),
          nome + QStringLiteral(" chamou você"));
  // The avatar is built later by the notice, so the function carries its own copy of the profile.
  if (de) a.avatar = [de](QWidget* pai) { return new Avatar(de, 36, false, pai); };
  a.barra = T::acento();
  a.duracaoMs = kAvisoMs;
  a.acoes << AcaoAviso{[lobby, convite, nome, chave, id]() -> void {
                         Avisos::i().fechar(chave);
                         // The values go in as arguments and not as captures: a coroutine's
                         // arguments live in its frame, while a lambda's captures die with the
                         // temporary lambda at the first wait.
                         [](QPointer<Lobby> l, QJsonObject c, QString n, QString i) -> QCoro::Task<void> {
                           ServicosAtividade& s = ServicosAtividade::padrao();
                           // Named: no conversion may make a temporary inside the co_await.
                           Lobby* lobbyAgora = l;
                           const std::optional<QString> anfitriao = n;
                           // The activity opens first and the answer is written once that
                           // finishes, the reverse of the card's order. With the lobby gone, the
                           // answer is still written.
                           if (lobbyAgora && s.abrirAtividade) {
                             auto abertura = s.abrirAtividade(lobbyAgora, c, anfitriao);
                             co_await std::move(abertura);
                           }
                           const QString aceito = QStringLiteral("aceito");
                           auto gravacao = gravarResposta(i, aceito);
                           co_await std::move(gravacao);
                         }(lobby, convite, nome, id);
                       },
                       true, QStringLiteral("Aceitar")}
         << AcaoAviso{[chave, id] {
                        Avisos::i().fechar(chave);
                        // Runs on its own with nobody waiting; a failed write is only logged, as
                        // the notice is already closed.
                        gravarResposta(id, QStringLiteral("recusado"));
                      },
                      false, QStringLiteral("Recusar")};
  Avisos::i().mostrar(std::move(a));
}

// ---- the card

CartaoConviteAtividade::CartaoConviteAtividade(QString conviteId, QString meuId, QWidget* pai)
    : QWidget(pai), _id(std::move(conviteId)), _meuId(std::move(meuId)) {
  setAccessibleName(QStringLiteral("Convite para atividade"));
  // Draws the loading line first, so the card has content and a height before the row arrives.
  _montar();
  _carregar();
}

QStringList CartaoConviteAtividade::textos() const { return _textos; }

QCoro::Task<void> CartaoConviteAtividade::_carregar() {
  QPointer<CartaoConviteAtividade> eu(this);
  const QString id = _id;
  // maybeSingle gives one object or nothing in place of a list, so a missing row is told apart by
  // the type of the data.
  const supabase::Resposta r = co_await convites()
                                   .select(QStringLiteral("id,de,para,plugin_id,papel,url,estado"))
                                   .eq(QStringLiteral("id"), id)
                                   .maybeSingle()
                                   .executar();
  // A refusal (an id that is no uuid, a row of other people) reads as no row.
  std::optional<QJsonObject> c;
  if (r.ok() && r.dados.isObject()) c = r.linha();
  std::optional<QJsonObject> de, para;
  if (c) {
    const QString deId = texto(*c, "de"), paraId = texto(*c, "para");
    auto leituraDe = perfilDe(deId);
    de = co_await std::move(leituraDe);
    auto leituraPara = perfilDe(paraId);
    para = co_await std::move(leituraPara);
  }
  // The first use of the card after the waits. Until here only local values were filled, so a card
  // deleted meanwhile is never touched.
  if (!eu) co_return;
  _convite = c;
  _de = de;
  _para = para;
  _carregado = true;
  _montar();
}

// Rebuilds the whole content from the loaded row, the profiles and the busy and error fields;
// callers change those and then call this.
void CartaoConviteAtividade::_montar() {
  // Later: an answer's press is still running in the old content.
  if (_conteudo) {
    _conteudo->hide();
    _conteudo->deleteLater();
  }
  _conteudo = new QWidget(this);
  // These pointed into the content being deleted. They stay null unless the state drawn below has
  // the button.
  _aceitar = _recusar = _entrarDeNovo = nullptr;
  _textos.clear();
  auto* linha = new QHBoxLayout(_conteudo);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(10);
  auto* col = new QVBoxLayout;
  col->setSpacing(3);
  // Puts a line on screen and in _textos together, which keeps textos() true to what is shown.
  const auto linhaDeTexto = [&](const QString& t, std::function<EstiloTexto()> estilo) {
    _textos << t;
    auto* r = rotulo(t, std::move(estilo), _conteudo);
    col->addWidget(r);
    return r;
  };
  if (!_carregado) {
    linhaDeTexto(QStringLiteral("Carregando convite…"), [] { return Tx::dica(); });
  } else if (!_convite) {
    linhaDeTexto(QStringLiteral("Este convite não está mais disponível."), [] { return Tx::dica(); });
  } else {
    const QJsonObject& c = *_convite;
    // Anyone who is not the invitee is treated as the sender; the title, the avatar and the choice
    // of buttons follow from this.
    const bool paraMim = texto(c, "para") == _meuId;
    const std::optional<QJsonObject>& outro = paraMim ? _de : _para;
    if (outro) linha->addWidget(new Avatar(outro, 34, false, _conteudo), 0, Qt::AlignTop);
    const QString nomeDe = _de ? dados::nomeDe(_de) : QStringLiteral("Um amigo");
    linhaDeTexto(paraMim ? nomeDe + QStringLiteral(" chamou você")
                         : QStringLiteral("Você chamou ") + (_para ? dados::nomeDe(_para) : QStringLiteral("um amigo")),
                 [] { return Tx::corpo(14.5, T::tinta(), 700); });
    linhaDeTexto(nomeDoPlugin(Lobby::i(), texto(c, "plugin_id"), QStringLiteral("uma atividade")) + QStringLiteral(" · ") +
                     curto(texto(c, "papel")),
                 [] { return Tx::corpo(13.6, T::tinta70()); });
    const QString host = QUrl(texto(c, "url")).host();
    if (!host.isEmpty()) linhaDeTexto(host, [] { return Tx::dica(); });
    const QString estado = texto(c, "estado");
    const std::optional<QString> anfitriao = _de ? std::optional(dados::nomeDe(_de)) : std::nullopt;
    if (paraMim && estado == QLatin1String("pendente")) {
      auto* botoes = new QHBoxLayout;
      botoes->setSpacing(8);
      _aceitar = new Botao(opcoesBotao(QStringLiteral("Aceitar"), TipoBotao::primario, 34), [this] {
        responder(QStringLiteral("aceito"));
      }, _conteudo);
      _recusar = new Botao(opcoesBotao(QStringLiteral("Recusar"), TipoBotao::comum, 34), [this] {
        responder(QStringLiteral("recusado"));
      }, _conteudo);
      _aceitar->setAccessibleName(QStringLiteral("Aceitar"));
      _recusar->setAccessibleName(QStringLiteral("Recusar"));
      // Disabled while an answer is on its way; responder redraws the card once more when it ends.
      _aceitar->setEnabled(!_ocupado);
      _recusar->setEnabled(!_ocupado);
      botoes->addWidget(_aceitar);
      botoes->addWidget(_recusar);
      botoes->addStretch(1);
      col->addLayout(botoes);
    } else if (paraMim && estado == QLatin1String("aceito")) {
      linhaDeTexto(QStringLiteral("Você aceitou"), [] { return Tx::corpo(13.6, T::acento(), 600); });
      // Enters again without writing an answer. The row and host name are copied because this
      // content may be replaced, and the lobby is looked up at the press since it may have
      // changed.
      _entrarDeNovo = new Botao(opcoesBotao(QStringLiteral("Entrar de novo"), TipoBotao::comum, 34), [c, anfitriao] {
        ServicosAtividade& s = ServicosAtividade::padrao();
        if (Lobby* l = Lobby::i(); l && s.abrirAtividade) s.abrirAtividade(l, c, anfitriao);
      }, _conteudo);
      _entrarDeNovo->setAccessibleName(QStringLiteral("Entrar de novo"));
      col->addWidget(_entrarDeNovo, 0, Qt::AlignLeft);
    } else {
      const bool aceito = estado == QLatin1String("aceito");
      // Covers the sender's view and an invitee who refused. Any state other than "pendente" and
      // "aceito" reads as "Recusou".
      const QString t = estado == QLatin1String("pendente") ? QStringLiteral("Aguardando resposta")
                        : aceito                            ? QStringLiteral("Aceitou")
                                                            : QStringLiteral("Recusou");
      linhaDeTexto(t, aceito ? std::function<EstiloTexto()>([] { return Tx::corpo(13.6, T::acento(), 600); })
                             : std::function<EstiloTexto()>([] { return Tx::corpo(13.6, T::mudo(), 600); }));
    }
    if (_erro) {
      _textos << *_erro;
      auto* e = new Erro(*_erro, _conteudo);
      col->addWidget(e);
    }
  }
  linha->addLayout(col, 1);
  // The card has no layout of its own, so the content is placed by hand, and a child created after
  // its parent is on screen stays hidden until shown.
  _conteudo->setGeometry(dentro(width()));
  _conteudo->show();
  // Tells the surrounding layout that the size hint changed; the signal below is for owners that
  // manage the row height themselves.
  updateGeometry();
  update();
  Q_EMIT alturaMudou();
}

QCoro::Task<void> CartaoConviteAtividade::responder(QString resposta) {
  // Ignores an answer before the row has loaded and a second one while the first is running.
  if (!_convite || _ocupado) co_return;
  QPointer<CartaoConviteAtividade> eu(this);
  // Copied because the card may be deleted during the waits, while the activity still has to open
  // with this row.
  const QJsonObject c = *_convite;
  const std::optional<QString> anfitriao = _de ? std::optional(dados::nomeDe(_de)) : std::nullopt;
  _ocupado = true;
  _erro.reset();
  // Redraws with the buttons disabled and the earlier error gone.
  _montar();
  auto gravacao = gravarResposta(_id, resposta);
  const std::optional<QString> gravado = co_await std::move(gravacao);
  // Comes before the check on the card: accepting opens the activity even if the card has left the
  // chat, and whether or not the write succeeded.
  if (resposta == QLatin1String("aceito")) {
    ServicosAtividade& s = ServicosAtividade::padrao();
    if (Lobby* l = Lobby::i(); l && s.abrirAtividade) {
      auto abertura = s.abrirAtividade(l, c, anfitriao);
      co_await std::move(abertura);
    }
  }
  if (!eu) co_return;
  _ocupado = false;
  // Only what the site stored: a failed write keeps the earlier state and says so.
  if (gravado) {
    _convite->insert(QStringLiteral("estado"), *gravado);
  } else {
    _erro = QStringLiteral("Não foi possível responder. Tente de novo.");
  }
  _montar();
}

QSize CartaoConviteAtividade::sizeHint() const { return {kLarguraCartao, heightForWidth(kLarguraCartao)}; }

// The box is at most 380 px wide whatever the row gives; the content sits inside its margins.
QRect CartaoConviteAtividade::dentro(int largura) const {
  // A 500 px row gives min(500, 380) - 26 = 354 px; a 20 px row gives -6, which the returned
  // rectangle raises to 0.
  const int w = std::min(largura, kLarguraCartao) - kMargem.left() - kMargem.right();
  QLayout* l = _conteudo ? _conteudo->layout() : nullptr;
  // Wrapped text makes the height depend on the width, so the layout is asked for this width when
  // it supports that; otherwise the size hint decides.
  const int h = l && l->hasHeightForWidth() ? l->heightForWidth(w) : (_conteudo ? _conteudo->sizeHint().height() : 0);
  return {kMargem.left(), kMargem.top(), std::max(0, w), h};
}

// Content height plus the 10 px above and below. It shares dentro() with the placement, so the
// height reported and the height used agree.
int CartaoConviteAtividade::heightForWidth(int w) const { return dentro(w).height() + kMargem.top() + kMargem.bottom(); }

void CartaoConviteAtividade::resizeEvent(QResizeEvent*) {
  if (_conteudo) _conteudo->setGeometry(dentro(width()));
}

void CartaoConviteAtividade::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so that the 1 px border falls on whole pixels: a 380 px card is outlined
  // from 0.5 to 379.5.
  const QRectF caixa(0.5, 0.5, std::min(width(), kLarguraCartao) - 1.0, height() - 1.0);
  QPainterPath forma;
  forma.addRoundedRect(caixa, 8, 8);
  p.fillPath(forma, T::card());
  p.setPen(QPen(T::regra(), 1));
  p.drawPath(forma);
  // Clipped to the rounded shape so that the square stripe follows the card's left corners; it is
  // painted last and covers the border there.
  p.setClipPath(forma);
  p.fillRect(QRectF(caixa.left(), caixa.top(), 4, caixa.height()), T::acento());
}

}  // namespace atividade
