"use strict";

const APP_VERSION = "0.12.1";
// The origin written in at build time, unless this run is set up with another.
const SITE_ORIGIN = window.__CORVEL__.site_origin || "@SITE_ORIGIN@";
const VERSION_URL = SITE_ORIGIN + "/version.json";
const DOWNLOAD_URL = SITE_ORIGIN + "/download/Corvel-Setup.exe";
const POLL_MS = 2000;
const TOAST_MS = 1600;

const invoke = window.__CORVEL__.invoke;

let identity = null;
let pwVisible = false;
let toastTimer = null;

const $ = (id) => document.getElementById(id);

function toast(text) {
  const el = $("toast");
  el.textContent = text;
  el.classList.add("show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove("show"), TOAST_MS);
}

function setStatus(state, text) {
  $("dot").className = state ? "dot " + state : "dot";
  $("status").textContent = text;
}

function drawPassword() {
  const password = identity ? identity.password : "";
  $("pw").textContent = pwVisible ? password : "•".repeat(password.length || 8);
  $("revealPw").textContent = pwVisible ? "Hide" : "Show";
}

function applyIdentity(id) {
  identity = id;
  $("addr").textContent = id.display_id;
  pwVisible = false;
  drawPassword();
  invoke("qr_svg", { text: id.link }).then(
    (svg) => { $("qr").innerHTML = svg; },
    () => { $("qr").innerHTML = ""; });
  $("autostart").checked = id.autostart === true;
  setStatus("ready", "Ready — waiting for a connection");
}

async function poll() {
  try {
    const connected = await invoke("is_connected");
    if (connected) setStatus("live", "Connected — streaming");
    else setStatus("ready", "Ready — waiting for a connection");
  } catch (_) {
    // The next poll tries again.
  }
}

async function copy(label, text) {
  try {
    await invoke("copy_text", { text });
    toast(label + " copied");
  } catch (_) {
    toast("Copy failed");
  }
}

function openLink(url) {
  return invoke("open_link", { url });
}

async function rotate() {
  const button = $("rotatePw");
  button.disabled = true;
  $("status").textContent = "Rotating password…";
  try {
    applyIdentity(await invoke("rotate"));
    pwVisible = true;
    drawPassword();
    toast("New password set");
  } catch (_) {
    toast("Rotate failed");
  }
  button.disabled = false;
}

async function setAutostart(event) {
  const box = event.target;
  const wanted = box.checked;
  try {
    const on = await invoke("set_autostart", { on: wanted });
    box.checked = on === true;
    toast(on ? "Will start with Windows" : "Auto-start off");
  } catch (_) {
    box.checked = !wanted;
    toast("Couldn't change auto-start");
  }
}

function setStreamer(on) {
  document.body.classList.toggle("streamer", on);
  $("streamer").checked = on;
}

function switchStreamer(event) {
  const on = event.target.checked;
  setStreamer(on);
  localStorage.setItem("streamer", on ? "1" : "0");
  if (on && pwVisible) {
    pwVisible = false;
    drawPassword();
  }
}

async function connect() {
  const code = $("remote").value.trim().toUpperCase().replace(/[^0-9A-Z]/g, "");
  if (code.length < 6) {
    toast("Enter a valid address");
    return;
  }
  try {
    await openLink(SITE_ORIGIN + "/connect#" + code);
  } catch (_) {
    toast("Couldn't open");
  }
}

// Is version a newer than b? The first three dotted parts, each read from
// its leading digits (a part without any counts as 0).
function newer(a, b) {
  const parts = (v) => String(v).split(".").map((p) => {
    const m = /^\d+/.exec(p);
    return m ? parseInt(m[0], 10) : 0;
  });
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i++) {
    const d = (x[i] || 0) - (y[i] || 0);
    if (d !== 0) return d > 0;
  }
  return false;
}

async function checkForUpdate() {
  try {
    const response = await fetch(VERSION_URL + "?t=" + Date.now(), { cache: "no-store" });
    if (!response.ok) return;
    const manifest = await response.json();
    if (!manifest || typeof manifest !== "object" || !manifest.version) return;
    if (!newer(manifest.version, APP_VERSION)) return;
    let text = "Corvel " + manifest.version + " is available";
    if (manifest.notes) text += " — " + manifest.notes;
    $("updtext").textContent = text;
    const url = manifest.url || DOWNLOAD_URL;
    $("updbtn").onclick = () => { openLink(url).catch(() => {}); };
    $("upddismiss").onclick = () => $("updbar").classList.add("hidden");
    $("updbar").classList.remove("hidden");
  } catch (_) {
    // No network, no site or no manifest: no banner.
  }
}

function withIdentity(action) {
  return () => { if (identity) action(identity); };
}

function installHandlers() {
  $("streamer").addEventListener("change", switchStreamer);
  $("autostart").addEventListener("change", setAutostart);
  $("copyId").addEventListener("click", withIdentity((id) => copy("Address", id.display_id)));
  $("copyPw").addEventListener("click", withIdentity((id) => copy("Password", id.password)));
  $("revealPw").addEventListener("click", withIdentity(() => {
    pwVisible = !pwVisible;
    drawPassword();
  }));
  $("rotatePw").addEventListener("click", rotate);
  $("copyLink").addEventListener("click", withIdentity((id) => openLink(id.link).catch(() => {})));
  $("linkBtn").addEventListener("click", withIdentity((id) => {
    const claim = String(id.display_id).replace(/[^0-9A-Za-z]/g, "");
    openLink(SITE_ORIGIN + "/app.html?claim=" + claim).catch(() => {});
  }));
  $("helpLink").addEventListener("click", () => openLink(SITE_ORIGIN + "/help/browsers").catch(() => {}));
  $("connectBtn").addEventListener("click", connect);
  $("remote").addEventListener("keydown", (event) => {
    if (event.key === "Enter") connect();
  });
}

document.addEventListener("DOMContentLoaded", () => {
  $("ver").textContent = "v" + APP_VERSION;
  checkForUpdate();
  setInterval(poll, POLL_MS);
  setStreamer(localStorage.getItem("streamer") === "1");
  installHandlers();
  invoke("boot").then(applyIdentity, (error) => {
    $("status").textContent = "Engine error: " + error;
  });
});
