#pragma once
// The process's one full-screen layer: a participant's camera ("tile:" + id) or the theater's
// large picture ("teatro") over the whole window, with the window itself in full screen. Opening
// another view closes the open one first (synchronously, so two opens never stack); Escape, the
// layer's button, the room screen going away or the content vanishing close it.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/foundation/observavel.h"
#include "app/room/sala_vista.h"

namespace room {

class BotaoVeu;
class EtiquetaDoTile;
class VideoDe;

class TelaCheia {
 public:
  using Construtor = std::function<QWidget*(QWidget* pai)>;
  // The key of the open view, none while closed.
  static Observavel<std::optional<QString>>& aberta();
  // Without the root overlay nothing opens.
  static void abrir(const QString& chave, Construtor construtor);
  static void fechar();
  // Closes after the current frame, unless another view was opened meanwhile.
  static void fecharDepois();
  static QWidget* camada();
  // The window manager's full screen (the process's window service by default).
  static void definirJanela(std::function<void(bool cheia)> f);
};

// The camera of one tile, filling the layer, with its name label.
class CameraEmTelaCheia : public QWidget {
  Q_OBJECT
 public:
  CameraEmTelaCheia(SalaVista* sala, QString id, QWidget* pai = nullptr);
  void atualizar();
  VideoDe* video() const { return _video; }
  EtiquetaDoTile* etiqueta() const { return _etiqueta; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QPointer<SalaVista> _sala;
  QString _id;
  VideoDe* _video;
  EtiquetaDoTile* _etiqueta;
};

// The theater's large picture while the room is in the theater layout with a subject.
class TeatroEmTelaCheia : public QWidget {
  Q_OBJECT
 public:
  TeatroEmTelaCheia(SalaVista* sala, QWidget* pai = nullptr);
  void atualizar();
  QWidget* telaGrande() const { return _tela; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<SalaVista> _sala;
  QWidget* _tela;
};

namespace palco {
void abrirTileEmTelaCheiaReal(SalaVista* sala, const QString& id);
void abrirTeatroEmTelaCheia(SalaVista* sala);
}  // namespace palco

}  // namespace room
