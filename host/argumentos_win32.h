#pragma once
// The program's arguments on Windows: the command line split as the C runtime would, the
// program path dropped, each argument UTF-8 ("" when it is not valid UTF-16, e.g. a lone
// surrogate), at most 32767 UTF-16 units of each read.
#include <string>
#include <vector>

namespace hospedeiro {

std::vector<std::string> argumentosWin32(const wchar_t* linhaDeComando);
std::vector<std::string> argumentosWin32();  // of GetCommandLineW()

}  // namespace hospedeiro
