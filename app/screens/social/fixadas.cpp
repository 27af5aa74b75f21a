/*
 * Fetches a channel's pinned messages and shows them as a popover of clickable cards. abrirFixadas
 * waits for the data, has conteudoFixadas build the content and hands it to the popover. Tapping a
 * card closes the popover and publishes the message id on the chat state's irParaMensagem, leaving
 * the scrolling to whoever listens there.
 */
#include "app/screens/social/fixadas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/foundation/dados.h"
#include "app/foundation/mensagens.h"
#include "app/screens/social/regras_chat.h"
#include "app/state/chat_estado.h"
#include "app/ui/avatar.h"
#include "app/ui/clicavel.h"
#include "app/ui/decoracao.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace chat {

namespace {

class CartaoFixada : public Clicavel {
 public:
  CartaoFixada(const QJsonObject& m, QWidget* pai) : Clicavel(pai) {
    const std::optional<QJsonObject> autor = dados::perfilCache(m.value(QLatin1String("autor")).toString());
    _nome = dados::nomeDe(autor);
    _texto = textoFixada(m);
    _dia = diaDe(m.value(QLatin1String("criado_em")).toString());
    setAccessibleName(_nome + QStringLiteral(": ") + _texto);
    auto* avatar = new Avatar(autor, 20, false, this);
    // Otherwise the avatar would take the mouse events over its area and the card would miss them.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->move(8, 8);
    setFixedHeight(48);
  }
  const QString& texto() const { return _texto; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(Qt::NoPen);
    p.setBrush(e.hover || e.foco ? T::sidebarHover() : T::secundario());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QFont fd = fontePx(10.9);
    // The date is measured first and the name gets the rest: in a 300 px card with a 30 px date,
    // wd is 38 and the name has 300 - 36 - 38 - 8 = 218.
    const qreal wd = QFontMetricsF(fd).horizontalAdvance(_dia) + 8;
    const qreal x = 36, w = width() - x - wd - 8;
    const QFont fn = fontePx(12.8, 600), ft = fontePx(12.5);
    p.setFont(fn);
    p.setPen(T::tinta());
    p.drawText(QRectF(x, 6, w, 18), Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(fn).elidedText(_nome, Qt::ElideRight, w));
    p.setFont(ft);
    p.setPen(T::tinta70());
    // Line breaks become spaces so the preview stays on its single line.
    const QString linha = QString(_texto).replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.drawText(QRectF(x, 24, width() - x - 8, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(ft).elidedText(linha, Qt::ElideRight, width() - x - 8));
    p.setFont(fd);
    p.setPen(T::tinta45());
    p.drawText(QRectF(width() - wd - 4, 6, wd, 18), Qt::AlignRight | Qt::AlignVCenter, _dia);
  }

 private:
  QString _nome, _texto, _dia;
};

class CaixaFixadas : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Decoracao d = decoracao::menu(std::nullopt, 12);
    decoracao::pintar(p, QRectF(rect()).adjusted(0, 0, -d.excesso().x(), -d.excesso().y()), d);
  }
};

}  // namespace

// Returns a widget without a parent, so the caller must hand it to an owner. An empty array gives
// a hint line instead of the scroll area.
QWidget* conteudoFixadas(const QJsonArray& linhas, qreal alturaMax, std::function<void(QString)> escolher) {
  auto* caixa = new CaixaFixadas;
  caixa->setAccessibleName(QStringLiteral("Mensagens fixadas"));
  // The extra 4 px lie at the right edge, which is why the right margin is 14 against 10 on the
  // left.
  caixa->setFixedWidth(kLarguraFixadas + 4);
  auto* col = new QVBoxLayout(caixa);
  col->setContentsMargins(10, 10, 14, 14);
  col->setSpacing(8);
  auto* titulo = new Rotulo(QStringLiteral("MENSAGENS FIXADAS"), [] {
    EstiloTexto e = Tx::rotulo(OpcoesRotulo{T::tinta70(), 11.2});
    e.fonte = fontePx(11.2, 700, 0.67);
    return e;
  }, caixa);
  col->addWidget(titulo);
  if (linhas.isEmpty()) {
    col->addWidget(new Dica(QStringLiteral("Nenhuma mensagem fixada neste canal ainda."), caixa));
  } else {
    auto* area = new QScrollArea(caixa);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* lista = new QWidget;
    lista->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* cl = new QVBoxLayout(lista);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(4.8);
    for (const QJsonValue& v : linhas) {
      const QJsonObject m = v.toObject();
      auto* c = new CartaoFixada(m, lista);
      const QString id = m.value(QLatin1String("id")).toString();
      c->definirOnTap([escolher, id] { escolher(id); });
      cl->addWidget(c);
    }
    area->setWidget(lista);
    // 52 is the card's 48 px plus the spacing, which becomes 4 as an integer. With alturaMax at
    // 480, three cards take 156 px, while ten would need 520 and are held to 420 and scroll.
    const int natural = int(linhas.size()) * 52;
    area->setFixedHeight(int(std::min<qreal>(natural, alturaMax - 60)));
    col->addWidget(area);
  }
  caixa->adjustSize();
  return caixa;
}

// The arguments are QPointers because both objects may vanish while the list loads. They are
// checked again after the wait, and an anchor hidden meanwhile opens nothing.
QCoro::Task<void> abrirFixadas(QPointer<QWidget> ancora, QPointer<ChatEstado> estado) {
  if (!ancora || !estado) co_return;
  const QString canal = estado->canalId();
  const QJsonArray linhas = co_await dados::listarFixadas(canal);
  if (!ancora || !ancora->isVisible() || !estado) co_return;
  const QScreen* tela = ancora->screen() ? ancora->screen() : QGuiApplication::primaryScreen();
  const qreal alturaMax = (tela ? tela->availableGeometry().height() : 800) * 0.6;
  // The callback needs the popover, which can only be created after the content holding that
  // callback. This shared slot is filled in last, and its QPointer turns null if the popover is
  // destroyed in another way.
  auto camada = std::make_shared<QPointer<QWidget>>();
  QWidget* conteudo = conteudoFixadas(linhas, alturaMax, [camada, estado](QString id) {
    if (QWidget* w = *camada) {
      w->hide();
      // Deferred, because this runs inside the tap of a card that belongs to the popover; hide
      // makes it disappear at once.
      w->deleteLater();
    }
    if (estado) estado->irParaMensagem.definir(id);
  });
  // The anchor's bottom right corner, 4 px lower. Subtracting the popover's width from x aligns
  // the right edges.
  const QPoint canto = ancora->mapToGlobal(QPoint(ancora->width(), ancora->height() + 4));
  *camada = MenuContexto::popover(QRectF(QPointF(canto.x() - kLarguraFixadas, canto.y()), QSizeF(kLarguraFixadas, 0)), conteudo);
}

}  // namespace chat
