#pragma once
// The push-to-talk key names of the preference to Windows virtual-key codes. Free of Qt: the
// Linux host and the Windows forms share it.
#include <string_view>

namespace tabela_teclas {

inline constexpr int kTeclaPadrao = 75;  // K

// KeyA..KeyZ, Digit0..Digit9, Space, F1..F24, CapsLock, Backquote, ShiftLeft, ControlLeft,
// AltLeft; anything else is K.
int codigo(std::string_view nome);

}  // namespace tabela_teclas
