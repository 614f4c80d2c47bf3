// The page in real Chromium (Debian's, driven by playwright-core), served
// from build/web by a server on 127.0.0.1 that this run starts and stops.
// node page_test.mjs core_page|join|refusals|offline|screenshot|bench
// Environment: QV_CHROMIUM, QV_WEB, QV_CASES, QV_WORK (files in and out),
// QV_JOB (join: the clips and settings, JSON).
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');
const env = process.env;
const work = env.QV_WORK;
let failures = 0;

function check(ok, what) {
  if (!ok) {
    failures++;
    console.log(`FAILED: ${what}`);
  }
}

function serve(dir) {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    p.on('error', reject);
    p.stdout.on('data', (d) => {
      const m = /port (\d+)/.exec(String(d));
      if (m) resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => new Promise((r) => { p.on('exit', r); p.kill(); }) });
    });
  });
}

async function openPage(browser, url) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') console.log(`page console: ${m.text()}`); });
  await page.goto(url);
  await page.waitForFunction(() => window.quorvandine !== undefined, null, { timeout: 20000 })
    .catch(() => { throw new Error(`the page did not start: ${errors.join('; ')}`); });
  await page.evaluate(() => window.quorvandine.ready);
  return { context, page, errors };
}

const status = (page) => page.locator('#status').textContent();

async function addFiles(page, files) {
  const before = await page.locator('#clips li').count();
  await page.setInputFiles('#files', files.map((f) => path.join(work, f)));
  await page.waitForFunction((n) => document.querySelectorAll('#clips li').length === n ||
    document.querySelector('#status').textContent.includes('cannot') ||
    document.querySelector('#status').textContent.includes('not a'), before + files.length, { timeout: 30000 })
    .catch(() => {});
}

async function setValue(page, selector, value) {
  await page.locator(selector).fill(String(value));
  await page.locator(selector).dispatchEvent('input');
}

async function corePage(page) {
  const cases = readFileSync(env.QV_CASES, 'utf8');
  const src = readFileSync(path.join(here, 'cases.mjs'), 'utf8');
  const bad = await page.evaluate(async ({ src, cases }) => {
    const url = URL.createObjectURL(new Blob([src], { type: 'text/javascript' }));
    const m = await import(url);
    const core = window.quorvandine.state.core;
    return { bad: m.runCases(core, m.parseCases(cases)), count: m.parseCases(cases).length };
  }, { src, cases });
  for (const b of bad.bad.slice(0, 20)) console.log(`differs: ${b.name}: native ${b.want}, page ${b.got}`);
  console.log(`${bad.count - bad.bad.length} of ${bad.count} cases equal in the page`);
  check(bad.bad.length === 0 && bad.count > 100, 'the page\'s core equals the native one');
}

async function setUp(page, job) {
  await addFiles(page, job.files);
  check(await page.locator('#clips li').count() === job.files.length, `the page takes ${job.files.join(', ')}: ${await status(page)}`);
  if (job.size) await setValue(page, '#size', job.size);
  await setValue(page, '#still', job.still);
  await setValue(page, '#duration', job.duration);
  await page.selectOption('#direction', job.direction);
  if (job.format) await page.selectOption('#format', job.format);
  if (job.border) {
    await setValue(page, '#border', job.border);
    await page.selectOption('#style', { label: job.style });
    await setValue(page, '#color', job.colour);
  }
  await page.waitForFunction(() => window.quorvandine.plan() !== null, null, { timeout: 10000 });
  // The settings changed one after another while the preview drew: it ends
  // on the last of them, and says nothing more than the last file's line.
  await page.waitForFunction(() => !window.quorvandine.state.preview.busy, null, { timeout: 10000 });
  const said = await status(page);
  const last = job.files[job.files.length - 1];
  check(said === '' || said.startsWith(`${last}: added (`), `after the settings, the page says ${JSON.stringify(said)}`);
}

async function exportJoin(page, file, timeout = 600000) {
  const download = page.waitForEvent('download', { timeout });
  await page.click('#export');
  const d = await download;
  await d.saveAs(path.join(work, file));
  await page.waitForFunction(() => !document.querySelector('#cancel').disabled === false, null, { timeout: 30000 });
  return d.suggestedFilename();
}

async function join(page) {
  const job = JSON.parse(env.QV_JOB);
  await setUp(page, job);
  const plan = await page.evaluate(() => window.quorvandine.plan());
  writeFileSync(path.join(work, 'plan.json'), JSON.stringify(plan));
  // The pictures of the frames the checks look at, as the page decoded them.
  const shots = [];
  for (const [k, i] of job.pictures) {
    const s = await page.evaluate(([k, i]) => window.quorvandine.pictures(k, i), [k, i]);
    writeFileSync(path.join(work, `cut${k}_${i}_a.rgba`), Buffer.from(s.a, 'base64'));
    writeFileSync(path.join(work, `cut${k}_${i}_b.rgba`), Buffer.from(s.b, 'base64'));
    shots.push({ cut: k, i, progress: s.progress, shrink: s.shrink, width: s.width, height: s.height });
  }
  writeFileSync(path.join(work, 'pictures.json'), JSON.stringify(shots));
  const name = await exportJoin(page, job.out);
  console.log(`saved ${name}: ${await status(page)}`);
  check(name === job.out, `the download is named ${job.out}: ${name}`);
  const last = await page.evaluate(() => window.quorvandine.lastExport);
  check(last.mostOpen === 2, `at most the two clips of a cut open at once: ${last.mostOpen}`);
  // The same join as MP4, H.264 at the level its size needs.
  await page.selectOption('#format', 'mp4');
  const mp4 = await exportJoin(page, job.out.replace('.webm', '.mp4'));
  console.log(`saved ${mp4}: ${await status(page)}`);
}

async function refusals(page) {
  const job = JSON.parse(env.QV_JOB);
  for (const r of job.refusals) {
    await page.reload();
    await page.evaluate(() => window.quorvandine.ready);
    await addFiles(page, r.files);
    if (r.duration) await setValue(page, '#duration', r.duration);
    const text = await status(page);
    check(text === r.says, `${r.what}: the page says ${JSON.stringify(text)}, expected ${JSON.stringify(r.says)}`);
    check(await page.locator('#export').isDisabled() === r.exportDisabled, `${r.what}: export ${r.exportDisabled ? 'disabled' : 'enabled'}`);
  }
  // A photo dropped on the page joins the list.
  const dropped = await page.evaluateHandle(({ name, b64 }) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type: 'image/png' }));
    return dt;
  }, { name: 'photo.png', b64: readFileSync(path.join(work, 'photo.png')).toString('base64') });
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => document.querySelectorAll('#clips li').length === 3, null, { timeout: 10000 })
    .catch(() => {});
  check(await status(page) === 'photo.png: added (photo, 320x240)', `dropped: ${await status(page)}`);
  // Reordered: the second clip moved up comes first, in the list and the cuts.
  await page.locator('#clips li').nth(1).locator('button[data-move="-1"]').click();
  const order = await page.locator('#clips li .name').allTextContents();
  const cut = await page.locator('#cut option').first().textContent();
  check(order.join(',') === 'b.webm,a.mp4,photo.png' && cut === '1: b.webm → a.mp4',
    `moved up: ${order.join(', ')}; cut ${cut}`);
  // A size H.264 has no level for: one line, nothing saved.
  await page.selectOption('#format', 'mp4');
  await setValue(page, '#size', '9000x9000');
  await page.click('#export');
  await page.waitForFunction(() => document.querySelector('#status').textContent.includes('H.264'), null, { timeout: 30000 });
  const codec = await status(page);
  check(codec === 'H.264 has no level for 9000x9000 at 25 fps; choose WebM', `a size beyond H.264: the page says ${JSON.stringify(codec)}`);
  await page.selectOption('#format', 'webm');
  // Cancel: the export stops, says so, and saves nothing.
  let downloads = 0;
  page.on('download', () => downloads++);
  await setValue(page, '#size', '1280x720');
  await page.click('#export');
  await page.waitForFunction(() => document.querySelector('#progress').value > 0.05, null, { timeout: 60000 });
  await page.click('#cancel');
  await page.waitForFunction(() => document.querySelector('#status').textContent.includes('cancelled'), null, { timeout: 30000 });
  const text = await status(page);
  check(text === 'Export cancelled; nothing was saved.', `cancel: the page says ${JSON.stringify(text)}`);
  await page.waitForTimeout(500);
  check(downloads === 0, `cancel: ${downloads} downloads`);
  check(!(await page.locator('#export').isDisabled()), 'cancel: export can start again');
}

// The resident memory of this run's processes (kB): every descendant of this
// Node process (the browser and its helpers) and the largest renderer (the tab).
function memory() {
  const { readdirSync } = require('node:fs');
  const procs = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const rss = Number((/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${d}/status`, 'utf8')) || [0, 0])[1]);
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8');
      procs.set(Number(d), { ppid, rss, renderer: cmd.includes('--type=renderer') });
    } catch { /* gone */ }
  }
  const mine = (pid) => {
    for (let p = procs.get(pid); p; p = procs.get(p.ppid)) if (p.ppid === process.pid) return true;
    return false;
  };
  let all = 0, tab = 0;
  for (const [pid, p] of procs) {
    if (!mine(pid)) continue;
    all += p.rss;
    if (p.renderer) tab = Math.max(tab, p.rss);
  }
  return { all, tab };
}

async function bench(page) {
  const job = JSON.parse(env.QV_JOB);
  await setUp(page, job);
  console.log(`before the export: ${JSON.stringify(memory())} kB`);
  const results = [];
  for (const format of job.formats) {
    await page.selectOption('#format', format);
    const peak = { all: 0, tab: 0 };
    const sampler = setInterval(() => {
      const m = memory();
      peak.all = Math.max(peak.all, m.all);
      peak.tab = Math.max(peak.tab, m.tab);
    }, 100);
    const t = Date.now();
    await exportJoin(page, `bench.${format}`, 1800000);
    clearInterval(sampler);
    const last = await page.evaluate(() => window.quorvandine.lastExport);
    results.push({ format, wall: (Date.now() - t) / 1000, ...last, peakKB: peak });
    console.log(JSON.stringify(results[results.length - 1]));
  }
  writeFileSync(path.join(work, 'bench.json'), JSON.stringify(results));
}

async function main() {
  const what = process.argv[2];
  const server = await serve(env.QV_WEB);
  const browser = await chromium.launch({ executablePath: env.QV_CHROMIUM, headless: true });
  let stopped = false;
  try {
    const { page, errors, context } = await openPage(browser, server.url);
    if (what === 'core_page') await corePage(page);
    else if (what === 'join') await join(page);
    else if (what === 'refusals') await refusals(page);
    else if (what === 'bench') await bench(page);
    else if (what === 'offline') {
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.reload();
      check(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'the service worker controls the page');
      await server.stop();
      stopped = true;
      await page.reload();
      await page.evaluate(() => window.quorvandine.ready);
      await corePage(page);
      const job = JSON.parse(env.QV_JOB);
      await setUp(page, job);
      await page.locator('#scrub').fill('3');
      await page.locator('#scrub').dispatchEvent('input');
      await page.waitForFunction(() => document.querySelector('#scrub-text').textContent.startsWith('frame 4'));
      check(true, 'offline preview');
    } else if (what === 'screenshot') {
      const job = JSON.parse(env.QV_JOB);
      await setUp(page, job);
      await page.locator('#scrub').fill(String(job.scrub));
      await page.locator('#scrub').dispatchEvent('input');
      await page.waitForFunction((n) => document.querySelector('#scrub-text').textContent.startsWith(`frame ${n + 1} `), job.scrub);
      await page.screenshot({ path: job.shot, fullPage: true });
    } else throw new Error(`no such check: ${what}`);
    check(errors.length === 0, `no errors in the page: ${errors.join('; ')}`);
    await context.close();
  } finally {
    await browser.close();
    if (!stopped) await server.stop();
  }
  console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack || e}`);
  process.exit(1);
});
