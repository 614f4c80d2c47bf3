// The renderer core as WebAssembly (quorvandine.wasm, built from render/ by
// make web): one module, no glue, the same in the page and in Node.
const WASI_STUBS = {
  clock_time_get: () => 52, // ENOSYS: the core never asks the time
  proc_exit: (code) => { throw new Error(`quorvandine.wasm exited (${code})`); },
};

export const EASINGS = ['linear', 'ease-in', 'ease-out', 'ease-in-out'];

// source: the module's bytes, or a URL to fetch them from.
export async function loadCore(source = new URL('./quorvandine.wasm', import.meta.url)) {
  const bytes = source instanceof URL || typeof source === 'string'
    ? await (await fetch(source)).arrayBuffer() : source;
  const { instance } = await WebAssembly.instantiate(bytes, {
    env: { emscripten_notify_memory_growth: () => {} },
    wasi_snapshot_preview1: WASI_STUBS,
  });
  instance.exports._initialize();
  return new Core(instance.exports);
}

export class Core {
  constructor(exports) { this.x = exports; }

  // Bytes between rows of a frame: the host's rounded rows for 3-byte
  // pixels, packed rows for RGBA.
  pitch(width, bytesPerPixel) { return this.x.qv_web_pitch(width, bytesPerPixel); }

  // Progress of frame i of n, eased (an index into EASINGS).
  progress(i, n, easing) { return this.x.qv_web_progress(i, n, easing); }

  alloc(bytes) {
    const p = this.x.malloc(Math.max(1, bytes));
    if (p === 0) throw new Error('out of memory in the renderer');
    return p;
  }

  free(p) { this.x.free(p); }

  // The module's memory now (a view goes stale when the memory grows).
  heap() { return new Uint8Array(this.x.memory.buffer); }

  // The ring around the box of an RGBA frame composed at `progress`: ring
  // pixels wide (0: none), style an index into styles(), colour 0xRRGGBB.
  decorate(out, width, height, progress, shrink, ring, style, colour) {
    return this.x.qv_web_decorate(out, width, height, progress, shrink ? 1 : 0, ring, style, colour);
  }

  // The decoration's style names, in the core's order.
  styles() {
    const names = [];
    for (let i = 0; i < this.x.qv_web_style_count(); i++) {
      const heap = this.heap();
      let p = this.x.qv_web_style_name(i), s = '';
      while (heap[p] !== 0) s += String.fromCharCode(heap[p++]);
      names.push(s);
    }
    return names;
  }

  // 1, or 0 having written nothing (a frame outside the core's limits).
  compose(bytesPerPixel, dst, a, b, width, height, progress, shrink) {
    return this.x.qv_web_compose(bytesPerPixel, dst, a, b, width, height, progress, shrink ? 1 : 0);
  }
}

// Three RGBA frames of one size in the module's memory, for the page's
// preview and export: clip a, clip b and the frame drawn from them.
export class FrameSet {
  constructor(core, width, height) {
    this.core = core;
    this.width = width;
    this.height = height;
    this.bytes = core.pitch(width, 4) * height;
    this.a = core.alloc(this.bytes);
    this.b = core.alloc(this.bytes);
    this.out = core.alloc(this.bytes);
  }

  view(p) { return this.core.heap().subarray(p, p + this.bytes); }

  // Frame i of a transition of n frames from the RGBA pictures in a and b,
  // with a ring {width, style, colour} when asked.
  draw(i, n, easing, shrink, ring = null) {
    const p = this.core.progress(i, n, easing);
    const { width, height } = this;
    if (!this.core.compose(4, this.out, this.a, this.b, width, height, p, shrink) ||
        (ring && ring.width > 0 &&
         !this.core.decorate(this.out, width, height, p, shrink, ring.width, ring.style, ring.colour))) {
      throw new Error(`the renderer refused a ${width}x${height} frame`);
    }
    return this.view(this.out);
  }

  release() {
    for (const p of [this.a, this.b, this.out]) this.core.free(p);
  }
}
