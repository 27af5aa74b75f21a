#pragma once
// Some checks need a fresh process (a process-wide installation, an environment value, the
// arguments Windows hands over): the test starts its own program again with "--filho <nome>"
// and the rest of its command line, and the registered function runs instead of the tests.
#include <windows.h>

#include <functional>
#include <map>
#include <string>

namespace filho {

using Funcao = std::function<int(int argc, wchar_t** argv)>;
std::map<std::wstring, Funcao>& registro();

struct Registrar {
  Registrar(const wchar_t* nome, Funcao f) { registro()[nome] = std::move(f); }
};

// Runs this program with `cauda` after "--filho <nome>" and `ambiente` added to ours
// ("NOME=valor" pairs); answers its exit code, or -1 when it could not be started.
int executar(const std::wstring& nome, const std::wstring& cauda = L"",
             const std::map<std::wstring, std::wstring>& ambiente = {});

std::wstring programa();
std::wstring pastaTemporaria();  // a fresh folder of this test run

}  // namespace filho
