// A member of a room as the web site's client is one: the channel "sala:<slug>" with presence,
// the broadcasts "estado", "pedir-estado", "falando" and "sinal", perfect negotiation with a
// connection id per connection, the SDP rewriting of received descriptions, a voice track (a
// steady tone) that mutes by replaceTrack(null), one camera from Chromium's fake device, and
// voice activity from its own sender's level. With the site's SFU on, no connection per peer:
// the SFU client below publishes and pulls through the site's "/sfu".
(() => {
  'use strict';

  // ---- SDP rewriting (voice settings in every Opus section; this member shares no screen) ----
  const VOZ = [['usedtx', '1'], ['useinbandfec', '1'], ['stereo', '0']];
  function fmtpAjustado(parametros, ajustes) {
    const mapa = new Map();
    for (const bruto of parametros.split(';')) {
      const item = bruto.trim();
      if (!item) continue;
      const i = item.indexOf('=');
      if (i < 0) mapa.set(item, null);
      else mapa.set(item.slice(0, i), item.slice(i + 1));
    }
    for (const [k, v] of ajustes) mapa.set(k, v);
    return [...mapa].map(([k, v]) => (v === null ? k : `${k}=${v}`)).join(';');
  }
  function comSdpAjustado(sdp) {
    if (!sdp) return sdp;
    const opus = new Set();
    for (const l of sdp.split(/\r\n|\n/)) {
      const m = /^a=rtpmap:(\d+) opus\//i.exec(l);
      if (m) opus.add(m[1]);
    }
    const sep = sdp.includes('\r\n') ? '\r\n' : '\n';
    return sdp.split(/\r\n|\n/).map((l) => {
      const m = /^a=fmtp:(\d+) (.*)$/i.exec(l);
      return m && opus.has(m[1]) ? `a=fmtp:${m[1]} ${fmtpAjustado(m[2], VOZ)}` : l;
    }).join(sep);
  }

  const espera = (ms) => new Promise((r) => setTimeout(r, ms));
  // What the exchanges settled on a connection: each transceiver's mid and current direction,
  // the other side's stream per section and its ICE user fragment. An offer after which this
  // is the same negotiated nothing.
  function negociado(pc) {
    const remota = pc.currentRemoteDescription ? pc.currentRemoteDescription.sdp : '';
    const secoes = [];
    let atual = null, ufrag = '';
    for (const l of remota.split(/\r\n|\n/)) {
      if (l.startsWith('m=')) secoes.push(atual = { mid: '', msid: '' });
      else if (/^a=ice-ufrag:/.test(l) && !ufrag) ufrag = l.slice(12);
      else if (!atual) continue;
      else if (l.startsWith('a=mid:')) atual.mid = l.slice(6);
      else if (l.startsWith('a=msid:') || / msid:/.test(l)) atual.msid = atual.msid || l.replace(/^.*msid:/, '').split(' ')[0];
    }
    const direcoes = pc.getTransceivers().map((t) => `${t.mid}:${t.currentDirection}`);
    return JSON.stringify({ ufrag, secoes, direcoes });
  }
  const eu = { peerId: null, userId: null, nome: null, entrouEm: 0 };
  let canal = null;
  const pares = new Map();
  const erros = [];
  const recusas = [];
  let coletasTravadas = 0;  // descriptions of the other side that this browser refused
  const recebidos = [];  // every broadcast as delivered
  let micOn = false, cameraOn = false;
  let trilhaVoz = null, trilhaCamera = null;
  const streamDaCamera = new MediaStream();
  let audioCtx = null;

  function erro(t) { erros.push(String(t)); }

  function enviar(tipo, campos) {
    if (!canal) return;
    canal.send({ type: 'broadcast', event: tipo, payload: campos }).catch(() => {});
  }
  function campos(m) {
    const p = m && m.payload;
    if (p && typeof p === 'object' && !Array.isArray(p)) {
      const dentro = p.payload;
      return dentro && typeof dentro === 'object' && !Array.isArray(dentro) ? { ...dentro } : p;
    }
    const plano = { ...m };
    delete plano.type; delete plano.event;
    return plano;
  }
  function meuEstado() {
    return { from: eu.peerId, sharing: false, cameraOn, micOn, deafened: false, telaStreamId: null,
             cameraStreamId: streamDaCamera.id, assistindo: null,
             sfuSessao: sfu.ativo && sfu.sessaoEnvio ? sfu.sessaoEnvio.id : null, sfuTrilhas: sfu.ativo ? publicadas() : [],
             modo: sfu.ativo ? 'sfu' : 'malha' };
  }
  function publicarEstado() { enviar('estado', meuEstado()); }
  function enviarSinal(para, c) {
    const p = pares.get(para);
    enviar('sinal', { to: para, from: eu.peerId, dePc: p ? p.id : null, paraPc: p ? p.pcRemoto : null, ...c });
  }

  function novoPar(peerId, nome) {
    const p = { peerId, polite: eu.peerId > peerId, nome, pc: null, id: crypto.randomUUID(), pcRemoto: null,
                fazendoOferta: false, ignorandoOferta: false, senders: {}, streams: new Map(), estado: null,
                falando: false, candidatos: [], timerCandidatos: null, reiniciosIce: 0, timerSinalizacao: null,
                destravamentos: 0, elementos: [], ofertasRecebidas: 0, ofertasRedundantes: 0, redundantes: [], candidatosRecebidos: 0, candidatosEnviados: 0, candidatosGerados: 0,
                candidatosRemotos: [], reinicioPendente: false, negociarAoEstabilizar: false };
    pares.set(peerId, p);
    if (!sfu.ativo) montarConexao(p);
    return p;
  }
  // The peer and its connection are still the ones a step started with (a leave, a rebuild or
  // a removal may have come in during any wait).
  function vigentePar(p, pc) { return !!canal && pares.get(p.peerId) === p && p.pc === pc && pc.signalingState !== 'closed'; }
  function montarConexao(p) {
    const pc = new RTCPeerConnection({ iceServers: [] });
    p.pc = pc;
    pc.onnegotiationneeded = () => { if (vigentePar(p, pc)) enfileirar(p.peerId, { negociar: true }); };
    pc.onicecandidate = (e) => {
      if (!e.candidate || !e.candidate.candidate) return;
      p.candidatosGerados++;
      p.candidatos.push({ candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex });
      if (p.timerCandidatos) return;
      p.timerCandidatos = setTimeout(() => {
        p.timerCandidatos = null;
        const lista = p.candidatos.splice(0);
        if (lista.length && vigentePar(p, pc)) {
          p.candidatosEnviados += lista.length;
          enviarSinal(p.peerId, { candidatos: lista });
        }
      }, 40);
    };
    pc.ontrack = (e) => {
      if (!e.streams.length) return;
      p.streams.set(e.streams[0].id, e.streams[0]);
      if (e.track.kind === 'audio') {
        const a = new Audio();
        a.srcObject = e.streams[0];
        a.play().catch(() => {});
        p.elementos.push(a);
      }
    };
    pc.onconnectionstatechange = () => {
      if (p.pc !== pc) return;
      if (pc.connectionState === 'connected') p.reiniciosIce = 0;
      else if (pc.connectionState === 'failed') tentarIceRestart(p);
    };
    // Under a heavy load this Chromium now and then stays "gathering" with no candidate after an
    // answer (ICE "new" with the other side's candidates in hand): counted, and ICE restarted.
    pc.onicegatheringstatechange = () => {
      if (pc.iceGatheringState !== 'gathering') return;
      setTimeout(() => {
        if (p.pc !== pc || pc.iceGatheringState !== 'gathering' || p.candidatosGerados > 0 || pc.iceConnectionState !== 'new') return;
        coletasTravadas++;
        reiniciarIceDe(p);
      }, 4000);
    };
    pc.onsignalingstatechange = () => {
      if (!vigentePar(p, pc)) return;
      if (pc.signalingState !== 'stable') {
        if (!p.timerSinalizacao) p.timerSinalizacao = setTimeout(() => { p.timerSinalizacao = null; enfileirar(p.peerId, { destravar: pc }); }, 4000);
        return;
      }
      clearTimeout(p.timerSinalizacao);
      p.timerSinalizacao = null;
      if (!p.fazendoOferta) p.destravamentos = 0;
      // A change asked for while our offer was out: offered once the exchange is over.
      if (p.negociarAoEstabilizar) { p.negociarAoEstabilizar = false; enfileirar(p.peerId, { negociar: true }); }
    };
    if (trilhaCamera) p.senders.cameraVideo = pc.addTrack(trilhaCamera, streamDaCamera);
    if (micOn && trilhaVoz) p.senders.mic = pc.addTrack(trilhaVoz, streamDaCamera);
    if (!p.senders.mic) p.senders.mic = pc.addTransceiver('audio', { direction: 'sendrecv', streams: [streamDaCamera] }).sender;
  }
  function reiniciarIceDe(p) {
    if (!p.pc) return;
    p.reinicioPendente = true;
    p.pc.restartIce();
  }
  function tentarIceRestart(p) {
    if (p.reiniciosIce < 3) { p.reiniciosIce++; reiniciarIceDe(p); }
  }

  // ---- one queue per peer: its signals, our offers and the unlock run one at a time, in
  // arrival order, as the engine does; nothing of one step interleaves with another ----
  const filas = new Map();  // peer id -> { passos, rodando }
  const MAX_PASSOS = 64, MAX_CANDIDATOS_GUARDADOS = 200;
  function enfileirar(peerId, passo) {
    let f = filas.get(peerId);
    if (!f) filas.set(peerId, (f = { passos: [], rodando: null }));
    if (f.passos.length >= MAX_PASSOS) return;
    // One pending offer covers every change before it.
    if (passo.negociar && f.passos.some((o) => o.negociar)) return;
    f.passos.push(passo);
    if (!f.rodando) f.rodando = drenar(peerId, f);
  }
  async function drenar(peerId, f) {
    while (canal && f.passos.length) {
      const passo = f.passos.shift();
      try {
        if (passo.negociar) await negociar(pares.get(peerId));
        else if (passo.destravar) await destravar(pares.get(peerId), passo.destravar);
        else await tratarSinal(passo.sinal);
      } catch (e) { erro(`passo da fila falhou ${e}`); }
    }
    f.rodando = null;
    if (filas.get(peerId) === f && !f.passos.length) filas.delete(peerId);
  }
  // The media sections in a description by mid, with their direction.
  function direcoesPorMid(sdp) {
    const r = new Map();
    let mid = null, direcao = 'sendrecv';
    const fechar = () => { if (mid !== null) r.set(mid, direcao); };
    for (const l of (sdp || '').split(/\r\n|\n/)) {
      if (l.startsWith('m=')) { fechar(); mid = null; direcao = 'sendrecv'; }
      else if (l.startsWith('a=mid:')) mid = l.slice(6);
      else if (/^a=(sendrecv|sendonly|recvonly|inactive)$/.test(l)) direcao = l.slice(2);
    }
    fechar();
    return r;
  }
  const INVERSA = { sendrecv: 'sendrecv', sendonly: 'recvonly', recvonly: 'sendonly', inactive: 'inactive' };
  function intersecao(a, b) {
    const envia = a.includes('send') && b.includes('send'), recebe = a.includes('recv') && b.includes('recv');
    return envia && recebe ? 'sendrecv' : envia ? 'sendonly' : recebe ? 'recvonly' : 'inactive';
  }
  // Whether an offer would negotiate anything: a transceiver without a section, one whose
  // direction the last exchange did not settle, or an ICE restart asked for. Queued behind the
  // other side's offer, ours may have been settled by its answer; an offer of nothing looks
  // like a collision there.
  function precisaNegociar(pc, p) {
    if (p.reinicioPendente) return true;
    const local = pc.currentLocalDescription;
    if (!local) return pc.getTransceivers().some((t) => !t.stopped);
    const locais = direcoesPorMid(local.sdp);
    const remotas = direcoesPorMid(pc.currentRemoteDescription ? pc.currentRemoteDescription.sdp : '');
    for (const t of pc.getTransceivers()) {
      if (t.stopped) continue;
      if (t.direction === 'stopped') return true;
      if (t.mid === null || !locais.has(t.mid)) return true;
      const esperada = local.type === 'offer' ? t.direction : intersecao(t.direction, INVERSA[remotas.get(t.mid) || 'sendrecv']);
      if (locais.get(t.mid) !== esperada) return true;
    }
    return false;
  }
  async function negociar(p) {
    if (!p || !p.pc || p.fazendoOferta) return;
    const pc = p.pc;
    if (!vigentePar(p, pc)) return;
    if (pc.signalingState !== 'stable') { p.negociarAoEstabilizar = true; return; }
    if (!precisaNegociar(pc, p)) return;
    p.fazendoOferta = true;
    try {
      const oferta = await pc.createOffer();
      if (!vigentePar(p, pc)) return;
      await pc.setLocalDescription(oferta);
      if (!vigentePar(p, pc)) return;
      p.reinicioPendente = false;
      enviarSinal(p.peerId, { descricao: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
    } catch (e) {
      if (vigentePar(p, pc)) erro(`negotiationneeded falhou ${e}`);
    } finally {
      p.fazendoOferta = false;
    }
  }
  async function destravar(p, pcDoAlarme) {
    if (!p || p.pc !== pcDoAlarme) return;
    const pc = p.pc;
    if (!vigentePar(p, pc) || pc.signalingState === 'stable') return;
    if (p.destravamentos >= 5) { erro('Sinalizacao travada'); return; }
    p.destravamentos++;
    p.fazendoOferta = true;
    try {
      // An offer can be made only from stable: a pending remote offer is rolled back too.
      await pc.setLocalDescription({ type: 'rollback' });
      if (!vigentePar(p, pc)) return;
      p.candidatos.length = 0;  // of the offer just rolled back
      const oferta = await pc.createOffer();
      if (!vigentePar(p, pc)) return;
      await pc.setLocalDescription(oferta);
      if (!vigentePar(p, pc)) return;
      p.reinicioPendente = false;
      enviarSinal(p.peerId, { descricao: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
    } catch (e) {
      if (vigentePar(p, pc)) erro(`destravar sinalizacao falhou ${e}`);
    } finally {
      p.fazendoOferta = false;
    }
    publicarEstado();
  }
  function removerPar(peerId) {
    const p = pares.get(peerId);
    if (!p) return;
    pares.delete(peerId);
    clearTimeout(p.timerCandidatos);
    clearTimeout(p.timerSinalizacao);
    for (const a of p.elementos) a.srcObject = null;
    p.pc && p.pc.close();
    if (sfu.ativo) soltar(peerId).catch((e) => erro(`Falha ao soltar trilhas do SFU ${e}`));
  }
  function recriarPar(peerId) {
    const velho = pares.get(peerId);
    if (!velho) return null;
    removerPar(peerId);
    const novo = novoPar(peerId, velho.nome);
    novo.estado = velho.estado;
    return novo;
  }

  function receberSinal(c) {
    if (sfu.ativo) return;
    if (c.to !== eu.peerId || typeof c.from !== 'string' || c.from === eu.peerId) return;
    enfileirar(c.from, { sinal: c });
  }
  // Candidates the connection can take now; errors are silent for those of an offer this
  // (impolite) side ignored.
  async function aplicarCandidatos(p, pc, lista) {
    for (const { cand, ignorado } of lista) {
      if (!vigentePar(p, pc)) return;
      try {
        await pc.addIceCandidate(cand);
      } catch (e) { if (!ignorado && vigentePar(p, pc)) erro(`addIceCandidate falhou ${e}`); }
    }
  }
  async function tratarSinal(c) {
    let p = pares.get(c.from) || novoPar(c.from, null);
    if (!p.pc) return;
    const desc = c.descricao && typeof c.descricao === 'object' ? { ...c.descricao } : null;
    const ehOferta = !!desc && desc.type === 'offer';
    if (typeof c.dePc === 'string') {
      if (c.reiniciar === true) { if (c.paraPc === p.id) recriarPar(c.from); return; }
      if (typeof c.paraPc === 'string' && c.paraPc !== p.id) {
        if (ehOferta) enviarSinal(c.from, { reiniciar: true, paraPc: c.dePc });
        return;
      }
      if (p.pcRemoto && p.pcRemoto !== c.dePc) {
        if (!ehOferta) return;
        p = recriarPar(c.from);
        if (!p || !p.pc) return;
      }
      p.pcRemoto = c.dePc;
    }
    const pc = p.pc;
    try {
      if (desc) {
        if (ehOferta) p.ofertasRecebidas++;
        const antes = ehOferta && pc.currentRemoteDescription ? negociado(pc) : null;
        const colisao = ehOferta && (p.fazendoOferta || pc.signalingState !== 'stable');
        p.ignorandoOferta = colisao && !p.polite;
        if (p.ignorandoOferta) return;
        if (colisao && pc.signalingState !== 'stable') {
          await pc.setLocalDescription({ type: 'rollback' });
          if (!vigentePar(p, pc)) return;
          p.candidatos.length = 0;  // of the offer just rolled back
        }
        try {
          await pc.setRemoteDescription({ type: desc.type, sdp: comSdpAjustado(desc.sdp) });
        } catch (e) {
          if (!vigentePar(p, pc)) return;
          recusas.push(`${desc.type}: ${e}`);
          throw e;
        }
        if (!vigentePar(p, pc)) return;
        await aplicarCandidatos(p, pc, p.candidatosRemotos.splice(0));
        if (!vigentePar(p, pc)) return;
        if (ehOferta) {
          const resposta = await pc.createAnswer();
          if (!vigentePar(p, pc)) return;
          await pc.setLocalDescription(resposta);
          if (!vigentePar(p, pc)) return;
          enviarSinal(c.from, { descricao: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
          if (antes !== null && negociado(pc) === antes) {
            p.ofertasRedundantes++;
            // What it offered, for the report: each section's mid and direction.
            p.redundantes.push(desc.sdp.split(/\r\n|\n/).filter((l) => /^(m=|a=mid:|a=(sendrecv|sendonly|recvonly|inactive)$)/.test(l)).join(' '));
          }
        }
      } else {
        const lista = (Array.isArray(c.candidatos) ? c.candidatos : []).map((cand) => ({ cand, ignorado: p.ignorandoOferta }));
        p.candidatosRecebidos += lista.length;
        if (!pc.remoteDescription) {
          // Kept until the description arrives, bounded.
          const espaco = Math.max(0, MAX_CANDIDATOS_GUARDADOS - p.candidatosRemotos.length);
          p.candidatosRemotos.push(...lista.slice(0, espaco));
          return;
        }
        await aplicarCandidatos(p, pc, lista);
      }
    } catch (e) {
      if (!vigentePar(p, pc)) return;
      erro(`Falha ao processar sinal ${e}`);
      tentarIceRestart(p);
    }
  }


  // ---- the SFU client: one send connection publishing our roles, one receive connection
  // pulling the others' roles, every step through one queue tagged with its generation ----
  const PAPEIS = ['mic', 'cameraVideo', 'screenVideo', 'screenAudio'];
  const sfu = { ativo: false, url: '', token: '', sala: '', geracao: 0, fila: Promise.resolve(), envio: null, recebimento: null,
                sessaoEnvio: null, sessaoRecebimento: null, transceivers: {}, negociados: [], atuais: {},
                origemPorMid: new Map(), puxadas: new Map(), puxadasDe: new Map(), falhas: [] };
  class ErroSfu extends Error {
    constructor(mensagem, status, texto) { super(mensagem); this.status = status; this.erro = texto; }
  }
  function vigente(g) { if (g !== sfu.geracao || !sfu.envio) throw new ErroSfu('conexao com o SFU foi trocada'); }
  async function chamarSfu(g, sessao, corpo) {
    vigente(g);
    const r = await fetch(`${sfu.url}/sfu`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${sfu.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ sessionId: sessao ? sessao.id : null, assinatura: sessao ? sessao.assinatura : null, ...corpo }),
    });
    let o = {};
    try { const j = await r.json(); if (j && typeof j === 'object' && !Array.isArray(j)) o = j; } catch (e) { /* an empty object */ }
    vigente(g);
    if (r.ok) {
      if (o.errorCode != null) throw new ErroSfu(`/sfu ${corpo.acao}: ${o.errorCode}`);
      return o;
    }
    throw new ErroSfu(`/sfu ${corpo.acao} respondeu ${r.status}`, r.status, typeof o.erro === 'string' ? o.erro : undefined);
  }
  function sessaoDe(o) { return { id: String(o.sessionId), assinatura: String(o.assinatura) }; }
  // Steps never overlap; a step queued before the client was closed ends without running.
  function emFila(operacao) {
    const g = sfu.geracao;
    const passo = sfu.fila.catch(() => {}).then(() => (g === sfu.geracao && sfu.envio ? operacao(g) : null));
    sfu.fila = passo.catch(() => {});
    return passo;
  }
  // The site hands descriptions to the SFU without trickle: candidates go inside the SDP.
  async function descricaoCompleta(pc) {
    for (let i = 0; i < 100 && pc.iceGatheringState !== 'complete'; i++) await espera(20);
    return { type: pc.localDescription.type, sdp: pc.localDescription.sdp };
  }
  function midDe(papel) { const t = sfu.transceivers[papel]; return t && t.mid ? t.mid : null; }
  function publicadas() { return sfu.negociados.filter((r) => sfu.atuais[r]); }
  function kindDe(papel) { return papel === 'mic' || papel === 'screenAudio' ? 'audio' : 'video'; }

  async function conectarSfu() {
    encerrarSfu();
    sfu.envio = new RTCPeerConnection({ iceServers: [], bundlePolicy: 'max-bundle' });
    const pc = sfu.envio;
    sfu.atuais = { mic: micOn ? trilhaVoz : null, cameraVideo: trilhaCamera };
    const agora = PAPEIS.filter((r) => sfu.atuais[r]);
    for (const r of agora) sfu.transceivers[r] = pc.addTransceiver(sfu.atuais[r], { direction: 'sendonly', streams: [streamDaCamera] });
    pc.onconnectionstatechange = () => { if (sfu.envio === pc) sfu.estadoEnvio = pc.connectionState; };
    return emFila(async (g) => {
      if (agora.length) await empurrar(g, agora);
      return sfu.sessaoEnvio ? sfu.sessaoEnvio.id : null;
    });
  }
  async function empurrar(g, papeis) {
    const primeira = sfu.negociados.length === 0;
    vigente(g);
    await sfu.envio.setLocalDescription(await sfu.envio.createOffer());
    const descricao = await descricaoCompleta(sfu.envio);
    const trilhas = papeis.map((r) => ({ location: 'local', mid: midDe(r), trackName: r }));
    let o;
    if (primeira) {
      o = await chamarSfu(g, null, { acao: 'nova-e-publicar', sala: sfu.sala, descricao, trilhas });
      sfu.sessaoEnvio = sessaoDe(o);
    } else {
      o = await chamarSfu(g, sfu.sessaoEnvio, { acao: 'trilhas', descricao, trilhas });
    }
    if (!o.sessionDescription || typeof o.sessionDescription !== 'object') throw new ErroSfu('/sfu sem sessionDescription');
    await sfu.envio.setRemoteDescription({ type: 'answer', sdp: comSdpAjustado(o.sessionDescription.sdp) });
    vigente(g);
    for (const r of papeis) if (!sfu.negociados.includes(r)) sfu.negociados.push(r);
  }
  // A role's track changed: the sender takes it, or the role is published late.
  async function trocarTrilha(papel, track) {
    sfu.atuais[papel] = track;
    if (!sfu.envio) return;
    const t = sfu.transceivers[papel];
    if (t) { await t.sender.replaceTrack(track); return; }
    await emFila(async (g) => {
      if (sfu.transceivers[papel] || !sfu.atuais[papel]) return;
      const novo = sfu.envio.addTransceiver(sfu.atuais[papel], { direction: 'sendonly', streams: [streamDaCamera] });
      sfu.transceivers[papel] = novo;
      try { await empurrar(g, [papel]); } catch (e) {
        if (g === sfu.geracao) { novo.stop(); delete sfu.transceivers[papel]; }
        throw e;
      }
    });
    publicarEstado();
  }
  async function garantirRecebimento(g, itens) {
    if (sfu.recebimento) return null;
    const pc = new RTCPeerConnection({ iceServers: [], bundlePolicy: 'max-bundle' });
    sfu.recebimento = pc;
    pc.ontrack = (e) => {
      if (sfu.recebimento !== pc) return;
      const origem = sfu.origemPorMid.get(e.transceiver.mid);
      if (origem) receberTrilha(origem.peerId, origem.papel, e.track);
    };
    pc.onconnectionstatechange = () => { if (sfu.recebimento === pc) sfu.estadoRecebimento = pc.connectionState; };
    try {
      const o = await chamarSfu(g, null, { acao: 'nova-e-puxar', sala: sfu.sala, trilhas: itens });
      sfu.sessaoRecebimento = sessaoDe(o);
      return o;
    } catch (e) {
      if (sfu.recebimento === pc) descartarRecebimento();
      throw e;
    }
  }
  function puxar(peerId, sessaoRemota, papeis) {
    return emFila(async (g) => {
      const faltam = papeis.filter((r) => !sfu.puxadas.has(`${peerId}:${r}`));
      if (!faltam.length) return;
      const itens = faltam.map((r) => ({ location: 'remote', sessionId: sessaoRemota, trackName: r }));
      let o;
      try {
        o = await garantirRecebimento(g, itens);
        if (!o) o = await chamarSfu(g, sfu.sessaoRecebimento, { acao: 'trilhas', trilhas: itens });
      } catch (e) {
        if (e.status === 410) refazerRecebimento(g);
        throw e;
      }
      const recusadas = [];
      for (const t of Array.isArray(o.tracks) ? o.tracks : []) {
        if (t.errorCode != null) { recusadas.push(`${t.trackName}=${t.errorCode}`); continue; }
        if (t.mid == null) continue;
        sfu.origemPorMid.set(String(t.mid), { peerId, papel: String(t.trackName) });
        sfu.puxadas.set(`${peerId}:${t.trackName}`, String(t.mid));
      }
      if (o.requiresImmediateRenegotiation === true) {
        try {
          const pc = sfu.recebimento;
          await pc.setRemoteDescription({ type: o.sessionDescription.type, sdp: comSdpAjustado(o.sessionDescription.sdp) });
          await pc.setLocalDescription(await pc.createAnswer());
          await chamarSfu(g, sfu.sessaoRecebimento, { acao: 'renegociar', descricao: await descricaoCompleta(pc) });
        } catch (e) {
          refazerRecebimento(g);
          throw e;
        }
      }
      if (!sfu.puxadas.size) descartarRecebimento();
      if (recusadas.length) throw new ErroSfu(`trilhas recusadas: ${recusadas.join(', ')}`);
    });
  }
  // Releasing rebuilds the receive side with what is still wanted: simpler than closing single
  // sections, and the same answer the bundle's owner needs anyway.
  function soltar(peerId) {
    return emFila(async (g) => {
      const chaves = [...sfu.puxadas.keys()].filter((k) => k.startsWith(`${peerId}:`));
      if (!chaves.length) return;
      for (const k of chaves) receberTrilha(peerId, k.slice(peerId.length + 1), null);
      refazerRecebimento(g);
    });
  }
  function refazerRecebimento(g) {
    if (g !== sfu.geracao) return;
    descartarRecebimento();
    for (const p of pares.values()) { p.sfuSessaoPuxada = null; sincronizarPuxadas(p.peerId); }
  }
  function descartarRecebimento() {
    const chaves = [...sfu.puxadas.keys()];
    if (sfu.recebimento) sfu.recebimento.close();
    sfu.recebimento = null;
    sfu.sessaoRecebimento = null;
    sfu.estadoRecebimento = 'new';
    sfu.origemPorMid.clear();
    sfu.puxadas.clear();
    for (const k of chaves) { const i = k.indexOf(':'); receberTrilha(k.slice(0, i), k.slice(i + 1), null); }
  }
  function encerrarSfu() {
    sfu.geracao++;
    if (sfu.envio) sfu.envio.close();
    if (sfu.recebimento) sfu.recebimento.close();
    Object.assign(sfu, { envio: null, recebimento: null, sessaoEnvio: null, sessaoRecebimento: null, transceivers: {}, negociados: [],
                         estadoEnvio: 'new', estadoRecebimento: 'new', fila: Promise.resolve() });
    sfu.origemPorMid.clear();
    sfu.puxadas.clear();
  }
  function receberTrilha(peerId, papel, track) {
    const p = pares.get(peerId);
    if (!p) return;
    p.trilhasSfu = p.trilhasSfu || {};
    if (track) p.trilhasSfu[papel] = track; else delete p.trilhasSfu[papel];
    if (papel === 'mic') {
      for (const a of p.elementos) a.srcObject = null;
      p.elementos = [];
      if (track) {
        const a = new Audio();
        a.srcObject = new MediaStream([track]);
        a.play().catch(() => {});
        p.elementos.push(a);
      }
    }
  }
  // What this member pulls of a peer: its voice and camera, from the session its "estado" names.
  function sincronizarPuxadas(peerId) {
    const p = pares.get(peerId);
    if (!p || !p.estado || typeof p.estado.sfuSessao !== 'string' || !sfu.envio) return;
    const sessao = p.estado.sfuSessao;
    if (p.sfuSessaoPuxada && p.sfuSessaoPuxada !== sessao) soltar(peerId).catch((e) => erro(`Falha ao puxar trilha do SFU ${e}`));
    p.sfuSessaoPuxada = sessao;
    const publicados = Array.isArray(p.estado.sfuTrilhas) ? p.estado.sfuTrilhas : [];
    const papeis = ['mic', 'cameraVideo'].filter((r) => publicados.includes(r));
    if (!papeis.length) return;
    puxar(peerId, sessao, papeis).then(() => { p.tentativasPuxar = 0; }, (e) => {
      sfu.falhas.push(String(e));
      if (pares.get(peerId) !== p) return;
      p.tentativasPuxar = (p.tentativasPuxar || 0) + 1;
      if (p.tentativasPuxar <= 5) setTimeout(() => sincronizarPuxadas(peerId), [400, 1000, 2000, 3000, 5000][p.tentativasPuxar - 1]);
    });
  }
  // Inbound statistics of a peer: its own connection in the mesh, its pulled sections over the SFU.
  async function entradaDe(p) {
    const r = { nivel: 0, pacotesAudio: 0, quadrosVideo: 0 };
    const pc = sfu.ativo ? sfu.recebimento : p.pc;
    if (!pc) return r;
    const mids = sfu.ativo ? new Set([...sfu.puxadas].filter(([k]) => k.startsWith(`${p.peerId}:`)).map(([, m]) => m)) : null;
    (await pc.getStats()).forEach((s) => {
      if (s.type !== 'inbound-rtp' || (mids && !mids.has(s.mid))) return;
      if (s.kind === 'audio') { r.nivel = Math.max(r.nivel, s.audioLevel || 0); r.pacotesAudio += s.packetsReceived || 0; }
      if (s.kind === 'video') r.quadrosVideo += s.framesDecoded || 0;
    });
    return r;
  }

  // Voice activity from our own microphone sender's level, every 100 ms: speaking at 0.02 and
  // above, silent after 350 ms below it.
  let euFalando = false, silencioDesde = null, timerVoz = null;
  function senderDoMic() {
    if (sfu.ativo) return sfu.negociados.includes('mic') ? sfu.transceivers.mic.sender : null;
    for (const p of pares.values()) if (p.senders.mic && p.senders.mic.track) return p.senders.mic;
    return null;
  }
  function definirFalando(on) {
    if (on === euFalando) return;
    euFalando = on;
    enviar('falando', { from: eu.peerId, on });
  }
  async function amostrarVoz() {
    const s = senderDoMic();
    if (!s) return;
    let nivel = null;
    try { (await s.getStats()).forEach((r) => { if ((r.type === 'media-source' || r.type === 'track') && typeof r.audioLevel === 'number') nivel = r.audioLevel; }); } catch (e) { return; }
    if (nivel === null) return;
    if (nivel >= 0.02 && micOn) { silencioDesde = null; definirFalando(true); return; }
    if (!euFalando) return;
    if (silencioDesde === null) silencioDesde = performance.now();
    if (performance.now() - silencioDesde >= 350) definirFalando(false);
  }

  function sincronizar() {
    const estado = canal.presenceState();
    let novos = false;
    for (const [chave, metas] of Object.entries(estado)) {
      if (chave === eu.peerId || !metas.length) continue;
      const meta = metas[0];
      const p = pares.get(chave);
      if (!p) {
        novoPar(chave, meta.nome).conexao = meta.conexao;
        novos = true;
      } else {
        if (p.conexao && meta.conexao && p.conexao !== meta.conexao) novos = true;
        p.conexao = meta.conexao || p.conexao;
        p.nome = meta.nome;
      }
    }
    for (const chave of [...pares.keys()]) if (!(chave in estado)) removerPar(chave);
    if (novos) { publicarEstado(); enviar('pedir-estado', {}); }
  }

  async function abrirVoz() {
    if (trilhaVoz) return trilhaVoz;
    audioCtx = audioCtx || new AudioContext();
    await audioCtx.resume();
    const osc = audioCtx.createOscillator();
    osc.frequency.value = 523;
    const ganho = audioCtx.createGain();
    ganho.gain.value = 0.5;
    const destino = audioCtx.createMediaStreamDestination();
    osc.connect(ganho).connect(destino);
    osc.start();
    trilhaVoz = destino.stream.getAudioTracks()[0];
    return trilhaVoz;
  }

  // ---- what the test drives ----
  window.parWeb = {
    async entrar({ url, anon, token, sala, peerId, userId, nome, microfone = true, sfuAtivo = false }) {
      Object.assign(eu, { peerId, userId, nome, entrouEm: Date.now() });
      Object.assign(sfu, { ativo: sfuAtivo, url, token, sala, falhas: [] });
      euFalando = false;
      silencioDesde = null;
      erros.length = 0;
      recusas.length = 0;
      recebidos.length = 0;
      const cliente = supabase.createClient(url, anon, { accessToken: async () => token, realtime: { vsn: '1.0.0' } });
      if (microfone) { await abrirVoz(); micOn = true; }
      canal = cliente.channel(`sala:${sala}`, {
        config: { private: true, broadcast: { self: false, ack: false }, presence: { key: peerId } },
      });
      canal.on('broadcast', { event: '*' }, (m) => recebidos.push(m));
      canal.on('broadcast', { event: 'estado' }, (m) => {
        const c = campos(m);
        const p = typeof c.from === 'string' && pares.get(c.from);
        if (!p) return;
        p.estado = c;
        if (sfu.ativo) sincronizarPuxadas(c.from);
      });
      canal.on('broadcast', { event: 'pedir-estado' }, () => publicarEstado());
      canal.on('broadcast', { event: 'falando' }, (m) => {
        const c = campos(m);
        const p = typeof c.from === 'string' && pares.get(c.from);
        if (p) p.falando = c.on === true;
      });
      canal.on('broadcast', { event: 'sinal' }, (m) => { receberSinal(campos(m)); });
      canal.on('presence', { event: 'sync' }, sincronizar);
      // The voice is published before the room hears of this member, as its "estado" names the session.
      if (sfu.ativo) await conectarSfu();
      await new Promise((resolve, reject) => {
        canal.subscribe(async (status, err) => {
          if (status === 'SUBSCRIBED') {
            await canal.track({ userId, nome, entrouEm: eu.entrouEm, conexao: crypto.randomUUID() });
            publicarEstado();
            enviar('pedir-estado', {});
            eu.juntouEm = performance.now();
            clearInterval(timerVoz);
            timerVoz = setInterval(amostrarVoz, 100);
            resolve();
          } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(new Error(`${status} ${err}`));
        });
      });
    },
    async mudo(sim) {
      micOn = !sim;
      const t = sim ? null : await abrirVoz();
      for (const p of pares.values()) if (p.senders.mic) await p.senders.mic.replaceTrack(t);
      if (sfu.ativo) await trocarTrilha('mic', t);
      publicarEstado();
      if (sim) definirFalando(false);
    },
    async camera(ligar) {
      if (ligar && !trilhaCamera) {
        const s = await navigator.mediaDevices.getUserMedia({ video: { width: 320, height: 240, frameRate: 15 } });
        trilhaCamera = s.getVideoTracks()[0];
        streamDaCamera.addTrack(trilhaCamera);
        cameraOn = true;
        for (const p of pares.values()) {
          if (p.senders.cameraVideo) await p.senders.cameraVideo.replaceTrack(trilhaCamera);
          else if (p.pc) p.senders.cameraVideo = p.pc.addTrack(trilhaCamera, streamDaCamera);
        }
        if (sfu.ativo) await trocarTrilha('cameraVideo', trilhaCamera);
      } else if (!ligar && trilhaCamera) {
        for (const p of pares.values()) if (p.senders.cameraVideo) await p.senders.cameraVideo.replaceTrack(null);
        if (sfu.ativo) await trocarTrilha('cameraVideo', null);
        streamDaCamera.removeTrack(trilhaCamera);
        trilhaCamera.stop();
        trilhaCamera = null;
        cameraOn = false;
      }
      publicarEstado();
    },
    reiniciarIce(peerId) { const p = pares.get(peerId); p && reiniciarIceDe(p); },
    // Over the SFU a link is mended by connecting anew: the pulled tracks go, the new send
    // session is announced, and every peer is pulled again.
    async reconectarSfu() {
      if (!sfu.ativo) return null;
      for (const k of [...sfu.puxadas.keys()]) { const i = k.indexOf(':'); receberTrilha(k.slice(0, i), k.slice(i + 1), null); }
      for (const p of pares.values()) p.sfuSessaoPuxada = null;
      const sessao = await conectarSfu();
      publicarEstado();
      for (const p of pares.values()) sincronizarPuxadas(p.peerId);
      return sessao;
    },
    bruto(evento, payload) { canal && canal.send({ type: 'broadcast', event: evento, payload }); },
    async sair() {
      if (!canal) return;
      clearInterval(timerVoz);
      for (const k of [...pares.keys()]) removerPar(k);
      encerrarSfu();
      // The steps under way end before the leave does: what they report belongs to this call.
      const rodando = [...filas.values()].map((f) => { f.passos.length = 0; return f.rodando; });
      await Promise.all(rodando);
      filas.clear();
      await canal.untrack().catch(() => {});
      await canal.unsubscribe().catch(() => {});
      canal = null;
    },
    // Per peer: connection state, the audio arriving and its level, video frames, its state.
    async relatorio() {
      const r = { erros: erros.slice(), recusas: recusas.slice(), pares: {}, recebidos: recebidos.length, coletasTravadas,
                  sfu: sfu.ativo ? { sessao: sfu.sessaoEnvio && sfu.sessaoEnvio.id, envio: sfu.estadoEnvio, recebimento: sfu.estadoRecebimento,
                                     publicadas: publicadas(), puxadas: [...sfu.puxadas.keys()], falhas: sfu.falhas.slice() } : null };
      for (const [k, p] of pares) {
        const puxado = sfu.ativo && [...sfu.puxadas.keys()].some((c) => c.startsWith(`${k}:`));
        const d = { conexao: sfu.ativo ? (puxado && sfu.recebimento ? sfu.recebimento.connectionState : 'new') : p.pc ? p.pc.connectionState : null,
                    sinalizacao: p.pc ? p.pc.signalingState : null,
                    ...(await entradaDe(p)), estado: p.estado, falando: p.falando, id: p.id, sessaoPuxada: p.sfuSessaoPuxada || null,
                    pcRemoto: p.pcRemoto, ofertasRecebidas: p.ofertasRecebidas, ofertasRedundantes: p.ofertasRedundantes, redundantes: p.redundantes, polite: p.polite,
                    candidatosRecebidos: p.candidatosRecebidos, candidatosEnviados: p.candidatosEnviados,
                    ice: p.pc ? p.pc.iceConnectionState : null, coleta: p.pc ? p.pc.iceGatheringState : null };
        r.pares[k] = d;
      }
      return r;
    },
    // ms from the end of this member's join until the audio from `peerId` first reaches `limiar`
    // (-1 when it has not within `limiteMs`).
    async primeiroAudio(peerId, limiar, limiteMs) {
      while (performance.now() - eu.juntouEm < limiteMs) {
        const p = pares.get(peerId);
        const nivel = p ? (await entradaDe(p)).nivel : 0;
        if (nivel >= limiar) return Math.round(performance.now() - eu.juntouEm);
        await espera(5);
      }
      return -1;
    },
    // The longest stretch (ms) over `ms` in which the audio from `peerId` stayed below `limiar`,
    // as its silent samples witnessed it (a late sample on a loaded machine proves nothing), and
    // the same for our own voice at its sender: a gap the other side hears may start here.
    async vigiarAudio(peerId, ms, limiar) {
      const inicio = performance.now();
      const entrada = { desde: -1, maior: 0 }, fonte = { desde: -1, maior: 0 };
      const amostrar = (v, nivel, agora) => {
        if (nivel >= limiar) v.desde = -1;
        else {
          if (v.desde < 0) v.desde = agora;
          v.maior = Math.max(v.maior, agora - v.desde);
        }
      };
      let amostras = 0;
      while (performance.now() - inicio < ms) {
        const p = pares.get(peerId);
        const nivel = p ? (await entradaDe(p)).nivel : 0;
        let propio = 0;
        const s = senderDoMic();
        if (s) (await s.getStats()).forEach((r) => { if (r.type === 'media-source' && typeof r.audioLevel === 'number') propio = r.audioLevel; });
        const agora = performance.now();
        amostras++;
        amostrar(entrada, nivel, agora);
        amostrar(fonte, propio, agora);
        await espera(20);
      }
      return { maiorSilencioMs: Math.round(entrada.maior), maiorSilencioNaFonteMs: Math.round(fonte.maior), amostras };
    },
  };
})();
