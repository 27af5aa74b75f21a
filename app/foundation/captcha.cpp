/*
 * Shows a Turnstile CAPTCHA in an embedded browser view and keeps its latest token in a controller
 * that outside code reads. The widget registers with the controller, loads a generated page and
 * receives the page's messages; a reset travels the other way, as script run in the page. Without
 * a key the widget takes no space and starts no browser. If the view cannot be made or the page
 * fails to load, an error label replaces the box.
 */
#include "app/foundation/captcha.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

#include "app/foundation/config_site.h"
#include "engine/motor.h"
#include "plugins/browser/navegador.h"

namespace captcha {

QString& origemDoScript() {
  static QString o = QStringLiteral("https://challenges.cloudflare.com");
  return o;
}

QString pagina(const QString& chaveDoSite, const QString& origem) {
  // QJsonDocument writes only arrays and objects, so the key is wrapped and the brackets cut off
  // again: abc becomes ["abc"], then "abc". The quotes stay, which is why the page has none around
  // %2.
  QByteArray json = QJsonDocument(QJsonArray{chaveDoSite}).toJson(QJsonDocument::Compact);
  json = json.mid(1, json.size() - 2);  // the string alone
  const QString chave = QString::fromUtf8(json).replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
  const QString script = (origem + QStringLiteral("/turnstile/v0/api.js?onload=pronto")).toHtmlEscaped();
  // Both values go into one arg call, so a "%1" inside a value is not taken for a placeholder.
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
             "<style>html,body{margin:0;background:transparent;overflow:hidden;display:flex;justify-content:center}</style>"
             "<script src=\"%1\" async defer></script>"
             "<script>function pronto(){turnstile.render('#w',{sitekey:%2,theme:'dark',size:'compact',"
             "callback:function(t){chrome.webview.postMessage('token:'+t)},"
             "'expired-callback':function(){chrome.webview.postMessage('expirou')},"
             "'error-callback':function(){chrome.webview.postMessage('erro')}})}</script>"
             "</head><body><div id=\"w\"></div></body></html>")
      .arg(script, chave);
}

}  // namespace captcha

void ControleCaptcha::resetar() {
  token.reset();
  // The page can be ready before its async script has defined turnstile, hence the test inside the
  // script too.
  if (_vista && _vista->_paginaPronta && _vista->_web)
    _vista->_web->executarScript(QStringLiteral("window.turnstile && turnstile.reset()"));
}

QString Captcha::textoDeErro() { return QStringLiteral("O captcha não carregou. Verifique se o WebView2 está instalado."); }

Captcha::Captcha(ControleCaptcha* controle, std::optional<QString> chave, QWidget* pai, QColor destrutivo)
    : QWidget(pai), _controle(controle), _destrutivo(destrutivo) {
  if (_controle) _controle->_vista = this;
  // A key passed in wins over the configuration, even an empty one, which then counts as no key.
  if (!chave && temConfig()) chave = config().turnstileSiteKey;
  _temChave = chave && !chave->isEmpty();
  if (!_temChave) {
    setFixedSize(0, 0);
    return;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 16);
  _caixa = new QWidget(this);
  _caixa->setFixedSize(158, 148);
  auto* interno = new QVBoxLayout(_caixa);
  interno->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_caixa, 0, Qt::AlignHCenter);
  _iniciar(*chave);
}

// The browser view is a child and is destroyed after this body, so its handlers are emptied first
// to keep late calls away from a widget being torn down.
Captcha::~Captcha() {
  if (_web) {
    _web->aoMensagem = {};
    _web->aoCarregar = {};
  }
}

QSize Captcha::sizeHint() const {
  if (!_temChave) return {0, 0};
  if (_erro && _rotuloErro) return _rotuloErro->sizeHint() + QSize(0, 16);
  return {158, 148 + 16};
}

void Captcha::_iniciar(const QString& chave) {
  engine::Motor* motor = engine::Motor::atual();
  // A missing engine, a missing browser service and a view that cannot be created all end as a
  // null view and the same error.
  auto* navegador = motor ? motor->plugins()->servico<plugins::Navegador>(QStringLiteral("browser")) : nullptr;
  _web = navegador ? navegador->criarVista(_caixa) : nullptr;
  if (!_web) {
    _falhar();
    return;
  }
  _web->hide();  // the box stays empty until the page is there
  _caixa->layout()->addWidget(_web);
  QPointer<Captcha> eu(this);
  _web->aoMensagem = [eu](const QString& m) {
    if (eu) eu->_aoMensagem(m);
  };
  _web->aoCarregar = [eu](bool ok) {
    if (!eu) return;
    if (!ok) {
      eu->_falhar();
      return;
    }
    eu->_paginaPronta = true;
    eu->_web->show();
  };
  const QString origem = temConfig() ? config().origem : origemDoSite();
  _web->carregarHtml(captcha::pagina(chave, captcha::origemDoScript()), QUrl(origem + QStringLiteral("/captcha.html")));
}

void Captcha::_falhar() {
  _paginaPronta = false;
  _erro = textoDeErro();
  // Deleted later because this can run inside the view's own load handler.
  if (_web) _web->deleteLater();
  _caixa->hide();
  _rotuloErro = new QLabel(*_erro, this);
  _rotuloErro->setTextFormat(Qt::PlainText);
  _rotuloErro->setWordWrap(true);
  QFont f = _rotuloErro->font();
  f.setFamily(QStringLiteral("FamiljenGrotesk"));
  // A point is 1/72 inch and a logical pixel 1/96, so 12.8 px become 9.6 pt.
  f.setPointSizeF(12.8 * 0.75);  // 12.8 logical px
  _rotuloErro->setFont(f);
  QPalette p = _rotuloErro->palette();
  p.setColor(QPalette::WindowText, _destrutivo);
  _rotuloErro->setPalette(p);
  layout()->addWidget(_rotuloErro);
  updateGeometry();
}

void Captcha::_aoMensagem(const QString& m) {
  if (!_controle) return;
  // Skips the six characters of the prefix: "token:abc" stores "abc".
  if (m.startsWith(QLatin1String("token:"))) _controle->token = m.mid(6);
  else if (m == QLatin1String("expirou") || m == QLatin1String("erro")) _controle->token.reset();
}
