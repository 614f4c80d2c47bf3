// The table's clips as the page measures them: file clipK.mkv (a moving
// clip, its frames at its rate) or clipK.png (a photo).
export function clipsOf(c) {
  return c.clips.map((x, k) => (x.photo
    ? { name: `clip${k}.png`, still: true, width: x.photo[0], height: x.photo[1], hasAudio: false }
    : { name: `clip${k}.mkv`, still: false, seconds: (x.frames * x.rate[1]) / x.rate[0],
      rate: { num: x.rate[0], den: x.rate[1] }, width: 160, height: 120, hasAudio: false }));
}
