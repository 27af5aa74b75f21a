/*
 * Shows voice rooms on the home page as tables with seats. mesasDoInicio picks the rooms from the
 * lobby's list and the presence map, BlocoSalas::atualizar keeps one Mesa per room slug in that
 * order, and Mesa::definir rebuilds seats, icon, live dot and button when what they show has
 * changed. Inside a Mesa the geometry is computed by hand: dispor places the children, paintEvent
 * draws the frame and heading around them and heightForWidth reserves the space, so the three have
 * to change together. A change signalled by PresencaDoShell starts a new round.
 */
#include "app/screens/shell/bloco_salas.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/foundation/dados.h"
#include "app/screens/shell/cartao_trilho.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/texto.h"
#include "app/ui/texto_linha.h"

namespace shell {

namespace {
constexpr int kMargem = 16;
constexpr int kTopo = 44;
constexpr int kCadeira = 64;
constexpr int kAlturaCadeira = 52 + 4 + 16;
constexpr int kEspaco = 14;
constexpr int kMaxSentados = 8;
const QColor kVerde(0x4A, 0xEC, 0x7D);

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }
QString nomeDaSala(const SalaDoBanco& s) { return s.nome && !s.nome->isEmpty() ? *s.nome : s.salaSlug; }

void circuloTracejado(QPainter& p, const QRectF& caixa, const QColor& cor) {
  QPen pen(cor, 2);
  pen.setDashPattern({2, 2});  // in pen widths: 4 px drawn, 4 px gap
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The inset is half the 2 px pen, which keeps the whole stroke inside the box.
  p.drawEllipse(caixa.adjusted(1, 1, -1, -1));
}

// A seat: a person, an empty or counted place, or the user's own.
class Cadeira : public Clicavel {
 public:
  // The type is fixed at construction, and the caller then fills the seat with the method of the
  // same name, as Mesa::definir does. A person's picture is a child Avatar, so pintar has no
  // branch for it.
  enum class Tipo { pessoa, vaga, sua };
  Cadeira(Tipo tipo, QWidget* pai) : Clicavel(pai), _tipo(tipo) {
    setFixedSize(kCadeira, kAlturaCadeira);
    definirFocavel(tipo == Tipo::sua);
    if (tipo == Tipo::sua) definirCursor(Qt::PointingHandCursor);
  }
  void pessoa(const OcupanteSala& o) {
    const QJsonObject p = perfilDoOcupante(o);
    _legenda = dados::nomeDe(p);
    _tela = o.tela;
    setAccessibleName(_legenda);
    auto* a = new Avatar(p, 52, false, this);
    // Mouse events pass through the picture to the seat beneath it.
    a->setAttribute(Qt::WA_TransparentForMouseEvents);
    a->move((kCadeira - a->width()) / 2, 0);
    if (_tela) {
      auto* disco = new Clicavel(this);
      disco->setFixedSize(28, 28);
      disco->definirFocavel(false);
      disco->definirTooltip(QStringLiteral("Compartilhando a tela"));
      disco->setAccessibleName(QStringLiteral("Compartilhando a tela"));
      disco->move(kCadeira / 2 + 26 - 10, 52 - 20);
      _disco = disco;
    }
  }
  void vaga(const QString& texto) {
    // An empty place has a one-space caption; a counted one such as "+3" has its text drawn inside
    // the circle and no caption below.
    _legenda = texto.isEmpty() ? QStringLiteral(" ") : QString();
    _texto = texto;
    setAccessibleName(texto);
  }
  void sua(const QString& dica, std::function<void()> acao) {
    _legenda = QStringLiteral("Você");
    definirTooltip(dica);
    setAccessibleName(dica);
    definirOnTap(std::move(acao));
  }
  // A counted place reports the text from its circle, so Mesa::assentos lists "+3" rather than an
  // empty string.
  QString legenda() const { return _tipo == Tipo::vaga && !_texto.isEmpty() ? _texto : _legenda; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    const QRectF c((kCadeira - 52) / 2.0, 0, 52, 52);
    if (_tipo == Tipo::vaga) {
      if (_texto.isEmpty()) {
        circuloTracejado(p, c, T::tinta15());
      } else {
        p.setPen(QPen(T::tinta15(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c.adjusted(1, 1, -1, -1));
        pintarLinha(p, c, _texto, fontePx(13.6, 700), T::tinta(), Qt::AlignCenter);
      }
    } else if (_tipo == Tipo::sua) {
      p.setPen(Qt::NoPen);
      p.setBrush(comAlfa(T::acento(), e.hover || e.foco ? 0.22 : 0.12));
      p.drawEllipse(c.adjusted(3, 3, -3, -3));
      circuloTracejado(p, c, T::acento());
      icones::pintar(p, QRectF(c.center() - QPointF(10.4, 10.4), QSizeF(20.8, 20.8)), QStringLiteral("mais"), T::acento());
    }
    if (_tela) {
      const QRectF d(kCadeira / 2.0 + 26 - 7, 52 - 17, 22, 22);
      p.setPen(QPen(T::card(), 3));
      p.setBrush(T::acento());
      p.drawEllipse(d);
      icones::pintar(p, d.adjusted(5, 5, -5, -5), QStringLiteral("tela"), T::sobreAcento());
    }
    const bool sua = _tipo == Tipo::sua;
    pintarLinha(p, QRectF(0, 56, kCadeira, 16), _legenda, fontePx(12.2, sua ? 700 : 400), sua ? T::acento() : T::tinta70(),
                Qt::AlignHCenter | Qt::AlignVCenter);
  }

 private:
  Tipo _tipo;
  QString _legenda, _texto;
  bool _tela = false;
  QWidget* _disco = nullptr;
};

// The live dot: an 8 px green disc with a halo breathing every 1.8 s while the window has focus.
class Pulso : public QWidget {
 public:
  explicit Pulso(QWidget* pai) : QWidget(pai) {
    setFixedSize(22, 22);
    _anim = new Animacao(this, 1800);
    _anim->setLoopCount(-1);
    if (!movimentoReduzido().valor()) _anim->reiniciar();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The halo grows and fades during the first 70 % of a loop and stays transparent for the rest.
    // At 0.35 of a loop v is 0.5, which gives a radius of 7.5 and an opacity of 0.275. The largest
    // radius, 11, is half of the widget's 22 px, so the halo fits.
    const double v = std::clamp(_anim->linear() / 0.7, 0.0, 1.0);
    const QPointF c = QRectF(rect()).center();
    QColor halo = kVerde;
    halo.setAlphaF(float((1 - v) * 0.55));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, 4 + 7 * v, 4 + 7 * v);
    p.setBrush(kVerde);
    p.drawEllipse(c, 4, 4);
  }

 private:
  Animacao* _anim;
};
}  // namespace

// Eleven people give 8 seated and 3 in alem. With five, mid returns all five and max lifts 5 - 8
// to 0.
AssentosDaMesa assentosDaMesa(const QList<OcupanteSala>& ocupantes, bool minhaSala) {
  AssentosDaMesa a;
  a.sentados = ocupantes.mid(0, kMaxSentados);
  a.alem = std::max(0, int(ocupantes.size()) - kMaxSentados);
  a.cadeiraSua = !minhaSala;
  return a;
}

// Lit rooms keep the order of salas, and presence entries for a slug not in salas are ignored.
// When none is lit, the result is a single table without people, for the first room of the first
// community that has one; if there is no such room, the list is empty.
QList<MesaDoInicio> mesasDoInicio(const QList<SalaDoBanco>& salas, const QList<QJsonObject>& comunidades,
                                  const MapaOrdenado<QList<OcupanteSala>>& porSala, int* acesas) {
  QList<MesaDoInicio> r;
  for (const SalaDoBanco& s : salas)
    if (const QList<OcupanteSala>* o = porSala.achar(s.salaSlug); o && !o->isEmpty()) r << MesaDoInicio{s, *o};
  // Counted before the fallback below, so the heading says 0 when the one table shown is an empty
  // room.
  if (acesas) *acesas = int(r.size());
  if (!r.isEmpty()) return r;
  for (const QJsonObject& c : comunidades)
    for (const SalaDoBanco& s : salas)
      if (s.comunidadeId == idDe(c)) return {MesaDoInicio{s, {}}};
  return r;
}

// ---- block

BlocoSalas::BlocoSalas(Lobby* lobby, PresencaDoShell* presenca, QWidget* pai) : QWidget(pai), _lobby(lobby), _presenca(presenca) {
  setObjectName(QStringLiteral("BlocoSalas"));
  _col = new QVBoxLayout(this);
  _col->setContentsMargins(0, 0, 0, 0);
  _col->setSpacing(14);
  _titulo = new Rotulo(QString(), [] { return EstiloTexto{fontePx(12, 700, 0.72), T::tinta70(), std::nullopt}; }, this);
  _col->addWidget(_titulo);
  _dica = new Dica(QStringLiteral("Quando você entrar numa comunidade, as salas de voz dela aparecem aqui."), this);
  _col->addWidget(_dica);
  if (presenca) connect(presenca, &PresencaDoShell::mudou, this, &BlocoSalas::atualizar);
  atualizar();
}

void BlocoSalas::atualizar() {
  Lobby* l = _lobby;
  if (!l || l->descartado()) return;
  int acesas = 0;
  const QList<MesaDoInicio> mesas =
      mesasDoInicio(l->salasAtivas(), l->comunidades(), _presenca ? _presenca->midiaPorSala() : MapaOrdenado<QList<OcupanteSala>>{}, &acesas);
  const QString titulo = QStringLiteral("SALAS ACESAS — ") + QString::number(acesas);
  _titulo->definirTexto(titulo);
  _titulo->setAccessibleName(titulo);
  // A user who is in a community that has no rooms sees neither a table nor this hint.
  _dica->setVisible(mesas.isEmpty() && l->comunidades().isEmpty());
  QStringList ordem;
  for (const MesaDoInicio& m : mesas) ordem << m.sala.salaSlug;
  for (auto it = _mesas.begin(); it != _mesas.end();) {
    if (ordem.contains(it.key())) {
      ++it;
      continue;
    }
    // Tables of rooms no longer listed are deleted at once. erase returns the following entry,
    // which is why the loop header has no step.
    delete it.value();
    it = _mesas.erase(it);
  }
  for (int i = 0; i < mesas.size(); ++i) {
    // operator[] creates a null entry for a new slug, and the reference stores the new Mesa in it.
    // A table that already exists is kept, so its signature can spare it a rebuild.
    Mesa*& m = _mesas[mesas.at(i).sala.salaSlug];
    if (!m) m = new Mesa(l, this);
    m->definir(mesas.at(i));
    // Kept in the rooms' order, under the heading and the hint.
    _col->removeWidget(m);
    // Index 0 is the heading and index 1 the hint. As the loop counts upwards, positions 2 to 2 +
    // i hold the right tables after step i.
    _col->insertWidget(2 + i, m);
    m->show();
  }
  _ordem = ordem;
}

// ---- table

Mesa::Mesa(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QStringList Mesa::assentos() const {
  QStringList r;
  for (QWidget* w : _cadeiras) r << static_cast<Cadeira*>(w)->legenda();
  return r;
}

void Mesa::definir(const MesaDoInicio& m) {
  Lobby* l = _lobby;
  const bool minha = l && l->chamada() && l->chamada()->salaSlug == m.sala.salaSlug;
  QStringList partes{m.sala.salaSlug, nomeDaSala(m.sala), m.sala.comunidadeId, minha ? QStringLiteral("minha") : QString()};
  // The "|c" mark records that a profile is cached, so the next update after a profile reaches the
  // cache rebuilds the table even if the presence entry is the same.
  for (const OcupanteSala& o : m.ocupantes)
    partes << o.id + QLatin1Char('|') + o.apelido.value_or(QString()) + QLatin1Char('|') + o.avatarUrl.value_or(QString()) +
                  (o.tela ? QStringLiteral("|t") : QString()) + (dados::perfilCache(o.id) ? QStringLiteral("|c") : QString());
  QJsonObject comunidade;
  if (l)
    for (const QJsonObject& c : l->comunidades())
      if (idDe(c) == m.sala.comunidadeId) {
        comunidade = c;
        break;
      }
  partes << comunidade.value(QLatin1String("nome")).toString() << comunidade.value(QLatin1String("avatar_url")).toString();
  const QString assinatura = partes.join(QChar(0));
  // Stored before the signature check, since paintEvent and dispor read the number of occupants
  // from it.
  _m = m;
  if (assinatura == _assinatura) return;
  _assinatura = assinatura;
  _titulo = nomeDaSala(m.sala);
  _comunidade = comunidade.value(QLatin1String("nome")).toString();
  setAccessibleName(_titulo);
  qDeleteAll(_cadeiras);
  _cadeiras.clear();
  // It pointed to one of the seats just deleted.
  _sua = nullptr;
  delete _icone;
  delete _pulso;
  // Cleared because an empty room creates no new dot. _icone and _botao are assigned again below
  // in either case, so they need no reset here.
  _pulso = nullptr;
  delete _botao;
  // Without a known community there is no icon widget, and paintEvent draws a volume symbol in its
  // place.
  _icone = comunidade.isEmpty() ? nullptr : new IconeComunidade(comunidade, 36, 11, 16, this);
  if (_icone) _icone->show();
  const QString slug = m.sala.salaSlug;
  QPointer<Lobby> lobby(l);
  // Holds copies of the guarded pointer and the slug, because it runs long after this call has
  // returned; with the lobby gone it does nothing. The user's seat and the button share it.
  const auto entrar = [lobby, slug] {
    if (lobby) lobby->entrarNaSalaDoInicio(slug);
  };
  const bool acesa = !m.ocupantes.isEmpty();
  if (acesa) {
    _pulso = new SoComFoco(new Pulso(nullptr), this);
    _pulso->show();
    // Seats follow a fixed order: people, the overflow count, the user's own place. A room of 11
    // that the user isn't in gets 8 + 1 + 1 = 10 seats; in the user's own room the last is left
    // out.
    const AssentosDaMesa a = assentosDaMesa(m.ocupantes, minha);
    for (const OcupanteSala& o : a.sentados) {
      auto* c = new Cadeira(Cadeira::Tipo::pessoa, this);
      c->pessoa(o);
      _cadeiras << c;
    }
    if (a.alem > 0) {
      auto* c = new Cadeira(Cadeira::Tipo::vaga, this);
      c->vaga(QStringLiteral("+") + QString::number(a.alem));
      _cadeiras << c;
    }
    if (a.cadeiraSua) {
      auto* c = new Cadeira(Cadeira::Tipo::sua, this);
      c->sua(QStringLiteral("Entrar em ") + _titulo, entrar);
      _sua = c;
      _cadeiras << c;
    }
  } else {
    auto* c = new Cadeira(Cadeira::Tipo::sua, this);
    c->sua(QStringLiteral("Acender ") + _titulo, entrar);
    _sua = c;
    _cadeiras << c;
    for (int i = 0; i < 3; ++i) {
      auto* v = new Cadeira(Cadeira::Tipo::vaga, this);
      v->vaga(QString());
      _cadeiras << v;
    }
  }
  // Children added to a parent that is already visible stay hidden until they are shown.
  for (QWidget* c : _cadeiras) c->show();
  OpcoesBotao op = opcoesBotao(minha ? QStringLiteral("Voltar para a sala") : (acesa ? QStringLiteral("Entrar em ") : QStringLiteral("Acender ")) + _titulo,
                               TipoBotao::primario, 36);
  if (!minha) op.icone = QStringLiteral("volume");
  _botao = new Botao(op, minha ? std::function<void()>([lobby] {
    if (lobby) lobby->voltarParaChamada();
  })
                               : std::function<void()>(entrar),
                     this);
  _botao->setAccessibleName(op.texto);
  _botao->show();
  updateGeometry();
  // Called here as well as from resizeEvent, since a rebuild that leaves the size unchanged brings
  // no resize event.
  dispor();
  update();
}

// At 420 px a row holds (420 - 32 + 14) / 78 = 5 seats, so ten seats take 2 rows: 16 + 44 + 14
// above them, 2 * 72 + 14 for the rows and 14 + 36 + 16 below, 298 in total.
int Mesa::heightForWidth(int w) const {
  const int porLinha = std::max(1, (w - 2 * kMargem + kEspaco) / (kCadeira + kEspaco));
  const int linhas = _cadeiras.isEmpty() ? 0 : int((_cadeiras.size() + porLinha - 1) / porLinha);
  return kMargem + kTopo + 14 + linhas * kAlturaCadeira + std::max(0, linhas - 1) * kEspaco + 14 + 36 + kMargem;
}

QSize Mesa::sizeHint() const { return {420, heightForWidth(420)}; }

void Mesa::resizeEvent(QResizeEvent*) { dispor(); }

void Mesa::dispor() {
  if (_icone) _icone->move(kMargem, kMargem + (kTopo - 36) / 2);
  if (_pulso) {
    // Measures the same text in the same font as the count in paintEvent, which keeps the dot 6 px
    // to its left; a change to one has to be made in the other.
    const int largura = QFontMetrics(fontePx(13.6, 600)).horizontalAdvance(QString::number(_m.ocupantes.size()) + QStringLiteral(" na sala"));
    _pulso->setGeometry(width() - kMargem - largura - 6 - 22, kMargem + (kTopo - 22) / 2, 22, 22);
  }
  // Must give the same result as in heightForWidth, or the seats could take more rows than the
  // height allows for.
  const int porLinha = std::max(1, (width() - 2 * kMargem + kEspaco) / (kCadeira + kEspaco));
  const int y0 = kMargem + kTopo + 14;
  for (int i = 0; i < _cadeiras.size(); ++i)
    _cadeiras.at(i)->move(kMargem + (i % porLinha) * (kCadeira + kEspaco), y0 + (i / porLinha) * (kAlturaCadeira + kEspaco));
  if (_botao) {
    const QSize s = _botao->sizeHint();
    // Anchored to the bottom right corner, so it stays below the seats as long as the table gets
    // the height that heightForWidth asks for.
    _botao->setGeometry(width() - kMargem - s.width(), height() - kMargem - s.height(), s.width(), s.height());
  }
}

void Mesa::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool acesa = !_m.ocupantes.isEmpty();
  p.setPen(QPen(acesa ? comAlfa(kVerde, 0.4) : T::tinta15(), 1));
  p.setBrush(T::card());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  if (!_icone) {
    const QRectF caixa(kMargem, kMargem + (kTopo - 36) / 2.0, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(T::mudo());
    p.drawRoundedRect(caixa, 11, 11);
    icones::pintar(p, caixa.adjusted(9, 9, -9, -9), QStringLiteral("volume"), T::tinta70());
  }
  const qreal x = kMargem + 36 + 12;
  QString direita = acesa ? QString::number(_m.ocupantes.size()) + QStringLiteral(" na sala") : QStringLiteral("vazia");
  const QFont fd = fontePx(13.6, 600);
  const qreal ld = QFontMetricsF(fd).horizontalAdvance(direita) + 1;
  pintarLinha(p, QRectF(width() - kMargem - ld, kMargem, ld, kTopo), direita, fd, acesa ? T::acento() : T::tinta45());
  // The right limit for the title and the community name. In a lit room the 34 px hold the 22 px
  // dot with 6 px on either side; an empty room has no dot and keeps an 8 px gap.
  const qreal fim = width() - kMargem - ld - (acesa ? 34 : 8);
  icones::pintar(p, QRectF(x, kMargem + 5, 13.7, 13.7), QStringLiteral("volume"), acesa ? T::acento() : T::tinta45());
  // The title starts 19 px in to clear the volume symbol, and the same 19 px come off its width so
  // that it still ends at fim.
  pintarLinha(p, QRectF(x + 19, kMargem, fim - x - 19, 24), _titulo, fontePx(15.2, 700), T::tinta());
  pintarLinha(p, QRectF(x, kMargem + 24, fim - x, 18), _comunidade, fontePx(12.8), T::tinta70());
}

}  // namespace shell
