#pragma once
// What a screen of the shell's content area that another unit builds (the chat page) learns
// of the window around it: in narrow windows the channel column is a drawer, and the screen's
// header carries the button that opens it.
#include <functional>

class TelaDeConteudo {
 public:
  virtual ~TelaDeConteudo() = default;
  // Set while the window is narrow (the action opens the drawer); empty otherwise.
  virtual void definirAbrirGaveta(std::function<void()> abrir) = 0;
};
