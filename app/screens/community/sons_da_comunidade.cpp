/*
 * Shows a community's sounds and lets the user play, remove or add them. The dialog's members hold
 * its state; reconstruir throws away the widgets and lays them out again from that state, so code
 * here changes members first and then rebuilds. Slow work (listing, reading, measuring, sending,
 * removing) runs in coroutines that must check the dialog still exists after waiting. A parsed WAV
 * goes from escolherArquivo through the waveform and sliders, which edit _inicio and _duracao in
 * seconds, to adicionar, which cuts the piece. Other formats are only measured and keep their
 * bytes.
 */
#include "app/screens/community/sons_da_comunidade.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "app/foundation/config_site.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sons_da_comunidade.h"
#include "app/screens/community/decodificar_audio.h"
#include "app/screens/community/pecas_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/clicavel.h"
#include "app/ui/controles.h"
#include "app/ui/emoji.h"
#include "app/ui/icone.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/texto.h"
#include "engine/motor.h"
#include "plugins/audioplayer/tocador_audio.h"

namespace modais_comunidade {

namespace {

const QStringList kEmojis{QStringLiteral("🔊"), QStringLiteral("😂"), QStringLiteral("📣"), QStringLiteral("🥁"), QStringLiteral("🎵"),
                          QStringLiteral("⭐"), QStringLiteral("💀"), QStringLiteral("🔔"), QStringLiteral("🎉"), QStringLiteral("❓")};
const QColor kVerde(74, 236, 125);

// A missing key and a value that is not a string both give an empty string, so callers need no
// separate check.
QString texto(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() ? v.toString() : QString();
}

// Plain text is forced because names come from the community's data and from files: a name like
// "<b>x</b>" is shown as typed, not rendered.
QLabel* rotuloSimples(const QString& t, qreal px, const QColor& cor, QWidget* pai) {
  auto* l = new QLabel(t, pai);
  l->setTextFormat(Qt::PlainText);
  l->setFont(fontePx(px));
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, cor);
  l->setPalette(p);
  return l;
}

class TileEmoji : public Clicavel {
 public:
  TileEmoji(const QString& emoji, QWidget* pai) : Clicavel(pai), _emoji(emoji) {
    setFixedSize(34, 34);
    definirTooltip(QStringLiteral("Ouvir"));
    setAccessibleName(QStringLiteral("Ouvir"));
    auto* i = new IconeDeEmoji(emoji.isEmpty() ? QStringLiteral("🔊") : emoji, 18, std::nullopt, this);
    // The icon lies over the tile and would otherwise take the clicks meant for it.
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the icon by its own hint: a hint 18 wide gives x = (34 - 18) / 2 = 8.
    i->move((34 - i->sizeHint().width()) / 2, (34 - i->sizeHint().height()) / 2);
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    QPainterPath c;
    c.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(c, e.hover || e.foco ? T::secundarioHover() : T::elevado());
  }

 private:
  QString _emoji;
};

}  // namespace

// Built once, on the first call, and returned by reference, so a change made to it reaches dialogs
// created later; a dialog already open works on its own copy.
ServicosSons& ServicosSons::padrao() {
  static ServicosSons s = [] {
    ServicosSons r;
    r.escolherArquivo = [] {
      return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Escolher arquivo"), QString(),
                                          QStringLiteral("Áudio (*.mp3 *.ogg *.wav *.webm)"));
    };
    r.lerArquivo = [](QString caminho) -> QCoro::Task<std::optional<QByteArray>> {
      // The path is captured by value because the read runs on a pool thread and may outlive this
      // call's arguments.
      QFuture<std::optional<QByteArray>> f = QtConcurrent::run([caminho]() -> std::optional<QByteArray> {
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::ReadOnly)) return std::nullopt;
        // Reads at most one byte past the limit. A result of 26214401 bytes tells escolherArquivo
        // the file is too large, without loading the rest of it.
        return arquivo.read(kMaiorArquivoLido + 1);
      });
      co_return co_await f;
    };
    r.duracao = [](QByteArray bytes) { return audio_som::duracaoDecodificada(std::move(bytes)); };
    // Without an engine or its audio player service this gives null, and tocar then does nothing.
    r.tocador = []() -> std::unique_ptr<plugins::TocadorAudio> {
      engine::Motor* motor = engine::Motor::atual();
      auto* servico = motor ? motor->plugins()->servico<plugins::TocadoresAudio>(QStringLiteral("audioplayer")) : nullptr;
      return servico ? servico->novoTocador() : nullptr;
    };
    return r;
  }();
  return s;
}

// One decimal with a comma, whatever the locale: 2.5 gives "2,5 s" and 2.04 gives "2,0 s".
QString textoSegundos(double segundos) {
  return QString::number(segundos, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" s");
}

// ---- OndaDoTrecho

OndaDoTrecho::OndaDoTrecho(std::function<void(qreal)> posicionar, QWidget* pai) : QWidget(pai), _posicionar(std::move(posicionar)) {
  setFixedHeight(64);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Forma de onda"));
}

// inicio and fim are fractions of the whole file, not seconds. Equal values skip the repaint,
// which matters because aplicarTrecho calls this for every slider or drag step.
void OndaDoTrecho::definir(const QVector<float>& picos, double inicio, double fim) {
  if (picos == _picos && inicio == _inicio && fim == _fim) return;
  _picos = picos;
  _inicio = inicio;
  _fim = fim;
  update();
}

void OndaDoTrecho::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath caixa;
  // The half-pixel inset keeps the 1 px outline wholly inside the widget instead of straddling its
  // edge.
  caixa.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(caixa, T::noite());
  p.setPen(QPen(T::tinta15(), 1));
  p.drawPath(caixa);
  // Set after the outline is drawn, so the band and bars are cut at the rounded corners while the
  // border keeps its full width.
  p.setClipPath(caixa);
  if (_picos.isEmpty()) return;
  const qreal w = width(), h = height();
  QColor banda = kVerde;
  banda.setAlphaF(0.1);
  // The fractions come from a division by the file's length, so a zero length would give NaN or
  // infinity; no band is drawn then. With 0.25 to 0.5 on a width of 400, the band starts at 100
  // and is 100 wide.
  if (std::isfinite(_inicio) && std::isfinite(_fim)) p.fillRect(QRectF(_inicio * w, 0, (_fim - _inicio) * w, h), banda);
  for (const trecho::Barra& b : trecho::barrasDaOnda(_picos, w, h, _inicio, _fim)) p.fillRect(b.caixa, b.dentro ? T::acento() : T::tinta15());
}

void OndaDoTrecho::mousePressEvent(QMouseEvent* e) {
  if (_posicionar) _posicionar(e->position().x());
}
void OndaDoTrecho::mouseMoveEvent(QMouseEvent* e) {
  // During a drag Qt keeps sending moves outside the widget, so x may be negative or beyond the
  // width; the receiver limits the resulting time.
  if ((e->buttons() & Qt::LeftButton) && _posicionar) _posicionar(e->position().x());
}

// ---- SonsDaComunidade

SonsDaComunidade::SonsDaComunidade(QJsonObject comunidade, ServicosSons servicos, QWidget* pai)
    : QWidget(pai), _cid(texto(comunidade, "id")), _servicos(std::move(servicos)) {
  setAccessibleName(QStringLiteral("Sons da comunidade"));
  _corpo = new QVBoxLayout(this);
  _corpo->setContentsMargins(0, 0, 0, 0);
  _corpo->setSpacing(10);
  OpcoesCampo on;
  on.placeholder = QStringLiteral("Ex.: risada");
  on.maxLength = 24;
  _nome = new Campo(on, this);
  _nome->setAccessibleName(QStringLiteral("Nome"));
  OpcoesCampo oe;
  oe.placeholder = QStringLiteral("🚪");
  oe.maxLength = 16;
  _emojiLivre = new Campo(oe, this);
  _emojiLivre->setFixedWidth(120);
  _emojiLivre->setAccessibleName(QStringLiteral("Ou qualquer emoji (Win + .)"));
  // The icon grid shows its choice only while this field is blank, so typing has to rebuild it.
  _emojiLivre->definirAoMudar([this](const QString&) { reconstruir(); });
  if (_servicos.tocador) _tocador = _servicos.tocador();

  QPointer<SonsDaComunidade> eu(this);
  // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
  // while captures would die with the temporary lambda at the end of this statement. The list and
  // the limit load independently, and each rebuilds the dialog when it arrives, in either order.
  [](QPointer<SonsDaComunidade> eu, QString cid) -> QCoro::Task<> {
    const QJsonArray sons = co_await dados::listarSons(cid);
    if (!eu) co_return;
    eu->_sons = sons;
    eu->reconstruir();
  }(eu, _cid);
  [](QPointer<SonsDaComunidade> eu, QString cid) -> QCoro::Task<> {
    const int limite = co_await dados::limiteDeSons(cid);
    if (!eu) co_return;
    eu->_limite = limite;
    eu->reconstruir();
  }(eu, _cid);
  reconstruir();
}

SonsDaComunidade::~SonsDaComunidade() { pararPrevia(); }

void SonsDaComunidade::pararPrevia() {
  if (_tocador) _tocador->parar();
}

QStringList SonsDaComunidade::textos() const { return _textos; }

// Must run on the UI thread after any state change that should be visible. It also refills
// _textos, so a text added to the layout here should be added there in the same order.
void SonsDaComunidade::reconstruir() {
  // The fields keep what was typed; everything else is made anew from the state.
  for (QWidget* w : {static_cast<QWidget*>(_nome), static_cast<QWidget*>(_emojiLivre)}) w->setParent(this);
  // Widgets go through deleteLater because the rebuild is often started by one of them, such as a
  // button's own click. The two fields were reparented above, so deleting the Rotulado around them
  // does not take them along. Only one level of nested layout is emptied; deeper content sits in
  // row widgets and goes with those.
  while (QLayoutItem* it = _corpo->takeAt(0)) {
    if (QWidget* w = it->widget(); w && w != _nome && w != _emojiLivre) w->deleteLater();
    if (QLayout* l = it->layout()) {
      while (QLayoutItem* x = l->takeAt(0)) {
        if (QWidget* w = x->widget(); w && w != _nome && w != _emojiLivre) w->deleteLater();
        delete x;
      }
    }
    delete it;
  }
  _textos.clear();
  const auto dica = [this](const QString& t) {
    _textos << t;
    auto* d = new Dica(t, this);
    _corpo->addWidget(d);
  };
  dica(QStringLiteral("Até ") + QString::number(_limite) +
       QStringLiteral(" sons nesta comunidade. Quem estiver na chamada toca; só dono, administrador e moderador adicionam ou removem. "
                      "Cada som tem até 5 segundos: escolha o trecho do arquivo logo abaixo, depois de selecioná-lo."));
  // No value means the list has not arrived yet, which is different from an empty list. The fields
  // stay children of the dialog, so they must be hidden when they are not laid out.
  if (!_sons) {
    dica(QStringLiteral("Carregando…"));
    _nome->hide();
    _emojiLivre->hide();
    return;
  }
  if (_sons->isEmpty()) dica(QStringLiteral("Nenhum som ainda."));
  for (int i = 0; i < _sons->size(); ++i) _corpo->addWidget(linhaDoSom((*_sons)[i].toObject(), i));
  // With a limit of 3, the third sound already hides the form. The error is repeated in this
  // branch because the return skips the one further down, and a failed removal must still be
  // shown.
  if (_sons->size() >= _limite) {
    dica(QStringLiteral("A lista está cheia. Remova um som."));
    _nome->hide();
    _emojiLivre->hide();
    if (_erro) {
      _textos << *_erro;
      _corpo->addWidget(new Erro(*_erro, this));
    }
    return;
  }
  _nome->show();
  _emojiLivre->show();
  _corpo->addWidget(new Rotulado(QStringLiteral("Nome"), _nome, 0, this));
  _corpo->addWidget(titulo(QStringLiteral("Ícone"), this));
  auto* grade = new GradeIcones(
      kEmojis, [this] { return _emojiLivre->texto().trimmed().isEmpty() ? _emoji : QString(); },
      [this](QString e) {
        _emoji = e;
        _emojiLivre->definirTexto(QString());
        reconstruir();
      },
      nullptr, [] {}, [](std::optional<QString>) {}, this);
  _corpo->addWidget(grade);
  _corpo->addWidget(new Rotulado(QStringLiteral("Ou qualquer emoji (Win + .)"), _emojiLivre, 0, this));
  _corpo->addWidget(titulo(QStringLiteral("Arquivo"), this));
  auto* linha = new QHBoxLayout;
  linha->setSpacing(10);
  linha->addWidget(botaoPequeno(QStringLiteral("Escolher arquivo"), [this] { escolherArquivo(); }, this, 36));
  const QString nomeArquivo = _arquivo ? QFileInfo(*_arquivo).fileName() : QStringLiteral("MP3, OGG, WAV ou WEBM");
  _textos << nomeArquivo;
  linha->addWidget(rotuloSimples(nomeArquivo, 12.8, T::tinta70(), this), 1);
  _corpo->addLayout(linha);
  // Only a WAV that was parsed has samples to cut, so other formats get no waveform or sliders.
  if (_pcm) _corpo->addWidget(blocoDoTrecho());
  if (_erro) {
    _textos << *_erro;
    _corpo->addWidget(new Erro(*_erro, this));
  }
  OpcoesBotao ob = opcoesBotao(QStringLiteral("Adicionar som"), TipoBotao::primario, 40);
  ob.ocupado = _enviando;
  ob.cheio = true;
  auto* b = new Botao(ob, [this] { adicionar(); }, this);
  b->setAccessibleName(QStringLiteral("Adicionar som"));
  _botaoAdicionar = b;
  _corpo->addWidget(b);
}

// Builds one row; i is the sound's zero-based place in the list. Everything is parented to the row
// widget, so a rebuild frees it by deleting that widget.
QWidget* SonsDaComunidade::linhaDoSom(const QJsonObject& som, int i) {
  auto* w = new QWidget(this);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  const QString url = texto(som, "url");
  auto* tile = new TileEmoji(texto(som, "emoji"), w);
  // Empty bytes make tocar use the address.
  tile->definirOnTap([this, url] { tocar({}, url); });
  l->addWidget(tile);
  // With a limit of 3, index 3 (the fourth sound) is the first one outside. Such rows stay listed
  // and removable, only dimmed.
  const bool fora = i >= _limite;
  const QString nome = texto(som, "nome") + (fora ? QStringLiteral(" · fora do limite") : QString());
  auto* rn = rotuloSimples(nome, 13.5, T::tinta(), w);
  rn->setMinimumWidth(0);
  // The name's own width is ignored, so a long one is cut off instead of widening the dialog.
  rn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(rn, 1);
  // Stored in milliseconds: 2500 shows "2.5s", and a value that is not a number shows "0.0s".
  const QJsonValue ms = som.value(QLatin1String("duracao_ms"));
  const QString dur = QString::number((ms.isDouble() ? ms.toDouble() : 0) / 1000, 'f', 1) + QLatin1Char('s');
  l->addWidget(rotuloSimples(dur, 12.5, T::tinta70(), w));
  const QString id = texto(som, "id");
  OpcoesBotao ox = opcoesBotao(QStringLiteral("×"), TipoBotao::comum, 28);
  ox.largura = 28;
  ox.margem = 0;
  ox.tooltip = QStringLiteral("Remover som");
  // While a removal is pending the button has no action and is disabled, so the same sound is not
  // sent for removal twice. The sound is captured by value because _sons may change before the
  // click.
  auto* x = new Botao(ox, _removendo.contains(id) ? std::function<void()>() : std::function<void()>([this, som] { remover(som); }), w);
  x->setAccessibleName(QStringLiteral("Remover som"));
  x->definirHabilitado(!_removendo.contains(id));
  l->addWidget(x);
  _textos << nome + QLatin1Char(' ') + dur;
  if (fora) {
    auto* efeito = new QGraphicsOpacityEffect(w);
    efeito->setOpacity(0.5);
    w->setGraphicsEffect(efeito);
  }
  return w;
}

// Called only with _pcm set, since the length taken from it is used as a divisor.
QWidget* SonsDaComunidade::blocoDoTrecho() {
  auto* w = new QWidget(this);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  const double t = total();
  auto* onda = new OndaDoTrecho([this](qreal x) { posicionarPelaOnda(x); }, w);
  // For a 10 s file, a start of 2 and a duration of 5 give the band 0.2 to 0.7.
  onda->definir(_picos, _inicio / t, (_inicio + _duracao) / t);
  _onda = onda;
  l->addWidget(onda);
  const auto faixa = [&](const QString& rotulo, std::function<void(double)> aoMudar, double valor, double minimo, double maximo) {
    auto* f = new QHBoxLayout;
    auto* r = rotuloSimples(rotulo, 12.8, T::tinta(), w);
    r->setFixedWidth(88);
    f->addWidget(r);
    // std::clamp needs minimo not above maximo; the callers below make sure of that.
    auto* d = new Deslizante(std::clamp(valor, minimo, maximo), minimo, maximo, std::move(aoMudar), std::nullopt, w);
    d->setAccessibleName(rotulo);
    f->addWidget(d, 1);
    l->addLayout(f);
  };
  // When the piece covers the whole file, t - _duracao is 0, and the small floor keeps the
  // slider's range from being empty.
  faixa(QStringLiteral("Início"), [this](double v) { definirInicio(v); }, _inicio, 0, std::max(t - _duracao, 0.0001));
  // The top is the file's length up to 5 s. A file of 0.2 s would put it below the 0.3 minimum, so
  // 0.3001 is used instead; aplicarTrecho still holds the real duration to 0.2.
  faixa(QStringLiteral("Duração"), [this](double v) { definirDuracao(v); }, _duracao, 0.3, std::max(0.3001, std::min(t, 5.0)));
  auto* f = new QHBoxLayout;
  const QString linha = textoSegundos(_inicio) + QStringLiteral(" – ") + textoSegundos(_inicio + _duracao) + QStringLiteral(" de ") + textoSegundos(t);
  _textos << linha;
  f->addWidget(rotuloSimples(linha, 12.5, T::tinta70(), w), 1);
  f->addWidget(botaoPequeno(QStringLiteral("Ouvir trecho"), [this] {
    // Tested again at the click, since escolherArquivo and adicionar can clear _pcm.
    if (_pcm) tocar(trecho::recortarParaWav(*_pcm, _inicio, _duracao), {});
  }, w));
  l->addLayout(f);
  return w;
}

void SonsDaComunidade::definirInicio(double s) {
  _inicio = s;
  aplicarTrecho();
}

void SonsDaComunidade::definirDuracao(double s) {
  _duracao = s;
  aplicarTrecho();
}

// Brings the piece back inside the file. The duration is limited first because the start's upper
// bound depends on it: in a 6 s file, a start of 4 with a duration of 3 moves the start to 3.
void SonsDaComunidade::aplicarTrecho() {
  const double t = total();
  _duracao = std::min(_duracao, t);
  _inicio = std::clamp(_inicio, 0.0, std::max(t - _duracao, 0.0));
  // Rebuilt after the event: the slider that moved may be the one calling.
  QMetaObject::invokeMethod(this, [this] { reconstruir(); }, Qt::QueuedConnection);
  // The rebuild is only queued, so the current waveform is updated at once to follow the pointer.
  if (_onda && t > 0) _onda->definir(_picos, _inicio / t, (_inicio + _duracao) / t);
}

void SonsDaComunidade::posicionarPelaOnda(qreal x) {
  if (!_pcm || !_onda || _onda->width() <= 0) return;
  const double t = x / _onda->width() * total();
  _inicio = std::max(0.0, t - _duracao / 2);
  aplicarTrecho();
}

// Bytes win over the address when both are given. An address that fails the check plays nothing,
// though the preview before it has already stopped.
QCoro::Task<> SonsDaComunidade::tocar(QByteArray bytes, QString url) {
  if (!_tocador) co_return;
  _tocador->parar();
  // The preference is a percentage: 40 becomes 0.4.
  _tocador->definirVolume(std::clamp(Prefs::i().n(QStringLiteral("volumeSons")) / 100.0, 0.0, 1.0));
  // Only what the bucket serves for this community is fetched from a row's address.
  if (!bytes.isEmpty()) _tocador->tocar(plugins::FonteSom::deBytes(bytes));
  else if (dados::urlDeSomConfiavel(url, _cid, temConfig() ? config().supabaseUrl : QString()))
    _tocador->tocar(plugins::FonteSom::deUrl(QUrl(url)));
}

QCoro::Task<> SonsDaComunidade::remover(QJsonObject som) {
  const QString id = texto(som, "id");
  // Marked and redrawn before waiting, so the row's button is already disabled during the request.
  _removendo.insert(id);
  reconstruir();
  QPointer<SonsDaComunidade> eu(this);
  const Resultado r = co_await dados::removerSom(som);
  if (!eu) co_return;
  _removendo.remove(id);
  if (!r.ok) {
    _erro = r.erro;
  } else if (_sons) {
    // The sound is looked up by id again because other removals or an added sound may have changed
    // the list during the wait, making an old index wrong.
    for (int i = 0; i < _sons->size(); ++i)
      if (texto((*_sons)[i].toObject(), "id") == id) {
        _sons->removeAt(i);
        break;
      }
  }
  reconstruir();
}

QCoro::Task<> SonsDaComunidade::escolherArquivo() {
  _erro.reset();
  const QString caminho = _servicos.escolherArquivo ? _servicos.escolherArquivo() : QString();
  if (caminho.isEmpty()) {
    reconstruir();
    co_return;
  }
  // Numbers each choice so that a slow read cannot overwrite a later one: if file 2 is picked
  // while file 1 is loading, the first read comes back with 1, finds 2 and stops. A cancelled
  // dialog returns earlier and leaves a running read valid.
  const quint64 minha = ++_escolha;
  _arquivo = caminho;
  _bytes.reset();
  _pcm.reset();
  _picos.clear();
  const QString nomeArquivo = QFileInfo(caminho).fileName();
  if (_nome->texto().trimmed().isEmpty()) {
    // Only a dot after the first character ends the name: "risada.mp3" gives "risada", while
    // ".wav" is kept whole. The cut at 24 matches the field's maximum length.
    const qsizetype ponto = nomeArquivo.lastIndexOf(QLatin1Char('.'));
    _nome->definirTexto((ponto > 0 ? nomeArquivo.left(ponto) : nomeArquivo).left(24));
  }
  if (QFileInfo(caminho).size() > kMaiorArquivoLido) {
    _erro = QStringLiteral("Arquivo grande demais para cortar aqui (máximo 25 MB).");
    reconstruir();
    co_return;
  }
  reconstruir();
  QPointer<SonsDaComunidade> eu(this);
  std::optional<QByteArray> lido;
  if (_servicos.lerArquivo) {
    auto leitura = _servicos.lerArquivo(caminho);
    lido = co_await std::move(leitura);
  }
  // The pointer is tested first because _escolha belongs to the dialog and cannot be read once it
  // is gone.
  if (!eu || minha != _escolha) co_return;
  // Catches a file whose size was reported as smaller before the read.
  if (lido && lido->size() > kMaiorArquivoLido) {
    _erro = QStringLiteral("Arquivo grande demais para cortar aqui (máximo 25 MB).");
    reconstruir();
    co_return;
  }
  _bytes = lido;
  std::optional<trecho::Pcm> pcm;
  // The extension decides whether the WAV parser is tried. If it fails, the file goes on to be
  // measured like any other format.
  if (nomeArquivo.toLower().endsWith(QLatin1String(".wav")) && _bytes) pcm = trecho::lerWav(*_bytes);
  if (!pcm) {
    int ms = 0;
    if (_bytes && _servicos.duracao) {
      auto medida = _servicos.duracao(*_bytes);
      ms = co_await std::move(medida);
    }
    if (!eu || minha != _escolha) co_return;
    _duracaoMs = std::max(ms, 0);
    // Zero also covers a failed read, where there were no bytes to measure. Exactly 5000 ms is
    // accepted; 5001 is not.
    if (_duracaoMs <= 0) _erro = QStringLiteral("Não foi possível ler esse arquivo de áudio.");
    else if (_duracaoMs > 5000 || (_bytes && _bytes->size() > dados::kMaxBytesSom))
      _erro = QStringLiteral("Este arquivo passa de 5 segundos ou 500 KB. No app nativo o corte funciona com WAV — converta o trecho ou envie pelo site.");
    reconstruir();
    co_return;
  }
  // 360 is the waveform's hint width, used when none is on screen yet.
  const qreal largura = _onda && _onda->isVisible() ? _onda->width() : 360;
  _pcm = std::move(pcm);
  _picos = trecho::picosDaOnda(*_pcm, largura);
  _inicio = 0;
  // Starts with the whole file up to 5 s: 3.2 s stays 3.2, and 12 s becomes 5.
  _duracao = std::min(total(), 5.0);
  reconstruir();
}

QCoro::Task<> SonsDaComunidade::adicionar() {
  const QString livre = _emojiLivre->texto().trimmed();
  const QString icone = livre.isEmpty() ? _emoji : livre;
  // Checked before _enviando is set, so this early return has no busy state to undo.
  if (!emoji::ehEmoji(icone)) {
    _erro = QStringLiteral("Use um emoji só no ícone, como 🚪 ou 🦆.");
    reconstruir();
    co_return;
  }
  _erro.reset();
  _enviando = true;
  reconstruir();
  pararPrevia();
  QString extensao;
  if (_arquivo) {
    const QString n = QFileInfo(*_arquivo).fileName();
    const qsizetype ponto = n.lastIndexOf(QLatin1Char('.'));
    if (ponto >= 0) extensao = n.mid(ponto + 1).toLower();
  }
  std::optional<QByteArray> conteudo = _bytes;
  int ms = _duracaoMs;
  if (_pcm) {
    const double t = total();
    // A whole, short and small enough WAV is sent with its original bytes. The 0.01 s margin
    // absorbs rounding from the slider. A 4.2 s file left untouched goes as it is; with its start
    // moved to 0.5 it is cut and encoded again.
    const bool intacto = _inicio == 0 && _duracao >= t - 0.01 && t * 1000 <= 5000 && _bytes && _bytes->size() <= dados::kMaxBytesSom;
    if (!intacto) {
      conteudo = trecho::recortarParaWav(*_pcm, _inicio, _duracao);
      extensao = QStringLiteral("wav");
    }
    // The length sent is that of the piece: 2.5 s gives 2500. Without _pcm the measured _duracaoMs
    // is used.
    ms = int(std::lround(_duracao * 1000));
  }
  // Reached when no file was chosen or it could not be read. The button is already busy here, so
  // _enviando has to be reset before returning.
  if (!conteudo) {
    _enviando = false;
    _erro = QStringLiteral("Escolha um arquivo de áudio.");
    reconstruir();
    co_return;
  }
  QPointer<SonsDaComunidade> eu(this);
  // Every argument named: GCC 12 may destroy a temporary of a co_await expression twice.
  const QString nome = _nome->texto();
  auto envio = dados::adicionarSom(*conteudo, _cid, ms, icone, extensao, nome);
  const dados::ResultadoSom r = co_await std::move(envio);
  if (!eu) co_return;
  _enviando = false;
  // Success adds the returned sound without listing again and empties the form. On failure the
  // file and the piece stay, so the user can try again.
  if (r.som) {
    if (_sons) _sons->append(*r.som);
    _nome->definirTexto(QString());
    _emojiLivre->definirTexto(QString());
    _arquivo.reset();
    _bytes.reset();
    _pcm.reset();
    _picos.clear();
  } else {
    _erro = r.erro;
  }
  reconstruir();
}

QCoro::Task<void> abrirGerenciarSons(QJsonObject comunidade) {
  OpcoesModal op;
  op.titulo = QStringLiteral("Sons da comunidade");
  // The closing callback is ignored: this dialog produces no result, and the bool only fills the
  // modal's type.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [comunidade](QWidget* pai, std::function<void(std::optional<bool>)>) { return new SonsDaComunidade(comunidade, ServicosSons::padrao(), pai); };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

QCoro::Task<void> abrirSonsDaComunidade(QPointer<Lobby> lobby) {
  if (!lobby || !lobby->comunidadeAtiva()) co_return;
  // Copied before waiting, so the open dialog does not depend on the lobby staying alive or
  // keeping the same community active.
  const QJsonObject comunidade = *lobby->comunidadeAtiva();
  auto dialogo = abrirGerenciarSons(comunidade);
  co_await std::move(dialogo);
}

}  // namespace modais_comunidade
