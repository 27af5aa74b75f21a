// Conformance with the backend's official JavaScript client: runs against a fresh ondrel-site
// (node conformidade.mjs <origin> <anon key>), with the test tables the C++ side created.
// Exits non-zero at the first broken expectation, naming it.
import { createClient } from '@supabase/supabase-js';
import assert from 'node:assert/strict';

const [origem, anon] = process.argv.slice(2);
// Each client keeps its session in its own memory.
const novoCliente = () => {
  const memoria = new Map();
  const storage = {
    getItem: (k) => memoria.get(k) ?? null,
    setItem: (k, v) => { memoria.set(k, v); },
    removeItem: (k) => { memoria.delete(k); },
  };
  return createClient(origem, anon, {
    auth: { flowType: 'pkce', storage, autoRefreshToken: false, persistSession: true },
    // Realtime is not exercised here; older Node has no WebSocket for the client to find.
    realtime: { transport: globalThis.WebSocket ?? class SemWebSocket { constructor() { throw new Error('realtime unused'); } } },
  });
};

async function etapa(nome, f) {
  try {
    await f();
  } catch (e) {
    console.error(`FAILED: ${nome}\n${e?.stack ?? e}`);
    process.exit(1);
  }
}

const sb = novoCliente();
const email = `conf-${Date.now()}@teste.ondrel`;
const senha = 'senha-bem-longa-1';

await etapa('sign-up returns a session', async () => {
  const { data, error } = await sb.auth.signUp({ email, password: senha });
  assert.equal(error, null, error?.message);
  assert.ok(data.session?.access_token);
  assert.equal(data.user.email, email);
});

await etapa('sign-up of a registered address is refused', async () => {
  const { error } = await novoCliente().auth.signUp({ email, password: senha });
  assert.match(error?.message ?? '', /already registered/);
});

await etapa('short password is refused with its minimum', async () => {
  const { error } = await novoCliente().auth.signUp({ email: `x${email}`, password: 'curta' });
  assert.equal(error?.code, 'weak_password');
  assert.match(error.message, /at least \d+ characters/);
});

await etapa('wrong password', async () => {
  const { error } = await novoCliente().auth.signInWithPassword({ email, password: 'outra-senha-errada' });
  assert.match(error?.message ?? '', /Invalid login credentials/);
});

let eu;
await etapa('password sign-in', async () => {
  const { data, error } = await sb.auth.signInWithPassword({ email, password: senha });
  assert.equal(error, null, error?.message);
  eu = data.user.id;
  assert.equal(data.session.expires_in, 3600);
  const { data: u, error: e2 } = await sb.auth.getUser();
  assert.equal(e2, null, e2?.message);
  assert.equal(u.user.id, eu);
  assert.deepEqual(u.user.identities.map((i) => i.provider), ['email']);
});

await etapa('refresh rotates the refresh token', async () => {
  const antes = (await sb.auth.getSession()).data.session;
  const { data, error } = await sb.auth.refreshSession();
  assert.equal(error, null, error?.message);
  assert.notEqual(data.session.refresh_token, antes.refresh_token);
  const reuso = await fetch(`${origem}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST', headers: { apikey: anon, 'content-type': 'application/json', 'x-supabase-api-version': '2024-01-01' },
    body: JSON.stringify({ refresh_token: antes.refresh_token }),
  });
  assert.equal(reuso.status, 400);
  assert.equal((await reuso.json()).code, 'refresh_token_already_used');
});

// The reuse above ended that session: sign in again.
await etapa('sign in after the session was ended', async () => {
  const { error } = await sb.auth.signInWithPassword({ email, password: senha });
  assert.equal(error, null, error?.message);
});

await etapa('user metadata and password change', async () => {
  const { data, error } = await sb.auth.updateUser({ data: { cor: 'azul' } });
  assert.equal(error, null, error?.message);
  assert.equal(data.user.user_metadata.cor, 'azul');
  // A session alone does not change the password: the current one must come with it.
  const semAtual = await sb.auth.updateUser({ password: 'nova-senha-longa-2' });
  assert.equal(semAtual.error?.code, 'current_password_required');
  const mesma = await sb.auth.updateUser({ password: senha, current_password: senha });
  assert.equal(mesma.error?.code, 'same_password');
  const troca = await sb.auth.updateUser({ password: 'nova-senha-longa-2', current_password: senha });
  assert.equal(troca.error, null, troca.error?.message);
  const { error: e2 } = await novoCliente().auth.signInWithPassword({ email, password: 'nova-senha-longa-2' });
  assert.equal(e2, null, e2?.message);
});

const notas = [];
await etapa('insert with select returns the rows', async () => {
  const { data, error } = await sb.from('conf_notas')
    .insert([{ texto: 'primeira', etiqueta: 'a.b-c_d' }, { texto: 'segunda, com vírgula', etiqueta: null }, { texto: 'terceira', etiqueta: 'z' }])
    .select('id, texto, etiqueta, dono');
  assert.equal(error, null, error?.message);
  assert.equal(data.length, 3);
  assert.deepEqual(Object.keys(data[0]), ['id', 'texto', 'etiqueta', 'dono']);
  assert.equal(data[0].dono, eu);
  notas.push(...data);
});

await etapa('insert single object', async () => {
  const { data, error } = await sb.from('conf_notas').insert({ texto: 'quarta' }).select('id, texto').single();
  assert.equal(error, null, error?.message);
  assert.equal(data.texto, 'quarta');
  notas.push(data);
});

await etapa('filters and order', async () => {
  let r = await sb.from('conf_notas').select('texto').eq('etiqueta', 'a.b-c_d');
  assert.deepEqual(r.data, [{ texto: 'primeira' }]);
  r = await sb.from('conf_notas').select('texto').in('texto', ['primeira', 'segunda, com vírgula']).order('texto', { ascending: true });
  assert.deepEqual(r.data.map((x) => x.texto), ['primeira', 'segunda, com vírgula']);
  r = await sb.from('conf_notas').select('texto').or('etiqueta.ilike.A.B-c_D,etiqueta.eq.z').order('texto');
  assert.deepEqual(r.data.map((x) => x.texto), ['primeira', 'terceira']);
  r = await sb.from('conf_notas').select('texto').is('etiqueta', null).neq('texto', 'quarta');
  assert.deepEqual(r.data.map((x) => x.texto), ['segunda, com vírgula']);
  r = await sb.from('conf_notas').select('texto').not('etiqueta', 'is', null).order('etiqueta', { ascending: false, nullsFirst: false });
  assert.deepEqual(r.data.map((x) => x.texto), ['terceira', 'primeira']);
  r = await sb.from('conf_notas').select('texto').order('etiqueta', { ascending: false, nullsFirst: false }).limit(2);
  assert.deepEqual(r.data.map((x) => x.texto), ['terceira', 'primeira']);
  r = await sb.from('conf_notas').select('texto').or('texto.eq.primeira,and(etiqueta.eq.z,texto.gte.t)').order('texto');
  assert.deepEqual(r.data.map((x) => x.texto), ['primeira', 'terceira']);
  r = await sb.from('conf_notas').select('texto').lt('criado_em', new Date(Date.now() + 60000).toISOString()).gte('texto', 't');
  assert.deepEqual(r.data.map((x) => x.texto), ['terceira']);
  r = await sb.from('conf_notas').select('texto', { count: 'exact' }).range(1, 2).order('texto');
  assert.equal(r.count, 4);
  assert.equal(r.data.length, 2);
  assert.equal(r.status, 206);
});

await etapa('a range past the end with an exact count is not satisfiable', async () => {
  let r = await sb.from('conf_notas').select('texto', { count: 'exact' }).range(4, 9);
  assert.equal(r.status, 206);
  assert.deepEqual(r.data, []);
  r = await sb.from('conf_notas').select('texto', { count: 'exact' }).range(5, 9);
  assert.equal(r.status, 416);
  assert.equal(r.error?.code, 'PGRST103');
  assert.equal(r.error?.details, 'An offset of 5 was requested, but there are only 4 rows.');
  r = await sb.from('conf_notas').select('texto').range(5, 9);
  assert.equal(r.status, 200);
  assert.deepEqual(r.data, []);
});

await etapa('single and maybe-single', async () => {
  const um = await sb.from('conf_notas').select('texto').eq('id', notas[0].id).single();
  assert.deepEqual(um.data, { texto: 'primeira' });
  const nenhum = await sb.from('conf_notas').select('texto').eq('texto', 'nao existe').maybeSingle();
  assert.equal(nenhum.error, null);
  assert.equal(nenhum.data, null);
  const varios = await sb.from('conf_notas').select('texto').maybeSingle();
  assert.equal(varios.error?.code, 'PGRST116');
  const exato = await sb.from('conf_notas').select('texto').eq('texto', 'nao existe').single();
  assert.equal(exato.error?.code, 'PGRST116');
  assert.equal(exato.status, 406);
});

await etapa('update and delete', async () => {
  let r = await sb.from('conf_notas').update({ etiqueta: 'nova' }).eq('id', notas[3].id);
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.status, 204);
  r = await sb.from('conf_notas').select('etiqueta').eq('id', notas[3].id).single();
  assert.equal(r.data.etiqueta, 'nova');
  r = await sb.from('conf_notas').delete().eq('id', notas[3].id);
  assert.equal(r.error, null, r.error?.message);
  r = await sb.from('conf_notas').select('id').eq('id', notas[3].id);
  assert.deepEqual(r.data, []);
});

await etapa('upsert merges on the conflict columns', async () => {
  const linha = { nota_id: notas[0].id, perfil_id: eu, lido_em: '2026-01-02T03:04:05+00:00' };
  let r = await sb.from('conf_leituras').upsert(linha, { onConflict: 'nota_id,perfil_id' });
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.status, 201);
  r = await sb.from('conf_leituras').upsert({ ...linha, lido_em: '2026-02-03T04:05:06+00:00' }, { onConflict: 'nota_id,perfil_id' });
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.status, 200);
  r = await sb.from('conf_leituras').upsert({ ...linha, lido_em: '2026-02-03T04:05:06+00:00' }, { onConflict: 'nota_id,perfil_id' }).select('lido_em');
  assert.equal(r.status, 200);
  assert.equal(r.data.length, 1);
  // One row new, one already there: something was created.
  const nova = { ...linha, lido_em: '2026-02-03T04:05:06+00:00' };
  r = await sb.from('conf_leituras').upsert([nova, { ...nova, nota_id: notas[1].id }], { onConflict: 'nota_id,perfil_id' });
  assert.equal(r.status, 201);
  await sb.from('conf_leituras').delete().eq('nota_id', notas[1].id);
  r = await sb.from('conf_leituras').select('lido_em').eq('perfil_id', eu);
  assert.equal(r.data.length, 1);
  assert.match(r.data[0].lido_em, /^2026-02-03T04:05:06/);
});

await etapa('embedded resources', async () => {
  let r = await sb.from('conf_leituras').select('perfil_id, conf_notas!inner(id, texto)').eq('perfil_id', eu);
  assert.equal(r.error, null, r.error?.message);
  assert.deepEqual(r.data[0].conf_notas, { id: notas[0].id, texto: 'primeira' });
  r = await sb.from('conf_leituras').select('perfil_id, conf_notas!inner(id)').eq('conf_notas.texto', 'outra');
  assert.deepEqual(r.data, []);
  r = await sb.from('conf_notas').select('texto, conf_leituras(perfil_id)').order('texto');
  assert.deepEqual(r.data[0], { texto: 'primeira', conf_leituras: [{ perfil_id: eu }] });
  assert.deepEqual(r.data[1].conf_leituras, []);
  r = await sb.from('conf_notas').select('texto, conf_leituras!inner(perfil_id)');
  assert.deepEqual(r.data.map((x) => x.texto), ['primeira']);
});

await etapa('rpc with named arguments', async () => {
  let r = await sb.rpc('conf_contar', { p_dono: eu });
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.data, 3);
  r = await sb.rpc('conf_minhas', { p_prefixo: 'p' });
  assert.deepEqual(r.data.map((x) => x.texto), ['primeira']);
  r = await sb.rpc('conf_nada');
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.data, null);
  r = await sb.rpc('conf_conflito');
  assert.equal(r.status, 409);
  assert.equal(r.error.code, 'PT409');
  assert.deepEqual(JSON.parse(r.error.details), [{ grupo_id: 'g1', nome: 'Amigos' }]);
  r = await sb.rpc('nao_existe', { p_x: 1 });
  assert.equal(r.error?.code, 'PGRST202');
});

await etapa('refused writes carry their code', async () => {
  const anonimo = novoCliente();
  let r = await anonimo.from('conf_notas').insert({ texto: 'intrusa' });
  assert.equal(r.error?.code, '42501');
  assert.equal(r.status, 401);
  r = await sb.from('conf_notas').insert({ texto: 'x'.repeat(300) });
  assert.equal(r.error?.code, '23514');
  r = await sb.from('conf_notas').insert({ texto: 'ok', coluna_que_nao_existe: 1 });
  assert.equal(r.error?.code, 'PGRST204');
  r = await sb.from('conf_notas').select('coluna_que_nao_existe');
  assert.equal(r.error?.code, '42703');
  r = await sb.from('conf_notas').insert({ id: notas[0].id, texto: 'duplicada' });
  assert.equal(r.error?.code, '23505');
  assert.equal(r.status, 409);
});

await etapa('schema selection', async () => {
  const ins = await sb.schema('people').from('conf_perfis').insert({ id: eu, apelido: 'conf' });
  assert.equal(ins.error, null, ins.error?.message);
  const r = await sb.schema('people').from('conf_perfis').select('apelido').eq('id', eu);
  assert.equal(r.error, null, r.error?.message);
  assert.deepEqual(r.data, [{ apelido: 'conf' }]);
  const ruim = await sb.schema('auth').from('users').select('id');
  assert.equal(ruim.error?.code, 'PGRST106');
});

await etapa('storage upload, download, removal', async () => {
  const caminho = `${eu}/avatar-1.png`;
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3, 4]);
  let r = await sb.storage.from('avatares').upload(caminho, bytes, { contentType: 'image/png', cacheControl: '3600' });
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.data.path, caminho);
  r = await sb.storage.from('avatares').upload(caminho, bytes, { contentType: 'image/png' });
  assert.equal(r.error?.statusCode, '409');
  r = await sb.storage.from('avatares').upload(caminho, Buffer.from('novo'), { contentType: 'image/png', upsert: true });
  assert.equal(r.error, null, r.error?.message);
  const baixado = await sb.storage.from('avatares').download(caminho);
  assert.equal(baixado.error, null, baixado.error?.message);
  assert.equal(Buffer.from(await baixado.data.arrayBuffer()).toString(), 'novo');
  const publica = sb.storage.from('avatares').getPublicUrl(caminho).data.publicUrl;
  const resp = await fetch(publica);
  assert.equal(resp.status, 200);
  assert.equal(resp.headers.get('content-type'), 'image/png');
  assert.equal(resp.headers.get('cache-control'), 'max-age=3600');
  assert.equal(await resp.text(), 'novo');
  r = await sb.storage.from('avatares').upload('outra-pessoa/a.png', bytes, { contentType: 'image/png' });
  assert.equal(r.error?.statusCode, '403');
  r = await sb.storage.from('anexos').upload('canal/x.txt', bytes, { contentType: 'text/plain' });
  assert.equal(r.error?.statusCode, '415');
  // A Blob travels as multipart/form-data.
  r = await sb.storage.from('avatares').upload(`${eu}/banner-2.png`, new Blob(['faixa'], { type: 'image/png' }));
  assert.equal(r.error, null, r.error?.message);
  const faixa = await fetch(sb.storage.from('avatares').getPublicUrl(`${eu}/banner-2.png`).data.publicUrl);
  assert.equal(await faixa.text(), 'faixa');
  assert.equal(faixa.headers.get('content-type'), 'image/png');
  await sb.storage.from('avatares').remove([`${eu}/banner-2.png`]);
  const lista = await sb.storage.from('avatares').list(eu);
  assert.deepEqual(lista.data.map((x) => x.name), ['avatar-1.png']);
  r = await sb.storage.from('avatares').remove([caminho, `${eu}/nao-existe.png`]);
  assert.equal(r.error, null, r.error?.message);
  assert.equal(r.data.length, 1);
  assert.equal((await fetch(publica)).status, 400);
});

await etapa('sign-out ends the session', async () => {
  const token = (await sb.auth.getSession()).data.session.access_token;
  const { error } = await sb.auth.signOut({ scope: 'global' });
  assert.equal(error, null, error?.message);
  assert.equal((await sb.auth.getSession()).data.session, null);
  const r = await fetch(`${origem}/auth/v1/user`, { headers: { apikey: anon, authorization: `Bearer ${token}` } });
  assert.equal(r.status, 403);
});

console.log('conformidade: ok');
