// The WebAssembly core in Node against the native core, byte for byte, over
// the shared frame cases: node core_node.mjs quorvandine.wasm cases.jsonl
import { readFileSync } from 'node:fs';
import { loadCore } from '../../web/core.js';
import { parseCases, runCases } from './cases.mjs';

const [wasmPath, casesPath] = process.argv.slice(2);
const core = await loadCore(readFileSync(wasmPath));
const cases = parseCases(readFileSync(casesPath, 'utf8'));
const bad = runCases(core, cases);
for (const b of bad.slice(0, 20)) console.log(`differs: ${b.name}: native ${b.want}, wasm ${b.got}`);
console.log(`${cases.length - bad.length} of ${cases.length} cases equal`);
process.exit(bad.length === 0 && cases.length > 100 ? 0 : 1);
