// Drives headless Chromium for a test: one page per member (par_web.js with the backend's UMD
// client), served under the site's own origin. Reads commands as JSON lines on stdin,
// {"id", "pagina", "chamada", "args"}, and answers {"id", "ok", "valor" | "erro"} on stdout.
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const aqui = dirname(fileURLToPath(import.meta.url));
const raiz = join(aqui, '..', '..', '..');
const [origem] = process.argv.slice(2);
const umd = join(raiz, 'node_modules', '@supabase', 'supabase-js', 'dist', 'umd', 'supabase.js');
const par = join(aqui, 'par_web.js');

const navegador = await chromium.launch({
  executablePath: process.env.ONDREL_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
         '--autoplay-policy=no-user-gesture-required',
         // Host candidates as addresses (the other side resolves no mDNS names); the page, served
         // under the site's origin by the driver, may reach the site on loopback.
         '--disable-features=WebRtcHideLocalIpsWithMdns,LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests',
         // A site on the namespace's test address is no secure context: the page needs one for
         // crypto.randomUUID and the camera.
         `--unsafely-treat-insecure-origin-as-secure=${origem}`],
});
const contexto = await navegador.newContext({ permissions: ['camera', 'microphone'] });
const paginas = new Map();

async function pagina(nome) {
  if (paginas.has(nome)) return paginas.get(nome);
  const p = await contexto.newPage();
  p.on('console', (m) => { if (m.type() === 'error' || process.env.ONDREL_NAVEGADOR_LOG) process.stderr.write(`[${nome}] ${m.text()}\n`); });
  p.on('pageerror', (e) => process.stderr.write(`[${nome}] ${e}\n`));
  const endereco = `${origem}/__par_web/${encodeURIComponent(nome)}.html`;
  await p.route(endereco, (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><title>par</title>' }));
  await p.goto(endereco);
  await p.addScriptTag({ path: umd });
  await p.addScriptTag({ path: par });
  paginas.set(nome, p);
  return p;
}

function responder(o) { process.stdout.write(JSON.stringify(o) + '\n'); }

const linhas = createInterface({ input: process.stdin });
responder({ id: 0, ok: true, valor: 'pronto' });
for await (const linha of linhas) {
  if (!linha.trim()) continue;
  const { id, pagina: nome, chamada, args = [] } = JSON.parse(linha);
  if (chamada === 'fim') break;
  // Each command runs on its own: a long watch on one page does not hold the others.
  (async () => {
    try {
      const p = await pagina(nome);
      if (chamada === 'fechar') { await p.close(); paginas.delete(nome); responder({ id, ok: true, valor: null }); return; }
      const valor = await p.evaluate(([c, a]) => window.parWeb[c](...a), [chamada, args]);
      responder({ id, ok: true, valor: valor ?? null });
    } catch (e) {
      responder({ id, ok: false, erro: String(e && e.message || e) });
    }
  })();
}
await navegador.close();
