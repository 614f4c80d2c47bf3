// Reading the user's files: what each is (a moving clip or a photo, its
// size, rate, length and sound), and its pictures at the output's size and
// rate, one after another or at any frame, fitted as the tool fits them.
import { ALL_FORMATS, AudioBufferSink, BlobSource, Input, VideoSample, VideoSampleSink } from './mediabunny.js';
import { CHANNELS, SAMPLE_RATE } from './plan.js';

// One line naming the file.
export class ReadError extends Error {}

// The common rates as fractions, as the tool's clips state them.
const RATES = [[24000, 1001], [30000, 1001], [60000, 1001], [120000, 1001]];

export function rateFrom(fps) {
  for (const [num, den] of RATES) {
    if (Math.abs(fps - num / den) < 0.005) return { num, den };
  }
  if (Math.abs(fps - Math.round(fps)) < 0.01) return { num: Math.round(fps), den: 1 };
  return { num: Math.round(fps * 1000), den: 1000 };
}

async function openInput(file) {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    return { input, track: await input.getPrimaryVideoTrack() };
  } catch {
    input.dispose();
    return { input: null, track: null };
  }
}

async function readPhoto(file) {
  try {
    return await createImageBitmap(file);
  } catch {
    return null;
  }
}

// {name, file, still, width, height, seconds, rate, hasAudio, details}.
export async function measure(file) {
  const name = file.name;
  const { input, track } = await openInput(file);
  if (track === null) {
    if (input) input.dispose();
    const photo = await readPhoto(file);
    if (photo === null) throw new ReadError(`${name}: not a video or a picture this browser can read`);
    const clip = { name, file, still: true, width: photo.width, height: photo.height, hasAudio: false, photo };
    clip.details = `photo, ${photo.width}x${photo.height}`;
    return clip;
  }
  try {
    if (!(await track.canDecode())) {
      throw new ReadError(`${name}: this browser cannot decode its ${track.codec || 'unknown'} pictures`);
    }
    const first = await track.getFirstTimestamp();
    const seconds = (await track.computeDuration()) - first;
    const stats = await track.computePacketStats(120);
    const rate = rateFrom(stats.averagePacketRate);
    const audio = await input.getPrimaryAudioTrack();
    const hasAudio = audio !== null && (await audio.canDecode());
    const width = await track.getDisplayWidth();
    const height = await track.getDisplayHeight();
    if (!(seconds > 0) || !(width > 0)) throw new ReadError(`${name}: has no pictures to show`);
    const fps = rate.num / rate.den;
    const details = `${track.codec}, ${width}x${height}, ${Number(fps.toFixed(3))} fps, ` +
      `${seconds.toFixed(2)} s${hasAudio ? `, sound ${audio.codec}` : ', no sound'}`;
    return { name, file, still: false, width, height, seconds, first, rate, hasAudio, details };
  } finally {
    input.dispose();
  }
}

// Where a picture of sw x sh goes in a W x H frame: pad (whole, black
// bars), crop (filling the frame, cut) or stretch.
export function fitRect(sw, sh, W, H, fit) {
  if (fit === 'stretch' || (sw === W && sh === H)) return [0, 0, W, H];
  const scale = fit === 'crop' ? Math.max(W / sw, H / sh) : Math.min(W / sw, H / sh);
  const w = Math.round(sw * scale), h = Math.round(sh * scale);
  return [Math.round((W - w) / 2), Math.round((H - h) / 2), w, h];
}

// The pictures of one clip at the output's size and rate: frame j is the
// picture showing at the middle of output frame j after the clip's first
// picture; past its last picture, the last one. A photo is one picture.
export class ClipPictures {
  // count: the frames a walk from frame 0 takes, for a reader read in order.
  constructor(clip, width, height, rate, fit, count = undefined) {
    Object.assign(this, { clip, width, height, rate, fit, count });
    this.canvas = new OffscreenCanvas(width, height);
    this.ctx = this.canvas.getContext('2d', { willReadFrequently: true, alpha: false });
    this.input = null;
    this.sink = null;
    this.walk = null;  // the walk in order: {it, shown, ahead, next}
    this.drawn = -1;   // the frame the canvas holds
  }

  time(j) {
    return this.clip.first + ((j + 0.5) * this.rate.den) / this.rate.num;
  }

  draw(source, sw, sh) {
    this.ctx.fillStyle = '#000';
    this.ctx.fillRect(0, 0, this.width, this.height);
    if (!source) return;
    const [x, y, w, h] = fitRect(sw, sh, this.width, this.height, this.fit);
    if (source instanceof VideoSample) source.draw(this.ctx, x, y, w, h);
    else this.ctx.drawImage(source, x, y, w, h);
  }

  async open() {
    if (this.clip.still || this.sink) return;
    this.input = new Input({ source: new BlobSource(this.clip.file), formats: ALL_FORMATS });
    this.sink = new VideoSampleSink(await this.input.getPrimaryVideoTrack());
  }

  show(sample) {
    if (sample) this.draw(sample, sample.displayWidth, sample.displayHeight);
    else if (this.drawn < 0) this.draw(null); // none yet: black
  }

  // Frame j drawn on this.canvas. Frames asked for in order from 0 (the
  // export, with count) walk the clip once, each picture decoded once and
  // closed when the next one is due; any other frame is looked up alone.
  async frame(j) {
    if (this.clip.still) {
      if (this.drawn < 0) this.draw(this.clip.photo, this.clip.photo.width, this.clip.photo.height);
      this.drawn = 0;
      return this.canvas;
    }
    if (this.drawn === j) return this.canvas;
    await this.open();
    if (this.count !== undefined && (j === 0 || (this.walk && this.walk.next === j))) {
      if (j === 0) {
        await this.endWalk();
        this.walk = { it: this.sink.samples(), shown: null, ahead: null, next: 0 };
      }
      const w = this.walk;
      const t = this.time(j);
      let changed = false;
      for (;;) {
        if (!w.ahead) {
          const r = await w.it.next();
          if (r.done) break;
          w.ahead = r.value;
        }
        if (w.ahead.timestamp > t) break;
        if (w.shown) w.shown.close();
        w.shown = w.ahead;
        w.ahead = null;
        changed = true;
      }
      if (changed || this.drawn < 0) this.show(w.shown);
      w.next = j + 1;
    } else {
      const sample = await this.sink.getSample(this.time(j));
      this.show(sample);
      if (sample) sample.close();
    }
    this.drawn = j;
    return this.canvas;
  }

  async endWalk() {
    if (!this.walk) return;
    const w = this.walk;
    this.walk = null;
    for (const s of [w.shown, w.ahead]) if (s) s.close();
    await w.it.return();
  }

  // The picture's RGBA bytes (packed rows) into `into` (the core's memory):
  // copied by the browser, no picture left behind for the collector.
  async copyTo(into) {
    const frame = new VideoFrame(this.canvas, { timestamp: 0 });
    try {
      await frame.copyTo(into, { format: 'RGBA', colorSpace: 'srgb' });
    } finally {
      frame.close();
    }
  }

  async rgba() {
    const bytes = new Uint8Array(this.width * this.height * 4);
    await this.copyTo(bytes);
    return bytes;
  }

  async close() {
    await this.endWalk();
    if (this.input) this.input.dispose();
    this.input = null;
    this.sink = null;
  }
}

// The sound of one clip as 48 kHz stereo, in order: chunks of planar samples
// ([left, right], Float32Array each), resampled linearly where the clip has
// another rate, a mono clip on both sides.
export async function* clipSound(clip) {
  if (!clip.hasAudio) return;
  const input = new Input({ source: new BlobSource(clip.file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    const sink = new AudioBufferSink(track);
    let pos = 0;        // input samples consumed, in the clip's rate
    let next = 0;       // the next output sample's place, in input samples
    let prev = [0, 0];  // the last input sample of the buffer before
    let step = null;
    for await (const { buffer, timestamp } of sink.buffers(clip.first)) {
      const from = Math.max(0, Math.round((clip.first - timestamp) * buffer.sampleRate));
      const chans = [buffer.getChannelData(0), buffer.getChannelData(Math.min(1, buffer.numberOfChannels - 1))];
      if (step === null) {
        step = buffer.sampleRate / SAMPLE_RATE;
        // Sound that starts after the first picture: silence until it does.
        const late = Math.round((timestamp - clip.first) * SAMPLE_RATE);
        if (late > 0) yield [new Float32Array(late), new Float32Array(late)];
      }
      const n = buffer.length - from;
      if (n <= 0) continue;
      if (step === 1) {
        yield [chans[0].slice(from), chans[1].slice(from)];
        prev = [chans[0][buffer.length - 1], chans[1][buffer.length - 1]];
        continue;
      }
      const out = [[], []];
      while (next <= pos + n - 1) {
        const x = next - pos; // from -1: between the last buffer's end and this one
        const i = Math.floor(x);
        const t = x - i;
        for (let c = 0; c < CHANNELS; c++) {
          const s0 = i < 0 ? prev[c] : chans[c][from + i];
          const s1 = t === 0 ? s0 : chans[c][from + i + 1];
          out[c].push(s0 + (s1 - s0) * t);
        }
        next += step;
      }
      prev = [chans[0][buffer.length - 1], chans[1][buffer.length - 1]];
      pos += n;
      yield out.map((a) => Float32Array.from(a));
    }
  } finally {
    input.dispose();
  }
}
