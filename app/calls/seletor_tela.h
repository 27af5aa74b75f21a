#pragma once
// The screen and window picker as the room engine asks it: the room screen opens it over the
// window and answers the source chosen, or nothing when the user cancels.
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

struct EscolhaDeTela {
  bool audio = false;  // capture the computer's sound too
  QString id;          // for getDisplayMedia: "tela:<n>", "janela:<xid>" or "portal"
};

using EscolherTela = std::function<QCoro::Task<std::optional<EscolhaDeTela>>()>;

// The process's picker, set by the room screen when it is installed; the process's rooms ask it
// when they share (none set: a share does not start).
void definirEscolherTelaDoProcesso(EscolherTela f);
QCoro::Task<std::optional<EscolhaDeTela>> escolherTelaDoProcesso();
