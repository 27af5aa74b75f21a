/*
 * Lists a community's occupied rooms, with the people in each, on a card placed beside an anchor
 * rectangle. PresencaDoShell::mudou runs atualizar(), which joins the lobby's active rooms with
 * the presence by room slug, throws the old rows away and builds new ones. posicionar() then
 * measures those rows to size and move the card, so it has to run after them. _titulos and _nomes
 * are refilled in the same pass and match the rows shown.
 */
#include "app/screens/shell/cartao_trilho.h"

#include <QBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "app/foundation/dados.h"
#include "app/screens/shell/ao_lado.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/screens/shell/selos_de_midia.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/decoracao.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"
#include "app/ui/texto_linha.h"

namespace shell {

namespace {
QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }

// A painted line of text (the card is never read by the pointer, so no tooltips are lost).
class Linha : public QWidget {
 public:
  // The colour comes as a function and is asked for at each paint, so a repaint picks up the
  // palette's current value.
  Linha(QString t, QFont f, QColor (*cor)(), qreal altura, QString icone, QWidget* pai)
      : QWidget(pai), _t(std::move(t)), _f(std::move(f)), _cor(cor), _icone(std::move(icone)) {
    setFixedHeight(int(std::ceil(altura)));
    setAccessibleName(_t);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    if (!_icone.isEmpty()) {
      icones::pintar(p, QRectF(0, (height() - 12) / 2.0, 12, 12), _icone, _cor());
      // The 12 px icon plus a 5 px gap; without an icon the text starts at 0.
      x = 17;
    }
    pintarLinha(p, QRectF(x, 0, width() - x, height()), _t, _f, _cor());
  }

 private:
  QString _t;
  QFont _f;
  QColor (*_cor)();
  QString _icone;
};

// One person's row, a snapshot of the occupant when built. It has no update method: a change in
// presence makes atualizar() create a new row.
class Pessoa : public QWidget {
 public:
  Pessoa(const OcupanteSala& o, QWidget* pai) : QWidget(pai) {
    const QJsonObject p = perfilDoOcupante(o);
    _nome = dados::nomeDe(p);
    setAccessibleName(_nome);
    setFixedHeight(25);
    _avatar = new Avatar(p, 20, false, this);
    _selos = new SelosDeMidia(MidiaDaPessoa{o.voz, o.camera, o.tela, o.surdo}, false, this);
  }
  const QString& nome() const { return _nome; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    _avatar->move(0, (height() - _avatar->height()) / 2);
    const QSize s = _selos->sizeHint();
    _selos->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal x = _avatar->width() + 7;
    // The name gets what remains between the avatar plus 7 px and the media badges, less 4 px, so
    // a long name doesn't run under them.
    pintarLinha(p, QRectF(x, 0, width() - x - _selos->sizeHint().width() - 4, height()), _nome, fontePx(13.6), T::tinta());
  }

 private:
  QString _nome;
  Avatar* _avatar;
  SelosDeMidia* _selos;
};
}  // namespace

// A cached profile wins over the presence data. Otherwise a small profile is put together under
// the same keys, leaving out a nickname or picture that is absent rather than storing it empty.
QJsonObject perfilDoOcupante(const OcupanteSala& o) {
  if (const std::optional<QJsonObject> p = dados::perfilCache(o.id)) return *p;
  QJsonObject m{{QStringLiteral("id"), o.id}};
  if (o.apelido) m.insert(QStringLiteral("apelido"), *o.apelido);
  if (o.avatarUrl) m.insert(QStringLiteral("avatar_url"), *o.avatarUrl);
  return m;
}

// Keeps the order of salas. A room without an entry in the map and one with an empty list are both
// dropped, so each result has at least one person.
QList<SalaOcupada> salasDoCartao(const QList<SalaDoBanco>& salas, const QString& comunidadeId,
                                 const MapaOrdenado<QList<OcupanteSala>>& porSala) {
  QList<SalaOcupada> r;
  for (const SalaDoBanco& s : salas) {
    if (s.comunidadeId != comunidadeId) continue;
    const QList<OcupanteSala>* o = porSala.achar(s.salaSlug);
    if (o && !o->isEmpty()) r << SalaOcupada{s, *o};
  }
  return r;
}

CartaoTrilho::CartaoTrilho(Lobby* lobby, QJsonObject comunidade, QRectF ancora, PresencaDoShell* presenca, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _comunidade(std::move(comunidade)), _ancora(ancora), _presenca(presenca) {
  setObjectName(QStringLiteral("CartaoTrilho"));
  // Pointer events pass through to what lies beneath, so the card can't get in the way of hovering
  // over it. It also means the rows can't be scrolled by mouse.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* fora = new QVBoxLayout(this);
  // The right and bottom margins grow by the shadow's overhang, which lies inside the widget;
  // otherwise the rows would run into the shadow.
  fora->setContentsMargins(13, 11, 13 + int(decoracao::menu(std::nullopt, 12).excesso().x()), 11 + int(decoracao::menu(std::nullopt, 12).excesso().y()));
  fora->setSpacing(0);
  fora->addWidget(new Linha(_comunidade.value(QLatin1String("nome")).toString(), fontePx(13.6, 700), &T::tinta, 19, QString(), this));
  fora->addSpacing(8);
  // Serves to clip the rows when the card reaches its height limit; both scroll bars stay off.
  auto* rolagem = new QScrollArea(this);
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidgetResizable(true);
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rolagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rolagem->viewport()->setAutoFillBackground(false);
  rolagem->setAttribute(Qt::WA_TransparentForMouseEvents);
  _corpo = new QWidget;
  _corpo->setAutoFillBackground(false);
  _col = new QVBoxLayout(_corpo);
  _col->setContentsMargins(0, 0, 0, 0);
  _col->setSpacing(0);
  // QScrollArea needs the layout to be installed before it takes the widget, and it owns the
  // widget from here on.
  rolagem->setWidget(_corpo);
  fora->addWidget(rolagem, 1);
  if (presenca) connect(presenca, &PresencaDoShell::mudou, this, &CartaoTrilho::atualizar);
  atualizar();
}

void CartaoTrilho::atualizar() {
  Lobby* l = _lobby;
  // Deleting a layout item doesn't delete its widget, so both are released; spacers have no
  // widget. deleteLater() leaves the old rows alive until the event loop runs, but they are
  // already out of the layout and don't count in its size.
  while (QLayoutItem* it = _col->takeAt(0)) {
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
  _nomes.clear();
  _titulos.clear();
  // If the lobby or the presence is gone, the list is empty and the card shows the "Ninguém" line.
  const QList<SalaOcupada> salas = l && _presenca ? salasDoCartao(l->salasAtivas(), idDe(_comunidade), _presenca->midiaPorSala()) : QList<SalaOcupada>{};
  if (salas.isEmpty()) _col->addWidget(new Linha(QStringLiteral("Ninguém em chamada agora."), fontePx(12.8), &T::tinta70, 18, QString(), _corpo));
  for (int i = 0; i < salas.size(); ++i) {
    const SalaOcupada& s = salas.at(i);
    if (i > 0) {
      _col->addSpacing(10);
      // An empty Linha serves as the 1 px rule between rooms, its colour coming from the filled
      // background.
      auto* regra = new Linha(QString(), fontePx(1), &T::tinta15, 1, QString(), _corpo);
      regra->setAutoFillBackground(true);
      QPalette pal = regra->palette();
      pal.setColor(QPalette::Window, T::tinta15());
      regra->setPalette(pal);
      _col->addWidget(regra);
      _col->addSpacing(10);
    }
    // A missing or empty name falls back to the slug: "geral" is shown as "GERAL".
    const QString titulo = (s.sala.nome && !s.sala.nome->isEmpty() ? *s.sala.nome : s.sala.salaSlug).toUpper();
    _titulos << titulo;
    _col->addWidget(new Linha(titulo, fontePx(12, 600, 0.7), &T::tinta70, 17, QStringLiteral("volume"), _corpo));
    _col->addSpacing(6);
    for (const OcupanteSala& o : s.ocupantes) {
      auto* p = new Pessoa(o, _corpo);
      _nomes << p->nome();
      _col->addWidget(p);
    }
  }
  _corpo->adjustSize();
  posicionar();
  update();
}

// The 26 and the 11 + 19 + 8 + 11 repeat the constructor's margins, title height and spacing, so
// they must change together. One room with two people has 17 + 6 + 50 = 73 px of rows, giving 122.
// The height stops at 60% of the window, 360 of 600. Without a parent, 800 by 600 is assumed.
void CartaoTrilho::posicionar() {
  QWidget* pai = parentWidget();
  const QSizeF janela = pai ? QSizeF(pai->size()) : QSizeF(800, 600);
  const int largura = std::clamp(std::max(240, _corpo->sizeHint().width() + 26), 240, 320);
  const int conteudo = 11 + 19 + 8 + _corpo->sizeHint().height() + 11;
  const int altura = std::min(conteudo, int(janela.height() * 0.6));
  const QPointF sombra = decoracao::menu(std::nullopt, 12).excesso();
  resize(std::min<int>(largura, int(janela.width())) + int(sombra.x()), std::max(altura, 0) + int(sombra.y()));
  // Uses the size just set, shadow included, so the resize has to come first.
  move(aoLado(_ancora, QSizeF(size()), janela).toPoint());
}

void CartaoTrilho::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Decoracao d = decoracao::menu(std::nullopt, 12);
  // The box is drawn smaller than the widget by the overhang, which leaves the shadow its room at
  // the right and bottom.
  decoracao::pintar(p, QRectF(rect()).adjusted(0, 0, -d.excesso().x(), -d.excesso().y()), d);
}

}  // namespace shell
