#pragma once
// Cosmetic items of a profile (frame, banner, nameplate, name effect): validated ids and their
// packaged art. Ids come from rows other users write; only a whitelisted id ever becomes a path.
#include <QJsonObject>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/ui/arte_raster.h"

struct ItensLoja {
  std::optional<QString> lojaMoldura, lojaBanner, lojaPlaquinha, lojaEfeito;
  bool operator==(const ItensLoja&) const = default;
};

namespace loja {
const QStringList& temas();     // the eleven item themes (banners, nameplates)
const QStringList& molduras();  // the themes and "riso"
const QStringList& efeitos();   // the themes and "rgb"
// The still art's asset name: "assets/loja/<tipo>-<id>.svg"; empty for an id not of that kind.
QString arquivo(const QString& tipo, const QString& id);
// Where a nameplate's art is anchored when cropped.
Qt::Alignment alinhamentoPlaquinha(const QString& id);
// Transparent at the left, 0.35 at 30 %, opaque from 68 %.
MascaraGradiente mascaraPlaquinha();
}  // namespace loja

ItensLoja itensLoja(const std::optional<QJsonObject>& perfil);

// Marks a subtree whose cosmetic art may move (a speaking tile, a hovered row, the profile card).
class ArteAnimada : public QWidget {
  Q_OBJECT
 public:
  explicit ArteAnimada(bool animar, QWidget* filho = nullptr, QWidget* pai = nullptr);
  void definirAnimar(bool a);
  bool animar() const { return _animar; }
  // `animar` of the nearest enclosing marker; false without one.
  static bool de(const QWidget* w);
  static ArteAnimada* marcador(const QWidget* w);

 Q_SIGNALS:
  void animarMudou(bool animar);

 private:
  bool _animar;
};

// Calls `f(ArteAnimada::de(w))` whenever that value changes: a new enclosing marker (the widget
// moved) or its `animar` changed. Lives as long as `w`.
void seguirArteAnimada(QWidget* w, std::function<void(bool)> f);

// `filho` (an avatar of diameter `tamanho`) with the frame art over it, 0.2 × tamanho outside
// on every side; the frame ignores the pointer.
QWidget* comMolduraLoja(QWidget* filho, const QString& id, qreal tamanho, QWidget* pai = nullptr);
// The banner art filling its space (cover).
QWidget* bannerLoja(const QString& id, QWidget* pai = nullptr);
// The nameplate art as a layer filling `pai` (following its size), clipped to `raio`, faded in
// from the left, ignoring the pointer.
QWidget* plaquinhaLoja(const QString& id, qreal raio, QWidget* pai);
