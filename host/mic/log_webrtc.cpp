#include "host/mic/log_webrtc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gst/gst.h>
#include <unistd.h>
#include <vector>

#include "host/mic/diagnostico.h"

namespace log_webrtc {
namespace {

struct Mascara {
  GRegex* regra;
  const char* troca;
};

// Compiled once; GRegex is safe to share between the streaming threads that log.
const std::vector<Mascara>& mascaras() {
  static const std::vector<Mascara> m = [] {
    auto r = [](const char* padrao) {
      return g_regex_new(padrao, GRegexCompileFlags(G_REGEX_CASELESS | G_REGEX_OPTIMIZE), GRegexMatchFlags(0), nullptr);
    };
    return std::vector<Mascara>{
        // turn:user:password@host, turns://user:password@host
        {r("(turns?:(?://)?)[^\\s@/]+@"), "\\1***@"},
        // a=ice-pwd:x, ice-pwd x, "pwd": "x", password='x', credential=x, username x
        {r("((?:ice-pwd|pwd|password|passwd|credential|username)[\"']?\\s*[:= ]\\s*[\"']?)[^\\s\"',;)]+"), "\\1***"},
    };
  }();
  return m;
}

void escrever(const std::string& linha) {
  const std::string limpa = mascarar(linha);
  std::fwrite(limpa.data(), 1, limpa.size(), stderr);
}

// GLib's default handler drops debug messages unless G_MESSAGES_DEBUG names the domain.
void paraStderr(const gchar* dominio, GLogLevelFlags, const gchar* mensagem, gpointer) {
  escrever(std::string(dominio ? dominio : "") + ": " + (mensagem ? mensagem : "") + "\n");
}

// libnice (and its UPnP, HTTP and TLS libraries) is loaded only when this log is opened: the
// process does not pay for it at start, and GStreamer's ICE plug-in later finds the same copy.
void ligarDepuracaoNice() {
  void* nice = ::dlopen("libnice.so.10", RTLD_NOW | RTLD_GLOBAL);
  if (!nice) return;
  using Ligar = void (*)(gboolean);
  if (auto ligar = reinterpret_cast<Ligar>(::dlsym(nice, "nice_debug_enable"))) ligar(TRUE);
}

void doGst(GstDebugCategory* categoria, GstDebugLevel nivel, const gchar* arquivo, const gchar* funcao, gint linha,
           GObject* objeto, GstDebugMessage* mensagem, gpointer) {
  gchar* texto = gst_debug_log_get_line(categoria, nivel, arquivo, funcao, linha, objeto, mensagem);
  if (!texto) return;
  escrever(texto);
  g_free(texto);
}

}  // namespace

std::string mascarar(const std::string& linha) {
  std::string r = linha;
  for (const Mascara& m : mascaras()) {
    if (!m.regra) continue;
    gchar* t = g_regex_replace(m.regra, r.c_str(), gssize(r.size()), 0, m.troca, GRegexMatchFlags(0), nullptr);
    if (t) {
      r = t;
      g_free(t);
    }
  }
  return r;
}

bool abrir(const std::string& nome) {
  const int fd = diagnostico::criarArquivo(nome);
  if (fd < 0) return false;
  std::fflush(stderr);
  const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  if (!ok) return false;
  // GStreamer and libnice (through GLib) both write to standard error through the mask.
  static const bool gstLigado = [] {
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(doGst, nullptr, nullptr);
    return true;
  }();
  (void)gstLigado;
  gst_debug_set_threshold_from_string("webrtc*:5,webrtcice:5,dtls*:4,nice*:4,rtpbin:4", FALSE);
  static const bool niceLigado = [] {
    const auto niveis = GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
    g_log_set_handler("libnice", niveis, paraStderr, nullptr);
    g_log_set_handler("libnice-stun", niveis, paraStderr, nullptr);
    ligarDepuracaoNice();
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
