// Runs the page script and the local pages in Debian's headless Chromium, with a stub page
// bridge and every request answered from memory: nothing leaves the machine.
import { after, before } from 'node:test';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { chromium } from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, '..', '..', '..');

export const PAGE_SCRIPT = readFileSync(path.join(REPO, 'src/scripts/page_script.js'), 'utf8');

export function localPage(name) {
  return readFileSync(path.join(REPO, 'offline', name));
}

// The addresses the program's first initialisation script sets: the test service's names.
export const SERVICE = {
  web_origin: 'https://app.mirval.localhost:8443',
  service_domain: 'mirval.localhost',
  signin_origin: 'https://auth.mirval.localhost:8443',
  help_origin: 'https://help.mirval.localhost:8443',
  website: 'https://mirval.localhost',
  sign_in_hosts: [
    'accounts.google.example', 'accounts.youtube.example', 'appleid.apple.example',
    'login.microsoftonline.example', 'login.live.example', 'login.microsoft.example',
    'account.live.example'
  ]
};

export const WEB_APP = SERVICE.web_origin;
// The local pages are served here in the tests; the program serves them on its own scheme.
export const LOCAL = 'https://pages.mirval-local.test';

const ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'
];

// One browser per test file. Playwright launches it with a fresh temporary --user-data-dir,
// and each test gets a new context, so no storage is shared between tests.
export function useBrowser() {
  const holder = {};
  before(async () => {
    holder.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  });
  after(async () => {
    await holder.browser?.close();
  });
  return holder;
}

const HTML = 'text/html; charset=utf-8';

function contentType(name) {
  if (name.endsWith('.html')) return HTML;
  if (name.endsWith('.png')) return 'image/png';
  if (name.endsWith('.jpg')) return 'image/jpeg';
  if (name.endsWith('.mp4')) return 'video/mp4';
  return 'application/octet-stream';
}

// The stub bridge: arguments and results cross as JSON text, as they do through the real one,
// and a rejection carries the error text.
const BRIDGE_STUB = `
(() => {
  const send = window.__mirTestBridge;
  window.__DESKTOP_IPC__ = {
    invoke(command, args) {
      const given = args !== undefined;
      const json = JSON.stringify(given ? args : {});
      return send(String(command), json, given).then((r) => {
        if (r.resolved) return JSON.parse(r.json);
        throw JSON.parse(r.json);
      });
    }
  };
})();`;

// A test context: `calls` records every bridge call ({command, args, given}), `answer` decides
// each reply (return a value, or throw/reject to reject the call with its message).
export async function openContext(holder, options = {}) {
  const {
    service = SERVICE,
    bridge = true,
    appVersion,
    lang,
    region,
    locale = 'en-US',
    colorScheme = 'light',
    reducedMotion = 'no-preference',
    pageScript = true,
    beforePageScript = '',
    answer = () => null,
    site = () => null,
    timezoneId = 'Europe/Lisbon',
    clock = false
  } = options;
  const context = await holder.browser.newContext({
    locale, colorScheme, reducedMotion, timezoneId, viewport: { width: 900, height: 700 }
  });
  // The fake clock goes in before any init script, so the scripts' timers are its timers.
  // It stands still until a test moves it.
  if (clock) {
    const start = new Date('2024-03-05T12:00:00Z');
    await context.clock.install({ time: start });
    await context.clock.pauseAt(start);
    // The clock reaches a new document shortly after it starts, so a few milliseconds may pass
    // first; tests measure document time from here.
    await context.addInitScript({ content: 'window.__mirTestStart = Date.now();' });
  }
  const calls = [];
  const state = { answer, busy: 0 };
  await context.exposeBinding('__mirTestBridge', async ({ frame }, command, json, given) => {
    const args = JSON.parse(json);
    calls.push({ command, args, given, url: frame.url() });
    let value;
    let counted = false;
    try {
      value = state.answer(command, args);
      if (value && value[HELD]) {
        value = value[HELD];
      } else {
        counted = true;
        state.busy++;
      }
      value = await value;
      return { resolved: true, json: JSON.stringify(value === undefined ? null : value) };
    } catch (e) {
      return { resolved: false, json: JSON.stringify(e instanceof Error ? e.message : e) };
    } finally {
      if (counted) state.busy--;
    }
  });
  // The program's init scripts, in their order: addresses, language, version, then the page
  // script (top frame only, as the web view adds it).
  if (service) await context.addInitScript({ content: `window.__MIR_SERVICE__ = ${JSON.stringify(service)};` });
  if (lang !== undefined || region !== undefined) {
    await context.addInitScript({
      content: (lang !== undefined ? `window.__MIR_LANG__ = ${JSON.stringify(lang)};` : '') +
        (region !== undefined ? `window.__MIR_REGION__ = ${JSON.stringify(region)};` : '')
    });
  }
  if (bridge) await context.addInitScript({ content: BRIDGE_STUB });
  if (appVersion !== undefined) {
    await context.addInitScript({ content: `window.__MIR_APP_VERSION__ = ${JSON.stringify(appVersion)};` });
  }
  if (beforePageScript) await context.addInitScript({ content: beforePageScript });
  if (pageScript) await context.addInitScript({ content: `if (window.top === window) {\n${PAGE_SCRIPT}\n}` });

  const served = [];
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    served.push(url);
    const custom = await site(url, route);
    if (custom === 'handled') return;
    if (custom) return route.fulfill({ status: 200, contentType: HTML, ...custom });
    if (url.startsWith(LOCAL + '/')) {
      const name = new URL(url).pathname.slice(1);
      try {
        return route.fulfill({ status: 200, contentType: contentType(name), body: localPage(name) });
      } catch (e) {
        return route.fulfill({ status: 404, body: 'missing' });
      }
    }
    if (/^https?:/.test(url)) {
      return route.fulfill({ status: 200, contentType: HTML, body: '<!doctype html><title>page</title><body><p>page</p></body>' });
    }
    return route.abort();
  });
  return {
    context,
    calls,
    served,
    setAnswer(fn) { state.answer = fn; },
    // Moves the fake clock until `ms` have passed since the document started.
    async runToDocumentTime(page, ms) {
      const elapsed = await page.evaluate(() => Date.now() - window.__mirTestStart);
      if (ms > elapsed) await page.clock.runFor(ms - elapsed);
    },
    // Waits until every bridge call that is not held has been answered and the page has run
    // what the answers started (replies that start new calls included).
    async settle(page) {
      for (let round = 0; round < 50; round++) {
        while (state.busy > 0) await new Promise((r) => setImmediate(r));
        await macrotask(page);
        await macrotask(page);
        if (state.busy === 0) return;
      }
      throw new Error('bridge calls kept coming');
    },
    commands(name) { return calls.filter((c) => c.command === name); },
    async close() { await context.close(); }
  };
}

// A promise with its settle functions, for replies a test releases when it wants.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

const HELD = Symbol('held');

// An answer the test releases later: settle() does not wait for it.
export function held(promise) {
  return { [HELD]: promise };
}

// One turn of the page's event loop that the installed fake clock does not control.
function macrotask(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  }));
}

// A test context with one local page open on it; `options.query` is appended to the address.
export async function openLocalPage(holder, name, options = {}) {
  const ctx = await openContext(holder, options);
  const page = await ctx.context.newPage();
  await page.goto(`${LOCAL}/${name}${options.query ?? ''}`);
  return { ctx, page };
}

// Runs `fn` on a fresh context and page and always closes the context.
export async function withLocalPage(holder, name, options, fn) {
  const { ctx, page } = await openLocalPage(holder, name, options);
  try {
    await ctx.settle(page);
    await fn(page, ctx);
  } finally {
    await ctx.close();
  }
}
