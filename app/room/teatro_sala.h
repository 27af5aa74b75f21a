#pragma once
// The theater layout of the stage: a toolbar (move among the shares, hide the strip, swap or hide
// the sharer's camera, zoom, full screen, back to the grid), the large picture, and under it a
// resizable strip of the other participants keyed "faixa:" + id.
#include <QHash>
#include <QScrollArea>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/room/sala_vista.h"
#include "app/ui/clicavel.h"

class Deslizante;
class Divisoria;
class IconePintor;
class QScrollArea;
class Rotulo;

namespace room {

class TelaGrande;
class TileParticipante;

// A 32 px square toolbar button; without an action it is disabled at 35 % opacity.
class BotaoTeatro : public Clicavel {
  Q_OBJECT
 public:
  BotaoTeatro(QString icone, QWidget* pai = nullptr);
  void definir(const QString& icone, const QString& tooltip, std::function<void()> acao, bool ativoMarcado = false);
  bool marcado() const { return _marcado; }
  const QString& icone() const { return _icone; }
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _icone;
  bool _marcado = false;
  IconePintor* _pintor;
};

class ControlesDeZoom : public QWidget {
  Q_OBJECT
 public:
  ControlesDeZoom(SalaVista* sala, std::function<QSizeF()> caixa, QWidget* pai = nullptr);
  void atualizar(bool compacto);
  BotaoTeatro* menos() const { return _menos; }
  BotaoTeatro* mais() const { return _mais; }
  BotaoTeatro* restaurar() const { return _restaurar; }
  Deslizante* deslizante() const { return _deslizante; }
  Rotulo* porcento() const { return _porcento; }

 private:
  void zoom(double z);
  QPointer<SalaVista> _sala;
  std::function<QSizeF()> _caixa;
  BotaoTeatro* _menos;
  Deslizante* _deslizante;
  BotaoTeatro* _mais;
  Rotulo* _porcento;
  BotaoTeatro* _restaurar;
};

class Teatro : public QWidget {
  Q_OBJECT
 public:
  Teatro(SalaVista* sala, double reserva, bool compacto, QWidget* pai = nullptr);
  void definir(bool compacto, double reserva);
  void atualizar();

  BotaoTeatro* botao(const QString& icone) const;
  Rotulo* nome() const { return _nome; }
  ControlesDeZoom* zoom() const { return _zoom; }
  TelaGrande* telaGrande() const { return _tela; }
  QWidget* faixa() const { return _faixa; }
  Divisoria* divisoria() const { return _divisoria; }
  TileParticipante* tileDaFaixa(const QString& id) const { return _tiles.value(QStringLiteral("faixa:") + id); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  void atualizarFaixa();
  QPointer<SalaVista> _sala;
  double _reserva;
  bool _compacto;
  QList<BotaoTeatro*> _botoes;
  BotaoTeatro *_anterior, *_proximo, *_botaoFaixa, *_trocar, *_olho, *_cheia, *_fechar;
  Rotulo* _nome;
  ControlesDeZoom* _zoom;
  TelaGrande* _tela;
  Divisoria* _divisoria;
  QScrollArea* _faixa;
  QWidget* _conteudoFaixa;
  QHash<QString, TileParticipante*> _tiles;
  QStringList _ordemFaixa;
};

}  // namespace room
