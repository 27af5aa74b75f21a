// The echo canceller's refusal: every in-process creation of the voice-capture DSP fails and is
// counted, on the UI thread's apartment and on a multithreaded one, unless switched off.
#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

#include "host/mic/recusa_eco_win32.h"
#include "tests/win32/filho.h"

namespace {

constexpr CLSID kDspDeVoz = {0x745057C7, 0xF353, 0x4F2D, {0xA7, 0xEE, 0x58, 0x43, 0x44, 0x77, 0x73, 0x0E}};

HRESULT criarDsp() {
  IUnknown* u = nullptr;
  const HRESULT r = CoCreateInstance(kDspDeVoz, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&u));
  if (u) u->Release();
  return r;
}

// Exit code: 0 when refused on both apartments and counted twice, registration 0; 10 + what
// went wrong otherwise. With "desligado": 0 when nothing was refused or registered.
int verificar(bool desligado) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  processador_mic::instalarRecusaEcoWin32();
  HRESULT multi = S_OK;
  std::thread t([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    multi = criarDsp();
    CoUninitialize();
  });
  t.join();
  const HRESULT sta = criarDsp();
  if (desligado)
    return (processador_mic::recusasEco() == 0 && processador_mic::registroRecusaEco() == 1 &&
            sta != CLASS_E_CLASSNOTAVAILABLE)
               ? 0
               : 11;
  if (sta != CLASS_E_CLASSNOTAVAILABLE) return 12;
  if (multi != CLASS_E_CLASSNOTAVAILABLE) return 13;
  if (processador_mic::recusasEco() != 2) return 14;
  if (processador_mic::registroRecusaEco() != 0) return 15;
  IClassFactory* f = nullptr;
  if (FAILED(CoGetClassObject(kDspDeVoz, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&f))))
    return 16;
  void* outro = reinterpret_cast<void*>(1);
  const HRESULT qi = f->QueryInterface(IID_IDispatch, &outro);
  f->Release();
  return (qi == E_NOINTERFACE && outro == nullptr) ? 0 : 17;
}

const filho::Registrar kLigado(L"recusa", [](int, wchar_t**) { return verificar(false); });
const filho::Registrar kDesligado(L"sem-recusa", [](int, wchar_t**) { return verificar(true); });

}  // namespace

TEST(RecusaEco, ValoresDoAmbiente) {
  struct Caso {
    const char* valor;
    bool recusa;
  } casos[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"1abcdef", false}, {"1abcdefg", true}};
  for (const Caso& c : casos) EXPECT_EQ(processador_mic::recusaParaValor(c.valor), c.recusa) << (c.valor ? c.valor : "(unset)");
}

TEST(RecusaEco, EmProcessosNovos) {
  struct Caso {
    const wchar_t* valor;  // null: unset
    const wchar_t* modo;
  } casos[] = {{nullptr, L"recusa"}, {L"0", L"recusa"}, {L"1abcdefg", L"recusa"}, {L"1", L"sem-recusa"},
               {L"1abcdef", L"sem-recusa"}};
  for (const Caso& c : casos) {
    std::map<std::wstring, std::wstring> amb;
    if (c.valor) amb[L"ONDREL_AEC_WINDOWS"] = c.valor;
    EXPECT_EQ(filho::executar(c.modo, L"", amb), 0) << (c.valor ? "" : "unset ") << (c.valor ? std::string(c.valor, c.valor + wcslen(c.valor)) : "");
  }
}
