/*
 * Registers a class factory for the voice DSP's class id that counts each creation request and
 * refuses it. Installation first checks the environment, then registers the factory in the
 * caller's apartment and again from a new thread in the multithreaded apartment, waiting up to two
 * seconds for that thread. Two atomics carry the refusal count and the second registration's
 * result to the getters.
 */
#include "host/mic/recusa_eco_win32.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstring>

namespace processador_mic {
namespace {

// {745057C7-F353-4F2D-A7EE-58434477730E}
constexpr CLSID kDspDeVoz = {0x745057C7, 0xF353, 0x4F2D, {0xA7, 0xEE, 0x58, 0x43, 0x44, 0x77, 0x73, 0x0E}};

std::atomic<int32_t> gRecusas{0};
std::atomic<int32_t> gRegistro{1};

// Static: AddRef and Release count nothing.
class FabricaRecusa final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** saida) override {
    if (!saida) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *saida = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *saida = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** saida) override {
    if (saida) *saida = nullptr;
    gRecusas.fetch_add(1);
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// COM keeps a pointer to this after registration, so it must have static lifetime.
FabricaRecusa gFabrica;

DWORD WINAPI apartamentoMulti(void* evento) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  DWORD cookie = 0;
  gRegistro.store(int32_t(CoRegisterClassObject(kDspDeVoz, &gFabrica, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
  SetEvent(static_cast<HANDLE>(evento));
  // Returning would end this thread's hold on the multithreaded apartment, and the registration
  // could go with it.
  for (;;) Sleep(INFINITE);
}

}  // namespace

// Null, "", "0" and the eight-character "12345678" give true; "1" and "1234567" give false.
bool recusaParaValor(const char* valor) {
  char buf[8] = {};
  if (!valor) return true;
  const size_t n = std::strlen(valor);
  if (n >= sizeof buf) return true;  // doesn't fit the buffer: as if unset
  std::memcpy(buf, valor, n);
  return !(n > 0 && buf[0] == '1');
}

void instalarRecusaEcoWin32() {
  char buf[8] = {};
  // A value that doesn't fit the buffer counts as unset.
  const DWORD n = GetEnvironmentVariableA("ONDREL_AEC_WINDOWS", buf, sizeof buf);
  // For a value that is too long the call returns the size needed, at least 8 here, which the
  // second test rejects.
  if (n > 0 && n < sizeof buf && buf[0] == '1') return;
  DWORD cookie = 0;
  CoRegisterClassObject(kDspDeVoz, &gFabrica, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  HANDLE evento = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!evento) return;
  HANDLE t = CreateThread(nullptr, 0, apartamentoMulti, evento, 0, nullptr);
  if (t) {
    WaitForSingleObject(evento, 2000);
    CloseHandle(t);
    // The thread still holds the event if it hasn't run yet; it lives as long as the process.
    return;
  }
  CloseHandle(evento);
}

int32_t registroRecusaEco() { return gRegistro.load(); }
int32_t recusasEco() { return gRecusas.load(); }

}  // namespace processador_mic
