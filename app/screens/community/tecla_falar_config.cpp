/*
 * Shows the stored talk key and replaces it with the next key pressed. A click on the button puts
 * an event filter on the whole application; eventFilter turns the key into a name with codigoDe,
 * ends the capture and writes the preference. The label is then read back from Prefs through
 * nomeDaTecla.
 */
#include "app/screens/community/tecla_falar_config.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpression>

#include "app/foundation/prefs.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace configuracoes {

std::optional<QString> codigoDe(int tecla, const QString& rotulo, quint32 fisico) {
  if (tecla == Qt::Key_Space) return QStringLiteral("Space");
  // Only ASCII letters and digits match, in either case: "k" gives "KeyK", while "ç" falls through
  // to the later tests.
  if (rotulo.size() == 1) {
    const QChar c = rotulo.at(0);
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
      return QStringLiteral("Key") + c.toUpper();
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return QStringLiteral("Digit") + c;
  }
  // Function keys print nothing; their label is their name.
  const QString rotuloF = tecla >= Qt::Key_F1 && tecla <= Qt::Key_F35 ? QStringLiteral("F%1").arg(tecla - Qt::Key_F1 + 1) : rotulo;
  // Stops at F24, so F25 to F35 get a label above but no name from it.
  static const QRegularExpression f(QStringLiteral("^F([1-9]|1[0-9]|2[0-4])$"));
  if (f.match(rotuloF).hasMatch()) return rotuloF;
  if (tecla == Qt::Key_CapsLock) return QStringLiteral("CapsLock");
  if (tecla == Qt::Key_QuoteLeft || tecla == Qt::Key_Dead_Grave) return QStringLiteral("Backquote");
  // The digit row by position (keycodes 10..19 are 1..9, 0 on every X11 and Wayland keyboard),
  // so a layout whose unshifted labels are symbols still names its digits.
  if (fisico >= 10 && fisico <= 19 && !(tecla >= Qt::Key_Shift && tecla <= Qt::Key_Alt))
    return QStringLiteral("Digit") + QString::number((fisico - 9) % 10);
  return std::nullopt;
}

// "Digit7" becomes "7"; names such as "F5" or "CapsLock" pass unchanged.
QString nomeDaTecla(const QString& nome) {
  if (nome == QLatin1String("Space")) return QStringLiteral("Espaço");
  QString r = nome;
  if (const qsizetype i = r.indexOf(QLatin1String("Key")); i >= 0) r.remove(i, 3);
  if (const qsizetype i = r.indexOf(QLatin1String("Digit")); i >= 0) r.remove(i, 5);
  return r;
}

TeclaFalar::TeclaFalar(QWidget* pai) : QWidget(pai) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new Rotulo(QStringLiteral("Tecla"), [] { return Tx::corpo(14.7, OpcoesCorpo{std::nullopt, std::nullopt, 600}); }), 1);
  _botao = new Botao(opcoesBotao(QString()), [this] {
    if (_capturando) return;
    _capturando = true;
    // Installed on the application so the key is caught whichever widget has focus.
    qApp->installEventFilter(this);
    atualizar();
  });
  _botao->setAccessibleName(QStringLiteral("Tecla"));
  l->addWidget(_botao, 0);
  atualizar();
  connect(&Prefs::i(), &Prefs::mudou, this, [this] { atualizar(); });
}

// The widget may be destroyed in the middle of a capture.
TeclaFalar::~TeclaFalar() { qApp->removeEventFilter(this); }

void TeclaFalar::atualizar() {
  const QString t = _capturando ? QStringLiteral("Pressione uma tecla…") : nomeDaTecla(Prefs::i().s(QStringLiteral("teclaFalar")));
  _botao->definirTexto(t);
  _botao->setAccessibleDescription(t);
  _botao->updateGeometry();
}

void TeclaFalar::parar() {
  qApp->removeEventFilter(this);
  _capturando = false;
}

bool TeclaFalar::eventFilter(QObject* o, QEvent* e) {
  if (!_capturando || (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride))
    return QWidget::eventFilter(o, e);
  auto* k = static_cast<QKeyEvent*>(e);
  // Swallowed without ending the capture, which waits for a fresh press.
  if (k->isAutoRepeat()) return true;  // a key held when capture started
  if (e->type() == QEvent::ShortcutOverride) {
    // Taken here, so no shortcut (nor the dialog's Escape) acts on it.
    e->accept();
    return true;
  }
  const std::optional<QString> nome =
      k->key() == Qt::Key_Escape ? std::nullopt : codigoDe(k->key(), k->text(), k->nativeScanCode());
  // Ends the capture before the preference is written, so a refresh triggered by mudou shows the
  // key and not the prompt. Escape or a key without a name also ends it, leaving the stored key as
  // it was.
  parar();
  if (nome) Prefs::i().definir(QStringLiteral("teclaFalar"), *nome);
  atualizar();
  return true;
}

}  // namespace configuracoes
