// A member of a room as the web site's client is one: the channel "sala:<slug>" with presence,
// the broadcasts "estado", "pedir-estado", "falando" and "sinal", perfect negotiation with a
// connection id per connection, the SDP rewriting of received descriptions, a voice track (a
// steady tone) that mutes by replaceTrack(null), one camera from Chromium's fake device.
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
             cameraStreamId: streamDaCamera.id, assistindo: null, sfuSessao: null, sfuTrilhas: [], modo: 'malha' };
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
                destravamentos: 0, elementos: [], ofertasRecebidas: 0, ofertasRedundantes: 0, candidatosRecebidos: 0, candidatosEnviados: 0, candidatosGerados: 0 };
    pares.set(peerId, p);
    montarConexao(p);
    return p;
  }
  function montarConexao(p) {
    const pc = new RTCPeerConnection({ iceServers: [] });
    p.pc = pc;
    pc.onnegotiationneeded = async () => {
      if (p.fazendoOferta) return;
      p.fazendoOferta = true;
      try {
        const oferta = await pc.createOffer();
        await pc.setLocalDescription(oferta);
        if (pares.get(p.peerId) === p && p.pc === pc) enviarSinal(p.peerId, { descricao: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
      } catch (e) { erro(`negotiationneeded falhou ${e}`); }
      p.fazendoOferta = false;
    };
    pc.onicecandidate = (e) => {
      if (!e.candidate || !e.candidate.candidate) return;
      p.candidatosGerados++;
      p.candidatos.push({ candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex });
      if (p.timerCandidatos) return;
      p.timerCandidatos = setTimeout(() => {
        p.timerCandidatos = null;
        const lista = p.candidatos.splice(0);
        if (lista.length && p.pc === pc) {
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
        pc.restartIce();
      }, 4000);
    };
    pc.onsignalingstatechange = () => {
      if (p.pc !== pc) return;
      if (pc.signalingState !== 'stable') {
        if (!p.timerSinalizacao) p.timerSinalizacao = setTimeout(() => { p.timerSinalizacao = null; destravar(p, pc); }, 4000);
        return;
      }
      clearTimeout(p.timerSinalizacao);
      p.timerSinalizacao = null;
      if (!p.fazendoOferta) p.destravamentos = 0;
    };
    if (trilhaCamera) p.senders.cameraVideo = pc.addTrack(trilhaCamera, streamDaCamera);
    if (micOn && trilhaVoz) p.senders.mic = pc.addTrack(trilhaVoz, streamDaCamera);
    if (!p.senders.mic) p.senders.mic = pc.addTransceiver('audio', { direction: 'sendrecv', streams: [streamDaCamera] }).sender;
  }
  function tentarIceRestart(p) {
    if (p.reiniciosIce < 3) { p.reiniciosIce++; p.pc && p.pc.restartIce(); }
  }
  async function destravar(p, pc) {
    if (p.pc !== pc || pc.signalingState === 'stable' || pc.signalingState === 'closed') return;
    if (p.destravamentos >= 5) { erro('Sinalizacao travada'); return; }
    p.destravamentos++;
    p.fazendoOferta = true;
    try {
      if (pc.signalingState === 'have-local-offer') await pc.setLocalDescription({ type: 'rollback' });
      const oferta = await pc.createOffer();
      await pc.setLocalDescription(oferta);
      enviarSinal(p.peerId, { descricao: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
    } catch (e) { erro(`destravar sinalizacao falhou ${e}`); }
    p.fazendoOferta = false;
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
  }
  function recriarPar(peerId) {
    const velho = pares.get(peerId);
    if (!velho) return null;
    removerPar(peerId);
    const novo = novoPar(peerId, velho.nome);
    novo.estado = velho.estado;
    return novo;
  }
  async function esperarConexao(peerId, p) {
    for (let i = 0; i < 50 && !p.pc && pares.get(peerId) === p; i++) await espera(20);
    return p.pc && pares.get(peerId) === p ? p : null;
  }

  async function receberSinal(c) {
    if (c.to !== eu.peerId || typeof c.from !== 'string' || c.from === eu.peerId) return;
    let p = pares.get(c.from) || novoPar(c.from, null);
    p = await esperarConexao(c.from, p);
    if (!p) return;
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
        p = await esperarConexao(c.from, recriarPar(c.from));
        if (!p) return;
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
        // Chromium refuses a rollback in stable (an offer made but not yet set): nothing to undo.
        if (colisao && pc.signalingState !== 'stable') await pc.setLocalDescription({ type: 'rollback' });
        try {
          await pc.setRemoteDescription({ type: desc.type, sdp: comSdpAjustado(desc.sdp) });
        } catch (e) {
          recusas.push(`${desc.type}: ${e}`);
          throw e;
        }
        if (ehOferta) {
          const resposta = await pc.createAnswer();
          await pc.setLocalDescription(resposta);
          if (p.pc === pc) enviarSinal(c.from, { descricao: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
          if (antes !== null && negociado(pc) === antes) p.ofertasRedundantes++;
        }
      } else {
        for (const cand of Array.isArray(c.candidatos) ? c.candidatos : []) {
          try {
            p.candidatosRecebidos++;
            await pc.addIceCandidate(cand);
          } catch (e) { if (!p.ignorandoOferta) erro(`addIceCandidate falhou ${e}`); }
        }
      }
    } catch (e) {
      erro(`Falha ao processar sinal ${e}`);
      tentarIceRestart(p);
    }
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
    async entrar({ url, anon, token, sala, peerId, userId, nome, microfone = true }) {
      Object.assign(eu, { peerId, userId, nome, entrouEm: Date.now() });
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
        if (p) p.estado = c;
      });
      canal.on('broadcast', { event: 'pedir-estado' }, () => publicarEstado());
      canal.on('broadcast', { event: 'falando' }, (m) => {
        const c = campos(m);
        const p = typeof c.from === 'string' && pares.get(c.from);
        if (p) p.falando = c.on === true;
      });
      canal.on('broadcast', { event: 'sinal' }, (m) => { receberSinal(campos(m)); });
      canal.on('presence', { event: 'sync' }, sincronizar);
      await new Promise((resolve, reject) => {
        canal.subscribe(async (status, err) => {
          if (status === 'SUBSCRIBED') {
            await canal.track({ userId, nome, entrouEm: eu.entrouEm, conexao: crypto.randomUUID() });
            publicarEstado();
            enviar('pedir-estado', {});
            resolve();
          } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(new Error(`${status} ${err}`));
        });
      });
    },
    async mudo(sim) {
      micOn = !sim;
      const t = sim ? null : await abrirVoz();
      for (const p of pares.values()) if (p.senders.mic) await p.senders.mic.replaceTrack(t);
      publicarEstado();
      enviar('falando', { from: eu.peerId, on: !sim });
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
      } else if (!ligar && trilhaCamera) {
        for (const p of pares.values()) if (p.senders.cameraVideo) await p.senders.cameraVideo.replaceTrack(null);
        streamDaCamera.removeTrack(trilhaCamera);
        trilhaCamera.stop();
        trilhaCamera = null;
        cameraOn = false;
      }
      publicarEstado();
    },
    reiniciarIce(peerId) { const p = pares.get(peerId); p && p.pc && p.pc.restartIce(); },
    bruto(evento, payload) { canal && canal.send({ type: 'broadcast', event: evento, payload }); },
    async sair() {
      if (!canal) return;
      for (const k of [...pares.keys()]) removerPar(k);
      await canal.untrack().catch(() => {});
      await canal.unsubscribe().catch(() => {});
      canal = null;
    },
    // Per peer: connection state, the audio arriving and its level, video frames, its state.
    async relatorio() {
      const r = { erros: erros.slice(), recusas: recusas.slice(), pares: {}, recebidos: recebidos.length, coletasTravadas };
      for (const [k, p] of pares) {
        const d = { conexao: p.pc ? p.pc.connectionState : null, sinalizacao: p.pc ? p.pc.signalingState : null,
                    nivel: 0, pacotesAudio: 0, quadrosVideo: 0, estado: p.estado, falando: p.falando, id: p.id,
                    pcRemoto: p.pcRemoto, ofertasRecebidas: p.ofertasRecebidas, ofertasRedundantes: p.ofertasRedundantes, polite: p.polite,
                    candidatosRecebidos: p.candidatosRecebidos, candidatosEnviados: p.candidatosEnviados,
                    ice: p.pc ? p.pc.iceConnectionState : null, coleta: p.pc ? p.pc.iceGatheringState : null };
        if (p.pc) {
          const stats = await p.pc.getStats();
          stats.forEach((s) => {
            if (s.type !== 'inbound-rtp') return;
            if (s.kind === 'audio') { d.nivel = Math.max(d.nivel, s.audioLevel || 0); d.pacotesAudio += s.packetsReceived || 0; }
            if (s.kind === 'video') d.quadrosVideo += s.framesDecoded || 0;
          });
        }
        r.pares[k] = d;
      }
      return r;
    },
    // The longest stretch (ms) over `ms` in which the audio from `peerId` stayed below `limiar`,
    // as its silent samples witnessed it (a late sample on a loaded machine proves nothing).
    async vigiarAudio(peerId, ms, limiar) {
      const inicio = performance.now();
      let silencioDesde = -1, maior = 0, amostras = 0;
      while (performance.now() - inicio < ms) {
        const p = pares.get(peerId);
        let nivel = 0;
        if (p && p.pc) (await p.pc.getStats()).forEach((s) => { if (s.type === 'inbound-rtp' && s.kind === 'audio') nivel = Math.max(nivel, s.audioLevel || 0); });
        const agora = performance.now();
        amostras++;
        if (nivel >= limiar) silencioDesde = -1;
        else {
          if (silencioDesde < 0) silencioDesde = agora;
          maior = Math.max(maior, agora - silencioDesde);
        }
        await espera(20);
      }
      return { maiorSilencioMs: Math.round(maior), amostras };
    },
  };
})();
