/*
 * Answers the idle time on Windows from two system functions that are looked up once, on the first
 * query. The outcome of that lookup is kept for the process, even when it failed.
 */
#include <windows.h>

#include "app/calls/ociosidade.h"

namespace {

using FnUltimaEntrada = BOOL(WINAPI*)(PLASTINPUTINFO);
using FnTick = DWORD(WINAPI*)();

struct Ligacoes {
  FnUltimaEntrada ultimaEntrada = nullptr;
  FnTick tick = nullptr;
};

const Ligacoes& ligacoes() {
  static const Ligacoes l = [] {
    Ligacoes r;
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
    if (!user32 || !kernel32) return r;
    r.ultimaEntrada = reinterpret_cast<FnUltimaEntrada>(reinterpret_cast<void*>(GetProcAddress(user32, "GetLastInputInfo")));
    r.tick = reinterpret_cast<FnTick>(reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTickCount")));
    // The query tests ultimaEntrada alone, so clearing it here also covers a missing tick
    // function.
    if (!r.tick) r.ultimaEntrada = nullptr;
    return r;
  }();
  return l;
}

}  // namespace

std::optional<int> OciosidadeWindows::segundos() {
  const Ligacoes& l = ligacoes();
  if (!l.ultimaEntrada) return std::nullopt;
  LASTINPUTINFO info{};
  // GetLastInputInfo requires the structure's size to be set before the call.
  info.cbSize = sizeof info;
  if (!l.ultimaEntrada(&info)) return std::nullopt;
  return ociosidade::segundosEntre(l.tick(), info.dwTime);
}

namespace ociosidade {
std::optional<int> segundos() { return OciosidadeWindows::segundos(); }
}  // namespace ociosidade
