/*
 * Draws the card for the current call and connects its controls to the lobby and the call engine.
 * BarraDaChamada::atualizar copies the call's state into the child widgets and ends with dispor,
 * since showing or hiding the clock changes the room left for the summary. Clicks go the other
 * way, to a Lobby or SalaDoLobby that is looked up at that moment and may be null. The clock
 * repaints itself from a one-second timer while it is visible.
 */
#include "app/screens/shell/barra_da_chamada.h"

#include <QPainter>
#include <cmath>

#include "app/foundation/relogio.h"
#include "app/state/lobby.h"
#include "app/state/sala_do_lobby.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"

namespace shell {

namespace {
const QColor kVermelho = QColor(0xFF, 0x6B, 0x6B, 41);  // FF6B6B at 16 %

// The call summary: mascot, label and name; a click returns to the call screen.
class Resumo : public Clicavel {
 public:
  explicit Resumo(QWidget* pai) : Clicavel(pai) {
    definirTooltip(QStringLiteral("Voltar para a tela da chamada"));
    setAccessibleName(QStringLiteral("Voltar para a tela da chamada"));
    definirCursor(Qt::PointingHandCursor);
  }
  QString rotulo, nome;
  QColor cor;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    icones::pintar(p, QRectF(0, (height() - 20) / 2.0, 20, 20), QStringLiteral("mascote"), cor, 1.8);
    const qreal x = 28, w = std::max<qreal>(0, width() - x);
    _a.preparar(rotulo, fontePx(13.1, 700), w);
    _b.preparar(nome, fontePx(11.8), w);
    p.setPen(cor);
    _a.pintar(p, QRectF(x, height() / 2.0 - 17, w, 17));
    QFont f = fontePx(11.8);
    p.setPen(e.hover ? T::tinta() : T::tinta70());
    // The hovered name is drawn directly with an underlined font, using the text that _b was
    // prepared with above, so preparar has to run first.
    if (e.hover) {
      f.setUnderline(true);
      p.setFont(f);
      p.drawText(QRectF(x, height() / 2.0, w, 16), Qt::AlignLeft | Qt::AlignVCenter, _b.exibido());
    } else {
      _b.pintar(p, QRectF(x, height() / 2.0, w, 16));
    }
  }

 private:
  LinhaPronta _a, _b;
};

class Desligar : public Clicavel {
 public:
  explicit Desligar(QWidget* pai) : Clicavel(pai) {
    setFixedSize(32, 32);
    definirTooltip(QStringLiteral("Sair da chamada"));
    setAccessibleName(QStringLiteral("Sair da chamada"));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    const bool quente = e.hover || e.foco;
    if (quente) {
      p.setPen(Qt::NoPen);
      p.setBrush(kVermelho);
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    icones::pintar(p, QRectF(7, 7, 18, 18), QStringLiteral("telefoneBaixo"), quente ? T::destrutivo() : T::tinta70());
  }
};
}  // namespace

qint64 inicioDoRelogio(const ChamadaAtiva& chamada, const SalaDoLobby* sala) {
  if (chamada.ligacaoId) return chamada.desde;
  const qint64 entrou = sala ? sala->entrouEm() : 0;
  // A join time of 0 stays 0 rather than becoming 2000, which would pass for a real start. A join
  // at 50000 gives 52000, and until that moment RelogioDaChamada::texto clamps the negative
  // difference and shows "0:00".
  return entrou > 0 ? entrou + 2000 : 0;
}

QString duracaoEmTexto(double segundos) {
  // NaN and infinity are replaced before the cast, because converting them to an integer is
  // undefined. 3725.9 is cut to 3725 and gives "1:02:05"; 65 gives "1:05".
  if (!std::isfinite(segundos) || segundos < 0) segundos = 0;
  const qint64 s = std::min<qint64>(qint64(segundos), qint64(1) << 30);
  const qint64 h = s / 3600, m = (s % 3600) / 60, ss = s % 60;
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(ss, 2, 10, QLatin1Char('0'));
}

// ---- clock

RelogioDaChamada::RelogioDaChamada(QWidget* pai) : QWidget(pai) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void RelogioDaChamada::definirInicio(qint64 inicioMs) {
  if (inicioMs == _inicio) return;
  _inicio = inicioMs;
  update();
}

QString RelogioDaChamada::texto() const {
  return duracaoEmTexto(std::max<double>(0, double(Relogio::i().agoraMs() - _inicio) / 1000.0));
}

QSize RelogioDaChamada::sizeHint() const { return {44, 16}; }

void RelogioDaChamada::showEvent(QShowEvent*) {
  // The guard keeps a repeated show event from creating a second timer. A tick just asks for a
  // repaint, and paintEvent works the text out from the current time, so late ticks don't add up
  // to a wrong duration.
  if (_tique) return;
  _tique = Relogio::i().criarTemporizador(this);
  connect(_tique, &Temporizador::disparou, this, qOverload<>(&QWidget::update));
  _tique->iniciar(1000);
}

void RelogioDaChamada::hideEvent(QHideEvent*) {
  if (_tique) _tique->deleteLater();
  // Cleared at once, though the object is deleted later, so that a show event arriving in between
  // creates a new timer.
  _tique = nullptr;
}

void RelogioDaChamada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = fontePx(12);
  p.setFont(f);
  p.setPen(T::tinta70());
  p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, texto());
}

// ---- toggle

BotaoBarra::BotaoBarra(QWidget* pai) : Clicavel(pai) { setFixedHeight(30); }

void BotaoBarra::definir(const QString& icone, const QString& dica, bool perigo, bool ativo) {
  // Compared with the old values, so it must come before the assignments and before the tooltip is
  // replaced.
  const bool igual = icone == _icone && perigo == _perigo && ativo == _ativo && dica == tooltip();
  _icone = icone;
  _perigo = perigo;
  _ativo = ativo;
  definirTooltip(dica);
  setAccessibleName(dica);
  if (!igual) update();
}

// Danger wins over active. Hover and focus change the fill in the neutral state alone, so in the
// other two the ring is what shows focus.
void BotaoBarra::pintar(QPainter& p, const EstadoClique& e) {
  QColor fundo, cor;
  if (_perigo) {
    fundo = kVermelho;
    cor = T::destrutivo();
  } else if (_ativo) {
    fundo = comAlfa(T::acento(), 0.20);
    cor = T::acento();
  } else {
    fundo = e.hover || e.foco ? T::tinta15() : T::secundario();
    cor = T::tinta();
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.drawRoundedRect(QRectF(rect()), 6, 6);
  if (e.foco) {
    p.setPen(QPen(T::acento(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
  icones::pintar(p, QRectF((width() - 16) / 2.0, (height() - 16) / 2.0, 16, 16), _icone, cor);
}

// ---- the card

BarraDaChamada::BarraDaChamada(Lobby* lobby, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _resumo(new Resumo(this)), _relogio(new RelogioDaChamada(this)), _desligar(new Desligar(this)) {
  setObjectName(QStringLiteral("BarraDaChamada"));
  _resumo->definirOnTap([this] {
    if (Lobby* l = _lobby) l->voltarParaChamada();
  });
  _desligar->definirOnTap([this] {
    if (SalaDoLobby* s = sala()) s->sairPeloBotao();
  });
  // The order is fixed by the header's accessors: 0 microphone, 1 deafen, 2 camera, 3 screen.
  // atualizar relies on the same indices.
  for (int i = 0; i < 4; ++i) _botoes[i] = new BotaoBarra(this);
  _botoes[0]->definirOnTap([this] {
    if (SalaDoLobby* s = sala()) s->alternarMic();
  });
  _botoes[1]->definirOnTap([this] {
    if (SalaDoLobby* s = sala()) s->alternarSurdo();
  });
  _botoes[2]->definirOnTap([this] {
    if (SalaDoLobby* s = sala()) s->alternarCamera();
  });
  _botoes[3]->definirOnTap([this] {
    if (SalaDoLobby* s = sala()) s->alternarTela();
  });
  atualizar();
}

SalaDoLobby* BarraDaChamada::sala() const { return _lobby ? _lobby->sala() : nullptr; }

QColor BarraDaChamada::corDaChamada() const { return _reconectando ? T::aviso() : T::acento(); }

void BarraDaChamada::atualizar() {
  Lobby* l = _lobby;
  if (!l || !l->chamada()) return;
  const ChamadaAtiva& c = *l->chamada();
  SalaDoLobby* s = l->sala();
  const qint64 inicio = inicioDoRelogio(c, s);
  _reconectando = c.reconectando;
  // A call without ligacaoId reads "Voz conectada" once its clock has a start; before that, and
  // for a direct call, the call's own label is shown.
  _rotulo = !c.ligacaoId && inicio > 0 ? QStringLiteral("Voz conectada") : c.rotulo;
  _nome = c.nome;
  auto* r = static_cast<Resumo*>(_resumo);
  r->rotulo = _rotulo;
  r->nome = _nome;
  r->cor = corDaChamada();
  r->update();
  _relogio->definirInicio(inicio);
  _relogio->setVisible(inicio >= 1);
  const bool mic = l->micLigado(), surdo = l->surdo();
  const bool camera = s && s->cameraLigada(), tela = s && s->compartilhando();
  // The icon shows the present state, while the hint tells what a click does. A muted microphone
  // and deafening take the danger look; a running camera or screen share takes the active one.
  _botoes[0]->definir(mic ? QStringLiteral("microfone") : QStringLiteral("microfoneDesligado"),
                      mic ? QStringLiteral("Desligar microfone") : QStringLiteral("Microfone desligado — clique para ligar"), !mic, false);
  _botoes[1]->definir(surdo ? QStringLiteral("foneDesligado") : QStringLiteral("fone"),
                      surdo ? QStringLiteral("Desativar surdez") : QStringLiteral("Ensurdecer"), surdo, false);
  _botoes[2]->definir(QStringLiteral("camera"), camera ? QStringLiteral("Desligar câmera") : QStringLiteral("Ligar câmera"), false, camera);
  _botoes[3]->definir(QStringLiteral("tela"), tela ? QStringLiteral("Parar de compartilhar") : QStringLiteral("Compartilhar tela"), false, tela);
  dispor();
}

void BarraDaChamada::resizeEvent(QResizeEvent*) { dispor(); }

// At a width of 220 hang-up spans x 178 to 210, the clock 126 to 174 and the summary 10 to 122, or
// 10 to 174 without a clock. The toggles are 46 px wide at x 10, 61, 112 and 163, and end at y 78,
// one margin above the hinted height of 88.
void BarraDaChamada::dispor() {
  const int m = 10, w = width() - 2 * m;
  int direita = m + w;
  _desligar->setGeometry(direita - 32, m, 32, 32);
  direita -= 32 + 4;
  // isVisibleTo leaves aside whether the bar itself is shown. isVisible would be false while the
  // bar is hidden, and the clock would get no room.
  if (_relogio->isVisibleTo(this)) {
    _relogio->setGeometry(direita - 48, m, 48, 32);
    direita -= 48 + 4;
  }
  _resumo->setGeometry(m, m, std::max(0, direita - m), 32);
  const qreal gap = 4.8, bw = (w - 3 * gap) / 4.0;
  for (int i = 0; i < 4; ++i) _botoes[i]->setGeometry(int(m + i * (bw + gap)), m + 32 + 6, int(bw), 30);
}

void BarraDaChamada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(comAlfa(T::tinta(), 0.08));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace shell
