// The low-level keyboard hook: keys injected with SendInput give exactly two transitions for a
// press with repeats, other keys nothing, and the events still reach an older hook.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "host/gancho_teclado_win32.h"
#include "host/tabela_teclas.h"

namespace {

// Injects keys and watches them from two sides: the hook under test reports transitions through
// aoMudar, while an older hook counts the Q events that are passed on to it. The older hook runs
// on the test's thread and needs its messages pumped, so each check waits in bombearAte. The key
// name table is tested separately.
std::atomic<int> gVistosPeloOutro{0};

// Counts presses and releases of Q alike and passes everything on.
LRESULT CALLBACK outroGancho(int nCode, WPARAM w, LPARAM l) {
  if (nCode == HC_ACTION && reinterpret_cast<const KBDLLHOOKSTRUCT*>(l)->vkCode == 'Q') ++gVistosPeloOutro;
  return CallNextHookEx(nullptr, nCode, w, l);
}

void tecla(WORD vk, bool solta) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = solta ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

// Pumps this thread's messages (the other hook runs here) until `feito` or 5 s.
template <typename F>
bool bombearAte(F feito) {
  for (DWORD fim = GetTickCount() + 5000; GetTickCount() < fim;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    if (feito()) return true;
    Sleep(5);
  }
  return feito();
}

}  // namespace

TEST(TabelaTeclas, Nomes) {
  // Names outside the table give 75, the code of K. Function keys count up from F1 at 112, so F24
  // is 112 + 23, or 135. Letters must be upper case and single.
  struct Caso {
    const char* nome;
    int codigo;
  } casos[] = {{"KeyA", 65}, {"KeyZ", 90}, {"Keya", 75}, {"Key?", 75}, {"Digit0", 48}, {"DigitX", 75},
               {"Space", 32}, {"F1", 112}, {"F24", 135}, {"F25", 75}, {"F0", 75}, {"Fx", 75},
               {"CapsLock", 20}, {"Backquote", 192}, {"ShiftLeft", 160}, {"ControlLeft", 162},
               {"AltLeft", 164}, {"", 75}, {"KeyAB", 75}};
  for (const Caso& c : casos) EXPECT_EQ(tabela_teclas::codigo(c.nome), c.codigo) << c.nome;
}

TEST(GanchoTecladoWin32, DuasTransicoesSemEngolir) {
  // Installed first, because Windows calls the newest hook first: this one sees a key if the other
  // passes it on.
  HHOOK outro = SetWindowsHookExW(WH_KEYBOARD_LL, outroGancho, GetModuleHandleW(nullptr), 0);
  ASSERT_TRUE(outro);
  std::mutex m;
  std::vector<bool> ptt;
  tecla_falar::GanchoTecladoWin32 g;
  g.aoMudar = [&](bool a) {
    // The lock guards the list in case the callback runs on another thread.
    std::lock_guard l(m);
    ptt.push_back(a);
  };
  ASSERT_TRUE(g.instalar(tabela_teclas::codigo("KeyQ")));
  EXPECT_FALSE(tecla_falar::GanchoTecladoWin32().instalar('Q')) << "one hook per process";

  tecla('W', false);
  tecla('W', true);
  for (int i = 0; i < 3; ++i) tecla('Q', false);  // down and two repeats
  tecla('Q', true);
  // Three downs and one up make four events, though aoMudar may report just two.
  ASSERT_TRUE(bombearAte([&] { return gVistosPeloOutro.load() >= 4; })) << gVistosPeloOutro.load();
  bombearAte([&] {
    std::lock_guard l(m);
    return ptt.size() >= 2;
  });
  {
    std::lock_guard l(m);
    EXPECT_EQ(ptt, (std::vector<bool>{true, false}));
  }
  EXPECT_FALSE(g.apertada());

  g.remover();
  EXPECT_FALSE(g.instalado());
  tecla('Q', false);
  tecla('Q', true);
  // Waits for the two further events to reach the older hook, so that the unchanged list means
  // something.
  bombearAte([] { return gVistosPeloOutro.load() >= 6; });
  std::lock_guard l(m);
  EXPECT_EQ(ptt.size(), 2u) << "removed: nothing more";
  UnhookWindowsHookEx(outro);
}
