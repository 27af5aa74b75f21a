#pragma once
// The floating control bar of the room screen: split pills for camera, screen, microphone and
// loudspeaker (each with its menu behind the chevron), the swap-share, sounds and settings
// buttons and hang-up. It keeps no call state: `atualizar` reads the room's flags, and every
// action is one call on the room.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/room/dispositivos.h"
#include "app/room/sala_vista.h"
#include "app/ui/clicavel.h"

namespace room {

enum class EstadoPilula { neutro, ligado, cortado };

// A pill split in a toggle half and a chevron half that opens the pill's menu.
class PilulaDividida : public QWidget {
  Q_OBJECT
 public:
  PilulaDividida(QString chave, QWidget* pai = nullptr);
  void definir(double tamanho, EstadoPilula estado, const QString& icone, const QString& tooltip,
               std::function<void()> alternar, const QString& tooltipChevron, std::function<void(QWidget*)> menu);
  EstadoPilula estado() const { return _estado; }
  const QString& icone() const { return _icone; }
  Clicavel* principal() const { return _principal; }
  Clicavel* chevron() const { return _chevron; }
  const QString& chave() const { return _chave; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString _chave;
  double _tamanho = 41.6;
  EstadoPilula _estado = EstadoPilula::neutro;
  QString _icone;
  Clicavel* _principal;
  Clicavel* _chevron;
  std::function<void(QWidget*)> _menu;
};

// A circle with an icon (swap-share, sounds, settings).
class BotaoRedondo : public Clicavel {
  Q_OBJECT
 public:
  BotaoRedondo(QString icone, QString tooltip, QWidget* pai = nullptr);
  void definir(double tamanho, bool ativo);
  const QString& icone() const { return _icone; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _icone;
  bool _ativo = false;
};

class BotaoDesligar : public Clicavel {
  Q_OBJECT
 public:
  explicit BotaoDesligar(QWidget* pai = nullptr);
  void definir(double tamanho);

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
};

class BarraDaChamada : public QWidget {
  Q_OBJECT
 public:
  BarraDaChamada(SalaVista* sala, bool compacto, std::function<void()> abrirConfiguracoes, ListarDispositivos listar,
                 QWidget* pai = nullptr);

  void definirCompacto(bool compacto);
  void atualizar();
  // The box's size for the widest it may be (compact bars wrap their items onto more lines).
  QSize tamanhoPara(int larguraMax) const;
  void definirLarguraMax(int larguraMax);

  // Items in order as they stand now; keys "barra:camera", "barra:tela", "trocar", "sep1",
  // "barra:mic", "barra:saida", "sons", "config", "sep2", "sair".
  QStringList itensVisiveis() const;
  QWidget* item(const QString& chave) const { return _itens.value(chave); }
  PilulaDividida* pilula(const QString& chave) const { return qobject_cast<PilulaDividida*>(item(chave)); }
  double tamanho() const { return _compacto ? 36.8 : 41.6; }

  // The sounds panel's opener (given the bar's sounds button); without one the button only shows.
  using AbrirSons = std::function<void(SalaVista* sala, QWidget* botao)>;
  static void definirAbrirSons(AbrirSons f);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Disposicao {
    QHash<QString, QRect> caixas;
    QSize tamanho;
  };
  Disposicao dispor(int larguraMax) const;
  QWidget* separador(const QString& chave);

  QPointer<SalaVista> _sala;
  bool _compacto;
  std::function<void()> _abrirConfiguracoes;
  ListarDispositivos _listar;
  QHash<QString, QWidget*> _itens;
  QStringList _ordem;
  int _larguraMax = 10000;
};

}  // namespace room
