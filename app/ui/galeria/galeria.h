#pragma once
// The kit's gallery: every control in every state, painted from the running palette.
#include <QWidget>

namespace galeria {
// The full page (sections of controls, states forced with synthetic input).
QWidget* pagina(QWidget* pai = nullptr);
// The benchmark page: `botoes` buttons, `campos` fields and every icon.
QWidget* paginaDeCarga(int botoes, int campos, QWidget* pai = nullptr);
}  // namespace galeria
