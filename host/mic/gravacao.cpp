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
#include "host/mic/wav.h"

namespace gravacao {
namespace {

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
