// Core Audio through Wine's mmdevapi: the default endpoints are the ones Core Audio itself names
// (as UTF-8, "" when there is none) and are active endpoints of their direction; the ducking
// opt-out sets at least the default session of every active endpoint. Run with a sound server
// (scripts/testar_win32 starts one), Wine has a render and a capture endpoint to answer with.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmdeviceapi.h>
#include <objbase.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/texto_win32.h"
#include "host/dispositivos_padrao_win32.h"

namespace {

// What Core Audio answers when asked directly: the default endpoint's id and the active ones.
struct Lado {
  std::string padrao;
  std::vector<std::string> ativos;
};

Lado perguntar(EDataFlow fluxo) {
  Lado r;
  IMMDeviceEnumerator* e = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&e))))
    return r;
  const auto idDe = [](IMMDevice* d) {
    LPWSTR id = nullptr;
    std::string s;
    if (SUCCEEDED(d->GetId(&id)) && id) s = texto_win32::utf8(id);
    CoTaskMemFree(id);
    return s;
  };
  IMMDevice* d = nullptr;
  if (SUCCEEDED(e->GetDefaultAudioEndpoint(fluxo, eConsole, &d)) && d) {
    r.padrao = idDe(d);
    d->Release();
  }
  IMMDeviceCollection* lista = nullptr;
  UINT n = 0;
  if (SUCCEEDED(e->EnumAudioEndpoints(fluxo, DEVICE_STATE_ACTIVE, &lista)) && lista && SUCCEEDED(lista->GetCount(&n)))
    for (UINT i = 0; i < n; ++i) {
      IMMDevice* x = nullptr;
      if (SUCCEEDED(lista->Item(i, &x)) && x) {
        r.ativos.push_back(idDe(x));
        x->Release();
      }
    }
  if (lista) lista->Release();
  e->Release();
  return r;
}

}  // namespace

TEST(DispositivosWin32, PadraoEDucking) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const Lado captura = perguntar(eCapture), saida = perguntar(eRender);
  const std::string mic = dispositivos_padrao::idPadraoWin32(true);
  const std::string alto = dispositivos_padrao::idPadraoWin32(false);
  EXPECT_EQ(mic, captura.padrao);
  EXPECT_EQ(alto, saida.padrao);
  for (const auto& [id, lado] : {std::pair{mic, &captura}, std::pair{alto, &saida}})
    if (!id.empty()) {
      EXPECT_EQ(id.front(), '{') << id;
      EXPECT_NE(std::find(lado->ativos.begin(), lado->ativos.end(), id), lado->ativos.end()) << id << " is not an active endpoint";
    }
  // With a sound server there are endpoints to answer with, so "" would be a failure.
  if (std::getenv("ONDREL_WINE_SOM")) {
    EXPECT_FALSE(mic.empty());
    EXPECT_FALSE(alto.empty());
  }
  const int n = dispositivos_padrao::sairDoDuckingWin32();
  EXPECT_GE(n, int(captura.ativos.size() + saida.ativos.size()));
  CoUninitialize();
}

TEST(DispositivosWin32, SemEnumeradorZero) {
  // Outside any apartment CoCreateInstance fails: both answer their neutral values.
  EXPECT_EQ(dispositivos_padrao::idPadraoWin32(true), "");
  EXPECT_EQ(dispositivos_padrao::idPadraoWin32(false), "");
  EXPECT_EQ(dispositivos_padrao::sairDoDuckingWin32(), 0);
}
