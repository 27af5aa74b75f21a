#pragma once
// The screen and window picker the room engine asks before a share starts (and when the user
// swaps what is shared): "Telas" and "Janelas" tabs with live thumbnails, a selection and the
// computer-sound switch. It only answers; it starts no capture and writes no preference.
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/seletor_tela.h"
#include "app/ui/clicavel.h"
#include "plugins/webrtc/fontes_tela.h"

class Botao;
class Interruptor;
class QScrollArea;
class Rotulo;
class Temporizador;

namespace room {

// What can be shared, and its changes: `atualizar` lists again and raises the events.
class FontesDeCaptura : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QCoro::Task<QList<webrtc::FonteDeTela>> listar(QSize miniatura) = 0;
  virtual QCoro::Task<> atualizar() = 0;

 Q_SIGNALS:
  void adicionada(webrtc::FonteDeTela fonte);
  void removida(QString id);
  void nomeMudou(QString id, QString nome);
  void miniaturaMudou(QString id, QImage miniatura);
};

// The desktop's sources (X11 or the portal's one entry), compared on each refresh.
class FontesDoDesktop : public FontesDeCaptura {
  Q_OBJECT
 public:
  using FontesDeCaptura::FontesDeCaptura;
  QCoro::Task<QList<webrtc::FonteDeTela>> listar(QSize miniatura) override;
  QCoro::Task<> atualizar() override;

 private:
  QSize _miniatura{320, 180};
  QList<webrtc::FonteDeTela> _ultimas;
};

class CartaoFonte : public Clicavel {
  Q_OBJECT
 public:
  CartaoFonte(webrtc::FonteDeTela fonte, QWidget* pai = nullptr);
  void definirFonte(const webrtc::FonteDeTela& fonte);
  void definirSelecionado(bool s);
  void definirAoDuploClique(std::function<void()> f) { _duplo = std::move(f); }
  bool selecionado() const { return _selecionado; }
  QString nome() const;
  const QImage& miniatura() const { return _fonte.miniatura; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  webrtc::FonteDeTela _fonte;
  bool _selecionado = false;
  std::function<void()> _duplo;
};

class SeletorTela : public QWidget {
  Q_OBJECT
 public:
  using Fechar = std::function<void(std::optional<EscolhaDeTela>)>;
  SeletorTela(FontesDeCaptura* fontes, Fechar fechar, QWidget* pai = nullptr);
  ~SeletorTela() override;

  bool carregando() const { return _carregando; }
  QString aba() const { return _aba; }  // "tela" or "janela"
  void definirAba(const QString& aba);
  const std::optional<QString>& selecionado() const { return _selecionado; }
  void selecionar(const QString& id);
  Interruptor* som() const { return _som; }
  Botao* compartilhar() const { return _compartilhar; }
  Botao* cancelar() const { return _cancelar; }
  QList<CartaoFonte*> cartoes() const;  // of the current tab, in order
  Rotulo* vazio() const { return _vazio; }
  void compartilharSelecionado();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<> carregar();
  void pintarDeNovo();
  void dispor();
  void guardar(const webrtc::FonteDeTela& f);

  QPointer<FontesDeCaptura> _fontes;
  Fechar _fechar;
  QList<QString> _ordem;
  QHash<QString, webrtc::FonteDeTela> _mapa;
  QHash<QString, CartaoFonte*> _cartoes;
  QString _aba = QStringLiteral("tela");
  std::optional<QString> _selecionado;
  bool _somLigado = true;
  bool _carregando = true;
  bool _aberto = true;
  Temporizador* _atualizar = nullptr;
  Rotulo* _titulo;
  Clicavel* _abaTelas;
  Clicavel* _abaJanelas;
  QScrollArea* _grade;
  QWidget* _conteudoGrade;
  Rotulo* _vazio;
  Clicavel* _linhaSom;
  Interruptor* _som;
  Rotulo* _textoSom;
  Botao* _cancelar;
  Botao* _compartilhar;
};

namespace seletor_tela {
// Opens the picker over the window with these sources (the desktop's when null); nothing at once
// without a root view.
QCoro::Task<std::optional<EscolhaDeTela>> escolherTela(FontesDeCaptura* fontes = nullptr);
}  // namespace seletor_tela

}  // namespace room
