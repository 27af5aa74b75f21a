#pragma once
#include <QStringList>

namespace hospedeiro {
// argv after the program name as UTF-8 text; an argument that is not valid UTF-8 becomes "",
// and each is cut to 32767 UTF-16 units.
QStringList argumentosDoPrograma(int argc, char** argv);
}
