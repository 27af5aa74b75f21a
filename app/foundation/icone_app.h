#pragma once
// The product's mark, drawn from vector art held in the program (tray icon, window frame).
#include <QIcon>
#include <QPixmap>

namespace iconeApp {
QPixmap logo(int lado, qreal escala = 1.0);
QIcon icone();
}  // namespace iconeApp
