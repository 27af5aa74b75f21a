// Files from UTF-8 paths through the wide API, and the log that takes over standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/texto_win32.h"
#include "host/mic/arquivos_win32.h"
#include "tests/win32/filho.h"

namespace {

// Writes through the functions under test and reads the result back with wide paths, so that a
// wrong path conversion shows as a missing or different file. The log test runs in a child
// process, because abrirLog takes over standard error for the whole process. The parent reads the
// file after the child has exited.
long long tamanho(const std::wstring& p) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &a)) return -1;
  return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

std::string conteudo(const std::wstring& p) {
  std::ifstream f(std::filesystem::path(p), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// argv[1] and argv[2] are "--filho" and the name, so the path is argv[3]. Exit codes 2 and 3 tell
// a missing path from a refused log.
const filho::Registrar kLog(L"log", [](int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  if (!arquivos_win32::abrirLog(texto_win32::utf8(argv[3]))) return 3;
  std::fprintf(stderr, "pelo-crt ");
  DWORD k = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "pela-api", 8, &k, nullptr);
  return 0;
});

}  // namespace

TEST(ArquivosWin32, WavEmCaminhoNaoAscii) {
  const std::wstring pasta = filho::pastaTemporaria() + L"\\Jos\u00e9 \u00c7\u00e3o \u65e5\u672c";
  ASSERT_TRUE(CreateDirectoryW(pasta.c_str(), nullptr));
  const std::wstring caminho = pasta + L"\\grava\u00e7\u00e3o.wav";
  const std::vector<float> amostras(48000 * 3, 0.25f);
  ASSERT_TRUE(arquivos_win32::gravarWav(texto_win32::utf8(caminho), amostras.data(), int(amostras.size()), 48000));
  // Three seconds at 48000 samples and 2 bytes each make 288000 bytes, after a 44-byte header.
  EXPECT_EQ(tamanho(caminho), 44 + 288000);
  EXPECT_EQ(conteudo(caminho).substr(0, 4), "RIFF");
  // The narrow API reads the same bytes in the ANSI code page: another, missing file.
  FILE* estreito = std::fopen(texto_win32::utf8(caminho).c_str(), "rb");
  EXPECT_EQ(estreito, nullptr);
  if (estreito) std::fclose(estreito);
}

TEST(ArquivosWin32, LogRecebeOsDoisCaminhosDeSaida) {
  const std::wstring caminho = filho::pastaTemporaria() + L"\\webrtc-\u00e9.log";
  // The quotes keep a path with spaces as one argument.
  ASSERT_EQ(filho::executar(L"log", L"\"" + caminho + L"\""), 0);
  EXPECT_EQ(conteudo(caminho), "pelo-crt pela-api");
}

TEST(ArquivosWin32, LogRecusado) {
  EXPECT_FALSE(arquivos_win32::abrirLog(std::string(260, 'a')));
  EXPECT_FALSE(arquivos_win32::abrirLog(texto_win32::utf8(filho::pastaTemporaria() + L"\\nao\\existe\\x.log")));
  EXPECT_FALSE(arquivos_win32::abrirLog("\xff\xfe"));  // not UTF-8
}
