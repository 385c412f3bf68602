// Drives the local viewer page of the host engine in headless Chromium with
// touch emulation, mouse and keyboard. The page posts its input lines to the
// server under test; after each scenario, once the page's requests are
// answered, one JSON line {"mark": name} is printed, so the test can tell
// which lines each scenario sent. Further lines: {"overlay": [x, y]},
// {"hint": [left, right]} (the hint banner's box),
// {"image": [w, h]}, {"pixel": [r, g, b]} (the centre of the shown image,
// each time it changes), {"error": text}.
// Usage: node local_viewer.mjs BASE_URL TOKEN [input|overlay|image|drive]
import { readSync } from 'node:fs';
import { chromium } from 'playwright-core';

const [base, token] = process.argv.slice(2);
const url = `${base}/?k=${encodeURIComponent(token)}`;
const emit = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// With `paused`, the page's clock stands still once it has loaded and only
// `wait` moves it: tap and double-tap timing then does not depend on how
// busy the machine is.
async function phone({ paused = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 400, height: 800 }, hasTouch: true,
    isMobile: true, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const start = Date.parse('2026-01-01T00:00:00Z');
  if (paused) await page.clock.install({ time: start });
  await page.goto(url);
  if (paused) await page.clock.pauseAt(start + 60000);
  const cdp = await context.newCDPSession(page);
  const touch = async (type, points) => {
    await cdp.send('Input.dispatchTouchEvent', { type,
      touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  };
  const wait = (ms) => (paused ? page.clock.runFor(ms) : sleep(ms));
  return { context, page, touch, wait };
}

// Waits until every input line the page queued has been answered. With
// LOCAL_VIEWER_ACK_FD set, each mark then waits for one byte on that
// descriptor, so the test has filed the scenario's lines before the next starts.
const settled = (page) => page.evaluate('sending');
const ackFd = process.env.LOCAL_VIEWER_ACK_FD;
const mark = async (page, name) => {
  await settled(page);
  emit({ mark: name });
  if (ackFd) readSync(Number(ackFd), Buffer.alloc(1));
};

async function gestures() {
  const { context, page, touch, wait } = await phone({ paused: true });

  await touch('touchStart', [[200, 400]]);
  await wait(40);
  await touch('touchEnd', []);
  await mark(page, 'tap');

  await touch('touchStart', [[200, 400]]);
  await touch('touchEnd', []);
  await wait(60);
  await touch('touchStart', [[200, 400]]);
  for (const x of [220, 240, 260]) await touch('touchMove', [[x, 400]]);
  await touch('touchEnd', []);
  await mark(page, 'tap_drag');

  await wait(400);
  await touch('touchStart', [[150, 400], [250, 400]]);
  await wait(40);
  await touch('touchEnd', []);
  await mark(page, 'two_finger_tap');

  await wait(400);
  await touch('touchStart', [[150, 400]]);
  await touch('touchStart', [[150, 400], [250, 400]]);
  await wait(40);
  await touch('touchEnd', [[150, 400]]);
  await touch('touchEnd', []);
  await mark(page, 'two_finger_tap_one_after_the_other');

  // Vertical two-finger drags at zoom 1 turn the wheel.
  await touch('touchStart', [[150, 300], [250, 300]]);
  for (const y of [310, 320, 330]) await touch('touchMove', [[150, y], [250, y]]);
  for (const y of [320]) await touch('touchMove', [[150, y], [250, y]]);
  await touch('touchEnd', []);
  await mark(page, 'two_finger_scroll');

  // A slow one-finger move of 10 px, then back, at the zoom reached by a pinch.
  const slowMove = async () => {
    await touch('touchStart', [[200, 600]]);
    await touch('touchMove', [[210, 600]]);
    await touch('touchMove', [[200, 600]]);
    await wait(300);
    await touch('touchEnd', []);
  };
  const pinch = async (from, to) => {
    await touch('touchStart', [[200 - from / 2, 400], [200 + from / 2, 400]]);
    await touch('touchMove', [[200 - to / 2, 400], [200 + to / 2, 400]]);
    await touch('touchEnd', []);
  };
  await pinch(100, 200);  // zoom 2
  await slowMove();
  await mark(page, 'zoom_2_moves');
  await pinch(100, 380);  // would be 7.6
  await slowMove();
  await mark(page, 'zoom_capped_at_4');
  await pinch(380, 40);  // would be below 1
  await slowMove();
  await mark(page, 'zoom_floored_at_1');

  // At zoom above 1 a two-finger drag pans instead of scrolling.
  await pinch(100, 200);
  await touch('touchStart', [[150, 300], [250, 300]]);
  for (const y of [310, 320]) await touch('touchMove', [[150, y], [250, y]]);
  await touch('touchEnd', []);
  await mark(page, 'two_finger_pan');

  // "Keyboard" brings up the field; each input event is one line.
  await page.tap('#keyboard');
  await page.keyboard.type('abc');
  await page.keyboard.press('Backspace');
  await mark(page, 'keyboard');
  await context.close();
}

async function desktop() {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.mouse.move(100, 100);
  await mark(page, 'mouse_start');
  await page.mouse.move(110, 95);
  await mark(page, 'mouse_move');
  await page.mouse.click(110, 95);
  await page.mouse.click(110, 95, { button: 'right' });
  await mark(page, 'mouse_buttons');
  await page.mouse.wheel(0, 120);
  await sleep(50);
  await page.mouse.wheel(0, -120);
  await mark(page, 'wheel');
  for (const key of ['Enter', 'Tab', 'Escape', 'Delete', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
    'Backspace', 'a']) {
    await page.keyboard.press(key);
  }
  await mark(page, 'keys');
  await context.close();
}

async function overlayAndImage() {
  const { context, page } = await phone();
  // Two cursor answers, then two frames: the overlay stands where a real
  // position put it, however slowly a busy machine serves the polls.
  for (let i = 0; i < 2; ++i) {
    const answer = await page.waitForResponse((r) => new URL(r.url()).pathname === '/cursor', { timeout: 30000 });
    await answer.text();
  }
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const box = await page.evaluate(() => {
    const r = document.getElementById('cursor').getBoundingClientRect();
    return [r.x, r.y];
  });
  emit({ overlay: box });
  emit({ hint: await page.evaluate(() => {
    const r = document.getElementById('hint').getBoundingClientRect();
    return [r.left, r.right];
  }) });
  await context.close();
}

// Reports the shown image's size, then its centre colour whenever it
// changes, for 30 s (the test ends it sooner).
async function image() {
  const { context, page } = await phone();
  await page.waitForFunction(() => document.getElementById('screen').naturalWidth > 0, null, { timeout: 10000 });
  emit({ image: await page.evaluate(() => {
    const img = document.getElementById('screen');
    return [img.naturalWidth, img.naturalHeight];
  }) });
  let last = '';
  const end = Date.now() + 30000;
  while (Date.now() < end) {
    const pixel = await page.evaluate(() => {
      const img = document.getElementById('screen');
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      return Array.from(g.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data.slice(0, 3));
    });
    if (pixel.join() !== last) {
      last = pixel.join();
      emit({ pixel });
    }
    await sleep(100);
  }
  await context.close();
}

// A tap, then "Keyboard" and two typed letters, as a phone user does it.
async function drive() {
  const { context, page, touch, wait } = await phone({ paused: true });
  await touch('touchStart', [[200, 400]]);
  await wait(40);
  await touch('touchEnd', []);
  await mark(page, 'tap');
  await page.tap('#keyboard');
  await page.keyboard.type('hi');
  await mark(page, 'typed');
  await context.close();
}

try {
  const which = process.argv[4] || 'input';
  if (which === 'input') {
    await gestures();
    await desktop();
  } else if (which === 'overlay') {
    await overlayAndImage();
  } else if (which === 'drive') {
    await drive();
  } else {
    await image();
  }
  emit({ mark: 'end' });
} catch (e) {
  emit({ error: String(e) });
}
await browser.close();
