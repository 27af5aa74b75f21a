/*
 * Talks to Core Audio for two things: the id of the default endpoint, and opting this process out
 * of communications ducking. The opt-out walks the active endpoints, and on each one takes the
 * default session and then the sessions owned by this process, counting the preferences that were
 * set. A small holder releases each interface at scope exit, and a failing device or session is
 * skipped so the others still get their turn.
 */
#include "host/dispositivos_padrao_win32.h"

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include "engine/texto_win32.h"

namespace dispositivos_padrao {
namespace {

template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  // Hands out the raw slot for calls that fill it and doesn't release what it held, so use it on
  // an empty holder only.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

bool enumerador(Com<IMMDeviceEnumerator>& e) {
  return SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(&e)));
}

bool semDucking(IAudioSessionControl* c) {
  Com<IAudioSessionControl2> c2;
  if (FAILED(c->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&c2)))) return false;
  return SUCCEEDED(c2->SetDuckingPreference(TRUE));
}

int sessoesDoDispositivo(IMMDevice* d, DWORD pid) {
  Com<IAudioSessionManager2> m;
  if (FAILED(d->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&m)))) return 0;
  int n = 0;
  Com<IAudioSessionControl> padrao;
  // The null session id asks for the default session, so the preference can be set before the
  // process plays anything. The loop below can meet the same session again, so the total counts
  // successful calls, not distinct sessions.
  if (SUCCEEDED(m->GetAudioSessionControl(nullptr, 0, &padrao)) && padrao && semDucking(padrao.p)) ++n;
  Com<IAudioSessionEnumerator> sessoes;
  int total = 0;
  if (FAILED(m->GetSessionEnumerator(&sessoes)) || !sessoes || FAILED(sessoes->GetCount(&total))) return n;
  for (int i = 0; i < total; ++i) {
    Com<IAudioSessionControl> c;
    if (FAILED(sessoes->GetSession(i, &c)) || !c) continue;
    Com<IAudioSessionControl2> c2;
    DWORD dono = 0;
    if (FAILED(c->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&c2)))) continue;
    if (FAILED(c2->GetProcessId(&dono)) || dono != pid) continue;
    if (SUCCEEDED(c2->SetDuckingPreference(TRUE))) ++n;
  }
  return n;
}

}  // namespace

std::string idPadraoWin32(bool captura) {
  Com<IMMDeviceEnumerator> e;
  if (!enumerador(e)) return {};
  Com<IMMDevice> d;
  if (FAILED(e->GetDefaultAudioEndpoint(captura ? eCapture : eRender, eConsole, &d)) || !d) return {};
  LPWSTR id = nullptr;
  if (FAILED(d->GetId(&id)) || !id) return {};
  std::string r = texto_win32::utf8(id);
  CoTaskMemFree(id);
  return r;
}

int sairDoDuckingWin32() {
  Com<IMMDeviceEnumerator> e;
  if (!enumerador(e)) return 0;
  Com<IMMDeviceCollection> lista;
  UINT total = 0;
  if (FAILED(e->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &lista)) || !lista || FAILED(lista->GetCount(&total)))
    return 0;
  const DWORD pid = GetCurrentProcessId();
  int n = 0;
  for (UINT i = 0; i < total; ++i) {
    Com<IMMDevice> d;
    if (FAILED(lista->Item(i, &d)) || !d) continue;
    n += sessoesDoDispositivo(d.p, pid);
  }
  return n;
}

}  // namespace dispositivos_padrao
