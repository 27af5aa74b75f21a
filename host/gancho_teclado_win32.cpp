/*
 * Watches one key through a low-level keyboard hook run by its own message-pumping thread.
 * Installing claims a process-wide slot, starts the thread and waits for it to report whether the
 * hook was set; removing posts a quit message, joins the thread and frees the slot. The hook
 * procedure gets no context pointer, so it finds the object through that slot. The watched key,
 * the last state and the hook handle are atomics because more than one thread touches them.
 */
#include "host/gancho_teclado_win32.h"

#include <windows.h>

namespace tecla_falar {
namespace {

std::atomic<GanchoTecladoWin32*> gAtivo{nullptr};

}  // namespace

GanchoTecladoWin32::~GanchoTecladoWin32() { remover(); }

bool GanchoTecladoWin32::instalar(int codigo) {
  _codigo.store(codigo);
  // A running hook only needs the new code, stored above.
  if (_thread.joinable()) return true;
  GanchoTecladoWin32* esperado = nullptr;
  if (!gAtivo.compare_exchange_strong(esperado, this)) return false;
  _ultimo.store(false);
  HANDLE pronto = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!pronto) {
    gAtivo.store(nullptr);
    return false;
  }
  _thread = std::thread(&GanchoTecladoWin32::executar, this, pronto);
  WaitForSingleObject(pronto, 5000);
  CloseHandle(pronto);
  if (!_gancho.load()) {
    remover();
    return false;
  }
  return true;
}

void GanchoTecladoWin32::remover() {
  if (_thread.joinable()) {
    // The thread may not have its queue yet: retry until the message is posted.
    while (!PostThreadMessageW(_idThread.load(), WM_QUIT, 0, 0) && _gancho.load()) Sleep(1);
    _thread.join();
  }
  GanchoTecladoWin32* eu = this;
  gAtivo.compare_exchange_strong(eu, nullptr);
  _ultimo.store(false);
}

bool GanchoTecladoWin32::apertada() const {
  const int codigo = _codigo.load();
  return codigo != 0 && (GetAsyncKeyState(codigo) & 0x8000) != 0;
}

void GanchoTecladoWin32::executar(void* pronto) {
  _idThread.store(GetCurrentThreadId());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the thread's queue
  HHOOK h = SetWindowsHookExW(WH_KEYBOARD_LL, reinterpret_cast<HOOKPROC>(&procedimento), GetModuleHandleW(nullptr), 0);
  _gancho.store(h);
  SetEvent(static_cast<HANDLE>(pronto));
  if (!h) return;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnhookWindowsHookEx(h);
  _gancho.store(nullptr);
}

long long __stdcall GanchoTecladoWin32::procedimento(int nCode, unsigned long long wParam, long long lParam) {
  GanchoTecladoWin32* g = gAtivo.load();
  if (nCode == HC_ACTION && g) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (int(k->vkCode) == g->_codigo.load()) {
      const bool abaixo = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
      const bool acima = wParam == WM_KEYUP || wParam == WM_SYSKEYUP;
      // The exchange stores the new state and yields the old one, so held-key repeats stay quiet:
      // down, down, up reports true once and then false once. An up with no earlier down matches
      // the initial false and reports nothing. aoMudar is read here without a lock, so set it
      // before installing.
      if ((abaixo || acima) && g->_ultimo.exchange(abaixo) != abaixo && g->aoMudar) g->aoMudar(abaixo);
    }
  }
  return CallNextHookEx(nullptr, nCode, WPARAM(wParam), LPARAM(lParam));
}

}  // namespace tecla_falar
