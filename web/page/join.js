// The export: the whole join drawn frame by frame (the transition frames by
// the WebAssembly core), encoded with WebCodecs and muxed by mediabunny, at
// most the two clips of the current cut open, the sound mixed as it comes.
import {
  AudioSample, AudioSampleSource, BufferTarget, Mp4OutputFormat, Output, QUALITY_HIGH,
  VideoSample, VideoSampleSource, WebMOutputFormat, canEncodeAudio, canEncodeVideo,
} from './mediabunny.js';
import { FrameSet } from './core.js';
import { ClipPictures, clipSound } from './media.js';
import { CHANNELS, SAMPLE_RATE } from './plan.js';

export const FORMATS = {
  webm: { label: 'WebM: VP9 + Opus', ext: 'webm', mime: 'video/webm', video: 'vp9', name: 'VP9',
    container: () => new WebMOutputFormat() },
  mp4: { label: 'MP4: H.264 + Opus', ext: 'mp4', mime: 'video/mp4', video: 'avc', name: 'H.264',
    container: () => new Mp4OutputFormat({ fastStart: 'in-memory' }) },
};

// H.264 High profile at the lowest level whose limits take the picture:
// macroblocks a frame and a second.
const AVC_LEVELS = [
  [10, 99, 1485], [11, 396, 3000], [12, 396, 6000], [13, 396, 11880], [20, 396, 11880],
  [21, 792, 19800], [22, 1620, 20250], [30, 1620, 40500], [31, 3600, 108000], [32, 5120, 216000], [40, 8192, 245760],
  [42, 8704, 522240], [50, 22080, 589824], [51, 36864, 983040], [52, 36864, 2073600],
  [60, 139264, 4177920], [61, 139264, 8355840], [62, 139264, 16711680],
];

export function avcCodecString(width, height, fps) {
  const mbs = Math.ceil(width / 16) * Math.ceil(height / 16);
  const level = AVC_LEVELS.find(([, frame, second]) => mbs <= frame && mbs * fps <= second);
  if (!level) return null;
  return `avc1.6400${level[0].toString(16).toUpperCase().padStart(2, '0')}`;
}

export class CodecError extends Error {}
export class Cancelled extends Error {}

// The video encoder's settings for a format at a size, or a CodecError
// saying what this browser lacks.
export async function encoderFor(format, plan) {
  const f = FORMATS[format];
  const fps = plan.rate.num / plan.rate.den;
  const config = { codec: f.video, bitrate: QUALITY_HIGH, keyFrameInterval: 2 };
  const size = `${plan.width}x${plan.height}`;
  if (f.video === 'avc') {
    config.fullCodecString = avcCodecString(plan.width, plan.height, fps);
    if (!config.fullCodecString) throw new CodecError(`H.264 has no level for ${size} at ${Number(fps.toFixed(3))} fps; choose WebM`);
  }
  if (!(await canEncodeVideo(f.video, { width: plan.width, height: plan.height, frameRate: fps, ...config }))) {
    throw new CodecError(`This browser cannot encode ${f.name} at ${size}; choose another format or size`);
  }
  if (plan.audio && !(await canEncodeAudio('opus', { numberOfChannels: CHANNELS, sampleRate: SAMPLE_RATE }))) {
    throw new CodecError('This browser cannot encode Opus sound');
  }
  return config;
}

// The sound of a join as one stream: each part cut or padded with silence to
// its samples, the last n samples of the sound so far fading out while the
// first n of the next part fade in (sample i of n: a * (n - 1 - i) / n +
// b * i / n, as ffmpeg's acrossfade=c1=tri:c2=tri), holding only what the
// next crossfade may still change.
export class SoundMixer {
  constructor(lengths, fades) {
    this.lengths = lengths;
    this.fades = [...fades, 0];
    this.part = 0;
    this.partStart = 0; // where the current part starts in the output
    this.at = 0;        // its samples so far
    this.taken = 0;     // output samples handed out
    this.held = [[], []];
  }

  put(chunk, count, offset = 0) {
    const fadeIn = this.part > 0 ? this.fades[this.part - 1] : 0;
    for (let n = 0; n < count; n++, this.at++) {
      if (this.at < fadeIn) {
        const i = this.partStart + this.at - this.taken;
        const out = (fadeIn - 1 - this.at) / fadeIn;
        const inn = this.at / fadeIn;
        for (let c = 0; c < CHANNELS; c++) {
          const b = chunk ? chunk[c][offset + n] : 0;
          this.held[c][i] = this.held[c][i] * out + b * inn;
        }
      } else {
        for (let c = 0; c < CHANNELS; c++) this.held[c].push(chunk ? chunk[c][offset + n] : 0);
      }
    }
  }

  add(chunk) {
    if (this.part >= this.lengths.length) return;
    const count = Math.min(chunk[0].length, this.lengths[this.part] - this.at);
    if (count > 0) this.put(chunk, count);
  }

  endPart() {
    if (this.part >= this.lengths.length) return;
    this.put(null, this.lengths[this.part] - this.at);
    this.partStart += this.lengths[this.part] - this.fades[this.part];
    this.at = 0;
    this.part++;
  }

  finalEnd() {
    if (this.part >= this.lengths.length) return this.taken + this.held[0].length;
    const tail = this.partStart + this.lengths[this.part] - this.fades[this.part];
    return Math.min(tail, this.partStart + this.at);
  }

  // The samples that are final, from this.taken on: [left, right], or null.
  take() {
    const count = this.finalEnd() - this.taken;
    if (count <= 0) return null;
    const out = this.held.map((h) => Float32Array.from(h.splice(0, count)));
    this.taken += count;
    return out;
  }
}

// Encodes the join; resolves to its Blob. onProgress(done, total, text).
export async function exportJoin({ core, plan, clips, settings, format, onProgress, signal }) {
  const f = FORMATS[format];
  const videoConfig = await encoderFor(format, plan);
  const { width, height, rate } = plan;
  const fps = rate.num / rate.den;
  const output = new Output({ format: f.container(), target: new BufferTarget() });
  const video = new VideoSampleSource(videoConfig);
  output.addVideoTrack(video, { frameRate: fps });
  let audio = null;
  if (plan.audio) {
    audio = new AudioSampleSource({ codec: 'opus', bitrate: 128000 });
    output.addAudioTrack(audio);
  }
  await output.start();
  const frames = new FrameSet(core, width, height);
  const open = [];
  let mostOpen = 0;
  const pictures = (k) => {
    const p = new ClipPictures(clips[k], width, height, rate, settings.fit, plan.parts[k].frames);
    open.push(p);
    mostOpen = Math.max(mostOpen, open.length);
    return p;
  };
  const mixer = new SoundMixer(plan.samples, plan.fades);
  // Where the time goes, in ms: decoding and fitting the pictures, reading
  // them back for the core, the core, handing frames to the encoder (which
  // waits when it is behind), the sound.
  const spent = { decode: 0, readBack: 0, core: 0, encode: 0, sound: 0 };
  const timed = async (what, work) => {
    const t = performance.now();
    const r = await work();
    spent[what] += performance.now() - t;
    return r;
  };
  let done = 0;
  const stamp = (n) => (n * rate.den) / rate.num;
  const check = async () => {
    if (signal && signal.aborted) throw new Cancelled('export cancelled');
  };
  const addSound = async () => {
    for (let chunk; (chunk = mixer.take()) !== null;) {
      const data = new Float32Array(chunk[0].length * CHANNELS);
      data.set(chunk[0], 0);
      data.set(chunk[1], chunk[0].length);
      const sample = new AudioSample({ data, format: 'f32-planar', numberOfChannels: CHANNELS,
        sampleRate: SAMPLE_RATE, timestamp: (mixer.taken - chunk[0].length) / SAMPLE_RATE });
      await audio.add(sample);
      sample.close();
    }
  };
  const addFrame = async (sample) => {
    await timed('encode', () => video.add(sample));
    sample.close();
    done++;
    if (done % 5 === 0 || done === plan.total) onProgress(done, plan.total);
  };
  try {
    let cur = pictures(0);
    for (let k = 0; k < plan.parts.length; k++) {
      const part = plan.parts[k];
      onProgress(done, plan.total, `clip ${k + 1} of ${plan.parts.length}`);
      if (audio) {
        await timed('sound', async () => {
          for await (const chunk of clipSound(clips[k])) {
            mixer.add(chunk);
            if (mixer.at >= plan.samples[k]) break;
          }
          mixer.endPart();
          await addSound();
        });
      }
      // Output frames part.start + j: after the transition into it, up to
      // the next cut (or the part's end).
      const from = k > 0 ? plan.cuts[k - 1].at + plan.cuts[k - 1].frames - part.start : 0;
      const to = (k < plan.cuts.length ? plan.cuts[k].at : part.start + part.frames) - part.start;
      for (let j = from; j < to; j++) {
        await check();
        const canvas = await timed('decode', () => cur.frame(j));
        await addFrame(new VideoSample(canvas, { timestamp: stamp(done), duration: stamp(1) }));
      }
      if (k === plan.cuts.length) break;
      const cut = plan.cuts[k];
      const next = pictures(k + 1);
      for (let i = 0; i < cut.frames; i++) {
        await check();
        await timed('decode', () => cur.frame(cut.at - part.start + i));
        await timed('decode', () => next.frame(i));
        await timed('readBack', async () => {
          await cur.copyTo(frames.view(frames.a));
          await next.copyTo(frames.view(frames.b));
        });
        const rgba = await timed('core', () => frames.draw(i, cut.frames, settings.easing, cut.shrink, settings.ring));
        await addFrame(new VideoSample(rgba, { format: 'RGBA', codedWidth: width, codedHeight: height,
          timestamp: stamp(done), duration: stamp(1) }));
      }
      await cur.close();
      open.splice(open.indexOf(cur), 1); // its canvas goes with it
      cur = next;
    }
    if (audio) {
      await addSound();
      audio.close();
    }
    video.close();
    await timed('encode', () => output.finalize());
    const blob = new Blob([output.target.buffer], { type: f.mime });
    blob.spent = spent;
    blob.mostOpen = mostOpen; // clips open at once, at most
    return blob;
  } catch (e) {
    if (output.state !== 'finalized' && output.state !== 'canceled') await output.cancel();
    throw e;
  } finally {
    for (const p of open) await p.close();
    frames.release();
  }
}
