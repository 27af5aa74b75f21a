// Core Audio through Wine's mmdevapi: the default endpoints answer an id or "" and the ducking
// opt-out runs over whatever endpoints exist. Wine's session controls may be stubs, so the
// count is not asserted beyond "no endpoint, nothing set".
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include "host/dispositivos_padrao_win32.h"

TEST(DispositivosWin32, PadraoEDucking) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string mic = dispositivos_padrao::idPadraoWin32(true);
  const std::string saida = dispositivos_padrao::idPadraoWin32(false);
  for (const std::string& id : {mic, saida})
    if (!id.empty()) EXPECT_EQ(id.front(), '{') << id;
  const int n = dispositivos_padrao::sairDoDuckingWin32();
  EXPECT_GE(n, 0);
  if (mic.empty() && saida.empty()) EXPECT_EQ(n, 0);
  CoUninitialize();
}

TEST(DispositivosWin32, SemEnumeradorZero) {
  // Outside any apartment CoCreateInstance fails: both answer their neutral values.
  EXPECT_EQ(dispositivos_padrao::idPadraoWin32(true), "");
  EXPECT_EQ(dispositivos_padrao::sairDoDuckingWin32(), 0);
}
