#include "host/mic/politica_eco.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gst/gst.h>

namespace politica_eco {
namespace {
std::atomic<bool> g_instalada{false};
std::atomic<bool> g_suprime{true};
std::atomic<int32_t> g_recusas{0};

constexpr const char* kFiltro = "echo-cancel";

void ajustar(GstStructure* s, bool suprimir) {
  const gchar* papel = gst_structure_get_string(s, "media.role");
  if (papel && std::strcmp(papel, "phone") == 0) gst_structure_remove_field(s, "media.role");
  gst_structure_remove_fields(s, "filter.want", "filter.suppress", nullptr);
  gst_structure_set(s, suprimir ? "filter.suppress" : "filter.want", G_TYPE_STRING, kFiltro, nullptr);
}
}  // namespace

bool suprimePara(const char* v) { return !(v && std::strlen(v) <= 7 && v[0] == '1'); }

void instalar() {
  g_suprime.store(suprimePara(std::getenv("ONDREL_AEC_WINDOWS")));
  g_instalada.store(true);
}

bool suprime() { return g_suprime.load(); }

std::string propriedadesCaptura(bool suprimir) {
  GstStructure* s = gst_structure_new_empty("props");
  ajustar(s, suprimir);
  gchar* t = gst_structure_to_string(s);
  std::string r(t);
  g_free(t);
  gst_structure_free(s);
  return r;
}

void aplicar(GstElement* pulsesrc) {
  const bool suprimir = suprime();
  GstStructure* atuais = nullptr;
  g_object_get(pulsesrc, "stream-properties", &atuais, nullptr);
  GstStructure* s = atuais ? atuais : gst_structure_new_empty("props");
  ajustar(s, suprimir);
  g_object_set(pulsesrc, "stream-properties", s, nullptr);
  gst_structure_free(s);
  if (suprimir) g_recusas.fetch_add(1);
}

int64_t registro() { return g_instalada.load() && g_suprime.load() ? 0 : 1; }
int32_t recusas() { return g_recusas.load(); }

}  // namespace politica_eco
