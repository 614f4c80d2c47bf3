// The shared frame cases through a WebAssembly core (web/core.js's Core):
// the frames filled as tests/web/web_cases.cpp fills them, laid out with the
// pitch the case states, the output hashed whole. Used by Node
// (core_node.mjs) and inside the page (page_test.mjs).
function fill(view, seed) {
  let x = (seed >>> 0) || 1;
  for (let i = 0; i < view.length; i++) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    view[i] = x & 255;
  }
}

function fnv1a(view) {
  let h = 2166136261;
  for (let i = 0; i < view.length; i++) h = Math.imul(h ^ view[i], 16777619) >>> 0;
  return h;
}

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);

// Returns the cases whose result or output differs: {name, want, got}.
export function runCases(core, cases) {
  const bad = [];
  for (const c of cases) {
    const bytes = c.pitch * c.height;
    const a = core.alloc(bytes), b = core.alloc(bytes), out = core.alloc(bytes);
    const view = (p) => core.heap().subarray(p, p + bytes);
    fill(view(a), c.seed);
    fill(view(b), c.seed + 1);
    fill(view(out), c.seed + 2);
    u32[0] = c.progressBits;
    let result = core.compose(c.bpp, out, a, b, c.width, c.height, f32[0], c.shrink);
    if (c.ring > 0 && result === 1) {
      result = core.decorate(out, c.width, c.height, f32[0], c.shrink, c.ring, c.style, c.colour);
    }
    const hash = fnv1a(view(out));
    if (result !== c.result || hash !== c.hash) {
      bad.push({ name: c.name, want: [c.result, c.hash], got: [result, hash] });
    }
    for (const p of [a, b, out]) core.free(p);
  }
  return bad;
}

export function parseCases(text) {
  return text.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
}
