// One browser viewer of the host engine, as the tests drive it: answers the
// host's offer, proves the password on "ctrl", puts the "video" chunks back
// together and decodes them (H.264 with WebCodecs, JPEG images), decodes the
// Opus packets of "audio" with WebCodecs, trades clipboard lines on "clip",
// and keeps a record of all of it for the test to read (viewer.query()).
// Times are wall-clock milliseconds, comparable with other processes' clocks.
'use strict';

const CHUNK_HEADER_BYTES = 8;
const AUDIO_HEADER_BYTES = 6;
const CHANGE_LEVELS = 60;  // a probe colour this far from the last counts as a change
const KEEP_FRAMES = 400;   // frame records kept for the test

const now = () => performance.timeOrigin + performance.now();

const record = {
  marks: {},  // first time of each step: start, answer, connected, ctrl_open, auth_ok, first_chunk, first_frame,
             // first_decoded, first_shown
  channels: [],
  ctrl: [],
  clip: [],
  errors: [],
  video: {
    chunks: 0, bytes: 0, frames: 0, keys: 0, h264: 0, jpeg: 0, shown: 0, dropped_before_key: 0,
    out_of_order: 0, codec: '', first: null, sizes: {}, frames_log: [], key_times: [], last_rgb: null,
  },
  audio: {
    packets: 0, bytes: 0, bad_header: 0, decoded: 0, decoded_frames: 0, sample_rate: 0,
    channels: 0, loud: 0, peak: 0, chunk_numbers: [],
  },
  changes: [],  // {t, rgb}: when the probe point changed colour
};

let pc = null;
const channels = {};
let probe = null;  // {x, y} in picture pixels; null: the centre
let canvas = null;
let ctx = null;

const mark = (name) => { if (!(name in record.marks)) record.marks[name] = now(); };
const fail = (what) => { record.errors.push(String(what)); };

function fingerprint(sdp) {
  for (const raw of sdp.split('\n')) {
    const line = raw.replace(/\r$/, '').trim();
    if (line.length >= 14 && line.startsWith('a=fingerprint:')) return line.slice(14).trim();
  }
  return '';
}

async function hmacHex(key, message) {
  const enc = new TextEncoder();
  const k = await crypto.subtle.importKey('raw', enc.encode(key), { name: 'HMAC', hash: 'SHA-256' },
    false, ['sign']);
  const mac = new Uint8Array(await crypto.subtle.sign('HMAC', k, enc.encode(message)));
  return Array.from(mac, (b) => b.toString(16).padStart(2, '0')).join('');
}

function base64FromText(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function textFromBase64(b64) {
  const binary = atob(b64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

// ---- picture: every decoded image is drawn, then its probe pixel read ----

function show(image, width, height, kind, frameRecord) {
  if (!canvas) {
    canvas = document.createElement('canvas');
    document.body.appendChild(canvas);
  }
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    ctx = canvas.getContext('2d', { willReadFrequently: true });
  }
  ctx.drawImage(image, 0, 0);
  const x = probe ? Math.min(probe.x, width - 1) : width >> 1;
  const y = probe ? Math.min(probe.y, height - 1) : height >> 1;
  const px = ctx.getImageData(x, y, 1, 1).data;
  const rgb = [px[0], px[1], px[2]];
  const t = now();
  const v = record.video;
  v.shown += 1;
  mark('first_shown');
  const size = `${width}x${height}`;
  v.sizes[size] = (v.sizes[size] || 0) + 1;
  const last = v.last_rgb;
  if (!last || rgb.some((c, i) => Math.abs(c - last[i]) > CHANGE_LEVELS)) record.changes.push({ t, rgb });
  v.last_rgb = rgb;
  if (frameRecord) Object.assign(frameRecord, { shown_at: t, width, height, rgb, kind });
}

// ---- H.264 over WebCodecs ----

let decoder = null;
let decoderSps = '';
let awaitingKey = true;  // at the start, and after JPEG images: deltas lack their references
const pendingRecords = [];  // frame records in decode order, waiting for their output

// The NAL unit types of an Annex-B access unit.
function nalTypes(bytes) {
  const types = [];
  for (let i = 0; i + 3 < bytes.length; i++) {
    if (bytes[i] === 0 && bytes[i + 1] === 0 && bytes[i + 2] === 1) {
      types.push(bytes[i + 3] & 0x1f);
      i += 3;
    }
  }
  return types;
}

// The sequence parameter set of an access unit (its first bytes as hex), or ''.
function spsOf(bytes) {
  for (let i = 0; i + 6 < bytes.length; i++) {
    if (bytes[i] === 0 && bytes[i + 1] === 0 && bytes[i + 2] === 1 && (bytes[i + 3] & 0x1f) === 7) {
      return Array.from(bytes.subarray(i + 4, Math.min(bytes.length, i + 24)),
        (b) => b.toString(16).padStart(2, '0')).join('');
    }
  }
  return '';
}

function decodeH264(bytes, key, frameRecord) {
  const v = record.video;
  if (awaitingKey && !key) {
    v.dropped_before_key += 1;
    return;
  }
  awaitingKey = false;
  const sps = key ? spsOf(bytes) : '';
  if (key && !sps) fail('key frame without a sequence parameter set');
  // A new parameter set (another display, another size) configures the decoder afresh.
  if (decoder && sps && sps !== decoderSps) {
    decoder.configure({ codec: `avc1.${sps.slice(0, 6)}`, optimizeForLatency: true,
      hardwareAcceleration: 'prefer-software' });
    decoderSps = sps;
  }
  if (!decoder) {
    if (!sps) {
      v.dropped_before_key += 1;
      return;
    }
    v.codec = `avc1.${sps.slice(0, 6)}`;
    decoderSps = sps;
    decoder = new VideoDecoder({
      output: (frame) => {
        mark('first_decoded');
        const r = pendingRecords.shift();
        show(frame, frame.displayWidth, frame.displayHeight, 'h264', r);
        frame.close();
      },
      error: (e) => {
        fail(`video decoder: ${e}`);
        decoder = null;
        pendingRecords.length = 0;
      },
    });
    decoder.configure({ codec: v.codec, optimizeForLatency: true, hardwareAcceleration: 'prefer-software' });
  }
  pendingRecords.push(frameRecord);
  decoder.decode(new EncodedVideoChunk({ type: key ? 'key' : 'delta', timestamp: v.h264 * 33333, data: bytes }));
}

// ---- JPEG ----

let jpegChain = Promise.resolve();
function decodeJpeg(bytes, frameRecord) {
  jpegChain = jpegChain.then(async () => {
    try {
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      mark('first_decoded');
      show(bitmap, bitmap.width, bitmap.height, 'jpeg', frameRecord);
      bitmap.close();
    } catch (e) {
      fail(`jpeg: ${e}`);
    }
  });
}

// ---- "video": chunks back into frames, frames in their numbered order ----

const assembling = new Map();  // frame_id -> {count, got, parts, flags}
const completed = new Map();   // frame_id -> {bytes, flags, at}
let nextFrameId = 1;

function deliver(id, frame) {
  const v = record.video;
  mark('first_frame');
  v.frames += 1;
  const bytes = frame.bytes;
  const isJpeg = bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xd8;
  const key = (frame.flags & 1) === 1;
  const r = { id, key, bytes: bytes.length, received_at: frame.at, kind: isJpeg ? 'jpeg' : 'h264' };
  if (!isJpeg) r.idr = nalTypes(bytes).includes(5);
  if (!v.first) v.first = { ...r };
  if (key) {
    v.keys += 1;
    v.key_times.push(frame.at);
  }
  v.frames_log.push(r);
  if (v.frames_log.length > KEEP_FRAMES) v.frames_log.shift();
  if (isJpeg) {
    v.jpeg += 1;
    awaitingKey = true;
    decodeJpeg(bytes, r);
  } else {
    v.h264 += 1;
    decodeH264(bytes, key, r);
  }
}

function onVideoChunk(data) {
  const v = record.video;
  const at = now();
  mark('first_chunk');
  const bytes = new Uint8Array(data);
  if (bytes.length < CHUNK_HEADER_BYTES + 1) {
    fail(`video message of ${bytes.length} bytes`);
    return;
  }
  v.chunks += 1;
  v.bytes += bytes.length;
  const view = new DataView(data);
  const id = view.getUint16(0, true);
  const index = view.getUint16(2, true);
  const count = view.getUint16(4, true);
  const flags = bytes[6];
  if (bytes[7] !== 0 || index >= count) fail(`bad chunk header ${Array.from(bytes.slice(0, 8))}`);
  let f = assembling.get(id);
  if (!f) {
    f = { count, got: 0, parts: new Array(count), flags };
    assembling.set(id, f);
  }
  if (f.count !== count || f.flags !== flags) fail(`chunks of frame ${id} disagree`);
  if (f.parts[index]) return;
  f.parts[index] = bytes.subarray(CHUNK_HEADER_BYTES);
  f.got += 1;
  if (f.got < f.count) return;
  assembling.delete(id);
  const total = f.parts.reduce((n, p) => n + p.length, 0);
  const whole = new Uint8Array(total);
  let at0 = 0;
  for (const p of f.parts) {
    whole.set(p, at0);
    at0 += p.length;
  }
  if (id !== nextFrameId) v.out_of_order += 1;
  completed.set(id, { bytes: whole, flags: f.flags, at });
  // Frames go to the decoder in their numbered order (65535 is followed by 0).
  while (completed.has(nextFrameId)) {
    const frame = completed.get(nextFrameId);
    completed.delete(nextFrameId);
    deliver(nextFrameId, frame);
    nextFrameId = (nextFrameId + 1) & 0xffff;
  }
}

// ---- "audio": AudioPacketHeader, then one Opus packet ----

let audioDecoder = null;
function onAudioPacket(data) {
  const a = record.audio;
  const bytes = new Uint8Array(data);
  if (bytes.length <= AUDIO_HEADER_BYTES || bytes[0] !== 0x01 || bytes[1] !== 0x00) {
    a.bad_header += 1;
    return;
  }
  const chunk = new DataView(data).getUint32(2, true);
  a.packets += 1;
  a.bytes += bytes.length;
  a.chunk_numbers.push(chunk);
  if (!audioDecoder) {
    audioDecoder = new AudioDecoder({
      output: (audio) => {
        a.decoded += 1;
        a.decoded_frames += audio.numberOfFrames;
        a.sample_rate = audio.sampleRate;
        a.channels = audio.numberOfChannels;
        try {
          const plane = new Float32Array(audio.numberOfFrames);
          audio.copyTo(plane, { planeIndex: 0, format: 'f32-planar' });
          let peak = 0;
          for (const s of plane) peak = Math.max(peak, Math.abs(s));
          a.peak = Math.max(a.peak, peak);
          if (peak > 0.05) a.loud += 1;
        } catch (e) {
          fail(`audio samples: ${e}`);
        }
        audio.close();
      },
      error: (e) => { fail(`audio decoder: ${e}`); audioDecoder = null; },
    });
    audioDecoder.configure({ codec: 'opus', sampleRate: 48000, numberOfChannels: 2 });
  }
  audioDecoder.decode(new EncodedAudioChunk({ type: 'key', timestamp: chunk * 20000,
    data: bytes.subarray(AUDIO_HEADER_BYTES) }));
}

// ---- "clip" ----

function onClip(text) {
  const t = now();
  if (text === 'clip\n') {
    record.clip.push({ t, text: null });
    return;
  }
  if (!text.startsWith('clip ') || !text.endsWith('\n')) {
    fail(`clip message ${JSON.stringify(text.slice(0, 40))}`);
    return;
  }
  try {
    record.clip.push({ t, text: textFromBase64(text.slice(5, -1)) });
  } catch (e) {
    fail(`clip payload: ${e}`);
  }
}

// ---- the connection ----

window.viewer = {
  // `ice`: the RTCPeerConnection's ICE servers and transport policy; none by default.
  async start(offer, password, ice) {
    mark('start');
    pc = new RTCPeerConnection(ice || { iceServers: [] });
    pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate) {
        window.report({ ev: 'candidate', candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid,
          sdpMLineIndex: e.candidate.sdpMLineIndex });
      }
    };
    pc.onconnectionstatechange = () => {
      if (pc.connectionState === 'connected') mark('connected');
      window.report({ ev: 'state', state: pc.connectionState });
    };
    pc.ondatachannel = ({ channel }) => {
      channel.binaryType = 'arraybuffer';
      channels[channel.label] = channel;
      record.channels.push({ label: channel.label, ordered: channel.ordered,
        maxRetransmits: channel.maxRetransmits });
      if (channel.label === 'ctrl') {
        const sendAuth = async () => {
          mark('ctrl_open');
          channel.send(`auth ${await hmacHex(password, fingerprint(offer))}\n`);
        };
        if (channel.readyState === 'open') sendAuth(); else channel.onopen = sendAuth;
        channel.onmessage = (m) => {
          const text = typeof m.data === 'string' ? m.data : new TextDecoder().decode(m.data);
          if (text === 'auth ok\n') mark('auth_ok');
          record.ctrl.push({ t: now(), text });
          window.report({ ev: 'ctrl', text });
        };
      } else if (channel.label === 'video') {
        channel.onmessage = (m) => onVideoChunk(m.data);
      } else if (channel.label === 'audio') {
        channel.onmessage = (m) => onAudioPacket(m.data);
      } else if (channel.label === 'clip') {
        channel.onmessage = (m) => {
          const text = typeof m.data === 'string' ? m.data : new TextDecoder().decode(m.data);
          onClip(text);
          window.report({ ev: 'clip', text: record.clip.length ? record.clip[record.clip.length - 1].text : null });
        };
      }
    };
    await pc.setRemoteDescription({ type: 'offer', sdp: offer });
    await pc.setLocalDescription(await pc.createAnswer());
    mark('answer');
    return pc.localDescription.sdp;
  },
  // Sends text as it stands on a channel.
  send(label, text) {
    const channel = channels[label];
    if (!channel || channel.readyState !== 'open') return false;
    channel.send(text);
    return true;
  },
  // Sends a clipboard text as a "clip " line.
  sendClip(text) { return this.send('clip', `clip ${base64FromText(text)}\n`); },
  setProbe(x, y) { probe = { x, y }; },
  // The candidate types of the pair the connection uses, from its statistics.
  async route() {
    if (!pc) return null;
    const stats = await pc.getStats();
    let pair = null;
    stats.forEach((s) => {
      if (s.type === 'transport' && s.selectedCandidatePairId) pair = stats.get(s.selectedCandidatePairId);
    });
    if (!pair) return null;
    const local = stats.get(pair.localCandidateId);
    const remote = stats.get(pair.remoteCandidateId);
    return { local: local ? local.candidateType : null, remote: remote ? remote.candidateType : null,
      state: pair.state };
  },
  close() { if (pc) pc.close(); },
  // What arrived so far; `since` trims the colour changes to those after it.
  query(options = {}) {
    const out = { ...record, connection: pc ? pc.connectionState : 'none', now: now() };
    if (options.brief) {
      out.video = { ...record.video, frames_log: record.video.frames_log.slice(-5), key_times: record.video.key_times.slice(-20) };
      out.audio = { ...record.audio, chunk_numbers: record.audio.chunk_numbers.slice(-20) };
      out.changes = [];
    }
    if (options.since) out.changes = record.changes.filter((c) => c.t > options.since);
    return out;
  },
};
