// Launches the browsers the tests use as viewers: Debian's Chromium, driven by
// playwright-core, and Debian's Firefox ESR, driven by puppeteer-core over
// WebDriver BiDi. Either comes as {browser, pid, newContext}: its main
// process and a maker of fresh contexts (each a page's own profile). A driver
// is loaded at its browser's first launch, so Chromium alone needs no
// puppeteer-core.
import { readFileSync, readdirSync } from 'node:fs';

export const BROWSER_KINDS = ['chromium', 'firefox'];

// Process ids and their parents, from /proc.
function parents() {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  return parent;
}

function childrenOf(pid) {
  const found = [];
  for (const [child, p] of parents()) if (p === pid) found.push(child);
  return found;
}

// Every process below `pid`, by their parent links.
export function descendants(pid) {
  const parent = parents();
  const found = [];
  let frontier = [pid];
  while (frontier.length) {
    const next = [];
    for (const [child, p] of parent) if (frontier.includes(p)) next.push(child);
    found.push(...next);
    frontier = next;
  }
  return found;
}

// Playwright does not give a launched browser's process: it is the one new
// child of ours after the launch. Launches go one at a time for that.
let launching = Promise.resolve();

async function launchChromium() {
  const { chromium } = await import('playwright-core');
  const before = new Set(childrenOf(process.pid));
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns',
      // A hidden page must keep decoding at full rate.
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows'],
  });
  const fresh = childrenOf(process.pid).filter((p) => !before.has(p));
  return { browser, pid: fresh.length === 1 ? fresh[0] : undefined, newContext: () => browser.newContext() };
}

// Puppeteer makes a fresh profile for each launch, with these preferences.
async function launchFirefox() {
  const { default: puppeteer } = await import('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      // The test network has no mDNS: host candidates carry their addresses, loopback ones too.
      'media.peerconnection.ice.obfuscate_host_addresses': false,
      'media.peerconnection.ice.loopback': true,
      // A page in a background tab must keep decoding at full rate.
      'dom.min_background_timeout_value': 4,
      'dom.timeout.enable_budget_throttling': false,
    },
  });
  return { browser, pid: browser.process()?.pid, newContext: () => browser.createBrowserContext() };
}

export function launchBrowser(kind) {
  if (!BROWSER_KINDS.includes(kind)) throw new Error(`no browser kind ${kind}`);
  const started = launching.catch(() => {}).then(() => (kind === 'firefox' ? launchFirefox() : launchChromium()));
  launching = started;
  return started;
}
