// A browser viewer for the host engine's tests: headless Chromium or Firefox
// answers the host's offer with RTCPeerConnection, proves the password with
// WebCrypto on "ctrl" and reports what arrives. One JSON object per output line:
//   {"answer": sdp}  {"candidate": c, "sdpMid": m, "sdpMLineIndex": i}
//   {"ready": true}  {"message": text, "label": l}  {"closed": true}  {"error": text}
// Usage: node browser_viewer.mjs OFFER_FILE PASSWORD [chromium|firefox]
// The browser starts first ("ready"), then the script waits for OFFER_FILE to
// appear: a browser that starts slowly on a busy machine does not eat into
// the host's time for the answer.
// After "cur" arrives the page closes its connection and the script waits
// to be ended.
import { existsSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { createServer } from 'node:http';
import { launchBrowser } from './browsers.mjs';

const [offerFile, password, kind = 'chromium'] = process.argv.slice(2);
const emit = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');

// WebCrypto needs a secure context: a page of our own on the loopback address.
const server = createServer((_, res) => { res.end('<!doctype html><title>viewer</title>'); });
await new Promise((r) => server.listen(0, '127.0.0.1', r));

const { browser } = await launchBrowser(kind);
const page = await browser.newPage();
await page.exposeFunction('reportCandidate', (c) => emit(c));
await page.exposeFunction('reportMessage', (label, text) => emit({ label, message: text }));
await page.exposeFunction('reportClosed', () => emit({ closed: true }));
await page.goto(`http://127.0.0.1:${server.address().port}/`);
emit({ ready: true });
while (!existsSync(offerFile)) await sleep(20);
const offer = readFileSync(offerFile, 'utf8');

try {
  const answer = await page.evaluate(async ({ offer, password }) => {
    const fingerprint = (sdp) => {
      for (const raw of sdp.split('\n')) {
        const line = raw.replace(/\r$/, '').trim();
        if (line.length >= 14 && line.startsWith('a=fingerprint:')) return line.slice(14).trim();
      }
      return '';
    };
    const hmacHex = async (key, message) => {
      const enc = new TextEncoder();
      const k = await crypto.subtle.importKey('raw', enc.encode(key), { name: 'HMAC', hash: 'SHA-256' },
        false, ['sign']);
      const mac = new Uint8Array(await crypto.subtle.sign('HMAC', k, enc.encode(message)));
      return Array.from(mac, (b) => b.toString(16).padStart(2, '0')).join('');
    };
    const pc = new RTCPeerConnection({ iceServers: [] });
    window.pc = pc;
    pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate) {
        window.reportCandidate({ candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid,
          sdpMLineIndex: e.candidate.sdpMLineIndex });
      }
    };
    const seen = new Set();
    pc.ondatachannel = ({ channel }) => {
      window.reportMessage('channels', `${channel.label} ordered=${channel.ordered} ` +
        `maxRetransmits=${channel.maxRetransmits}`);
      if (channel.label !== 'ctrl') return;
      channel.onmessage = (m) => {
        const text = typeof m.data === 'string' ? m.data : '';
        window.reportMessage('ctrl', text);
        seen.add(text.split(' ')[0]);
        if (seen.has('cur') && seen.has('dim') && seen.has('mons')) {
          setTimeout(() => { pc.close(); window.reportClosed(); }, 200);
        }
      };
      const sendAuth = async () => channel.send(`auth ${await hmacHex(password, fingerprint(offer))}\n`);
      if (channel.readyState === 'open') sendAuth(); else channel.onopen = sendAuth;
    };
    await pc.setRemoteDescription({ type: 'offer', sdp: offer });
    await pc.setLocalDescription(await pc.createAnswer());
    return pc.localDescription.sdp;
  }, { offer, password });
  emit({ answer });
} catch (e) {
  emit({ error: String(e) });
}
// Stay until the test ends us; the connection lives in the page.
await new Promise(() => {});
