// The page: the clips the user gives, the plan of their join, the preview of
// each cut drawn by the WebAssembly core, and the export.
import { EASINGS, FrameSet, loadCore } from './core.js';
import { Cancelled, CodecError, FORMATS, exportJoin } from './join.js';
import { ClipPictures, ReadError, measure } from './media.js';
import { PlanError, planJoin, seconds } from './plan.js';

const $ = (id) => document.getElementById(id);
const state = {
  core: null,
  clips: [],      // measured, in the join's order
  perCut: [],     // the user's own length and direction for a cut, over the defaults
  plan: null,
  preview: { readers: new Map(), frames: null, busy: false, again: false },
  exporting: null,
};

function say(text, ok = false) {
  $('status').textContent = text;
  $('status').className = ok ? 'ok' : '';
}

function settings() {
  const size = /^(\d+)x(\d+)$/.exec($('size').value.trim());
  const cuts = Math.max(0, state.clips.length - 1);
  const dir = $('direction').value;
  const durations = [], directions = [];
  for (let k = 0; k < cuts; k++) {
    const own = state.perCut[k] || {};
    durations.push(own.duration ?? Number($('duration').value));
    directions.push(own.direction ?? (dir === 'alternate' ? (k % 2 ? 'shrink' : 'grow') : dir));
  }
  return {
    durations, directions,
    still: Number($('still').value),
    size: size ? { width: Number(size[1]), height: Number(size[2]) } : null,
    fps: null,
    fit: $('fit').value,
    easing: EASINGS.indexOf($('easing').value),
    ring: { width: Number($('border').value) || 0, style: Number($('style').value) || 0,
      colour: parseInt($('color').value.slice(1), 16) },
  };
}

function replan() {
  state.plan = null;
  $('export').disabled = true;
  if (state.clips.length < 2) {
    $('plan').textContent = 'Give two clips or photos, or more.';
    renderCuts();
    return;
  }
  try {
    state.plan = planJoin(state.clips, settings());
  } catch (e) {
    if (!(e instanceof PlanError)) throw e;
    say(e.message);
    state.planError = true;
    $('plan').textContent = '';
    renderCuts();
    return;
  }
  const p = state.plan;
  const fps = p.rate.num / p.rate.den;
  const mb = Math.round((p.width * p.height * fps * 0.1 * p.total) / fps / 8 / 1e6) + 1;
  $('plan').textContent = `${p.width}x${p.height} at ${Number(fps.toFixed(3))} fps: ${p.total} frames, ` +
    `${seconds(p.total / fps)}, ${p.cuts.length} transition${p.cuts.length === 1 ? '' : 's'}` +
    `${p.audio ? ', sound crossfaded' : ', no sound'}; about ${mb} MB` +
    (mb > 1500 ? '. This is a lot for a browser tab\'s memory: a smaller size or fewer clips is safer.' : '.');
  $('export').disabled = state.exporting !== null;
  if (state.planError) say(''); // the settings fit again
  state.planError = false;
  renderCuts();
  preview();
}

function renderClips() {
  const list = $('clips');
  list.replaceChildren();
  state.clips.forEach((c, k) => {
    const li = document.createElement('li');
    li.draggable = true;
    li.dataset.index = k;
    li.innerHTML = '<span class="name"></span><span class="details"></span>' +
      '<button data-move="-1" title="earlier">↑</button><button data-move="1" title="later">↓</button>' +
      '<button data-remove title="remove">✕</button>';
    li.querySelector('.name').textContent = c.name;
    li.querySelector('.details').textContent = c.details;
    list.append(li);
  });
}

function move(from, to) {
  if (to < 0 || to >= state.clips.length || from === to) return;
  const [c] = state.clips.splice(from, 1);
  state.clips.splice(to, 0, c);
  state.perCut = [];
  renderClips();
  replan();
}

function renderCuts() {
  const cuts = $('cuts'), select = $('cut');
  const keep = Number(select.value) || 0;
  cuts.replaceChildren();
  select.replaceChildren();
  const s = settings();
  for (let k = 0; k + 1 < state.clips.length; k++) {
    const li = document.createElement('li');
    li.innerHTML = '<span></span> <input type="number" min="0.08" step="0.1"> s ' +
      '<select><option>grow</option><option>shrink</option></select>';
    li.querySelector('span').textContent = `${state.clips[k].name} → ${state.clips[k + 1].name}`;
    const len = li.querySelector('input'), dir = li.querySelector('select');
    len.value = s.durations[k];
    dir.value = s.directions[k];
    len.dataset.cut = dir.dataset.cut = k;
    len.setAttribute('aria-label', `length of cut ${k + 1}`);
    dir.setAttribute('aria-label', `direction of cut ${k + 1}`);
    cuts.append(li);
    const o = document.createElement('option');
    o.value = k;
    o.textContent = `${k + 1}: ${state.clips[k].name} → ${state.clips[k + 1].name}`;
    select.append(o);
  }
  if (keep < select.options.length) select.value = keep;
}

async function addFiles(files) {
  for (const file of files) {
    try {
      const clip = await measure(file);
      state.clips.push(clip);
      say(`${file.name}: added (${clip.details})`, true);
    } catch (e) {
      if (!(e instanceof ReadError)) console.error(e);
      say(e instanceof ReadError ? e.message : `${file.name}: cannot be read (${e.message})`);
    }
  }
  renderClips();
  replan();
}

// The preview: the chosen cut's transition frame, drawn by the core from the
// two clips' pictures at the output's size; only those two clips open.
async function preview() {
  const pv = state.preview;
  if (pv.busy) {
    pv.again = true;
    return;
  }
  if (!state.plan || !state.core) return;
  pv.busy = true;
  try {
    do {
      pv.again = false;
      // The plan as it is now: the settings may have changed while a
      // picture was decoded.
      const p = state.plan;
      if (!p) break;
      const k = Math.min(Number($('cut').value) || 0, p.cuts.length - 1);
      const cut = p.cuts[k];
      const scrub = $('scrub');
      scrub.max = cut.frames - 1;
      const i = Math.min(Number(scrub.value), cut.frames - 1);
      const s = settings();
      const pics = await transitionPictures(p, k, i, s);
      if (state.plan !== p) {
        pv.again = true;
        continue;
      }
      const canvas = $('preview');
      if (canvas.width !== p.width || canvas.height !== p.height) {
        canvas.width = p.width;
        canvas.height = p.height;
      }
      if (!pv.frames || pv.frames.width !== p.width || pv.frames.height !== p.height) {
        if (pv.frames) pv.frames.release();
        pv.frames = new FrameSet(state.core, p.width, p.height);
      }
      pv.frames.view(pv.frames.a).set(pics.a);
      pv.frames.view(pv.frames.b).set(pics.b);
      const out = pv.frames.draw(i, cut.frames, s.easing, cut.shrink, s.ring);
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(out), p.width, p.height), 0, 0);
      const fps = p.rate.num / p.rate.den;
      $('scrub-text').textContent = `frame ${i + 1} of ${cut.frames}, ${cut.shrink ? 'shrink' : 'grow'}, ` +
        `at ${seconds((cut.at + i) / fps)} (output frame ${cut.at + i})`;
    } while (pv.again);
  } catch (e) {
    say(e.message);
  } finally {
    pv.busy = false;
  }
}

// The RGBA pictures of cut k's frame i, as the export draws them.
async function transitionPictures(p, k, i, s = settings()) {
  const cut = p.cuts[k];
  const readers = state.preview.readers;
  for (const [key, r] of readers) {
    if (key.clip !== state.clips[k] && key.clip !== state.clips[k + 1]) {
      await r.close();
      readers.delete(key);
    }
  }
  const reader = async (c) => {
    for (const [key, r] of readers) {
      if (key.clip === c && key.width === p.width && key.height === p.height && key.fit === s.fit &&
          key.rate === p.rate) return r;
    }
    const r = new ClipPictures(c, p.width, p.height, p.rate, s.fit);
    readers.set({ clip: c, width: p.width, height: p.height, fit: s.fit, rate: p.rate }, r);
    return r;
  };
  const ra = await reader(state.clips[k]), rb = await reader(state.clips[k + 1]);
  await ra.frame(cut.at - p.parts[k].start + i);
  const a = await ra.rgba();
  await rb.frame(i);
  return { a, b: await rb.rgba(), progress: state.core.progress(i, cut.frames, s.easing), shrink: cut.shrink };
}

async function exportNow() {
  const p = state.plan;
  const format = $('format').value;
  const controller = new AbortController();
  state.exporting = controller;
  $('export').disabled = true;
  $('cancel').disabled = false;
  $('progress').value = 0;
  const started = performance.now();
  let where = '';
  try {
    const blob = await exportJoin({
      core: state.core, plan: p, clips: state.clips, settings: settings(), format,
      signal: controller.signal,
      onProgress: (done, total, text) => {
        if (text) where = text;
        $('progress').value = done / total;
        $('progress-text').textContent = `${where}: frame ${done} of ${total}`;
      },
    });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `joined.${FORMATS[format].ext}`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    const took = (performance.now() - started) / 1000;
    say(`${a.download}: ${(blob.size / 1e6).toFixed(1)} MB in ${took.toFixed(1)} s, saved by your browser`, true);
    window.quorvandine.lastExport = { seconds: took, bytes: blob.size, spent: blob.spent, mostOpen: blob.mostOpen };
  } catch (e) {
    if (e instanceof Cancelled) say('Export cancelled; nothing was saved.');
    else if (e instanceof CodecError || e instanceof ReadError) say(e.message);
    else {
      console.error(e);
      say(`Export failed: ${e.message}`);
    }
  } finally {
    state.exporting = null;
    $('cancel').disabled = true;
    $('export').disabled = !state.plan;
  }
}

function wire() {
  const drop = $('drop');
  $('files').addEventListener('change', (e) => {
    addFiles([...e.target.files]);
    e.target.value = '';
  });
  for (const ev of ['dragenter', 'dragover']) {
    drop.addEventListener(ev, (e) => {
      if (!e.dataTransfer.types.includes('Files')) return;
      e.preventDefault();
      drop.classList.add('over');
    });
  }
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    addFiles([...e.dataTransfer.files]);
  });
  const list = $('clips');
  list.addEventListener('click', (e) => {
    const li = e.target.closest('li');
    if (!li || e.target.tagName !== 'BUTTON') return;
    const k = Number(li.dataset.index);
    if (e.target.dataset.move) move(k, k + Number(e.target.dataset.move));
    else {
      state.clips.splice(k, 1);
      state.perCut = [];
      renderClips();
      replan();
    }
  });
  let dragged = null;
  list.addEventListener('dragstart', (e) => {
    dragged = Number(e.target.dataset.index);
    e.target.classList.add('dragging');
  });
  list.addEventListener('dragend', (e) => e.target.classList.remove('dragging'));
  list.addEventListener('dragover', (e) => { if (dragged !== null) e.preventDefault(); });
  list.addEventListener('drop', (e) => {
    const li = e.target.closest('li');
    if (dragged === null || !li) return;
    e.preventDefault();
    move(dragged, Number(li.dataset.index));
    dragged = null;
  });
  $('settings').addEventListener('input', (e) => {
    if (['duration', 'direction'].includes(e.target.id)) state.perCut = [];
    replan();
  });
  $('cuts').addEventListener('change', (e) => {
    const k = Number(e.target.dataset.cut);
    state.perCut[k] = state.perCut[k] || {};
    if (e.target.tagName === 'INPUT') state.perCut[k].duration = Number(e.target.value);
    else state.perCut[k].direction = e.target.value;
    replan();
  });
  $('cut').addEventListener('change', () => { $('scrub').value = 0; preview(); });
  $('scrub').addEventListener('input', preview);
  $('export').addEventListener('click', exportNow);
  $('cancel').addEventListener('click', () => state.exporting && state.exporting.abort());
  for (const [key, f] of Object.entries(FORMATS)) {
    const o = document.createElement('option');
    o.value = key;
    o.textContent = f.label;
    $('format').append(o);
  }
}

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// For the tests and the curious: the plan, and a transition frame's pictures.
window.quorvandine = {
  state,
  plan: () => state.plan,
  pictures: async (k, i) => {
    const s = await transitionPictures(state.plan, k, i);
    return { a: base64(s.a), b: base64(s.b), progress: s.progress, shrink: s.shrink,
      width: state.plan.width, height: state.plan.height };
  },
  ready: (async () => {
    wire();
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('sw.js').catch((e) => console.warn('no offline copy:', e.message));
    }
    if (typeof VideoEncoder === 'undefined' || typeof VideoDecoder === 'undefined') {
      say('This browser has no WebCodecs (VideoEncoder/VideoDecoder): use a recent Chromium, Chrome, Edge or Firefox.');
    }
    state.core = await loadCore();
    state.core.styles().forEach((name, i) => {
      const o = document.createElement('option');
      o.value = i;
      o.textContent = name;
      $('style').append(o);
    });
    replan();
    return true;
  })(),
};
