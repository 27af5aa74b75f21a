/*
 * Builds the pieces that settings sections are made of: a titled column, painted cards, and a
 * switch and a slider tied to stored preferences. The two controls keep no value of their own.
 * They read Prefs by key, write the user's change there, and redraw when Prefs emits mudou, so
 * controls sharing a key stay in step whoever made the change.
 */
#include "app/screens/community/blocos_config.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/ui/controles.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"

namespace configuracoes {

namespace {
// The 18 px knob in a 24 px high pill leaves a 3 px gap around it.
constexpr qreal kPillL = 42, kPillA = 24, kBotao = 18;
constexpr int kEspacoCartoes = 18;  // 17.6
}  // namespace

Titulo::Titulo(const QString& texto, QWidget* pai) : Rotulo(texto.toUpper(), [] { return Tx::cartaz(20); }, pai) {
  // The label shows capitals, but the accessible name keeps the text as written.
  setAccessibleName(texto);
}

CartaoConfig::CartaoConfig(const QList<QWidget*>& filhos, QWidget* pai) : QWidget(pai), _coluna(new QVBoxLayout(this)) {
  _coluna->setContentsMargins(20, 18, 20, 20);
  _coluna->setSpacing(12);
  for (QWidget* f : filhos) adicionar(f);
}

void CartaoConfig::adicionar(QWidget* filho, int espacoAntes) {
  // This space adds to the column's usual 12 px: a value of 8 puts 20 px above the child.
  if (espacoAntes > 0) _coluna->addSpacing(espacoAntes);
  _coluna->addWidget(filho);
}

void CartaoConfig::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(T::card());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

Rotulo* tituloCartao(const QString& texto, QWidget* pai) {
  auto* r = new Rotulo(texto, [] { return Tx::corpo(15.2, OpcoesCorpo{std::nullopt, std::nullopt, 700}); }, pai);
  r->setAccessibleName(texto);
  return r;
}

// ---- Interruptor

Interruptor::Interruptor(QString chave, QString rotulo, QString descricao, std::function<void(bool)> aoMudar, QWidget* pai)
    : Clicavel(pai),
      _chave(std::move(chave)),
      _aoMudar(std::move(aoMudar)),
      _rotulo(new Rotulo(rotulo, [] { return Tx::corpo(14.7, OpcoesCorpo{std::nullopt, std::nullopt, 600}); }, this)),
      _descricao(new Rotulo(descricao, [] { return Tx::corpo(12.5, T::tinta70()); }, this)),
      _pos(new Animacao(this, 150, &curvas::easeOut)) {
  setAccessibleName(rotulo);
  setAccessibleDescription(descricao);
  // Clicks on either text pass through to the switch, so the whole row toggles it.
  _rotulo->setAttribute(Qt::WA_TransparentForMouseEvents);
  _descricao->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (descricao.isEmpty()) _descricao->hide();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  _pos->irPara(ligado() ? 1 : 0, true);
  // The knob moves on this signal and not in the tap handler, so a change made elsewhere moves it
  // too.
  connect(&Prefs::i(), &Prefs::mudou, this, [this] {
    _pos->irPara(ligado() ? 1 : 0);
    update();
  });
  definirOnTap([this] {
    Prefs::i().definir(_chave, !Prefs::i().b(_chave));
    if (_aoMudar) {
      // The callback may rebuild the section and destroy this switch along with _aoMudar; the
      // local copy keeps the callable alive while it runs.
      auto f = _aoMudar;
      f(Prefs::i().b(_chave));
    }
  });
}

bool Interruptor::ligado() const { return Prefs::i().b(_chave); }

// The texts get the width left of the pill and a 16 px gap: 360 gives 302. The taller of texts and
// pill counts, plus 4 px above and below, so a 20 px label alone gives 24 + 8 = 32. dispor()
// repeats these numbers and must change with them.
int Interruptor::heightForWidth(int w) const {
  const int texto = std::max(1, w - int(kPillL) - 16);
  int h = _rotulo->heightForWidth(texto);
  // isVisibleTo() also holds before the window is shown, when isVisible() would still be false and
  // the description would go uncounted.
  if (_descricao->isVisibleTo(this)) h += 3 + _descricao->heightForWidth(texto);
  return std::max<int>(h, int(kPillA)) + 8;
}

QSize Interruptor::sizeHint() const { return {360, heightForWidth(360)}; }

void Interruptor::resizeEvent(QResizeEvent*) { dispor(); }

void Interruptor::dispor() {
  const int texto = std::max(1, width() - int(kPillL) - 16);
  const int hr = _rotulo->heightForWidth(texto);
  _rotulo->setGeometry(0, 4, texto, hr);
  if (_descricao->isVisibleTo(this)) _descricao->setGeometry(0, 4 + hr + 3, texto, _descricao->heightForWidth(texto));
}

void Interruptor::pintar(QPainter& p, const EstadoClique& e) {
  const qreal t = _pos->v();
  const QRectF pill(width() - kPillL, (height() - kPillA) / 2, kPillL, kPillA);
  if (e.foco) {
    p.setPen(QPen(T::controleAnel(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill.adjusted(-3, -3, 3, 3), kPillA / 2 + 3, kPillA / 2 + 3);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(cores::misturar(T::secundario(), T::acento(), t));
  p.drawRoundedRect(pill, kPillA / 2, kPillA / 2);
  p.setBrush(T::tinta());
  const qreal folga = (kPillA - kBotao) / 2;
  // The knob travels 42 - 18 - 6 = 18 px: its left edge goes from 3 px at t = 0 to 21 px at t = 1.
  p.drawEllipse(QRectF(pill.left() + folga + t * (kPillL - kBotao - 2 * folga), pill.top() + folga, kBotao, kBotao));
}

// ---- DeslizantePref

DeslizantePref::DeslizantePref(QString chave, QString rotulo, QString sufixo, double minimo, double maximo, int passo,
                               QWidget* pai)
    : QWidget(pai),
      _chave(std::move(chave)),
      _sufixo(std::move(sufixo)),
      _minimo(minimo),
      _maximo(maximo),
      _passo(std::max(1, passo)),
      _divisoes(int(std::lround((maximo - minimo) / std::max(1, passo)))) {
  setAccessibleName(rotulo);
  setFocusPolicy(Qt::StrongFocus);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  auto* linha = new QHBoxLayout;
  linha->setSpacing(8);
  _rotulo = new Rotulo(rotulo, [] { return Tx::corpo(13.6, T::tinta70()); }, this);
  _valor = new Rotulo(QString(), [] { return Tx::corpo(13.6, OpcoesCorpo{std::nullopt, std::nullopt, 600}); }, this);
  _valor->definirAlinhamento(Qt::AlignRight);
  linha->addWidget(_rotulo, 1);
  linha->addWidget(_valor, 0);
  l->addLayout(linha);
  // The divisions come from the range and the step: 10 to 20 in steps of 2 gives 5. A step below 1
  // counts as 1, which also avoids dividing by zero.
  _deslizante = new Deslizante(Prefs::i().n(_chave), _minimo, _maximo, [this](double v) { guardar(v); }, _divisoes, this);
  _deslizante->setAccessibleName(rotulo);
  l->addWidget(_deslizante);
  atualizar();
  connect(&Prefs::i(), &Prefs::mudou, this, [this] { atualizar(); });
}

QString DeslizantePref::textoDoValor() const { return QString::number(Prefs::i().n(_chave)) + _sufixo; }

// Rounds to a whole number, so 12.6 is stored as 13. The shown value follows through the mudou
// signal.
void DeslizantePref::guardar(double v) { Prefs::i().definir(_chave, int(std::lround(v))); }

void DeslizantePref::atualizar() {
  _valor->definirTexto(textoDoValor());
  // The label beside it takes all spare width, so this minimum keeps the value from being
  // squeezed.
  _valor->setMinimumWidth(_valor->sizeHint().width());
  _deslizante->definirValor(Prefs::i().n(_chave));
  setAccessibleDescription(textoDoValor());
}

// Arrow keys move by one step from the stored value, held within the range: 19 plus 2 with a
// maximum of 20 stores 20. Other keys go to the base class, so they can still reach the parent.
void DeslizantePref::keyPressEvent(QKeyEvent* e) {
  int d = 0;
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down) d = -_passo;
  if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up) d = _passo;
  if (!d) {
    QWidget::keyPressEvent(e);
    return;
  }
  const double v = limitar(double(Prefs::i().n(_chave) + d), _minimo, _maximo);
  guardar(v);
}

// The keyboard focus belongs to this widget and not to the slider inside, so the ring is drawn
// here, 2 px outside the slider's edges where the slider doesn't cover it.
void DeslizantePref::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(T::controleAnel(), 2));
  p.drawRoundedRect(QRectF(_deslizante->geometry()).adjusted(-2, -2, 2, 2), 11, 11);
}

// Installs the section's layout with the title on top and returns it for the caller to add cards.
// The section must not have a layout yet.
QVBoxLayout* colunaDaSecao(QWidget* secao, const QString& titulo) {
  auto* l = new QVBoxLayout(secao);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(kEspacoCartoes);
  l->addWidget(new Titulo(titulo, secao));
  return l;
}

// Gives an empty string when there is no time or none can be worked out, so callers can append the
// result directly.
QString relativoDesde(const std::optional<QString>& quando) { return dados::tempoDesde(quando).value_or(QString()); }

}  // namespace configuracoes
