/*
 * Builds the icon button that opens the drawer: a tap sets the shared inicio::gavetaAberta() state
 * to true, and the tooltip text doubles as the accessible name.
 */
#include "app/screens/shell/botao_gaveta.h"

#include "app/screens/shell/janela.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"

namespace shell {

IconeBtn* novoBotaoGaveta(QWidget* pai) {
  OpcoesIconeBtn op;
  op.icone = QStringLiteral("gaveta");
  op.tooltip = QStringLiteral("Abrir a lista de conversas e canais");
  op.tamanho = 40;
  op.tamanhoIcone = 22;
  op.cor = T::tinta();
  auto* b = new IconeBtn(op, [] { inicio::gavetaAberta().definir(true); }, pai);
  b->setAccessibleName(op.tooltip);
  return b;
}

}  // namespace shell
