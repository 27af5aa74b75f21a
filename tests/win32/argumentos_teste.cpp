// The arguments a Windows program hands the application: split like the C runtime, program
// path dropped, UTF-16 to UTF-8, an element that isn't valid UTF-16 becomes "".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/texto_win32.h"
#include "host/argumentos_win32.h"
#include "tests/win32/filho.h"

using Lista = std::vector<std::string>;

TEST(ArgumentosWin32, Divisao) {
  struct Caso {
    const wchar_t* linha;
    Lista esperado;
  } casos[] = {
      {L"ondrel.exe", {}},
      {L"\"C:\\Program Files\\Ondrel\\ondrel.exe\" --oculto", {"--oculto"}},
      {L"ondrel.exe \"ondrel://auth/login?code=a b\" x", {"ondrel://auth/login?code=a b", "x"}},
      {L"ondrel.exe a\\\"b \"\"", {"a\"b", ""}},
      {L"ondrel.exe a\u00e7a\u00ed \U0001F389", {"a\xc3\xa7" "a\xc3\xad", "\xf0\x9f\x8e\x89"}},
      {L"ondrel.exe ok \xD800 fim", {"ok", "", "fim"}},  // a lone surrogate
  };
  for (const Caso& c : casos) EXPECT_EQ(hospedeiro::argumentosWin32(c.linha), c.esperado);
}

TEST(ArgumentosWin32, CortaEm32767Unidades) {
  const std::wstring longo(40000, L'a');
  const Lista r = hospedeiro::argumentosWin32((L"p.exe " + longo).c_str());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].size(), 32767u);
}

// Written by the child: each argument it received, one per line, in hex.
static const filho::Registrar kEco(L"eco", [](int, wchar_t**) {
  wchar_t saida[1024];
  GetEnvironmentVariableW(L"ONDREL_TESTE_SAIDA", saida, 1024);
  std::ofstream f(std::filesystem::path(saida), std::ios::binary);
  for (const std::string& a : hospedeiro::argumentosWin32()) {
    for (unsigned char c : a) f << std::hex << int(c) << ' ';
    f << '\n';
  }
  return 0;
});

TEST(ArgumentosWin32, PorCreateProcessW) {
  const std::wstring saida = filho::pastaTemporaria() + L"\\args.txt";
  ASSERT_EQ(filho::executar(L"eco", L"\u00e9 --oculto \xDC00", {{L"ONDREL_TESTE_SAIDA", saida}}), 0);
  std::ifstream f{std::filesystem::path(saida)};
  std::string linha;
  std::vector<std::string> linhas;
  while (std::getline(f, linha)) linhas.push_back(linha);
  // "--filho eco" first, then what we passed: é (c3 a9), --oculto, the lone surrogate as "".
  ASSERT_EQ(linhas.size(), 5u);
  EXPECT_EQ(linhas[2], "c3 a9 ");
  EXPECT_EQ(linhas[3], "2d 2d 6f 63 75 6c 74 6f ");
  EXPECT_EQ(linhas[4], "");
}
