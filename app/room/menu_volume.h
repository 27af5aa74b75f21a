#pragma once
// The per-participant volume menu: how loud one peer's voice (and, while the peer shares, the
// shared screen's sound) plays here, back to 100 %, and a local mute. Nothing is sent to anyone;
// the engine keeps the values on this computer.
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "app/room/sala_vista.h"
#include "app/ui/clicavel.h"
#include "app/ui/controles.h"
#include "app/ui/menu_contexto.h"

class Botao;
class Rotulo;

namespace room {

// A volume slider that the keyboard moves too (arrows 1 %, Page keys 10 %, Home/End).
class DeslizanteVolume : public Deslizante {
  Q_OBJECT
 public:
  DeslizanteVolume(int valor, std::function<void(double)> aoMudar, QWidget* pai = nullptr);
  // Sets and reports a value (rounded, within 0..200), as the keyboard and screen readers do.
  void definirPorFora(double v);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void(double)> _aoMudar;
};

// "Silenciar", or "Dessilenciar" on the destructive look while the peer is muted here.
class BotaoSilenciar : public Clicavel {
  Q_OBJECT
 public:
  explicit BotaoSilenciar(QWidget* pai = nullptr);
  void definir(bool silenciado);
  bool silenciado() const { return _silenciado; }
  QString texto() const;
  QSize sizeHint() const override { return {200, 34}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  bool _silenciado = false;
};

// The menu's header.
class MenuVolume : public QWidget {
  Q_OBJECT
 public:
  MenuVolume(SalaVista* sala, QString id, QWidget* pai = nullptr);

  // "voz" or "tela"; null when that line is not shown.
  DeslizanteVolume* deslizante(const QString& tipo) const { return _linhas.value(tipo).deslizante; }
  Rotulo* rotuloDaLinha(const QString& tipo) const { return _linhas.value(tipo).rotulo; }
  QString textoDoValor(const QString& tipo) const;
  int valor(const QString& tipo) const { return _valor.value(tipo, 100); }
  Botao* restaurar() const { return _restaurar; }
  BotaoSilenciar* silenciar() const { return _silenciar; }
  // Sets one kind as its slider would (rounded, shown at once, given to the engine).
  void definir(const QString& tipo, double valor);

 private:
  struct Linha {
    Rotulo* rotulo = nullptr;
    DeslizanteVolume* deslizante = nullptr;
    Rotulo* valor = nullptr;
  };
  void linha(const QString& tipo, const QString& rotulo);
  void atualizarSilencio();
  QPointer<SalaVista> _sala;
  QString _id;
  bool _compartilhava = false;
  QHash<QString, int> _valor;
  QHash<QString, Linha> _linhas;
  Botao* _restaurar;
  BotaoSilenciar* _silenciar;
};

namespace palco {
// Opens the menu for `id` at a global point, with the caller's extra items below the header.
// Nothing for "self" or an id that is not a present peer.
void abrirMenuVolumeCom(SalaVista* sala, const QString& id, QPointF global, QVector<ItemMenu> itens = {});
}  // namespace palco

}  // namespace room
