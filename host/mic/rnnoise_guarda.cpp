#include "host/mic/rnnoise_guarda.h"

#include <signal.h>

#include <cstdint>
#include <mutex>

namespace processador_mic::rnnoise_guarda {
namespace {

// What the runtime reserves per memory.
constexpr uintptr_t kReserva = 0x200000000ull;

struct sigaction gAnteriorSegv, gAnteriorBus;
thread_local const wasm_rt_memory_t* tlMemoria = nullptr;

void repassar(int sinal, siginfo_t* info, void* contexto) {
  const struct sigaction& antes = sinal == SIGBUS ? gAnteriorBus : gAnteriorSegv;
  if (antes.sa_flags & SA_SIGINFO) {
    antes.sa_sigaction(sinal, info, contexto);
  } else if (antes.sa_handler != SIG_DFL && antes.sa_handler != SIG_IGN) {
    antes.sa_handler(sinal);
  } else {
    // Back to the default: the faulting instruction runs again and ends the process as usual.
    signal(sinal, SIG_DFL);
  }
}

void aoFalhar(int sinal, siginfo_t* info, void* contexto) {
  const wasm_rt_memory_t* m = tlMemoria;
  const auto endereco = reinterpret_cast<uintptr_t>(info->si_addr);
  const auto base = m ? reinterpret_cast<uintptr_t>(m->data) : 0;
  if (m && endereco >= base && endereco - base < kReserva) {
    tlMemoria = nullptr;
    wasm_rt_trap(WASM_RT_TRAP_OOB);  // unwinds to the wasm_rt_impl_try of the call
  }
  repassar(sinal, info, contexto);
}

}  // namespace

void instalar() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    struct sigaction sa {};
    sa.sa_sigaction = aoFalhar;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &gAnteriorSegv);
    sigaction(SIGBUS, &sa, &gAnteriorBus);
  });
}

Execucao::Execucao(const wasm_rt_memory_t* m) { tlMemoria = m; }
Execucao::~Execucao() { tlMemoria = nullptr; }

}  // namespace processador_mic::rnnoise_guarda
