// The page's offline copy: every file it needs, cached when it is first
// loaded and served from the cache first; nothing else is fetched or sent.
const CACHE = 'quorvandine-v1';
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'plan.js', 'media.js', 'join.js',
  'core.js', 'quorvandine.wasm', 'mediabunny.js'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || new URL(e.request.url).origin !== self.location.origin) return;
  e.respondWith(caches.match(e.request, { ignoreSearch: true }).then((hit) => hit || fetch(e.request)));
});
