#pragma once
// The kit's gallery: every control in every state, painted from the running palette.
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/menu_contexto.h"

namespace galeria {
// The full page (sections of controls, states forced with synthetic input).
QWidget* pagina(QWidget* pai = nullptr);
// The benchmark page: `botoes` buttons, `campos` fields and every icon.
QWidget* paginaDeCarga(int botoes, int campos, QWidget* pai = nullptr);
// Avatars, item art and names, fonts, the reorderable list, the update strip, a menu opener.
void adicionarSecoesDeImagens(QVBoxLayout* l, QWidget* pagina);
// Only those sections, on the page background (their stored pictures).
QWidget* paginaDeImagens(QWidget* pai = nullptr);
// A menu with every kind of row.
QVector<ItemMenu> exemploDeMenu();
// The members list of the paint benchmark: `n` rows of avatar with dot and name with effect.
QWidget* listaDeMembros(int n, QWidget* pai = nullptr);
}  // namespace galeria
