#pragma once
// The product's logo as a picture, drawn contained and centred in a box of `tamanho` logical px.
#include <QPixmap>
#include <QSize>

namespace entrada {
inline constexpr const char* kArquivoLogo = ":/assets/img/logo-transparente.svg";
QPixmap logo(QSize tamanho, qreal escala);
}  // namespace entrada
