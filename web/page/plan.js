// The join's plan, decided before any work, by the rules of the quorvandine
// tool: the output takes the first clip's size (even, for 4:2:0 encoders) and
// the first moving clip's rate (25 fps for photos alone); clip k plays its
// L[k] frames (its length at that rate, to the nearest; a photo `still`
// seconds) and the next starts N[k] frames (the transition) before it ends,
// so the output has sum(L) - sum(N) frames. The sound of each clip is cut or
// padded to its frames and crossfaded into the next over each transition.

export const SAMPLE_RATE = 48000;
export const CHANNELS = 2;

export class PlanError extends Error {}

export function seconds(s) {
  return `${Number(s.toPrecision(3))} s`;
}

function roundHalfAway(x) {
  return Math.sign(x) * Math.round(Math.abs(x));
}

// Frames at rate {num, den} for a span of s seconds, to the nearest.
export function framesFor(s, rate) {
  return roundHalfAway((s * rate.num) / rate.den);
}

// Samples of the sound for `frames` frames at rate, to the nearest.
export function samplesFor(frames, rate) {
  return roundHalfAway((frames * SAMPLE_RATE * rate.den) / rate.num);
}

function perCut(values, cuts, what) {
  if (values.length === 1) return Array(cuts).fill(values[0]);
  if (values.length !== cuts) {
    throw new PlanError(`${what}: ${values.length} values for ${cuts} cut${cuts === 1 ? '' : 's'}; give one, or one per cut`);
  }
  return values;
}

// clips: [{name, still, seconds, rate: {num, den}, width, height, hasAudio}]
// (seconds and rate for moving clips: from the first picture's time to the
// end of the last one, and the nominal rate).
// settings: {durations: [s, ...] (one, or one per cut), directions: ['grow' |
// 'shrink', ...] or ['alternate'], still: s, size: {width, height} | null,
// fps: {num, den} | null}.
export function planJoin(clips, settings) {
  if (clips.length < 2) throw new PlanError('a join takes two clips or more');
  const cuts = clips.length - 1;
  const moving = clips.find((c) => !c.still);
  const rate = settings.fps || (moving ? moving.rate : { num: 25, den: 1 });
  let width = settings.size ? settings.size.width : clips[0].width;
  let height = settings.size ? settings.size.height : clips[0].height;
  width += width & 1;
  height += height & 1;
  const fps = rate.num / rate.den;

  const durations = perCut(settings.durations, cuts, 'transition length');
  const N = durations.map((d) => {
    const n = framesFor(d, rate);
    if (!(n >= 2 && n <= 100000)) {
      throw new PlanError(`transition length ${seconds(d)}: gives ${n} frames at ${Number(fps.toFixed(3))} fps; the transition needs 2 to 100000 frames`);
    }
    return n;
  });
  let dirs = settings.directions;
  if (dirs.length === 1 && dirs[0] === 'alternate') {
    dirs = N.map((_, k) => (k % 2 === 0 ? 'grow' : 'shrink'));
  }
  dirs = perCut(dirs, cuts, 'direction');

  const stillFrames = Math.max(1, roundHalfAway(settings.still * fps));
  const parts = clips.map((c, k) => ({
    name: c.name,
    still: c.still,
    frames: c.still ? stillFrames : framesFor(c.seconds, rate),
    in: k > 0 ? N[k - 1] : 0,
    out: k < cuts ? N[k] : 0,
    start: 0,
  }));
  for (const p of parts) {
    if (p.frames >= p.in + p.out) continue;
    const length = p.still ? `a still image of ${seconds(p.frames / fps)}` : `${seconds(p.frames / fps)} long`;
    const which = p.in === 0 ? `the ${seconds(p.out / fps)} transition out of it`
      : p.out === 0 ? `the ${seconds(p.in / fps)} transition into it`
        : `its transitions, ${seconds(p.in / fps)} in and ${seconds(p.out / fps)} out`;
    throw new PlanError(`${p.name}: ${length}, shorter than ${which}`);
  }
  const cutList = [];
  let at = 0;
  parts.forEach((p, k) => {
    p.start = at;
    if (k < cuts) {
      at = p.start + p.frames - p.out;
      cutList.push({ at, frames: p.out, shrink: dirs[k] === 'shrink' });
    }
  });
  const last = parts[parts.length - 1];
  return {
    width, height, rate,
    parts,
    cuts: cutList,
    total: last.start + last.frames,
    // The sound: each part's samples, and each crossfade's.
    samples: parts.map((p) => samplesFor(p.frames, rate)),
    fades: N.map((n) => samplesFor(n, rate)),
    audio: clips.some((c) => c.hasAudio),
  };
}

// Where output frame f comes from: {part, frame} alone, or a transition's
// frame i of cut k with both parts' frames.
export function frameSource(plan, f) {
  for (let k = 0; k < plan.parts.length; k++) {
    const p = plan.parts[k];
    const cut = plan.cuts[k];
    if (cut && f >= cut.at) {
      if (f < cut.at + cut.frames) {
        const i = f - cut.at;
        return { cut: k, i, a: { part: k, frame: p.frames - cut.frames + i }, b: { part: k + 1, frame: i } };
      }
      continue;
    }
    return { part: k, frame: f - p.start };
  }
  return null;
}
