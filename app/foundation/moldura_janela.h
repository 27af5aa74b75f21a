#pragma once
// The application's own window frame: a 32 px title bar (logo, name, drag area, minimise,
// maximise or restore, close) and a 1 px border while not maximised, with resize grips along
// the edges (the system has no frame of its own to resize by). It follows the window's
// focus and maximised state and steps aside while something is shown in full screen.
#include <QColor>
#include <QPointer>
#include <QWidget>

#include "app/foundation/observavel.h"

namespace plugins {
class GerenciadorJanela;
}
class QVBoxLayout;
class QLabel;
class BotaoJanela;

namespace moldura {
// Set by the room screen's full-screen view while the window is in full screen.
Observavel<bool>& janelaEmTelaCheia();
}  // namespace moldura

// The palette the frame paints with (the UI kit's tokens of the same names).
struct CoresMoldura {
  QColor noite{0x14, 0x1A, 0x16};
  QColor tinta{0xEE, 0xF2, 0xEF};
  QColor tinta70{0xEE, 0xF2, 0xEF, 178};
  QColor tinta45{0xEE, 0xF2, 0xEF, 115};
  QColor tinta15{0xEE, 0xF2, 0xEF, 38};
  QColor regra{0x2A, 0x33, 0x2D};
  QColor sidebarHover{0x22, 0x2A, 0x25};
  QColor destrutivoHover{0xC4, 0x2B, 0x1C};
};

class MolduraJanela : public QWidget {
  Q_OBJECT
 public:
  // `janela` defaults to the "window" service of the running engine.
  explicit MolduraJanela(QWidget* filho, plugins::GerenciadorJanela* janela = nullptr, CoresMoldura cores = {},
                         QWidget* pai = nullptr);

  bool barraVisivel() const;
  QString iconeMaximizar() const;  // "janelaMaximizar" or "janelaRestaurar"
  QColor corTitulo() const;
  QColor corBorda() const;  // invalid while no border is drawn
  QWidget* areaDeArrasto() const { return _arrasto; }
  BotaoJanela* botaoFechar() const { return _fechar; }
  BotaoJanela* botaoMaximizar() const { return _maximizar; }
  BotaoJanela* botaoMinimizar() const { return _minimizar; }
  // The edges a press at `p` resizes from (none inside, or while maximised or in full screen).
  Qt::Edges bordasEm(QPoint p) const;

 Q_SIGNALS:
  // A press at an edge; the window service starts the system's resize drag.
  void redimensionarPedido(Qt::Edges bordas);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  void _ler();
  void _aplicar();
  void _alternarMaximizar();
  void _disporAlcas();

  QPointer<plugins::GerenciadorJanela> _janela;
  CoresMoldura _cores;
  bool _maximizada = false, _telaCheia = false, _focada = true;
  QVBoxLayout* _layout = nullptr;
  QWidget* _barra = nullptr;
  QWidget* _arrasto = nullptr;
  QLabel* _logo = nullptr;
  QLabel* _nome = nullptr;
  BotaoJanela* _minimizar = nullptr;
  BotaoJanela* _maximizar = nullptr;
  BotaoJanela* _fechar = nullptr;
  QList<QWidget*> _alcas;  // the resize grips, over the content's rim
};

// One title-bar button: 46 x 32, a 14 px line icon, a hover background that fades in 150 ms.
class BotaoJanela : public QWidget {
  Q_OBJECT
 public:
  BotaoJanela(QString icone, bool destrutivo, QWidget* pai = nullptr);
  void definirIcone(const QString& icone);
  const QString& icone() const { return _icone; }
  void definirCores(QColor idle, QColor hoverIcone, QColor hoverFundo);
  QColor corIcone() const { return _sobre ? _hoverIcone : _idle; }

 Q_SIGNALS:
  void tocado();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void _animar(qreal alvo);
  QString _icone;
  bool _destrutivo;
  bool _sobre = false;
  qreal _opacidadeFundo = 0;
  QColor _idle, _hoverIcone, _hoverFundo;
  class QVariantAnimation* _animacao = nullptr;
};
