// Idle time from GetLastInputInfo: input injected with SendInput brings it back to zero.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/calls/ociosidade.h"

TEST(OciosidadeWindows, EntradaZera) {
  Sleep(1100);
  const auto antes = OciosidadeWindows::segundos();
  ASSERT_TRUE(antes.has_value());
  EXPECT_GE(*antes, 1);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = 3;
  in.mi.dy = 3;
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
  // Wine records the input when its server has processed it.
  std::optional<int> depois;
  for (int i = 0; i < 100 && depois != 0; ++i) {
    Sleep(10);
    depois = OciosidadeWindows::segundos();
  }
  ASSERT_TRUE(depois.has_value());
  EXPECT_EQ(*depois, 0);
  EXPECT_EQ(ociosidade::segundos(), depois);
}
