/*
 * Sets up the main window's title, geometry and an empty, named central widget as content area.
 */
#include "host/janela_principal.h"

namespace hospedeiro {

JanelaPrincipal::JanelaPrincipal() {
  setWindowTitle(QStringLiteral("Ondrel"));
  setGeometry(10, 10, 1280, 800);
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("areaConteudo"));
  setCentralWidget(area);
}

}  // namespace hospedeiro
