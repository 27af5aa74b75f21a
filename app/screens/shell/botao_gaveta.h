#pragma once
// The button of narrow windows' content headers that opens the channel drawer.
class IconeBtn;
class QWidget;

namespace shell {

IconeBtn* novoBotaoGaveta(QWidget* pai);

}  // namespace shell
