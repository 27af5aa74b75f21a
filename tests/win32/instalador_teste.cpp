// Handing over to the installer: a process of its own with the silent-install arguments in
// their order; a path with a quote is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/foundation/instalador_win32.h"
#include "engine/texto_win32.h"
#include "tests/win32/filho.h"

namespace {

// Stands in for the installer: writes its command line where the environment says.
int comoInstalador() {
  wchar_t saida[1024];
  if (!GetEnvironmentVariableW(L"ONDREL_TESTE_SAIDA", saida, 1024)) return 1;
  std::wofstream f{std::filesystem::path(saida)};
  f << GetCommandLineW();
  return 0;
}

std::wstring lerTudo(const std::wstring& p) {
  std::wifstream f{std::filesystem::path(p)};
  return std::wstring(std::istreambuf_iterator<wchar_t>(f), {});
}

}  // namespace

TEST(InstaladorWin32, LinhaDeComando) {
  EXPECT_EQ(atualizacao::linhaDoInstalador(L"C:\\t\\setup.exe", false),
            L"\"C:\\t\\setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS");
  EXPECT_EQ(atualizacao::linhaDoInstalador(L"C:\\t\\setup.exe", true),
            L"\"C:\\t\\setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /REABRIR");
}

TEST(InstaladorWin32, IniciaProcessoSeparado) {
  const std::wstring pasta = filho::pastaTemporaria();
  // A copy of this program in a non-ASCII folder plays the installer.
  const std::wstring instalador = pasta + L"\\atualiza\u00e7\u00e3o.exe";
  ASSERT_TRUE(CopyFileW(filho::programa().c_str(), instalador.c_str(), FALSE));
  const std::wstring saida = pasta + L"\\linha.txt";
  SetEnvironmentVariableW(L"ONDREL_TESTE_SAIDA", saida.c_str());
  SetEnvironmentVariableW(L"ONDREL_TESTE_INSTALADOR", L"1");
  ASSERT_TRUE(atualizacao::iniciarInstaladorWin32(texto_win32::utf8(instalador), true));
  SetEnvironmentVariableW(L"ONDREL_TESTE_INSTALADOR", nullptr);
  std::wstring linha;
  for (int i = 0; i < 200 && linha.empty(); ++i) {
    Sleep(50);
    linha = lerTudo(saida);
  }
  EXPECT_EQ(linha, atualizacao::linhaDoInstalador(instalador, true));
  EXPECT_FALSE(atualizacao::iniciarInstaladorWin32("C:\\a\"b.exe", false));
  EXPECT_FALSE(atualizacao::iniciarInstaladorWin32(texto_win32::utf8(pasta + L"\\falta.exe"), false));
}

// The copy started as the installer runs this instead of the tests.
static const bool kComoInstalador = [] {
  wchar_t v[4];
  if (GetEnvironmentVariableW(L"ONDREL_TESTE_INSTALADOR", v, 4)) ExitProcess(comoInstalador());
  return true;
}();
