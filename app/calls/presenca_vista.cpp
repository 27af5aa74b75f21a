// The queries of the service: a snapshot of every channel, judged by presenca_consultas.
#include "app/calls/presenca.h"

#include "app/foundation/conexao_realtime.h"

// Copies the state of each topic that has a channel; a topic whose channel is null, as while a
// token retry waits, is left out.
presenca::Vista Presenca::vista() const {
  presenca::Vista v;
  // While the connection is lost the snapshot has no channels, so people read as absent instead of
  // being shown from stale state.
  const bool perdida = _ctx.realtime && ConexaoRealtime::de(*_ctx.realtime, _ctx.relogio).estaPerdida();
  if (!perdida)
    for (const Topico& t : _canais)
      if (t.canal) v.canais.append({t.nome, t.canal->estadoPresenca()});
  v.meuId = _meuId.value_or(QString());
  v.meuPeer = _ctx.peerId;
  v.meuPayload = _meuPayload;
  return v;
}

MapaOrdenado<PresencaPessoa> Presenca::porPessoa() const { return presenca::porPessoa(vista(), _midiaRapida); }

bool Presenca::estaConectado(const QString& userId) const { return presenca::estaConectado(vista(), userId); }

MapaOrdenado<QStringList> Presenca::ocupantesPorSala() const { return presenca::ocupantesPorSala(porPessoa()); }

MapaOrdenado<QList<OcupanteSala>> Presenca::midiaPorSala() const {
  // One snapshot serves both steps, so the merged people and the user's own payload belong to the
  // same moment.
  const presenca::Vista v = vista();
  return presenca::midiaPorSala(v, presenca::porPessoa(v, _midiaRapida));
}

MapaOrdenado<QList<AtividadeAtiva>> Presenca::atividadesAtivas() const {
  return presenca::atividadesAtivas(porPessoa());
}

std::optional<ChamadaNoSite> Presenca::outraChamadaMinha() const { return presenca::outraChamadaMinha(vista()); }

// Each call records what it reports, so asking again without a change gives an empty list.
QStringList Presenca::perfisMudados() { return presenca::perfisMudados(porPessoa(), _pvVisto); }
