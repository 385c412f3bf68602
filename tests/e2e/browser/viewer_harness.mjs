// Runs browser viewers of the host engine for the tests: headless Chromium
// and Firefox pages, each a viewer (viewer.js), commanded by JSON lines on
// the file descriptor given as the first argument and reporting JSON lines
// on standard output.
//
// Commands ({"op": ..., "seq": n} is answered by {"seq": n, "ok": bool, ...}):
//   {"op":"load","id":V[,"browser":B]}          the viewer's page, loaded ahead of its offer
//   {"op":"open","id":V,"offer":SDP,"password":P[,"browser":B][,"ice":CONFIG]} -> "answer"
//                                                CONFIG: RTCPeerConnection's iceServers, iceTransportPolicy
//   {"op":"send","id":V,"label":L,"text":T}      text as it stands on a channel
//   {"op":"clip","id":V,"text":T}                a clipboard text as a "clip " line
//   {"op":"probe","id":V,"x":X,"y":Y}            the pixel read from every picture
//   {"op":"query","id":V[,"brief":true][,"since":T]} -> "result": what arrived
//   {"op":"route","id":V} -> "route": candidate types of the pair in use
//   {"op":"close","id":V}                        the page closes its connection
//   {"op":"dispose","id":V}                      the viewer's page is left (and kept for a later one)
//   {"op":"vanish","browser":B}                  the browser is killed, no goodbye
//   {"op":"launch","browser":B}                  starts a browser ahead of use
// Events: {"id":V,"ev":"candidate"|"ctrl"|"clip"|"state",...}
// Browsers are named ("main" unless told); one is started at first use.
// A browser named "firefox" or "firefox-…" is Debian's Firefox ESR, driven
// over WebDriver BiDi (puppeteer-core); any other is Debian's Chromium
// (playwright-core).
import { createReadStream, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { descendants, launchBrowser } from './browsers.mjs';

const commandFd = Number(process.argv[2]);
const emit = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
const here = new URL('.', import.meta.url).pathname;

// WebCrypto needs a secure context: the page comes from a server of our own on loopback.
const pageHtml = '<!doctype html><meta charset="utf-8"><title>viewer</title><script src="viewer.js"></script>';
const server = createServer((req, res) => {
  if (req.url === '/viewer.js') {
    res.setHeader('content-type', 'text/javascript');
    res.end(readFileSync(`${here}viewer.js`));
  } else {
    res.setHeader('content-type', 'text/html');
    res.end(pageHtml);
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}/`;

const browsers = new Map();  // name -> Promise<{browser, pid, newContext}>
const pages = new Map();     // viewer id -> Page

// A browser named "firefox" or "firefox-…" is Firefox; any other is Chromium.
const kindOf = (name) => (name === 'firefox' || name.startsWith('firefox-') ? 'firefox' : 'chromium');

function browserNamed(name = 'main') {
  if (!browsers.has(name)) browsers.set(name, launchBrowser(kindOf(name)));
  return browsers.get(name);
}

async function vanish(name) {
  const { pid } = await browserNamed(name);
  if (pid === undefined) throw new Error(`no process known for browser ${name}`);
  // Stopped first, so nothing of it can say goodbye while the rest is killed.
  const all = [pid, ...descendants(pid)];
  for (const p of all) try { process.kill(p, 'SIGSTOP'); } catch { /* gone */ }
  for (const p of all) try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
  browsers.delete(name);
  for (let i = sparePages.length - 1; i >= 0; i--) if (sparePages[i].browserName === name) sparePages.splice(i, 1);
  for (const [id, page] of pages) if (page.browserName === name) pages.delete(id);
}

// Pages of disposed viewers, blank, kept for the next viewers of their browser:
// a new page costs a renderer process.
const sparePages = [];

async function viewerPage(cmd) {
  const name = cmd.browser || 'main';
  const spare = sparePages.findIndex((p) => p.browserName === name);
  if (spare >= 0) return sparePages.splice(spare, 1)[0];
  const context = await (await browserNamed(cmd.browser)).newContext();
  const page = await context.newPage();
  page.browserName = name;
  page.on('pageerror', (e) => emit({ id: page.viewerId, ev: 'page-error', text: String(e) }));
  await page.exposeFunction('report', (obj) => emit({ id: page.viewerId, ...obj }));
  return page;
}

// A viewer's page joins with its document loaded, as a real viewer does.
async function load(cmd) {
  const page = await viewerPage(cmd);
  page.viewerId = cmd.id;
  await page.goto(origin);
  pages.set(cmd.id, page);
  return page;
}

async function open(cmd) {
  const page = pages.get(cmd.id) || await load(cmd);
  const answer = await page.evaluate(({ offer, password, ice }) => window.viewer.start(offer, password, ice),
    { offer: cmd.offer, password: cmd.password, ice: cmd.ice || null });
  return { answer };
}

function pageOf(id) {
  const page = pages.get(id);
  if (!page) throw new Error(`no viewer ${id}`);
  return page;
}

const handlers = {
  load: async (cmd) => { await load(cmd); return {}; },
  open,
  launch: async (cmd) => { await browserNamed(cmd.browser); return {}; },
  send: async (cmd) => ({ sent: await pageOf(cmd.id).evaluate(([l, t]) => window.viewer.send(l, t), [cmd.label, cmd.text]) }),
  clip: async (cmd) => ({ sent: await pageOf(cmd.id).evaluate((t) => window.viewer.sendClip(t), cmd.text) }),
  probe: async (cmd) => { await pageOf(cmd.id).evaluate(([x, y]) => window.viewer.setProbe(x, y), [cmd.x, cmd.y]); return {}; },
  // As JSON: WebDriver BiDi hands an object met twice in the record back as a bare reference.
  query: async (cmd) => ({ result: JSON.parse(await pageOf(cmd.id).evaluate((o) => JSON.stringify(window.viewer.query(o)),
    { brief: !!cmd.brief, since: cmd.since || 0 })) }),
  route: async (cmd) => ({ route: await pageOf(cmd.id).evaluate(() => window.viewer.route()) }),
  close: async (cmd) => { await pageOf(cmd.id).evaluate(() => window.viewer.close()); return {}; },
  dispose: async (cmd) => {
    const page = pageOf(cmd.id);
    pages.delete(cmd.id);
    await page.goto('about:blank');  // the viewer's document, and its connection, end here
    page.viewerId = undefined;
    sparePages.push(page);
    return {};
  },
  vanish: async (cmd) => { await vanish(cmd.browser || 'main'); return {}; },
};

const lines = createInterface({ input: createReadStream(null, { fd: commandFd }) });
lines.on('line', async (line) => {
  let cmd;
  try {
    cmd = JSON.parse(line);
    const handler = handlers[cmd.op];
    if (!handler) throw new Error(`unknown op ${cmd.op}`);
    emit({ seq: cmd.seq, ok: true, ...(await handler(cmd)) });
  } catch (e) {
    emit({ seq: cmd ? cmd.seq : -1, ok: false, error: String(e) });
  }
});
lines.on('close', async () => {
  for (const b of browsers.values()) try { await (await b).browser.close(); } catch { /* killed */ }
  server.close();
  process.exit(0);
});
emit({ ready: true });
