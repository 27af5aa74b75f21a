#pragma once
// Keeps the desktop's echo canceller off our microphone streams. PulseAudio's filter modules
// attach echo cancellation to capture streams that ask for it (filter.want) or carry the role
// "phone"; ours ask for the opposite (filter.suppress=echo-cancel) and never carry that role,
// which also keeps the sound server from ducking other programs while we talk. A value of
// ONDREL_AEC_WINDOWS of at most 7 characters beginning with "1" keeps the system canceller:
// the streams then ask for it.
//
// The statistics report, under their historical names: "aecWindowsRegistro" 1 until the policy
// is installed or when it is switched off, 0 while it is active; "aecWindowsRecusas" the
// capture streams opened with the suppression.
#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;

namespace politica_eco {

// Reads the environment once (at start-up).
void instalar();
// For tests: the decision for a given value (null: unset).
bool suprimePara(const char* valorAmbiente);
bool suprime();

// The stream properties a capture stream gets, in GstStructure text form.
std::string propriedadesCaptura(bool suprimir);
// Applies the policy to a pulsesrc before it opens its stream: keeps its other properties,
// drops a "phone" role and sets the filter request. Counts a suppressed stream.
void aplicar(GstElement* pulsesrc);

int64_t registro();
int32_t recusas();

}  // namespace politica_eco
