#pragma once
// The push-to-talk key source of Windows: a low-level keyboard hook (WH_KEYBOARD_LL) on a
// thread of its own that only pumps messages, so a busy UI thread never makes Windows drop the
// hook. The hook watches one virtual key, never swallows it (every event goes on to the next
// hook) and reports only transitions; repeats and other keys are ignored. Key events are never
// logged. `aoMudar` runs on the hook's thread: the caller marshals it.
#include <atomic>
#include <functional>
#include <thread>

namespace tecla_falar {

class GanchoTecladoWin32 {
 public:
  GanchoTecladoWin32() = default;
  ~GanchoTecladoWin32();
  GanchoTecladoWin32(const GanchoTecladoWin32&) = delete;
  GanchoTecladoWin32& operator=(const GanchoTecladoWin32&) = delete;

  // Starts watching `codigo` (or retargets a running hook); false when the hook can't be set.
  // One hook per process.
  bool instalar(int codigo);
  void remover();
  // The key's physical state now (GetAsyncKeyState), for a key-up that was never delivered.
  bool apertada() const;
  bool instalado() const { return _thread.joinable(); }

  std::function<void(bool apertada)> aoMudar;

 private:
  static long long __stdcall procedimento(int nCode, unsigned long long wParam, long long lParam);
  void executar(void* pronto);

  std::thread _thread;
  std::atomic<unsigned long> _idThread{0};
  std::atomic<int> _codigo{0};
  std::atomic<bool> _ultimo{false};
  std::atomic<void*> _gancho{nullptr};
};

}  // namespace tecla_falar
