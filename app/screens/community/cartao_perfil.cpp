/*
 * Builds the profile card: who someone is, what they can be asked to do, and, on one's own card, a
 * panel that previews and saves edits. abrirCardPerfil reads the profile and the friendship, then
 * opens a modal holding a CorpoCartao. That widget owns the state and redraws by throwing away its
 * CorpoCardPerfil and making another from the current fields. Reads and requests run as coroutines
 * that hold a QPointer to the card and test it again after waiting, since the card can close
 * meanwhile. The card's outer decoration follows the previewed accent through a shared copy of the
 * profile.
 */
#include "app/screens/community/cartao_perfil.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/foundation/amizades.h"
#include "app/foundation/cargos.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/datas.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/waitlist_dados.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/screens/community/escolher_cor.h"
#include "app/screens/community/pecas_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/campo.h"
#include "app/ui/toast.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/clicavel.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/fluxo.h"
#include "app/ui/foco.h"
#include "app/ui/fontes_perfil.h"
#include "app/ui/itens_loja.h"
#include "app/ui/nome_loja.h"
#include "app/ui/icone.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/ponto_status.h"
#include "app/ui/rotulo.h"

namespace perfil {

namespace {
// An absent key, a JSON null and a value that is not text come back alike as an empty string. Use
// textoOuNada where an empty text and no text must be told apart.
QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }
std::optional<QString> textoOuNada(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
// Undoes the sRGB gamma of one channel in 0..1, as a relative luminance needs: 0.5 becomes about
// 0.214, while values up to 0.03928 are just divided by 12.92.
qreal linear(qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

// Gives the stored accent unchanged, or nothing unless it is a # and six hex digits; three-digit
// and named colours, which QColor would accept, are refused. No brightness is judged here, so the
// quick panel can keep a colour that corDestaqueDe will not show.
std::optional<QString> corDestaqueHex(const QJsonObject& perfil) {
  static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  const std::optional<QString> c = textoOuNada(perfil, "cor_destaque");
  return c && hex.match(*c).hasMatch() ? c : std::nullopt;
}

// Accepts the accent only from a relative luminance of 0.1 up, so that very dark colours do not
// vanish as text and bar. Pure red scores 0.2126 and passes; pure blue scores 0.0722 and gives
// nothing, and callers then fall back to their default look.
std::optional<QColor> corDestaqueDe(const QJsonObject& perfil) {
  const std::optional<QString> hex = corDestaqueHex(perfil);
  if (!hex) return std::nullopt;
  const QColor c(*hex);
  const qreal l = 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  return l >= 0.1 ? std::optional<QColor>(c) : std::nullopt;
}

// With a usable accent, the border and shadow take the colour at full strength and the glow takes
// it at 35% opacity. Without one, the card gets the ordinary floating decoration and a
// default-made glow.
DecoracaoComBrilho decoracaoCardPerfil(const QJsonObject& perfil) {
  const std::optional<QColor> acento = corDestaqueDe(perfil);
  if (!acento) return {decoracao::flutuante(), {}};
  QColor brilho = *acento;
  brilho.setAlphaF(0.35);
  return {Decoracao{T::card(), 14, 2.5, *acento, {8, 8}, *acento}, Brilho{brilho, 28}};
}

// Returns the address exactly as given, or nothing. A single listed character or comment mark
// anywhere refuses the whole address instead of being escaped, and what remains must parse
// strictly as a URL whose scheme is http or https, so relative paths and data URLs are refused
// too.
std::optional<QString> urlSegura(const std::optional<QString>& url) {
  if (!url) return std::nullopt;
  for (const QString& proibido : {QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("\\"),
                                  QStringLiteral(";"), QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("<"), QStringLiteral(">"),
                                  QStringLiteral("/*"), QStringLiteral("*/")})
    if (url->contains(proibido)) return std::nullopt;
  const QUrl u(*url, QUrl::StrictMode);
  if (!u.isValid() || (u.scheme() != QLatin1String("https") && u.scheme() != QLatin1String("http"))) return std::nullopt;
  return url;
}

// Narrows urlSegura to images in the public storage of the configured site. Without an origin
// nothing is accepted. The prefix continues with a slash straight after the origin, so a longer
// host name that merely begins with the same text does not match.
std::optional<QString> imagemDoSite(const std::optional<QString>& url, const QString& origem) {
  const std::optional<QString> segura = urlSegura(url);
  if (!segura || origem.isEmpty()) return std::nullopt;
  // Any other address would make every viewer's client call it.
  const QString prefixo = origem + QStringLiteral("/storage/v1/object/public/");
  return segura->startsWith(prefixo) ? segura : std::nullopt;
}

// The date is taken after converting to local time, so it can differ from the stored one: 01:00
// UTC on the 1st is still the previous day three hours behind UTC. A missing or unreadable date
// gives a dash.
QString membroDesde(const QJsonObject& perfil) {
  const std::optional<QString> t = textoOuNada(perfil, "criado_em");
  const std::optional<QDateTime> d = t ? datas::instante(*t) : std::nullopt;
  if (!d) return QStringLiteral("—");
  return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(d->toLocalTime().date(), QStringLiteral("dd 'de' MMMM 'de' yyyy"));
}

// No friendship row means no relation, and a status other than "aceito" counts as a pending
// request. Its direction comes from the addressee: the request was received if that is me, and
// sent otherwise.
QString relacaoDe(const std::optional<QJsonObject>& a, const QString& meuId) {
  if (!a) return QStringLiteral("nenhuma");
  if (texto(*a, "status") == QLatin1String("aceito")) return QStringLiteral("amigos");
  return texto(*a, "destinatario") == meuId ? QStringLiteral("recebido") : QStringLiteral("enviado");
}

// These texts are both the button labels and the keys montar compares to choose what a button
// does. Rewording one here without changing montar would send it to the last branch there, which
// undoes the friendship. An unknown relation is offered "Adicionar amigo".
QStringList acoesDaRelacao(const QString& relacao, bool comMensagem) {
  if (relacao == QLatin1String("amigos")) {
    QStringList r;
    if (comMensagem) r << QStringLiteral("Mensagem");
    return r << QStringLiteral("Vocês são amigos") << QStringLiteral("Desfazer amizade");
  }
  if (relacao == QLatin1String("recebido")) return {QStringLiteral("Aceitar pedido"), QStringLiteral("Recusar")};
  if (relacao == QLatin1String("enviado")) return {QStringLiteral("Pedido enviado"), QStringLiteral("Cancelar pedido")};
  return {QStringLiteral("Adicionar amigo")};
}

// ---- body

namespace {

// The top strip of the card. The colour is painted by the widget itself and the photo is a child
// laid over it, so a profile without an accepted photo still has a filled banner. The photo lets
// mouse events through to what lies under it.
class Banner : public QWidget {
 public:
  Banner(const QJsonObject& perfil, QWidget* pai) : QWidget(pai), _cor(cores::corDeHex(texto(perfil, "cor_banner"))) {
    setFixedHeight(96 + 44);  // the avatar hangs 44 below the banner
    if (const std::optional<QString> url = imagemDoSite(textoOuNada(perfil, "banner_url"), temConfig() ? config().origem : QString())) {
      _foto = new ImagemRede(*url, std::nullopt, 96, Qt::AlignCenter, this);
      _foto->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _avatar = new Avatar(perfil, 78, true, this);
    _avatar->move(16, 52);
    _ponto = new PontoStatus(QString(), true, std::nullopt, false, this);
  }
  // Places the dot on the lower right of the avatar's circle, overlapping its bounding box by 2.
  // The size must be adjusted before the move because the position is worked back from it: with
  // the circle's right edge at 94 and a dot 16 wide, x is 94 - 16 + 2 = 80.
  void definirStatus(const QString& s) {
    _ponto->definirStatus(s);
    const QRectF c = _avatar->circulo().translated(_avatar->pos());
    _ponto->adjustSize();
    _ponto->move(int(c.right() - _ponto->width() + 2), int(c.bottom() - _ponto->height() + 2));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (_foto) _foto->setGeometry(0, 0, width(), 96);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 96), _cor);
  }

 private:
  QColor _cor;
  ImagemRede* _foto = nullptr;
  Avatar* _avatar;
  PontoStatus* _ponto;
};

// The card sets this on itself (ms since the epoch of its opening): bodies rebuilt while it is
// open keep the bar's growth where it was instead of starting it again.
constexpr char kBarraDesde[] = "barraNivelDesde";
constexpr int kBarraMs = 400;

// Grows from nothing to the reached share in 400 ms, ease-out.
class BarraNivel : public QWidget {
 public:
  // Looks up the parent chain for the card's opening time, so `pai` must already hang from the
  // card when the bar is made. A bar rebuilt 150 ms after opening resumes at 150 of 400, and one
  // rebuilt later goes straight to its end. With no such property on an ancestor, growth starts
  // from now.
  BarraNivel(int porcento, QColor cor, QWidget* pai) : QWidget(pai), _porcento(porcento), _cor(cor), _anim(new Animacao(this, kBarraMs, &curvas::easeOut)) {
    setObjectName(QStringLiteral("barraNivel"));
    setFixedHeight(6);
    qint64 desde = QDateTime::currentMSecsSinceEpoch();
    for (const QWidget* w = pai; w; w = w->parentWidget())
      if (const QVariant v = w->property(kBarraDesde); v.isValid()) {
        desde = v.toLongLong();
        break;
      }
    // The times come from the wall clock, which can be set back while the card is open; the lower
    // bound turns a negative difference into a fresh start, and the upper one keeps the value
    // within the animation's length.
    const qint64 passado = std::clamp<qint64>(QDateTime::currentMSecsSinceEpoch() - desde, 0, kBarraMs);
    if (passado >= kBarraMs) {
      _anim->irPara(1, true);
    } else {
      _anim->setCurrentTime(int(passado));
      _anim->irPara(1);
    }
  }
  // The filled share of the width now, 0..1.
  qreal preenchido() const { return std::clamp(_porcento, 0, 100) / 100.0 * _anim->v(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(T::mudo());
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    const qreal w = width() * preenchido();
    if (w <= 0) return;
    p.setBrush(_cor);
    p.drawRoundedRect(QRectF(0, 0, w, height()), 3, 3);
  }

 private:
  int _porcento;
  QColor _cor;
  Animacao* _anim;
};

// The style is a function that asks the palette for its colour when called, so no colour is fixed
// at construction. The values it captures are copies, since it outlives this call.
Rotulo* rotulo(const QString& t, qreal tamanho, bool mudo, QWidget* pai, int peso = 400) {
  auto* r = new Rotulo(t, [tamanho, mudo, peso] { return Tx::corpo(tamanho, mudo ? T::p().tinta70 : T::tinta(), peso); }, pai);
  r->setAccessibleName(t);
  return r;
}

// Puts a heading over a content widget and takes that widget over, so callers may create it with
// no parent. The heading is drawn in upper case, but its accessible name keeps the normal
// spelling.
QWidget* secao(const QString& titulo, QWidget* conteudo, QColor acento, QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 12, 0, 0);
  l->setSpacing(5);
  auto* t = new Rotulo(titulo.toUpper(), [acento] {
    EstiloTexto e = Tx::corpo(11.2, acento, 700);
    e.fonte = fontePx(11.2, 700, 0.67);
    return e;
  }, w);
  t->setAccessibleName(titulo);
  l->addWidget(t);
  conteudo->setParent(w);
  l->addWidget(conteudo);
  return w;
}

// Takes over the chips, which arrive without a parent, and lays them out in wrapping rows.
// Tooltips accept rich text in Qt, and the hints come from profile data, so they are escaped to
// keep markup in them from being applied as formatting.
QWidget* fichas(const QList<QPair<QWidget*, QString>>& itens, QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* f = new LayoutFluxo(5.6, 5.6, w);
  for (const auto& [ficha, dica] : itens) {
    ficha->setParent(w);
    ficha->setToolTip(dica.toHtmlEscaped());
    f->addWidget(ficha);
  }
  return w;
}

// A chip on the muted fill, rounded 8.
class Ficha : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(T::mudo());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

// Joins an icon and a name into one chip and becomes the icon's parent. The name is held to one
// line, and the tooltip is left to fichas, which pairs each chip with its hint.
QWidget* ficha(QWidget* icone, const QString& nome, QWidget* pai) {
  auto* w = new Ficha(pai);
  w->setAccessibleName(nome);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(9, 4, 9, 4);
  l->setSpacing(6);
  icone->setParent(w);
  l->addWidget(icone);
  auto* r = new Rotulo(nome, [] { return Tx::corpo(12, T::tinta()); }, w);
  r->setAccessibleName(nome);
  r->definirMaxLinhas(1);
  l->addWidget(r, 1);
  return w;
}

}  // namespace

// Builds the whole body once, from top to bottom. A list that is nullopt has not been read yet,
// which differs from an empty one: its count shows a dash and definirListas may fill it in later.
// The widget in `acoes` is taken over and goes last.
CorpoCardPerfil::CorpoCardPerfil(QJsonObject perfil, QString status, std::optional<QJsonArray> badges, std::optional<QJsonArray> comunidades,
                                 QWidget* acoes, bool vistoNota, bool mostrarComunidades, QWidget* pai)
    : QWidget(pai), _acento(corDestaqueDe(perfil).value_or(T::acento())), _mostrarComunidades(mostrarComunidades) {
  setAccessibleName(QStringLiteral("Perfil de ") + dados::nomeDe(perfil));
  const QColor acento = _acento;
  auto* fora = new QVBoxLayout(this);
  fora->setContentsMargins(0, 0, 0, 0);
  // Cosmetic art on the body (frame, name effect) may move.
  auto* arte = new ArteAnimada(true, nullptr, this);
  fora->addWidget(arte);
  auto* l = new QVBoxLayout(arte);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* banner = new Banner(perfil, arte);
  banner->definirStatus(status);
  l->addWidget(banner);
  auto* corpo = new QWidget(arte);
  auto* c = new QVBoxLayout(corpo);
  // Kept because secoes adds to this same column later, when the lists arrive after the body is
  // already on screen.
  _coluna = c;
  c->setContentsMargins(19, 4, 19, 19);
  c->setSpacing(0);
  auto* nomeLinha = new QWidget(corpo);
  auto* nf = new LayoutFluxo(8, 8, nomeLinha);
  QString nomeTexto = dados::nomeDe(perfil);
  const std::optional<QString> efeito = itensLoja(perfil).lojaEfeito;
  EstiloTexto estilo;
  // The name has three looks: a chosen font wins and drops the letter spacing; with neither font
  // nor effect it is semi-bold poster text in upper case; an effect alone uses bold body text in
  // its own case. The accessible name below is always the name as written, not the upper-case one.
  if (const std::optional<FonteZumel> fonte = fonteZumelDe(perfil, UsoFonteZumel::nome)) {
    EstiloTexto e = Tx::cartaz(20);
    e.fonte.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    estilo = aplicarFonteZumel(e, *fonte);
  } else if (!efeito) {
    estilo = Tx::cartaz(20);
    estilo.fonte.setWeight(QFont::DemiBold);
    nomeTexto = nomeTexto.toUpper();
  } else {
    estilo = Tx::corpo(20, T::tinta(), 700);
  }
  auto* nome = nomeLoja(nomeTexto, estilo, efeito, nomeLinha);
  nome->setObjectName(QStringLiteral("nome"));
  nome->setAccessibleName(dados::nomeDe(perfil));
  nf->addWidget(nome);
  nf->addWidget(new NivelPill(perfil, nomeLinha));
  c->addWidget(nomeLinha);
  c->addSpacing(2);
  QString handle = QStringLiteral("@") + texto(perfil, "apelido");
  if (const std::optional<QString> p = textoOuNada(perfil, "pronomes"); p && !p->trimmed().isEmpty()) handle += QStringLiteral(" • ") + *p;
  c->addWidget(rotulo(handle, 13.6, true, corpo));
  c->addSpacing(16);
  auto* st = new QHBoxLayout;
  st->setSpacing(6);
  st->addWidget(new PontoStatus(status, false, std::nullopt, true, corpo));
  QString estado = dados::rotuloStatus(status);
  // The last-seen note needs all of three things: the caller asked for it, the status shown is
  // offline, and tempoDesde could make a text of the stored date. Otherwise the line holds the
  // status label alone.
  if (vistoNota && status == QLatin1String("offline"))
    if (const std::optional<QString> visto = dados::tempoDesde(textoOuNada(perfil, "visto_em"))) estado += QStringLiteral(" • visto ") + *visto;
  st->addWidget(rotulo(estado, 13.1, true, corpo), 1);
  c->addLayout(st);
  if (const QString s = texto(perfil, "status_texto").trimmed(); !s.isEmpty()) {
    c->addSpacing(6);
    c->addWidget(rotulo(s, 13.6, false, corpo));
  }
  c->addSpacing(14);
  // An xp that is absent or not a number is handed on as "none" rather than as zero, leaving
  // progressoNivel to choose the starting values. The bar, the tooltip and the text below all use
  // that one result, so they agree.
  const QJsonValue xp = perfil.value(QLatin1String("xp"));
  const Progresso pr = dados::progressoNivel(xp.isDouble() ? std::optional<double>(xp.toDouble()) : std::nullopt);
  auto* nivel = new QWidget(corpo);
  nivel->setToolTip(QStringLiteral("%1 XP acumulado").arg(pr.xp));
  auto* nl = new QVBoxLayout(nivel);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->setSpacing(5);
  nl->addWidget(new BarraNivel(pr.porcento, acento, nivel));
  nl->addWidget(rotulo(QStringLiteral("%1 XP • faltam %2 para o nível %3").arg(pr.xp).arg(pr.faltam).arg(pr.nivel + 1), 11.2, true, nivel));
  c->addWidget(nivel);
  if (const QString sobre = texto(perfil, "sobre"); !sobre.isEmpty()) c->addWidget(secao(QStringLiteral("Sobre mim"), rotulo(sobre, 14.1, false, nullptr), acento, corpo));

  auto* numeros = new QWidget(corpo);
  auto* nums = new QHBoxLayout(numeros);
  nums->setContentsMargins(0, 12, 0, 0);
  nums->setSpacing(8);
  // Adds one number with its legend to the row, in call order and with equal widths. It captures
  // by reference and is only used inside this constructor; the style function within it copies the
  // accent, because that one lives on with the label.
  auto numero = [&](const QString& valor, const QString& legenda) -> QWidget* {
    auto* w = new QWidget(numeros);
    w->setAccessibleName(legenda + QStringLiteral(": ") + valor);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* a = new Rotulo(valor, [acento] { return Tx::corpo(13.6, acento, 700); }, w);
    a->setAccessibleName(valor);
    v->addWidget(a);
    v->addWidget(rotulo(legenda.toUpper(), 10.4, true, w));
    nums->addWidget(w, 1);
    return w;
  };
  const QLocale br(QLocale::Portuguese, QLocale::Brazil);
  // JSON numbers are doubles, so the total is turned into an integer to print without decimals,
  // and an absent one counts as 0. The Brazilian locale groups the digits: 12345 reads 12.345.
  numero(br.toString(qint64(perfil.value(QLatin1String("mensagens_total")).toDouble(0))), QStringLiteral("mensagens"));
  if (mostrarComunidades) {
    _numeroComunidades = numero(comunidades ? QString::number(comunidades->size()) : QStringLiteral("—"), QStringLiteral("comunidades"));
    // Finds the value and not the legend because numero creates the value's label first. Swapping
    // the two there would make definirListas write the count over the word "comunidades".
    _contagem = _numeroComunidades->findChild<Rotulo*>();
  }
  numero(membroDesde(perfil), QStringLiteral("entrou em"));
  c->addWidget(numeros);

  // Must come before the actions are added: at this point sections are simply appended, and the
  // actions then land beneath them. Sections that arrive later find their place through _acoes.
  secoes(badges, comunidades);
  if (acoes) {
    acoes->setParent(corpo);
    c->addWidget(acoes);
    _acoes = acoes;
  }
  l->addWidget(corpo);
}

// Fills in lists that were not there at construction, without rebuilding the body. It works once:
// after sections have been given, by the constructor or by an earlier call, it returns, or the
// headings would appear twice. The count's text and both accessible names change together so
// screen readers get the new number.
void CorpoCardPerfil::definirListas(const QJsonArray& badges, const QJsonArray& comunidades) {
  if (_comListas) return;
  if (_contagem) {
    const QString n = QString::number(comunidades.size());
    _contagem->definirTexto(n);
    _contagem->setAccessibleName(n);
    _numeroComunidades->setAccessibleName(QStringLiteral("comunidades: ") + n);
  }
  secoes(badges, comunidades);
}

// Having received a list is what sets _comListas, even if it is empty and draws nothing. An empty
// list therefore shows no heading but still closes the door to a second filling.
void CorpoCardPerfil::secoes(const std::optional<QJsonArray>& badges, const std::optional<QJsonArray>& comunidades) {
  if (!badges && !comunidades) return;
  _comListas = true;
  QWidget* corpo = _coluna->parentWidget();
  const QColor acento = _acento;
  const bool mostrarComunidades = _mostrarComunidades;
  // Above the actions, when they are already in place.
  int onde = _acoes ? _coluna->indexOf(_acoes) : -1;
  auto adicionar = [&](QWidget* w) {
    if (onde < 0) {
      _coluna->addWidget(w);
    } else {
      _coluna->insertWidget(onde++, w);
    }
    // Shown now rather than on the layout's queued show: the next paint already has it.
    if (corpo->isVisible()) w->show();
  };
  if (badges && !badges->isEmpty()) {
    QList<QPair<QWidget*, QString>> itens;
    for (const QJsonValue& v : *badges) {
      const QJsonObject b = v.toObject();
      itens.append({ficha(new IconeDeEmoji(texto(b, "icone"), 12), texto(b, "nome"), nullptr), texto(b, "descricao")});
    }
    adicionar(secao(QStringLiteral("Conquistas"), fichas(itens, nullptr), acento, corpo));
  }
  if (mostrarComunidades && comunidades && !comunidades->isEmpty()) {
    QList<QPair<QWidget*, QString>> itens;
    // At most 12 communities become chips, while the number above counts the full list: with 30 of
    // them the card says 30 and shows the first 12. A role that is not in the table is labelled
    // "Membro".
    for (qsizetype i = 0; i < std::min<qsizetype>(12, comunidades->size()); ++i) {
      const QJsonObject k = comunidades->at(i).toObject();
      const QString cargo = dados::tabelaCargos().contains(texto(k, "cargo")) ? dados::tabelaCargos().value(texto(k, "cargo")).rotulo
                                                                               : QStringLiteral("Membro");
      itens.append({ficha(new IconeComunidade(k, 18, 6, 11.2), texto(k, "nome"), nullptr), cargo});
    }
    adicionar(secao(QStringLiteral("Comunidades"), fichas(itens, nullptr), acento, corpo));
  }
}

// ---- the card

namespace {

struct Cartao;
// Holds its own copies of everything, since the card that calls it is closing and may be destroyed
// while the new reads are still under way.
QCoro::Task<void> reabrir(QJsonObject mapa, QString id, QString meuId, OpcoesCartao op) {
  auto t = abrirCardPerfil(std::move(mapa), std::move(id), std::move(meuId), std::move(op));
  co_await std::move(t);
}

// The order matters: the panel creates one swatch per entry and marcar pairs swatch and colour by
// index. The grid also reserves its cells for exactly these 16, so a longer or shorter list needs
// the position of the last swatch changed too.
const QStringList& presetsDestaque() {
  static const QStringList p{"#9B80EC", "#7C5CFF", "#5865F2", "#38BDF8", "#22D3EE", "#2DD4BF", "#4AEC7D", "#A3E635",
                             "#F0B232", "#F97316", "#FF6B6B", "#EF4444", "#F472B6", "#E879F9", "#A8A29E", "#E7EBE2"};
  return p;
}

// One 28 × 28 choice of the accent row.
class AmostraDestaque : public Clicavel {
 public:
  AmostraDestaque(std::optional<QColor> cor, QString dica, QString icone, QWidget* pai) : Clicavel(pai), _cor(cor), _icone(std::move(icone)) {
    setFixedSize(28, 28);
    definirTooltip(dica);
    setAccessibleName(dica);
  }
  // Sets the three values together and repaints once. The icon is only drawn while there is no
  // colour, so the "other colour" swatch turns from a plus into the chosen colour and back through
  // this call.
  void definir(std::optional<QColor> cor, bool marcada, QString icone) {
    _cor = cor;
    _marcada = marcada;
    _icone = std::move(icone);
    update();
  }
  bool marcada() const { return _marcada; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(QPen(_marcada || e.foco ? T::tinta() : T::regra(), 2));
    p.setBrush(_cor.value_or(T::mudo()));
    // The 2-pixel outline is centred on the path, so the rectangle is drawn in by 1 on each side;
    // on the bare edge, half of the line would fall outside the widget and be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    if (!_cor && !_icone.isEmpty()) {
      p.setPen(QPen(T::p().tinta70, 2));
      const QPointF c = QRectF(rect()).center();
      if (_icone == QLatin1String("mais")) {
        p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
        p.drawLine(c + QPointF(0, -6), c + QPointF(0, 6));
      } else {
        p.drawEllipse(c, 7, 7);
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
      }
    }
  }

 private:
  std::optional<QColor> _cor;
  QString _icone;
  bool _marcada = false;
};

// The site checks the platform administrator itself in each of these.
constexpr int kLimitePluginsMs = 9000;
// True only when the call succeeds and answers exactly true. A timeout, an error or another kind
// of value all read as "not a manager", and the card then offers to grant access.
QCoro::Task<bool> gestorDePlugins(QString perfilId) {
  const QJsonObject parametros{{QStringLiteral("p_perfil"), perfilId}};
  const QString nome = QStringLiteral("plugins_gestor_de");
  auto pedido = sb().rpc(nome, parametros).tempoLimite(kLimitePluginsMs).executar();
  const supabase::Resposta r = co_await std::move(pedido);
  co_return r.ok() && r.dados == QJsonValue(true);
}
// Reports only whether the call went through; the new state is not read back. alternarPlugins
// works it out from the action it asked for.
QCoro::Task<bool> mudarAcessoPlugins(QString perfilId, bool conceder) {
  const QJsonObject parametros{{QStringLiteral("p_perfil"), perfilId}};
  const QString nome = conceder ? QStringLiteral("plugins_conceder") : QStringLiteral("plugins_revogar");
  auto pedido = sb().rpc(nome, parametros).tempoLimite(kLimitePluginsMs).executar();
  const supabase::Resposta r = co_await std::move(pedido);
  co_return r.ok();
}

// The own card's quick panel: name, status text, about, status and accent, saved together.
class PainelRapido : public QWidget {
 public:
  // Fills the controls from the profile and reports edits through `aoMudar`, without saving
  // anything itself. The constructor ends in marcar and not in mudou, because the card has not yet
  // stored its pointer to this panel and must not redraw from here.
  PainelRapido(const QJsonObject& perfil, std::function<void()> aoMudar, std::function<void()> salvar, QWidget* pai)
      : QWidget(pai), _aoMudar(std::move(aoMudar)) {
    setAccessibleName(QStringLiteral("Personalizar perfil"));
    setFixedWidth(361);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(20, 22, 20, 20);
    l->setSpacing(0);
    l->addWidget(rotulo(QStringLiteral("Personalizar perfil"), 15.2, false, this, 700));
    l->addSpacing(12);
    OpcoesCampo nome;
    nome.placeholder = texto(perfil, "apelido");
    nome.maxLength = 32;
    _nome = modais_comunidade::campoRotulado(l, QStringLiteral("Nome exibido"), nome, this, 12);
    _nome->definirTexto(texto(perfil, "nome_exibido"));
    OpcoesCampo st;
    st.placeholder = QStringLiteral("O que você está fazendo?");
    st.maxLength = 60;
    _statusTexto = modais_comunidade::campoRotulado(l, QStringLiteral("Status em texto"), st, this, 12);
    _statusTexto->definirTexto(texto(perfil, "status_texto"));
    OpcoesCampo sobre;
    sobre.linhas = 2;
    sobre.maxLinhas = 4;
    sobre.maxLength = 190;
    _sobre = modais_comunidade::campoRotulado(l, QStringLiteral("Sobre mim"), sobre, this, 0);
    _sobre->definirTexto(texto(perfil, "sobre"));
    // The callbacks are attached after the fields have been filled, so that loading the stored
    // texts does not count as an edit and trigger a redraw before the swatches and buttons exist.
    for (Campo* c : {_nome, _statusTexto, _sobre}) c->definirAoMudar([this](const QString&) { mudou(); });
    _status = texto(perfil, "status").isEmpty() ? QStringLiteral("online") : texto(perfil, "status");
    // Reads the raw accent and not the displayable one. A stored dark blue stays selected here and
    // is sent back on saving, although the card itself shows the default accent for it.
    _cor = corDestaqueHex(perfil);

    l->addSpacing(14);
    l->addWidget(modais_comunidade::rotuloMaiusculo(QStringLiteral("Status"), this));
    l->addSpacing(8);
    auto* grade = new QGridLayout;
    grade->setSpacing(8);
    const QStringList estados{QStringLiteral("online"), QStringLiteral("ausente"), QStringLiteral("ocupado"), QStringLiteral("invisivel")};
    for (int i = 0; i < estados.size(); ++i) {
      auto* b = new Botao(opcoesBotao(dados::rotuloStatus(estados[i]), TipoBotao::comum, 34), [this, e = estados[i]] {
        _status = e;
        mudou();
      }, this);
      b->setAccessibleName(QStringLiteral("Status ") + dados::rotuloStatus(estados[i]));
      _botoesStatus.append({estados[i], b});
      grade->addWidget(b, i / 2, i % 2);
    }
    l->addLayout(grade);
    l->addSpacing(14);
    l->addWidget(modais_comunidade::rotuloMaiusculo(QStringLiteral("Cor de destaque"), this));
    l->addSpacing(8);
    auto* cores = new QGridLayout;
    cores->setSpacing(7);
    _semDestaque = new AmostraDestaque(std::nullopt, QStringLiteral("Sem destaque"), QStringLiteral("nenhum"), this);
    _semDestaque->definirOnTap([this] {
      _cor.reset();
      mudou();
    });
    cores->addWidget(_semDestaque, 0, 0);
    // The colours fill two rows of nine: cell 0 is "no accent", preset i takes cell i + 1, and the
    // last swatch takes cell 17, which is row 1, column 8. Preset 8 is in cell 9 and so opens the
    // second row.
    for (int i = 0; i < presetsDestaque().size(); ++i) {
      const QString hex = presetsDestaque().at(i);
      auto* a = new AmostraDestaque(QColor(hex), hex, QString(), this);
      a->definirOnTap([this, hex] {
        _cor = hex;
        mudou();
      });
      _presets << a;
      cores->addWidget(a, (i + 1) / 9, (i + 1) % 9);
    }
    _outra = new AmostraDestaque(std::nullopt, QStringLiteral("Escolher outra cor"), QStringLiteral("mais"), this);
    _outra->definirOnTap([this] { escolherOutra(this); });
    cores->addWidget(_outra, 17 / 9, 17 % 9);
    l->addLayout(cores);
    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 12, 0, 0);
    l->addWidget(_erro);
    l->addSpacing(16);
    OpcoesBotao ob = opcoesBotao(QStringLiteral("Salvar alterações"), TipoBotao::primario, 40);
    ob.cheio = true;
    _salvar = new Botao(ob, std::move(salvar), this);
    _salvar->setAccessibleName(QStringLiteral("Salvar alterações"));
    l->addWidget(_salvar);
    l->addStretch();
    marcar();
  }

  // The edit copy's columns; a blank field clears its column.
  QJsonObject campos() const {
    // Texts are trimmed, and a blank one becomes JSON null rather than an empty string. The same
    // object feeds the preview, where a null reads as an absent text, so a cleared field
    // disappears from the card at once.
    auto ou = [](const QString& t) { return t.trimmed().isEmpty() ? QJsonValue() : QJsonValue(t.trimmed()); };
    return {{QStringLiteral("nome_exibido"), ou(_nome->texto())}, {QStringLiteral("status_texto"), ou(_statusTexto->texto())},
            {QStringLiteral("sobre"), ou(_sobre->texto())}, {QStringLiteral("status"), _status},
            {QStringLiteral("cor_destaque"), _cor ? QJsonValue(*_cor) : QJsonValue()}};
  }
  void definirErro(const QString& e) { _erro->definirTexto(e); }
  void definirSalvando(bool s) { _salvar->definirOcupado(s); }

 private:
  // The panel's own marks are updated first and the card is told afterwards; the card then
  // rebuilds its body from campos. Nothing leaves the program until the save button is used.
  void mudou() {
    marcar();
    if (_aoMudar) _aoMudar();
  }
  // Brings the marks in line with _status and _cor, leaving exactly one kind of swatch chosen.
  // Colours are compared without regard to case, so a stored "#9b80ec" marks the first preset. A
  // colour that is no preset is shown on the last swatch, which otherwise returns to its plus.
  void marcar() {
    for (const auto& [e, b] : std::as_const(_botoesStatus)) b->definirTexto((e == _status ? QStringLiteral("● ") : QString()) + dados::rotuloStatus(e));
    bool preset = false;
    for (int i = 0; i < _presets.size(); ++i) {
      const bool m = _cor && _cor->compare(presetsDestaque().at(i), Qt::CaseInsensitive) == 0;
      preset = preset || m;
      _presets[i]->definir(QColor(presetsDestaque().at(i)), m, QString());
    }
    _semDestaque->definir(std::nullopt, !_cor, QStringLiteral("nenhum"));
    if (_cor && !preset) _outra->definir(QColor(*_cor), true, QString());
    else _outra->definir(std::nullopt, false, QStringLiteral("mais"));
  }
  // Waits for the colour picker, which opens on the current accent. The panel can be gone by the
  // time it answers, hence the QPointer test before touching it. Cancelling, or a text that is not
  // six hex digits, leaves the accent as it was.
  static QCoro::Task<void> escolherOutra(QPointer<PainelRapido> eu) {
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    auto escolha = escolherCor(eu->_outra, eu->_cor.value_or(QStringLiteral("#9B80EC")));
    const std::optional<QString> cor = co_await std::move(escolha);
    if (!eu || !cor || !hex.match(*cor).hasMatch()) co_return;
    eu->_cor = *cor;
    eu->mudou();
  }

  std::function<void()> _aoMudar;
  Campo* _nome;
  Campo* _statusTexto;
  Campo* _sobre;
  QString _status;
  std::optional<QString> _cor;
  QList<QPair<QString, Botao*>> _botoesStatus;
  QList<AmostraDestaque*> _presets;
  AmostraDestaque* _semDestaque;
  AmostraDestaque* _outra;
  Erro* _erro;
  Botao* _salvar;
};

class CorpoCartao : public QWidget {
 public:
  CorpoCartao(QJsonObject perfil, QString status, std::optional<QJsonObject> amizade, QString meuId, OpcoesCartao op,
              std::function<void(std::optional<bool>)> fechar, std::shared_ptr<QJsonObject> mostrado, QWidget* pai)
      : QWidget(pai),
        _mostrado(std::move(mostrado)),
        _perfil(std::move(perfil)),
        _status(std::move(status)),
        _amizade(std::move(amizade)),
        _meuId(std::move(meuId)),
        _op(std::move(op)),
        _fechar(std::move(fechar)) {
    // Set before the first montar, because the level bar reads it while being constructed. Being
    // on the card and not on the body, it survives rebuilds.
    setProperty(kBarraDesde, QDateTime::currentMSecsSinceEpoch());
    _l = new QVBoxLayout(this);
    _l->setContentsMargins(0, 0, 0, 0);
    _alvo = _l;
    // On one's own card the body goes into a left column with the panel beside it, and _alvo
    // points to that column. On someone else's card the body is placed straight in the outer
    // layout and _painel stays null.
    if (meu()) {
      auto* linha = new QHBoxLayout;
      linha->setContentsMargins(0, 0, 0, 0);
      linha->setSpacing(0);
      auto* esquerda = new QVBoxLayout;
      linha->addLayout(esquerda, 1);
      _painel = new PainelRapido(_perfil, [this] { montar(); }, [this] { salvar(this); }, this);
      linha->addWidget(_painel);
      _l->addLayout(linha);
      _alvo = esquerda;
    }
    // The reads go out first: the body is built while they travel.
    carregar(this);
    montar();
  }

 private:
  bool meu() const { return texto(_perfil, "id") == _meuId; }
  // The profile as shown: on the own card, overlaid with the quick panel's edits.
  QJsonObject rascunho() const {
    // Without a panel the stored profile is used as it is. With one, its columns replace the
    // stored values, nulls included, so that clearing a text is previewed too. _perfil itself only
    // changes after a save.
    if (!_painel) return _perfil;
    QJsonObject r = _perfil;
    const QJsonObject c = _painel->campos();
    for (auto it = c.begin(); it != c.end(); ++it) r.insert(it.key(), it.value());
    return r;
  }

  // One save at a time: a second call returns while the first is running. The edits are collected
  // before the request leaves, and after a failure the panel is released with a message and its
  // edits intact, so the user can try again.
  static QCoro::Task<void> salvar(QPointer<CorpoCartao> eu) {
    if (!eu || eu->_salvando || !eu->_painel) co_return;
    eu->_salvando = true;
    eu->_painel->definirSalvando(true);
    eu->_painel->definirErro(QString());
    const QJsonObject campos = eu->_painel->campos();
    const QString meuId = eu->_meuId;
    auto pedido = dados::atualizarPerfil(meuId, campos);
    const std::optional<QString> erro = co_await std::move(pedido);
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    if (erro) {
      eu->_salvando = false;
      eu->_painel->definirSalvando(false);
      eu->_painel->definirErro(*erro == QLatin1String("23514") || *erro == QLatin1String("42703")
                                   ? QStringLiteral("Não foi possível salvar: cor ou texto de status inválido.")
                                   : QStringLiteral("Não foi possível salvar. Tente de novo."));
      co_return;
    }
    // The profile is read again after saving so the card holds what the server now has. If that
    // read brings nothing, the draft just sent takes its place.
    QJsonObject novo = eu->rascunho();
    auto releitura = dados::buscarPerfil(meuId);
    const ResultadoPerfil lido = co_await std::move(releitura);
    if (lido.perfil) novo = *lido.perfil;
    // Done before checking whether the card is still open: if it was closed during this last read,
    // the lobby still receives the updated profile, and only the card's own redraw is skipped.
    if (Lobby* l = Lobby::i()) l->atualizarMeuPerfil(novo);
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    eu->_salvando = false;
    eu->_painel->definirSalvando(false);
    eu->_perfil = novo;
    eu->montar();
    mostrarToast(QStringLiteral("Perfil atualizado."));
  }

  // Replaces the body with one made from the current fields; code that changes state calls this
  // instead of patching widgets. The old body is hidden at once to free its place but deleted
  // later, because this often runs inside the click handler of one of its own buttons, which an
  // immediate delete would destroy.
  void montar() {
    if (_corpo) {
      _corpo->hide();
      _corpo->deleteLater();
    }
    auto* acoes = new QWidget;
    auto* a = new QVBoxLayout(acoes);
    a->setContentsMargins(0, 12, 0, 0);
    a->setSpacing(8);
    // The error widget dies with each body, so its text lives in _erroTexto. Setting or clearing
    // that string shows nothing until the next montar.
    _erro = new Erro(_erroTexto, acoes);
    a->addWidget(_erro);
    if (meu()) {
      a->addWidget(botao(QStringLiteral("Avatar, banner e molduras"), TipoBotao::linhaPrimario, [this] {
        // The callback is copied before closing, since closing may destroy this card and the
        // function being run along with it. The other buttons that close first follow the same
        // order.
        const auto abrir = _op.abrirConfiguracoes;
        _fechar(true);
        if (abrir) abrir(QStringLiteral("perfil"));
      }, acoes));
      if (_op.abrirMeusItens)
        a->addWidget(botao(QStringLiteral("Meus itens e loja"), TipoBotao::linhaPrimario, [this] {
          const auto abrir = _op.abrirMeusItens;
          _fechar(true);
          if (abrir) abrir();
        }, acoes));
    } else {
      const QString relacao = relacaoDe(_amizade, _meuId);
      // The id of the friendship row, needed to accept or undo it. It is empty when there is no
      // row, but then the only action offered is the one that uses the other person's id.
      const QString linha = _amizade ? texto(*_amizade, "id") : QString();
      const QString outro = texto(_perfil, "id");
      for (const QString& r : acoesDaRelacao(relacao, bool(_op.aoMensagem))) {
        if (r == QLatin1String("Vocês são amigos") || r == QLatin1String("Pedido enviado")) {
          auto* t = rotulo(r, 13.1, true, acoes);
          t->definirAlinhamento(Qt::AlignHCenter);
          a->addWidget(t);
        } else if (r == QLatin1String("Mensagem")) {
          a->addWidget(botao(r, TipoBotao::linhaPrimario, [this] {
            const auto mensagem = _op.aoMensagem;
            const QJsonObject p = _perfil;
            _fechar(true);
            if (mensagem) mensagem(p);
          }, acoes));
        } else if (r == QLatin1String("Adicionar amigo")) {
          a->addWidget(botao(r, TipoBotao::linhaPrimario, [this, outro] { agir(this, dados::pedirAmizade(_meuId, outro)); }, acoes));
        } else if (r == QLatin1String("Aceitar pedido")) {
          a->addWidget(botao(r, TipoBotao::linhaPrimario, [this, linha] { agir(this, dados::aceitarAmizade(linha)); }, acoes));
        } else {
          // Refusing a request, cancelling one and ending a friendship all come here and do the
          // same thing: undo that friendship row.
          a->addWidget(botao(r, TipoBotao::linhaPerigo, [this, linha] { agir(this, dados::desfazerAmizade(linha)); }, acoes));
        }
      }
      if (_admin)
        a->addWidget(botao(_gestor ? QStringLiteral("Retirar acesso a plugins") : QStringLiteral("Liberar plugins"),
                           _gestor ? TipoBotao::linhaPerigo : TipoBotao::linhaPrimario, [this] { alternarPlugins(this); }, acoes));
      auto* denunciar = new Clicavel(acoes);
      denunciar->setAccessibleName(QStringLiteral("Denunciar usuário"));
      denunciar->definirCursor(Qt::PointingHandCursor);
      auto* dl = new QHBoxLayout(denunciar);
      dl->setContentsMargins(10, 5, 10, 5);
      // The label ignores the mouse so that hover and click reach the Clicavel around it. Its
      // colour is read from that widget's state, so it has to be repainted when the state changes,
      // which the connection below does.
      auto* dt = new Rotulo(QStringLiteral("Denunciar usuário"), [denunciar] {
        EstiloTexto e = Tx::corpo(12.5, denunciar->estado().hover ? T::destrutivo() : T::p().tinta70);
        e.fonte.setUnderline(true);
        return e;
      }, denunciar);
      dt->setAttribute(Qt::WA_TransparentForMouseEvents);
      dt->definirAlinhamento(Qt::AlignHCenter);
      dl->addWidget(dt);
      QObject::connect(denunciar, &Clicavel::estadoMudou, dt, [dt] { dt->update(); });
      denunciar->definirOnTap([p = _perfil, c = _op.comunidadeId] { abrirDenunciaUsuario(p, c); });
      a->addWidget(denunciar);
    }
    const QJsonObject rascunho = this->rascunho();
    // One's own status is worked out from the draft, so choosing another in the panel shows at
    // once. For others, the status found when the card opened is used throughout.
    const QString status = meu() ? dados::statusEfetivo(rascunho, true) : _status;
    _corpo = new CorpoCardPerfil(rascunho, status, _badges, _comunidades, acoes, true, true, this);
    _alvo->addWidget(_corpo);
    _corpo->show();
    // The card's box follows the accent being previewed.
    if (_mostrado && corDestaqueHex(*_mostrado) != corDestaqueHex(rascunho)) {
      *_mostrado = rascunho;
      // The decoration function reads the shared profile when it is called, so changing that
      // profile is not enough: the modal layer that draws the box must be asked to repaint. It is
      // found by object name among the ancestors, and renaming it would leave the old accent on
      // the border until another repaint.
      for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("camadaModal")) w->update();
    }
  }

  // While a request runs, buttons are made with no action. This matters for the friendship ones:
  // their operation is called as an argument of agir, before agir can test _ocupado, so an active
  // button could send a second request.
  Botao* botao(const QString& r, TipoBotao tipo, std::function<void()> f, QWidget* pai) {
    OpcoesBotao o = opcoesBotao(r, tipo, 40);
    o.cheio = true;
    auto* b = new Botao(o, _ocupado ? std::function<void()>() : std::move(f), pai);
    b->setAccessibleName(r);
    return b;
  }

  // Skipped on one's own card. The manager question is only asked once the first answer is yes,
  // and _admin is set together with _gestor, so the button first appears with the right label.
  static QCoro::Task<void> verificarAdmin(QPointer<CorpoCartao> eu) {
    if (!eu || eu->meu()) co_return;
    const QString id = texto(eu->_perfil, "id");
    auto admin = dados::verificarAdminPlataforma();
    const bool sim = co_await std::move(admin);
    if (!sim || !modais_comunidade::aindaAberto(eu)) co_return;
    auto gestor = gestorDePlugins(id);
    const bool g = co_await std::move(gestor);
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    eu->_admin = true;
    eu->_gestor = g;
    eu->montar();
  }

  // The direction is fixed before waiting. The first redraw clears the old error and disables the
  // buttons; the second shows the outcome. After a success the badges are read again, so the
  // rebuilt body does not show the earlier list.
  static QCoro::Task<void> alternarPlugins(QPointer<CorpoCartao> eu) {
    if (!eu || eu->_ocupado) co_return;
    const bool revogar = eu->_gestor;
    const QString id = texto(eu->_perfil, "id");
    eu->_ocupado = true;
    eu->_erroTexto.clear();
    eu->montar();
    auto pedido = mudarAcessoPlugins(id, !revogar);
    const bool ok = co_await std::move(pedido);
    std::optional<QJsonArray> badges;
    if (ok) {
      auto b = dados::badgesDoPerfil(id);
      badges = co_await std::move(b);
    }
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    eu->_ocupado = false;
    if (ok) {
      eu->_gestor = !revogar;
      eu->_badges = badges;
    } else {
      eu->_erroTexto = revogar ? QStringLiteral("Não foi possível retirar o acesso a plugins.") : QStringLiteral("Não foi possível liberar o acesso a plugins.");
    }
    eu->montar();
  }

  static QCoro::Task<void> carregar(QPointer<CorpoCartao> eu) {
    // Not awaited, so the administrator check runs beside the list reads and does not delay them.
    // Both lists are likewise requested before either is awaited, so they travel at the same time.
    verificarAdmin(eu);
    const QString id = texto(eu->_perfil, "id");
    auto badges = dados::badgesDoPerfil(id);
    auto comunidades = dados::comunidadesDoPerfil(id);
    const QJsonArray b = co_await std::move(badges);
    const QJsonArray c = co_await std::move(comunidades);
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    eu->_badges = b;
    eu->_comunidades = c;
    // Fills the existing body in place, which avoids a rebuild when the lists arrive. They are
    // stored as well, so bodies made later have them from the start.
    if (eu->_corpo) eu->_corpo->definirListas(b, c);
    else eu->montar();
  }

  // Runs one friendship operation with the buttons disabled. A failure stays on the card with the
  // operation's message or a general one; a success tells the opener through aoMudar, closes the
  // card and opens it again.
  static QCoro::Task<void> agir(QPointer<CorpoCartao> eu, QCoro::Task<Resultado> operacao) {
    if (!eu || eu->_ocupado) co_return;
    eu->_ocupado = true;
    eu->_erroTexto.clear();
    eu->montar();
    const Resultado r = co_await std::move(operacao);
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    eu->_ocupado = false;
    if (!r.ok) {
      eu->_erroTexto = r.erro.value_or(QStringLiteral("Não foi possível concluir a ação."));
      eu->montar();
      co_return;
    }
    // Copied out before the card is closed, because `eu` may be null afterwards and reabrir still
    // needs the profile, the ids and the options.
    const QJsonObject p = eu->_perfil;
    const QString meuId = eu->_meuId;
    const OpcoesCartao op = eu->_op;
    if (op.aoMudar) op.aoMudar(p);
    eu->_fechar(true);
    // Opened again, so the relation is read afresh.
    reabrir(p, texto(p, "id"), meuId, op);
  }

  // Shared with the decoration function made in abrirCardPerfil: montar writes to it and the
  // modal's box reads from it.
  std::shared_ptr<QJsonObject> _mostrado;
  QJsonObject _perfil;
  QString _status;
  std::optional<QJsonObject> _amizade;
  QString _meuId;
  OpcoesCartao _op;
  std::function<void(std::optional<bool>)> _fechar;
  QVBoxLayout* _l;
  QVBoxLayout* _alvo;
  PainelRapido* _painel = nullptr;
  bool _salvando = false;
  CorpoCardPerfil* _corpo = nullptr;
  Erro* _erro = nullptr;
  QString _erroTexto;
  // True while a friendship or plugin request is running. It only affects the buttons when montar
  // is called, so a change to it is followed by a redraw.
  bool _ocupado = false;
  bool _admin = false;
  bool _gestor = false;
  // Empty until the reads finish, which the body shows as a dash for the count; an empty array
  // means they were read and held nothing.
  std::optional<QJsonArray> _badges, _comunidades;
};

}  // namespace

// Opens the card and ends when the modal closes. The id may be left out if `mapa` carries one;
// with neither, nothing opens. The profile is read afresh, and `mapa` is the fallback if that
// brings nothing, so a caller's partial data can still show a card.
QCoro::Task<void> abrirCardPerfil(QJsonObject mapa, QString id, QString meuId, OpcoesCartao op) {
  if (id.isEmpty()) id = texto(mapa, "id");
  if (id.isEmpty()) co_return;
  auto leitura = dados::buscarPerfil(id);
  const ResultadoPerfil lido = co_await std::move(leitura);
  std::optional<QJsonObject> perfil = lido.perfil;
  if (!perfil && !mapa.isEmpty()) perfil = mapa;
  if (!perfil) co_return;
  const bool meu = id == meuId;
  std::optional<QJsonObject> amizade;
  if (!meu) {
    auto relacao = dados::relacaoCom(id);
    amizade = co_await std::move(relacao);
  }
  // When the caller does not say whether the person is connected, one's own profile counts as
  // connected and another's does not.
  const QString status = dados::statusEfetivo(*perfil, op.conectado.value_or(meu));
  // One object held by both the decoration function and the card's content, so an accent previewed
  // inside reaches the border outside. The profile given to the card itself is a separate copy.
  auto mostrado = std::make_shared<QJsonObject>(*perfil);
  OpcoesModal o;
  // One's own card is 721 wide: 360 for the body and 361 for the panel, which fixes that same
  // width in its constructor. The two numbers must change together.
  o.largura = meu ? 360 + 361 : 340;
  // The content sits inside the card's own border.
  o.padding = 2.5;
  o.decoracao = [mostrado] { return decoracaoCardPerfil(*mostrado); };
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [perfil = *perfil, status, amizade, meuId, op, mostrado](QWidget* pai, std::function<void(std::optional<bool>)> fechar) {
        return new CorpoCartao(perfil, status, amizade, meuId, op, std::move(fechar), mostrado, pai);
      };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(o));
  co_await std::move(tarefa);
}

}  // namespace perfil
