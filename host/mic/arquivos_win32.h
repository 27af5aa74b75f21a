#pragma once
// Files the host writes on Windows from the channel's UTF-8 paths: always through the wide
// API, since the ANSI code page would mangle a non-ASCII user folder.
#include <cstdint>
#include <string>
#include <vector>

namespace arquivos_win32 {

// Creates or truncates the file and writes every byte; false on any failure.
bool gravar(const std::string& caminhoUtf8, const std::vector<uint8_t>& bytes);
// The recording: n float samples at `taxa` as a mono 16-bit WAV file.
bool gravarWav(const std::string& caminhoUtf8, const float* amostras, int n, int taxa);
// Sends the process's standard error (the Win32 handle and the C runtime's descriptor 2, so
// both WriteFile(GetStdHandle) and fprintf(stderr) land there) to a new file. A path of 260
// characters or more, or one that can't be created, answers false and changes nothing.
bool abrirLog(const std::string& caminhoUtf8);

}  // namespace arquivos_win32
