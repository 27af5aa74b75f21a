#include "host/mic/log_webrtc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gst/gst.h>
#include <nice/nice.h>
#include <unistd.h>

#include "host/mic/diagnostico.h"

namespace log_webrtc {
namespace {
// GLib's default handler drops debug messages unless G_MESSAGES_DEBUG names the domain.
void paraStderr(const gchar* dominio, GLogLevelFlags, const gchar* mensagem, gpointer) {
  std::fprintf(stderr, "%s: %s\n", dominio, mensagem);
}
}  // namespace

bool abrir(const std::string& nome) {
  const int fd = diagnostico::criarArquivo(nome);
  if (fd < 0) return false;
  std::fflush(stderr);
  const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  if (!ok) return false;
  // GStreamer's default log handler and libnice (through GLib) both write to standard error.
  gst_debug_set_threshold_from_string("webrtc*:5,webrtcice:5,dtls*:4,nice*:4,rtpbin:4", FALSE);
  static const bool niceLigado = [] {
    const auto niveis = GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
    g_log_set_handler("libnice", niveis, paraStderr, nullptr);
    g_log_set_handler("libnice-stun", niveis, paraStderr, nullptr);
    nice_debug_enable(TRUE);
    return true;
  }();
  (void)niceLigado;
  return true;
}

void abrirDoAmbiente() {
  const char* v = std::getenv("ONDREL_WEBRTC_LOG");
  if (v && v[0] && std::strlen(v) < 260) abrir(v);
}

}  // namespace log_webrtc
