#pragma once
// Refuses the Windows voice-capture DSP (the system's echo canceller) inside this process:
// our class object is registered for its class id on the UI thread's apartment and on a
// multithreaded apartment kept alive by a thread that sleeps forever, so every in-process
// CoCreateInstance of it fails with CLASS_E_CLASSNOTAVAILABLE and is counted. A value of
// ONDREL_AEC_WINDOWS of at most 7 characters beginning with "1" keeps the system canceller.
#include <cstdint>

namespace processador_mic {

// Once, on the UI thread after CoInitializeEx (apartment-threaded).
void instalarRecusaEcoWin32();
// The multithreaded registration's result: 1 until it runs (or when switched off), else its HRESULT.
int32_t registroRecusaEco();
int32_t recusasEco();
// The decision for an environment value as an 8-byte GetEnvironmentVariableA buffer sees it.
bool recusaParaValor(const char* valorOuNulo);

}  // namespace processador_mic
