/*
 * Shows the site's customization page in a browser view inside a dialog and acts on the messages
 * that page sends. The window creates the view, installs its scripts and callbacks, and only then
 * navigates, with a cover on top until the first load report or a time limit. Each message goes
 * through lerMensagem(), which checks the page's origin and reduces the text to one of three
 * effects. A profile effect starts relerMeuPerfil(), which can also run when the dialog closes,
 * and a theme effect is applied at once.
 */
#include "app/screens/social/janela_loja.h"

#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/social/plugin_web.h"
#include "app/screens/social/scripts_site.h"
#include "app/state/lobby.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/temas.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"

namespace loja {

namespace {
const QString kTitulo = QStringLiteral("PERSONALIZAR");
const QString kPrefixo = QStringLiteral("Não foi possível abrir a loja.");
constexpr int kCapaMs = 8000;

// Compares scheme, host and port, filling in the default port, so an https address without a port
// equals one that names 443. Without a site configuration no address matches.
bool daOrigemDoSite(const QUrl& u) {
  if (!temConfig()) return false;
  const QUrl s(config().origem);
  return u.scheme() == s.scheme() && u.host() == s.host() && u.port(u.scheme() == QLatin1String("https") ? 443 : 80) ==
                                                                    s.port(s.scheme() == QLatin1String("https") ? 443 : 80);
}

// Starts the re-read and drops its task, giving the close hook a plain function that returns
// nothing.
void relerSemEsperar() { relerMeuPerfil(); }

OpcoesModal opcoes() {
  OpcoesModal op;
  op.titulo = kTitulo;
  op.padding = 0;
  op.semRolagem = true;
  // Leaves 48 free in each direction up to a fixed maximum: a 1000×800 window gives 952×752, and a
  // large one gives 1260×900.
  op.tamanho = [](QSizeF janela) { return QSizeF(std::min(1260.0, janela.width() - 48), std::min(900.0, janela.height() - 48)); };
  return op;
}

QCoro::Task<void> abrirPagina(QString pagina, bool relerAoFechar) {
  OpcoesModal op = opcoes();
  if (relerAoFechar) op.aoFechar = &relerSemEsperar;
  // Named, not temporaries: GCC 12 may destroy a temporary made in a coroutine twice.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [pagina](QWidget* pai, std::function<void(std::optional<bool>)>) -> QWidget* { return new JanelaLoja(pagina, pai); };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

}  // namespace

QString endereco(const QString& pagina) {
  const QString origem = temConfig() ? config().origem : QString();
  return origem + QLatin1Char('/') + pagina + (pagina.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
         QStringLiteral("embutido=1");
}

QCoro::Task<void> abrirLoja() { return abrirPagina(QStringLiteral("loja.html"), false); }

QCoro::Task<void> abrirMeusItens() {
  // Closing re-reads the profile even when the page said nothing.
  return abrirPagina(QStringLiteral("loja.html?aba=seus"), true);
}

QCoro::Task<void> relerMeuPerfil() {
  // Without a session there is nobody to read, and this exit raises no change signal.
  if (!sbIniciado() || !sb().auth().sessao()) co_return;
  const QString id = sb().auth().sessao()->usuarioId();
  const ResultadoPerfil r = co_await dados::buscarPerfil(id);
  Lobby* l = Lobby::i();
  // The lobby is looked up after the wait and its id compared, because the account may have
  // changed during the read. An equal profile is not written again.
  if (r.perfil && l && !l->descartado() && l->meuId() == id && *r.perfil != l->meuPerfil()) l->atualizarMeuPerfil(*r.perfil);
  dados::perfisMudaram().avisar();
}

Efeito lerMensagem(const QString& texto, const QUrl& pagina, std::optional<QString>* tema) {
  // Length and origin are checked before the text is parsed, so an oversized or foreign message
  // costs no JSON work.
  if (texto.size() > 20000 || !daOrigemDoSite(pagina)) return Efeito::nada;
  const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8());
  if (!d.isObject()) return Efeito::nada;
  const QJsonObject o = d.object();
  // Tested first, so a message carrying both keys only re-reads the profile.
  if (o.value(QLatin1String("ondrelPerfilMudou")) == QJsonValue(true)) return Efeito::perfil;
  if (!o.contains(QLatin1String("ondrelTema"))) return Efeito::nada;
  const QJsonValue v = o.value(QLatin1String("ondrelTema"));
  if (v.isNull()) {
    *tema = std::nullopt;
    return Efeito::tema;
  }
  // An overlong theme is ignored whole rather than cut. `tema` is written only when the result is
  // Efeito::tema.
  if (!v.isString() || v.toString().size() > 40) return Efeito::nada;
  *tema = v.toString();
  return Efeito::tema;
}

JanelaLoja::JanelaLoja(QString pagina, QWidget* pai) : QWidget(pai), _pagina(std::move(pagina)) {
  setObjectName(QStringLiteral("JanelaLoja"));
  setAccessibleName(kTitulo);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  _rotuloErro = new Erro({}, this);
  _rotuloErro->hide();
  col->addWidget(_rotuloErro, 0, Qt::AlignCenter);
  _capa = new QWidget(this);
  _capa->setAutoFillBackground(true);
  QPalette p = _capa->palette();
  p.setColor(QPalette::Window, T::fundo());
  _capa->setPalette(p);
  // Comes last because it uses the layout, the error label and the cover made above.
  _iniciar();
}

// The view is a child and is destroyed after this class's own part is gone. Its callbacks hold
// `this`, so they are emptied first.
JanelaLoja::~JanelaLoja() {
  if (_vista) {
    _vista->aoMensagem = {};
    _vista->aoCarregar = {};
  }
}

void JanelaLoja::_iniciar() {
  _vista = PluginWeb::i().criarVista(this);
  if (!_vista) {
    registrarEvento(QStringLiteral("error"), QStringLiteral("WebView da loja falhou"),
                    {{QStringLiteral("pagina"), _pagina}, {QStringLiteral("erro"), QStringLiteral("navegador indisponivel")},
                     {QStringLiteral("webview2"), QStringLiteral("ausente")}});
    // On this path _iniciada stays false, and the cover is hidden so that the error text can be
    // seen.
    _erro = kPrefixo + QStringLiteral(" Feche e abra de novo; se continuar, reinicie o app.");
    _rotuloErro->definirTexto(*_erro);
    _rotuloErro->show();
    _capa->hide();
    return;
  }
  layout()->addWidget(_vista);
  _vista->definirFundo(T::fundo());
  _vista->adicionarScript(plugins::scriptDeSessaoDoSite(), true);
  _vista->adicionarScript(plugins::scriptDaPonte(), true);
  _vista->aoMensagem = [this](const QString& m) { _aoMensagem(m); };
  _vista->aoCarregar = [this](bool) { _marcarCarregada(); };
  QPointer<JanelaLoja> eu(this);
  // If no load report arrives within 8 seconds the cover is lifted anyway, so a slow page does not
  // stay hidden.
  depoisDe(this, kCapaMs, [eu] {
    if (eu) eu->_marcarCarregada();
  });
  _vista->navegar(QUrl(endereco(_pagina)));
  _iniciada = true;
  // The view was added after the cover and would otherwise lie above it.
  _capa->raise();
}

void JanelaLoja::_marcarCarregada() {
  // The load report and the timer both end here, and a later navigation may report again; only the
  // first call starts the fade.
  if (_carregada) return;
  _carregada = true;
  // The cover fades and lets the pointer through.
  _capa->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* efeito = new QGraphicsOpacityEffect(_capa);
  _capa->setGraphicsEffect(efeito);
  auto* a = new QPropertyAnimation(efeito, "opacity", _capa);
  a->setDuration(180);
  a->setStartValue(1.0);
  a->setEndValue(0.0);
  QObject::connect(a, &QPropertyAnimation::finished, _capa, &QWidget::hide);
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void JanelaLoja::_aoMensagem(const QString& m) {
  std::optional<QString> tema;
  // The address is read as each message arrives, so a view that has left the site loses its say.
  // If the view is gone, the empty address fails the origin check.
  switch (lerMensagem(m, _vista ? _vista->url() : QUrl(), &tema)) {
    case Efeito::perfil:
      relerMeuPerfil();
      break;
    case Efeito::tema: {
      Lobby* l = Lobby::i();
      temas::escolherTema(tema, l ? std::optional<QJsonObject>(l->meuPerfil()) : std::nullopt);
      break;
    }
    case Efeito::nada:
      break;
  }
}

// The cover is outside the layout, so it has to follow the window's size by hand.
void JanelaLoja::resizeEvent(QResizeEvent*) { _capa->setGeometry(rect()); }

}  // namespace loja
