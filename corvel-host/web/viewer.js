'use strict';

const SENS = 1.9;
const TAP_MS = 260;
const TAP_MOVE = 10;
const DBL_MS = 300;
const NAMED_KEYS = ['Enter', 'Backspace', 'Tab', 'Escape', 'Delete', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
  'ArrowRight'];

const k = new URLSearchParams(location.search).get('k') || '';
const kq = encodeURIComponent(k);

const screenImg = document.getElementById('screen');
const cursorEl = document.getElementById('cursor');
const hint = document.getElementById('hint');
const keys = document.getElementById('keys');
const bar = document.getElementById('bar');

let scale = 1, panX = 0, panY = 0;
let cnx = 0.5, cny = 0.5;
let fingers = 0;
let sx = 0, sy = 0, lx = 0, ly = 0, startT = 0, moved = false;
let pendingDbl = false, dragging = false, lastTap = 0;
let pStartDist = 0, pStartScale = 1, cx0 = 0, cy0 = 0, twoMoved = false, twoT = 0;

// One request at a time, so the server gets the lines in the order of the actions.
let sending = Promise.resolve();
function send(line) {
  sending = sending
    .then(() => fetch('/input?k=' + kq, { method: 'POST', body: line, keepalive: true }))
    .catch(() => {});
}

function moveBy(dx, dy) {
  send('mr ' + Math.round(dx * SENS / scale) + ' ' + Math.round(dy * SENS / scale));
}

function applyView() {
  const w = innerWidth, h = innerHeight;
  panX = Math.min(0, Math.max(w - w * scale, panX));
  panY = Math.min(0, Math.max(h - h * scale, panY));
  screenImg.style.transform = `translate(${panX}px, ${panY}px) scale(${scale})`;
}

// Image loop: one request at a time, as fast as images arrive.
const next = new Image();
function loadNext() {
  next.src = '/frame.jpg?k=' + kq + '&t=' + Date.now();
}
next.onload = () => {
  screenImg.src = next.src;
  requestAnimationFrame(loadNext);
};
next.onerror = () => setTimeout(loadNext, 200);
loadNext();

setInterval(() => {
  fetch('/cursor?k=' + kq)
    .then((r) => r.text())
    .then((text) => {
      const parts = text.split(' ');
      const x = Number(parts[0]), y = Number(parts[1]);
      if (parts[0] !== '' && !Number.isNaN(x) && parts.length > 1 && !Number.isNaN(y)) {
        cnx = x;
        cny = y;
      }
    })
    .catch(() => {});
}, 50);

function placeCursor() {
  const iw = screenImg.naturalWidth || 1920, ih = screenImg.naturalHeight || 1080;
  const w = innerWidth, h = innerHeight;
  const f = Math.min(w / iw, h / ih);
  const fw = iw * f, fh = ih * f;
  const px = (w - fw) / 2 + cnx * fw, py = (h - fh) / 2 + cny * fh;
  cursorEl.style.transform = `translate(${panX + px * scale}px, ${panY + py * scale}px)`;
  requestAnimationFrame(placeCursor);
}
requestAnimationFrame(placeCursor);

setTimeout(() => hint.classList.add('gone'), 5000);

// Touch.
function onBar(e) { return bar.contains(e.target); }
function dist(a, b) { return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY); }
function mid(a, b) { return [(a.clientX + b.clientX) / 2, (a.clientY + b.clientY) / 2]; }

document.addEventListener('touchstart', (e) => {
  if (onBar(e)) return;
  e.preventDefault();
  fingers = e.touches.length;
  if (fingers === 1) {
    const t = e.touches[0];
    sx = lx = t.clientX;
    sy = ly = t.clientY;
    startT = Date.now();
    moved = false;
    pendingDbl = Date.now() - lastTap < DBL_MS;
  } else if (fingers === 2) {
    const [a, b] = [e.touches[0], e.touches[1]];
    pStartDist = dist(a, b);
    pStartScale = scale;
    [cx0, cy0] = mid(a, b);
    twoT = Date.now();
    twoMoved = false;
    // The first finger's touch is no tap once a second one joins it.
    moved = true;
    pendingDbl = false;
  }
}, { passive: false });

document.addEventListener('touchmove', (e) => {
  if (onBar(e)) return;
  e.preventDefault();
  if (fingers === 1 && e.touches.length === 1) {
    const t = e.touches[0];
    const dx = t.clientX - lx, dy = t.clientY - ly;
    lx = t.clientX;
    ly = t.clientY;
    if (Math.hypot(t.clientX - sx, t.clientY - sy) > TAP_MOVE) moved = true;
    if (pendingDbl && moved && !dragging) {
      send('ld');
      dragging = true;
    }
    if (dx !== 0 || dy !== 0) moveBy(dx, dy);
  } else if (fingers >= 2 && e.touches.length >= 2) {
    const [a, b] = [e.touches[0], e.touches[1]];
    const d = dist(a, b);
    const [mx, my] = mid(a, b);
    const mdx = mx - cx0, mdy = my - cy0;
    cx0 = mx;
    cy0 = my;
    if (Math.abs(mdx) > 2 || Math.abs(mdy) > 2 || Math.abs(d - pStartDist) > 6) twoMoved = true;
    const ns = Math.min(4, Math.max(1, pStartScale * d / (pStartDist || 1)));
    if (Math.abs(ns - scale) > 0.001) {
      panX = mx - (mx - panX) * ns / scale;
      panY = my - (my - panY) * ns / scale;
      scale = ns;
      applyView();
    }
    if (scale > 1.02) {
      panX += mdx;
      panY += mdy;
      applyView();
    } else if (Math.abs(mdy) > 3) {
      send(mdy > 0 ? 's -1' : 's 1');
    }
  }
}, { passive: false });

function touchEnd(e) {
  if (onBar(e)) return;
  e.preventDefault();
  if (fingers === 1 && e.touches.length === 0) {
    if (dragging) {
      send('lu');
      dragging = false;
    } else if (!moved && Date.now() - startT < TAP_MS) {
      send('cl');
      lastTap = Date.now();
    }
    pendingDbl = false;
  } else if (fingers >= 2 && e.touches.length < 2) {
    if (!twoMoved && Date.now() - twoT < TAP_MS) send('cr');
    if (e.touches.length === 1) {
      // The finger left goes on from where it is, without a jump.
      lx = e.touches[0].clientX;
      ly = e.touches[0].clientY;
    }
  }
  fingers = e.touches.length;
}
document.addEventListener('touchend', touchEnd, { passive: false });
document.addEventListener('touchcancel', touchEnd, { passive: false });

// Mouse.
document.addEventListener('mousemove', (e) => {
  if (e.sourceCapabilities && e.sourceCapabilities.firesTouchEvents) return;
  if (e.movementX !== 0 || e.movementY !== 0) moveBy(e.movementX, e.movementY);
});
document.addEventListener('click', (e) => {
  if (onBar(e) || (e.sourceCapabilities && e.sourceCapabilities.firesTouchEvents)) return;
  send('cl');
});
document.addEventListener('contextmenu', (e) => {
  e.preventDefault();
  send('cr');
});
// A wheel turned towards the user (positive delta) scrolls the remote content down.
document.addEventListener('wheel', (e) => {
  e.preventDefault();
  if (e.deltaY !== 0) send(e.deltaY > 0 ? 's 1' : 's -1');
}, { passive: false });

// Keyboard.
document.getElementById('keyboard').addEventListener('click', () => keys.focus());
document.getElementById('reset').addEventListener('click', () => {
  scale = 1;
  panX = 0;
  panY = 0;
  applyView();
});
keys.addEventListener('input', () => {
  if (keys.value !== '') send('t ' + keys.value);
  keys.value = '';
});
document.addEventListener('keydown', (e) => {
  if (NAMED_KEYS.includes(e.key)) {
    e.preventDefault();
    send('k ' + e.key);
  }
});
