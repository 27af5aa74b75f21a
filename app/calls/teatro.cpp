/*
 * Changes the theater state in place: which share is on stage, how it is zoomed and panned, and
 * when the view closes. Callers pass the same EstadoTeatro to each operation, and the pan limits
 * rely on zoom having been set through definirZoom.
 */
#include "app/calls/teatro.h"

#include <algorithm>

#include "app/calls/ligacao_estado.h"

namespace teatro {

namespace {

void enquadrar(EstadoTeatro& t) {
  t.zoom = 1.0;
  t.pan = {};
}

// Half of what the zoom adds: a width of 800 at zoom 2 allows 400 to either side, and zoom 1
// allows none.
double limite(double tamanho, double zoom) { return tamanho * (zoom - 1.0) / 2.0; }

// Needs a zoom of at least 1, because std::clamp is undefined when its lower bound exceeds the
// upper.
void prender(EstadoTeatro& t, QSizeF caixa) {
  const double lx = limite(caixa.width(), t.zoom), ly = limite(caixa.height(), t.zoom);
  t.pan = {std::clamp(t.pan.x(), -lx, lx), std::clamp(t.pan.y(), -ly, ly)};
}

}  // namespace

void entrar(EstadoTeatro& t, const QString& id) {
  t.layout = QStringLiteral("theater");
  t.theaterId = id;
  enquadrar(t);
  t.pipOculto = false;
}

void sair(EstadoTeatro& t) {
  t.layout = QStringLiteral("grid");
  t.theaterId.reset();
  enquadrar(t);
}

void selecionar(EstadoTeatro& t, const QString& id) { t.theaterId = id; }

bool ciclar(EstadoTeatro& t, const QStringList& sharers, int passo) {
  const int n = int(sharers.size());
  if (n < 2) return false;
  const int indice = t.theaterId ? int(sharers.indexOf(*t.theaterId)) : -1;
  // The remainder keeps the sign of a negative step, hence the added n: from index 0 of 3, a step
  // of −1 gives −1, then 2, the last sharer.
  const int novo = ((indice + passo) % n + n) % n;
  t.theaterId = sharers.at(novo);
  enquadrar(t);
  t.pipOculto = false;
  return true;
}

void definirZoom(EstadoTeatro& t, double valor, std::optional<QSizeF> caixa) {
  t.zoom = std::clamp(valor, kZoomMinimo, kZoomMaximo);
  // Exact comparison works because clamp returns the bound itself.
  if (t.zoom == kZoomMinimo)
    t.pan = {};
  else if (caixa)
    prender(t, *caixa);
}

void moverPan(EstadoTeatro& t, QPointF delta, QSizeF caixa) {
  t.pan += delta;
  prender(t, caixa);
}

void alternarPipTrocado(EstadoTeatro& t, const QString& id) {
  if (!t.pipTrocados.remove(id)) t.pipTrocados.insert(id);
  enquadrar(t);
}

Acerto acertar(EstadoTeatro& t, const QStringList& sharers) {
  if (t.layout != QLatin1String("theater")) return Acerto::nada;
  if (!t.theaterId || !sharers.contains(*t.theaterId))
    t.theaterId = sharers.isEmpty() ? std::nullopt : std::optional<QString>(sharers.first());
  if (!t.theaterId) {
    sair(t);
    return Acerto::saiu;
  }
  return Acerto::anunciar;
}

bool usaCapa(const Capa& c) {
  if (!c.ligacao || !c.estado) return false;
  // Tested before the row count and video, so a finished call shows its cover regardless of both.
  if (ligacaoEhFinal(*c.estado)) return true;
  if (c.linhas > 2) return false;
  if (*c.estado == ligacao::calling || *c.estado == ligacao::ringing) return true;
  return !c.alguemComVideo;
}

}  // namespace teatro
