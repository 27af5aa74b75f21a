#include "host/mic/gravacao.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "host/mic/diagnostico.h"

namespace gravacao {
namespace {

void le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

bool escreverTudo(int fd, const uint8_t* dados, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, dados, n);
    if (k <= 0) return false;
    dados += k;
    n -= size_t(k);
  }
  return true;
}

void escritor(processador_mic::Processador* p, processador_mic::Gravacao* bruto, std::string nome, Opcoes op,
              std::chrono::steady_clock::time_point prazo) {
  const std::unique_ptr<processador_mic::Gravacao> g(bruto);
  while (!g->cheia.load(std::memory_order_acquire)) {
    if (op.agora() >= prazo) {
      p->retirarGravacao(g.get());
      break;
    }
    std::this_thread::sleep_for(op.intervalo);
  }
  const int n = g->posicao.load(std::memory_order_acquire);
  if (n <= 0) return;
  const int fd = diagnostico::criarArquivo(nome);
  if (fd < 0) return;
  const std::vector<uint8_t> bytes = wav(g->amostras.get(), n, g->taxa);
  escreverTudo(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

int16_t amostra16(float x) {
  if (!std::isfinite(x)) return 0;
  return int16_t(std::lround(std::clamp(x, -32768.f, 32767.f)));
}

std::vector<uint8_t> wav(const float* amostras, int n, int taxa) {
  std::vector<uint8_t> b(44 + 2 * size_t(n));
  std::memcpy(&b[0], "RIFF", 4);
  le32(&b[4], uint32_t(36 + 2 * n));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  le32(&b[16], 16);
  le16(&b[20], 1);
  le16(&b[22], 1);
  le32(&b[24], uint32_t(taxa));
  le32(&b[28], uint32_t(2 * taxa));
  le16(&b[32], 2);
  le16(&b[34], 16);
  std::memcpy(&b[36], "data", 4);
  le32(&b[40], uint32_t(2 * n));
  for (int i = 0; i < n; ++i) le16(&b[44 + 2 * size_t(i)], uint16_t(amostra16(amostras[i])));
  return b;
}

bool iniciar(processador_mic::Processador& p, const std::string& nome, int segundos, Opcoes opcoes) {
  const int taxa = p.estatisticas().taxa;
  if (p.gravacaoAtual() || taxa < 1 || segundos < 1 || segundos > 120 || !diagnostico::nomeValido(nome))
    return false;
  const int64_t capacidade = int64_t(segundos) * taxa;
  if (capacidade > (int64_t(1) << 28)) return false;
  std::unique_ptr<float[]> amostras(new (std::nothrow) float[size_t(capacidade)]);
  if (!amostras) return false;
  auto g = std::make_unique<processador_mic::Gravacao>(std::move(amostras), int(capacidade), taxa);
  if (!p.publicarGravacao(g.get())) return false;
  processador_mic::Gravacao* bruto = g.release();  // the writer's from here on
  try {
    const auto prazo = opcoes.agora() + std::chrono::seconds(segundos) + opcoes.folga;
    std::thread(escritor, &p, bruto, nome, std::move(opcoes), prazo).detach();
  } catch (const std::system_error&) {
    // Out of the audio thread's reach before it is freed.
    p.retirarGravacao(bruto);
    delete bruto;
    return false;
  }
  return true;
}

}  // namespace gravacao
