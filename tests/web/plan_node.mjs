// The page's plan (web/page/plan.js) on the table's clips, as JSON lines:
// node plan_node.mjs join_cases.json
import { readFileSync } from 'node:fs';
import { planJoin } from '../../web/page/plan.js';
import { clipsOf } from './join_table.mjs';

const table = JSON.parse(readFileSync(process.argv[2], 'utf8'));
for (const c of table.cases) {
  try {
    const p = planJoin(clipsOf(c), { durations: c.durations, directions: c.directions, still: c.still, size: null, fps: null });
    console.log(JSON.stringify({ name: c.name, width: p.width, height: p.height, rate: [p.rate.num, p.rate.den],
      parts: p.parts.map((x) => x.frames), cuts: p.cuts.map((x) => x.at), transitions: p.cuts.map((x) => x.frames), total: p.total }));
  } catch (e) {
    console.log(JSON.stringify({ name: c.name, refused: e.message }));
  }
}
