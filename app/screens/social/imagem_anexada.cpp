/*
 * Shows a message's thumbnail as a clickable row item and opens a viewer that can zoom, pan and
 * save. The item takes the encoded bytes from the cache or a download, and decodes them only when
 * it is painted, for the size it then has. A tap hands the message and those bytes to the viewer,
 * which shows them at once and swaps in the original when that download succeeds. Both widgets
 * derive what they show from a few state fields, so each change to these is followed by
 * aplicarAcao() or atualizar(). After a wait, a coroutine checks that its widget still exists
 * before touching it.
 */
#include "app/screens/social/imagem_anexada.h"

#include <QBuffer>
#include <QCache>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include "app/foundation/anexos.h"
#include "app/screens/social/servicos_chat.h"
#include "app/ui/botao.h"
#include "app/ui/icone.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

// The size is read from the header first, so the scale is fixed before any pixels are allocated.
// The larger of the two ratios is used so that the target is covered: 4000×3000 for a 400×400
// target scales by 0.133 to 533×400. An empty target means no scaling except for the pixel limit.
QImage decodificarAjustada(const QByteArray& bytes, QSize alvo) {
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader leitor(&buf);
  leitor.setAutoTransform(true);
  QSize natural = leitor.size();
  // Without a known size there is nothing to compute a scale from, so the reader decodes as it is.
  if (!natural.isValid() || natural.isEmpty()) return leitor.read();
  // Keep well inside Qt's allocation limit: a row from another client may name any size.
  constexpr qint64 kMaxPixels = 32LL * 1024 * 1024;
  QSize s = natural;
  if (alvo.isValid() && !alvo.isEmpty()) {
    const qreal escala = std::min<qreal>(1, std::max(qreal(alvo.width()) / natural.width(), qreal(alvo.height()) / natural.height()));
    s = QSize(std::max(1, qRound(natural.width() * escala)), std::max(1, qRound(natural.height() * escala)));
  }
  if (qint64(s.width()) * s.height() > kMaxPixels) {
    // The square root spreads the cut over both sides: 10000×10000 gives a factor of about 0.579
    // and 5792×5792. Truncating instead of rounding keeps the product under the limit, and the
    // minimum of 1 keeps a very thin picture from losing a side.
    const qreal k = std::sqrt(qreal(kMaxPixels) / (qint64(s.width()) * s.height()));
    s = QSize(std::max(1, int(s.width() * k)), std::max(1, int(s.height() * k)));
  }
  if (s != natural) leitor.setScaledSize(s);
  return leitor.read();
}

namespace {
// Decoded thumbnails at their shown size, shared by the rows (a row is made again each time it
// scrolls back into view). Only thumbnails, bounded; the viewer's originals never enter.
QCache<QString, QImage>& decodificadas() {
  // The limit is counted in bytes, since each insertion passes the image's byte size as its cost.
  // QCache drops the least recently used entries once 16 MiB is passed.
  static QCache<QString, QImage> c(16 * 1024 * 1024);
  return c;
}
}  // namespace

ImagemAnexada::ImagemAnexada(QJsonObject mensagem, ServicosChat* servicos, QWidget* pai) : Clicavel(pai), _servicos(servicos) {
  setAccessibleName(QStringLiteral("Imagem anexada"));
  definirMensagem(mensagem);
}

QSize ImagemAnexada::sizeHint() const { return chat::caixaMiniatura(_mensagem).toSize(); }

void ImagemAnexada::definirMensagem(const QJsonObject& mensagem) {
  _mensagem = mensagem;
  // sizeHint() reads _mensagem, so the new message must be stored before this.
  resize(sizeHint());
  const QString caminho = mensagem.value(QLatin1String("anexo_miniatura")).toString();
  // The same path with a settled outcome keeps it, so a refreshed message neither downloads again
  // nor retries a failure; a retry comes from the tap.
  if (caminho == _caminho && (_bytes || _falhou)) return;
  _caminho = caminho;
  _bytes.reset();
  _decodificada = QImage();
  carregar();
}

// Serves both the first load and the retry. The part before the wait runs inside the caller, so a
// cached thumbnail is ready when definirMensagem() returns.
QCoro::Task<void> ImagemAnexada::carregar() {
  _falhou = false;
  _bytes = anexos::miniaturaEmCache(_caminho);
  // With neither bytes nor a failure this clears the tap, so tapping cannot start a second
  // download during the wait.
  aplicarAcao();
  update();
  if (_bytes || _caminho.isEmpty()) co_return;
  // A path that fails the rule is treated as a failed load without any request being made.
  if (!chat::caminhoAnexoValido(_caminho)) {
    _falhou = true;
    aplicarAcao();
    update();
    co_return;
  }
  const QString caminho = _caminho;
  QPointer<ImagemAnexada> eu(this);
  std::optional<QByteArray> bytes = co_await anexos::baixarMiniatura(caminho);
  // The item may have been destroyed, or given another message, during the wait. Its existence is
  // tested first because the second test reads a member.
  if (!eu || eu->_caminho != caminho) co_return;
  _bytes = std::move(bytes);
  _falhou = !_bytes;
  _decodificada = QImage();
  aplicarAcao();
  update();
}

// Picks tooltip and tap action from _bytes and _falhou, so it must be called again whenever either
// changes.
void ImagemAnexada::aplicarAcao() {
  if (_bytes) {
    definirTooltip(QStringLiteral("Abrir imagem"));
    definirOnTap([this] { abrir(); });
  } else if (_falhou) {
    definirTooltip(QStringLiteral("Tentar de novo"));
    definirOnTap([this] { carregar(); });
  } else {
    definirTooltip(QString());
    definirOnTap({});
  }
}

void ImagemAnexada::abrir() {
  if (_bytes) chat::abrirVisualizadorImagem(_mensagem, *_bytes, _servicos);
}

void ImagemAnexada::resizeEvent(QResizeEvent* e) {
  // The decoded picture was made for the old size. The encoded bytes stay, so the next paint
  // decodes again without a download.
  _decodificada = QImage();
  Clicavel::resizeEvent(e);
}

void ImagemAnexada::pintar(QPainter& p, const EstadoClique& e) {
  const QRectF caixa = rect();
  QPainterPath forma;
  forma.addRoundedRect(caixa, 8, 8);
  p.fillPath(forma, T::noite());
  if (_bytes) {
    const qreal dpr = devicePixelRatioF();
    if (_decodificada.isNull()) {
      // The target is in device pixels: 300×200 at a ratio of 1.5 gives 450×300, and the cache key
      // ends in "|450x300". The same picture at another size is therefore a separate entry.
      const QSize alvo(qRound(width() * dpr), qRound(height() * dpr));
      const QString chave = _caminho + QLatin1Char('|') + QString::number(alvo.width()) + QLatin1Char('x') + QString::number(alvo.height());
      if (const QImage* feita = decodificadas().object(chave)) {
        _decodificada = *feita;
      } else {
        _decodificada = decodificarAjustada(*_bytes, alvo);
        _decodificada.setDevicePixelRatio(dpr);
        // The cache owns the new QImage and may delete it at any time, even during the insertion.
        // The member keeps its own implicitly shared copy, so eviction does not affect this item.
        if (!_decodificada.isNull()) decodificadas().insert(chave, new QImage(_decodificada), int(std::min<qint64>(_decodificada.sizeInBytes(), INT_MAX)));
      }
    }
    if (!_decodificada.isNull()) {
      p.save();
      p.setClipPath(forma);
      const QSizeF s = _decodificada.deviceIndependentSize();
      // The larger ratio fills the box and the rounded clip cuts the rest. A 533×400 picture in a
      // 400×400 box keeps its scale and loses about 66 from each side.
      const qreal k = std::max(caixa.width() / s.width(), caixa.height() / s.height());
      const QSizeF alvo = s * k;
      p.drawImage(QRectF(caixa.center() - QPointF(alvo.width(), alvo.height()) / 2, alvo), _decodificada);
      if (e.hover) p.fillPath(forma, QColor(255, 255, 255, 13));
      p.restore();
      return;
    }
  }
  if (_falhou || (_bytes && _decodificada.isNull())) {
    p.setPen(T::tinta70());
    p.setFont(fontePx(12.8));
    p.drawText(caixa, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Imagem indisponível"));
    return;
  }
  // Reached while the download runs, or when the message has no thumbnail path.
  icones::pintar(p, QRectF(caixa.center() - QPointF(12, 12), QSizeF(24, 24)), QStringLiteral("imagem"), T::tinta45());
}

Visualizador::Visualizador(QJsonObject mensagem, QByteArray miniatura, ServicosChat* servicos, QWidget* pai)
    : QWidget(pai), _mensagem(std::move(mensagem)), _miniatura(std::move(miniatura)), _servicos(servicos) {
  setAccessibleName(QStringLiteral("Visualizador de imagem"));
  setFocusPolicy(Qt::StrongFocus);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->addStretch(1);
  auto* linha = new QHBoxLayout;
  _legenda = new Rotulo(QString(), [] { return Tx::corpo(12.8, T::tinta70()); }, this);
  _legenda->definirMaxLinhas(2);
  _botao = new Botao(opcoesBotao(QStringLiteral("Baixar miniatura"), TipoBotao::comum, 34), [this] { salvar(); }, this);
  linha->addWidget(_legenda, 1);
  linha->addWidget(_botao);
  col->addLayout(linha);
  _linha = linha;
  // Set before atualizar(), so that the first caption already tells that the original is being
  // fetched.
  _carregando = anexos::completaDisponivel(_mensagem) &&
                chat::caminhoAnexoValido(_mensagem.value(QLatin1String("anexo_completo")).toString());
  // The thumbnail is shown straight away and stays if the original never comes.
  _imagem = decodificarAjustada(_miniatura, {});
  atualizar();
  if (_carregando) baixarOriginal();
}

QCoro::Task<void> Visualizador::baixarOriginal() {
  QPointer<Visualizador> eu(this);
  std::optional<QByteArray> bytes = co_await anexos::baixarAnexo(_mensagem.value(QLatin1String("anexo_completo")).toString());
  if (!eu) co_return;
  _carregando = false;
  _original = std::move(bytes);
  _falhou = !_original;
  if (_original) {
    const QImage img = decodificarAjustada(*_original, {});
    // An original that cannot be decoded leaves the thumbnail on screen, yet _original is set, so
    // saving still writes the original's bytes.
    if (!img.isNull()) _imagem = img;
  }
  atualizar();
}

QString Visualizador::legenda() const {
  // A save result takes precedence over the download state until the next save clears it.
  if (_resultado) return *_resultado;
  using chat::EstadoOriginal;
  const EstadoOriginal e = _original ? EstadoOriginal::carregado
                           : _carregando ? EstadoOriginal::baixando
                           : _falhou     ? EstadoOriginal::falhou
                                         : EstadoOriginal::indisponivel;
  return chat::legendaVisualizador(_mensagem, e, _original ? _original->size() : 0);
}

QString Visualizador::rotuloBotao() const { return _original ? QStringLiteral("Baixar") : QStringLiteral("Baixar miniatura"); }

void Visualizador::atualizar() {
  _legenda->definirTexto(legenda());
  _botao->definirTexto(rotuloBotao());
  _botao->setAccessibleName(rotuloBotao());
  _botao->definirOcupado(_salvando);
  update();
}

QCoro::Task<void> Visualizador::salvar() {
  if (_salvando) co_return;
  const bool miniatura = !_original;
  // Bytes and name are fixed before the first wait. The original may arrive while the user is
  // choosing a place, and the file must still match the name that was offered.
  const QByteArray bytes = _original ? *_original : _miniatura;
  const QString nome = chat::nomeParaSalvar(_mensagem, bytes, miniatura);
  _salvando = true;
  _resultado.reset();
  atualizar();
  QPointer<Visualizador> eu(this);
  // Copied to a local because it is used after a wait, when this widget may already be gone.
  ServicosChat* s = _servicos;
  std::optional<QString> resultado;
  // A throwing dialog or writer is a failed save, never a button left busy.
  try {
    auto escolha = s->escolherDestino(nome);  // named: GCC 12 mishandles temporaries in co_await
    const std::optional<QString> destino = co_await std::move(escolha);
    // Without a destination the result stays empty, and the caption goes back to the download
    // state.
    if (destino) {
      auto gravacao = s->gravar(*destino, bytes);
      const bool ok = co_await std::move(gravacao);
      resultado = ok ? QStringLiteral("Imagem salva.") : QStringLiteral("Não foi possível salvar a imagem.");
    }
  } catch (const std::exception& e) {
    qWarning("visualizador: salvar falhou: %s", e.what());
    resultado = QStringLiteral("Não foi possível salvar a imagem.");
  } catch (...) {
    qWarning("visualizador: salvar falhou");
    resultado = QStringLiteral("Não foi possível salvar a imagem.");
  }
  if (!eu) co_return;
  _salvando = false;
  _resultado = resultado;
  atualizar();
}

namespace {
qreal alturaDaTela(const QWidget* w) {
  const QScreen* tela = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return tela ? tela->availableGeometry().height() : 800;
}
}  // namespace

int Visualizador::alturaLinha(int largura) const {
  // The caption can wrap to two lines, so the row's height may depend on its width.
  return _linha->hasHeightForWidth() ? _linha->heightForWidth(largura) : _linha->sizeHint().height();
}

// The card is measured by this: the picture at the card's width, then the caption row.
int Visualizador::heightForWidth(int largura) const {
  return qCeil(chat::alturaVisualizador(largura, alturaDaTela(this), _mensagem)) + kEspacoLinha + alturaLinha(largura);
}

QSize Visualizador::sizeHint() const {
  // With no width yet, it assumes the dialog's 1100 less the padding of 12 on both sides.
  const int largura = width() > 0 ? width() : 1076;
  return QSize(largura, heightForWidth(largura));
}

// When the window is shorter than the picture wants, the picture gives way: the caption and
// the button always stay inside the card.
QRectF Visualizador::areaImagem() const {
  const qreal desejada = chat::alturaVisualizador(width(), alturaDaTela(this), _mensagem);
  const qreal livre = height() - kEspacoLinha - alturaLinha(width());
  // With a height of 600 and a row of 34, 558 is left after the gap of 8, so a wanted 700 becomes
  // 558. The minimum of 1 keeps the area from becoming empty or negative.
  return QRectF(0, 0, width(), std::max<qreal>(1, std::min(desejada, livre)));
}

void Visualizador::definirZoom(qreal z) {
  // The steps of 1.25 and 0.8 undo each other. Six steps up from 1 give about 3.81, and the
  // seventh is held at 4. Back at 1 the offset is dropped, which centres the picture again.
  _zoom = std::clamp<qreal>(z, 1, 4);
  if (_zoom == 1) _deslocamento = {};
  update();
}

void Visualizador::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area = areaImagem();
  p.fillRect(area, T::noite());
  if (_imagem.isNull()) return;
  p.setClipRect(area);
  const QSizeF s = _imagem.size();
  // The smaller ratio fits the whole picture at zoom 1, unlike the thumbnail, which fills its box.
  const qreal k = std::min(area.width() / s.width(), area.height() / s.height()) * _zoom;
  const QSizeF alvo = s * k;
  p.drawImage(QRectF(area.center() - QPointF(alvo.width(), alvo.height()) / 2 + _deslocamento, alvo), _imagem);
}

void Visualizador::wheelEvent(QWheelEvent* e) {
  definirZoom(_zoom * (e->angleDelta().y() > 0 ? 1.25 : 0.8));
  e->accept();
}

void Visualizador::mousePressEvent(QMouseEvent* e) { _arrasto = e->position(); }

void Visualizador::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton) || _zoom <= 1) return;
  const QRectF area = areaImagem();
  _deslocamento += e->position() - _arrasto;
  _arrasto = e->position();
  // The offset may reach half of what the zoom adds: an area 1000 wide at zoom 2 allows 500 either
  // way. A picture that fills the area thus cannot be dragged past its own edge.
  const qreal mx = area.width() * (_zoom - 1) / 2, my = area.height() * (_zoom - 1) / 2;
  _deslocamento = QPointF(std::clamp(_deslocamento.x(), -mx, mx), std::clamp(_deslocamento.y(), -my, my));
  update();
}

void Visualizador::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal) definirZoom(_zoom * 1.25);
  else if (e->key() == Qt::Key_Minus) definirZoom(_zoom * 0.8);
  else QWidget::keyPressEvent(e);
}

void Visualizador::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The picture is painted directly and is unknown to the layout, so the top margin reserves its
  // height and pushes the caption row below it.
  if (auto* col = qobject_cast<QVBoxLayout*>(layout())) col->setContentsMargins(0, int(areaImagem().height()) + kEspacoLinha, 0, 0);
}

namespace chat {

namespace {
std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtorVisualizador(QJsonObject mensagem, QByteArray miniatura,
                                                                                                 ServicosChat* servicos) {
  // The close callback is left unused: the viewer never ends the dialog itself, and no bool result
  // comes from it.
  return [mensagem, miniatura, servicos](QWidget* pai, std::function<void(std::optional<bool>)>) -> QWidget* {
    return new Visualizador(mensagem, miniatura, servicos, pai);
  };
}
}  // namespace

QCoro::Task<void> abrirVisualizadorImagem(QJsonObject mensagem, QByteArray miniatura, ServicosChat* servicos) {
  OpcoesModal op;
  op.largura = 1100;
  op.padding = 12;
  op.semRolagem = true;
  co_await abrirModal<bool>(construtorVisualizador(std::move(mensagem), std::move(miniatura), servicos), op);
}

}  // namespace chat
