#pragma once
// For the start-up benchmark: with ONDREL_AVISAR_QUADRO set, the host writes the line "quadro"
// to standard output once the main window has painted its first frame.
class QWidget;

namespace hospedeiro {
void avisarPrimeiroQuadro(QWidget* janela);
}
