// Realtime conformance with the backend's official JavaScript client, in either protocol version:
//   node --experimental-websocket realtime_conformidade.mjs <origin> <anon key> <world JSON> <vsn>
// Two members of a room exchange broadcasts and see each other's presence; a third user gets
// the row changes its filter and its rules allow. Exits non-zero at the first broken expectation.
import { createClient } from '@supabase/supabase-js';
import assert from 'node:assert/strict';

const [origem, anon, mundoJson, vsn] = process.argv.slice(2);
const mundo = JSON.parse(mundoJson);

async function etapa(nome, f) {
  try {
    await f();
  } catch (e) {
    console.error(`FAILED: ${nome}\n${e?.stack ?? e}`);
    process.exit(1);
  }
}

// Resolves when `cond()` holds, polling; rejects after `ms`.
function ate(cond, ms = 8000, oque = 'condition') {
  return new Promise((resolve, reject) => {
    const inicio = Date.now();
    const t = setInterval(() => {
      if (cond()) {
        clearInterval(t);
        resolve();
      } else if (Date.now() - inicio > ms) {
        clearInterval(t);
        reject(new Error(`timed out waiting for ${oque}`));
      }
    }, 10);
  });
}

async function entrar(u) {
  const memoria = new Map();
  const storage = {
    getItem: (k) => memoria.get(k) ?? null,
    setItem: (k, v) => { memoria.set(k, v); },
    removeItem: (k) => { memoria.delete(k); },
  };
  const sb = createClient(origem, anon, {
    auth: { storage, autoRefreshToken: false, persistSession: true },
    realtime: { vsn },
  });
  const { error } = await sb.auth.signInWithPassword({ email: u.email, password: u.senha });
  assert.equal(error, null, error?.message);
  return sb;
}

function assinar(canal) {
  return new Promise((resolve, reject) => {
    canal.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolve();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(new Error(`${status}: ${err?.message ?? err}`));
    });
  });
}

const ana = await entrar(mundo.ana);
const bia = await entrar(mundo.bia);
const caio = await entrar(mundo.caio);
const topico = `sala:${mundo.sala}`;

const recebidos = { ana: [], bia: [] };
const presencaAna = { sync: 0, joins: [], leaves: [] };
const canalAna = ana.channel(topico, {
  config: { private: true, broadcast: { self: false, ack: false }, presence: { key: 'peer-ana' } },
});
canalAna.on('broadcast', { event: '*' }, (m) => recebidos.ana.push(m));
canalAna.on('presence', { event: 'sync' }, () => { presencaAna.sync++; });
canalAna.on('presence', { event: 'join' }, ({ key }) => presencaAna.joins.push(key));
canalAna.on('presence', { event: 'leave' }, ({ key }) => presencaAna.leaves.push(key));
const canalBia = bia.channel(topico, {
  config: { private: true, broadcast: { self: true, ack: true }, presence: { key: 'peer-bia' } },
});
canalBia.on('broadcast', { event: '*' }, (m) => recebidos.bia.push(m));
canalBia.on('presence', { event: 'sync' }, () => {});

await etapa('members join the private room', async () => {
  await assinar(canalAna);
  await assinar(canalBia);
});

await etapa('an outsider is refused the private room with a reason', async () => {
  const c = caio.channel(topico, { config: { private: true } });
  await assert.rejects(assinar(c), /CHANNEL_ERROR: .*You may not read from this Channel topic/);
  await caio.removeChannel(c);
});

await etapa('broadcast without self skips the sender; with self and ack it echoes', async () => {
  assert.equal(await canalAna.send({ type: 'broadcast', event: 'estado', payload: { payload: { from: 'peer-ana', micOn: true } } }), 'ok');
  assert.equal(await canalBia.send({ type: 'broadcast', event: 'falando', payload: { payload: { from: 'peer-bia', on: true } } }), 'ok');
  await ate(() => recebidos.ana.length >= 1 && recebidos.bia.length >= 2, 8000, 'broadcasts');
  assert.deepEqual(recebidos.bia.map((m) => m.event).sort(), ['estado', 'falando']);
  assert.deepEqual(recebidos.ana.map((m) => m.event), ['falando']);
  const estado = recebidos.bia.find((m) => m.event === 'estado');
  assert.deepEqual(estado.payload, { payload: { from: 'peer-ana', micOn: true } });
});

await etapa('a broadcast naming another sender is not delivered', async () => {
  const antes = recebidos.bia.length;
  await canalAna.send({ type: 'broadcast', event: 'estado', payload: { payload: { from: 'peer-bia' } } });
  await canalAna.send({ type: 'broadcast', event: 'pedir-estado', payload: {} });
  await ate(() => recebidos.bia.length > antes, 8000, 'the honest broadcast');
  assert.deepEqual(recebidos.bia.slice(antes).map((m) => m.event), ['pedir-estado']);
});

await etapa('frames of every length arrive whole', async () => {
  for (const tamanho of [10, 300, 100000]) {
    const antes = recebidos.ana.length;
    const texto = 'x'.repeat(tamanho);
    assert.equal(await canalBia.send({ type: 'broadcast', event: 'texto', payload: { payload: { from: 'peer-bia', texto } } }), 'ok');
    await ate(() => recebidos.ana.length > antes, 8000, `the broadcast of ${tamanho}`);
    assert.equal(recebidos.ana.at(-1).payload.payload.texto, texto);
  }
});

await etapa('presence: track, sync and join on both sides', async () => {
  assert.equal(await canalAna.track({ userId: mundo.ana.id, nome: 'Ana', entrouEm: 1 }), 'ok');
  assert.equal(await canalBia.track({ userId: mundo.bia.id, nome: 'Bia', entrouEm: 2 }), 'ok');
  await ate(() => Object.keys(canalAna.presenceState()).length === 2 && Object.keys(canalBia.presenceState()).length === 2,
    8000, 'both entries');
  const estado = canalAna.presenceState();
  assert.equal(estado['peer-bia'][0].nome, 'Bia');
  assert.equal(estado['peer-ana'][0].userId, mundo.ana.id);
  assert.ok(presencaAna.joins.includes('peer-bia'));
  assert.ok(presencaAna.sync >= 2);
});

await etapa('presence naming another user is refused', async () => {
  assert.equal(await canalBia.track({ userId: mundo.ana.id, nome: 'Ana?' }), 'error');
  assert.equal(canalAna.presenceState()['peer-bia'][0].nome, 'Bia');
});

await etapa('a presence key stays with the account holding it; its own second session may hold it too', async () => {
  const ana2 = await entrar(mundo.ana);
  const falsa = ana2.channel(topico, { config: { private: true, presence: { key: 'peer-bia' } } });
  await assert.rejects(assinar(falsa), /CHANNEL_ERROR: .*presence key peer-bia is held by another account/);
  await ana2.removeChannel(falsa);
  ana2.realtime.disconnect();
  const bia2 = await entrar(mundo.bia);
  const segunda = bia2.channel(topico, { config: { private: true, broadcast: { ack: true }, presence: { key: 'peer-bia' } } });
  await assinar(segunda);
  const antes = recebidos.ana.length;
  assert.equal(await segunda.send({ type: 'broadcast', event: 'estado', payload: { payload: { from: 'peer-bia' } } }), 'ok');
  await ate(() => recebidos.ana.length > antes, 8000, 'the second session\'s broadcast');
  await bia2.removeChannel(segunda);
  bia2.realtime.disconnect();
});

await etapa('presence: leave when a member goes', async () => {
  await bia.removeChannel(canalBia);
  await ate(() => presencaAna.leaves.includes('peer-bia') && !canalAna.presenceState()['peer-bia'], 8000, 'the leave');
});

await etapa('a room topic left and joined again at once is answered', async () => {
  await ana.removeChannel(canalAna);
  const de_novo = ana.channel(topico, { config: { private: true, presence: { key: 'peer-ana' } } });
  await assinar(de_novo);
  await ana.removeChannel(de_novo);
});

const mudancas = [];
await etapa('row changes: the filter and the rules decide', async () => {
  const canal = caio
    .channel(`avisos:${mundo.caio.id}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'mensagens', filter: `autor=eq.${mundo.ana.id}` },
      (p) => mudancas.push(p));
  await assinar(canal);
  // Ana writes first where Caio may not read, then where he may.
  const oculta = await ana.from('mensagens').insert({ canal_id: mundo.texto1, autor: mundo.ana.id, conteudo: 'só K1' }).select().single();
  assert.equal(oculta.error, null, oculta.error?.message);
  const vista = await ana.from('mensagens').insert({ canal_id: mundo.texto2, autor: mundo.ana.id, conteudo: 'oi K2' }).select().single();
  assert.equal(vista.error, null, vista.error?.message);
  const id = vista.data.id;
  const mudou = await ana.from('mensagens').update({ conteudo: 'editada' }).eq('id', id);
  assert.equal(mudou.error, null, mudou.error?.message);
  const apagou = await ana.from('mensagens').delete().eq('id', id);
  assert.equal(apagou.error, null, apagou.error?.message);
  await ate(() => mudancas.length >= 3, 8000, 'three changes').catch((e) => {
    throw new Error(`${e.message}; got ${JSON.stringify(mudancas)}`);
  });
  assert.deepEqual(mudancas.map((m) => m.eventType), ['INSERT', 'UPDATE', 'DELETE']);
  assert.equal(mudancas[0].new.conteudo, 'oi K2');
  assert.equal(mudancas[0].schema, 'public');
  assert.equal(mudancas[0].table, 'mensagens');
  assert.ok(mudancas[0].commit_timestamp);
  assert.equal(mudancas[1].new.conteudo, 'editada');
  assert.equal(mudancas[2].old.id, id);
  assert.deepEqual(mudancas[2].new, {});
  assert.ok(mudancas.every((m) => (m.new.canal_id ?? m.old.canal_id) === mundo.texto2));
  await caio.removeChannel(canal);
});

await etapa('a friend request reaches both its people, and nobody else, through the people schema', async () => {
  const recebidos = { ana: [], bia: [], caio: [] };
  const canais = [];
  for (const [nome, sb] of [['ana', ana], ['bia', bia], ['caio', caio]]) {
    const canal = sb
      .channel(`amizades:${mundo[nome].id}`)
      .on('postgres_changes', { event: 'INSERT', schema: 'people', table: 'amizades' }, (p) => recebidos[nome].push(p));
    await assinar(canal);
    canais.push([sb, canal]);
  }
  const pedido = await bia.schema('people').from('amizades').insert({ solicitante: mundo.bia.id, destinatario: mundo.caio.id });
  assert.equal(pedido.error, null, pedido.error?.message);
  await ate(() => recebidos.caio.length >= 1 && recebidos.bia.length >= 1, 8000, 'the friend request on both sides');
  assert.equal(recebidos.caio[0].schema, 'people');
  assert.equal(recebidos.caio[0].new.solicitante, mundo.bia.id);
  assert.equal(recebidos.caio[0].new.status, 'pendente');
  assert.deepEqual(recebidos.bia[0].new, recebidos.caio[0].new);
  // A request Ana is part of comes after, in order: by then she must have seen only that one.
  const dela = await ana.schema('people').from('amizades').insert({ solicitante: mundo.ana.id, destinatario: mundo.bia.id });
  assert.equal(dela.error, null, dela.error?.message);
  await ate(() => recebidos.ana.length >= 1, 8000, 'Ana\'s own request');
  assert.deepEqual(recebidos.ana.map((p) => p.new.destinatario), [mundo.bia.id]);
  for (const [sb, canal] of canais) await sb.removeChannel(canal);
});

for (const sb of [ana, bia, caio]) sb.realtime.disconnect();
console.log('realtime conformidade: ok');
process.exit(0);
