// The start page: languages, the intro video and its sound, the probe that leads into the web
// app, and the later starts that go on by themselves; timers run on a controlled clock.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { LOCAL, SERVICE, WEB_APP, deferred, openContext, useBrowser } from './support/harness.mjs';

const browser = useBrowser();
const PROBE = `${WEB_APP}/site.webmanifest`;

// Records every play() and can refuse one with sound, as an autoplay policy does.
const FAKE_PLAY = `
  window.plays = [];
  HTMLMediaElement.prototype.play = function () {
    window.plays.push({ muted: this.muted, at: this.currentTime });
    if (window.__refuseSound && !this.muted) return Promise.reject(new DOMException('no', 'NotAllowedError'));
    if (window.__failPlay) return Promise.reject(new DOMException('no', 'NotSupportedError'));
    return Promise.resolve();
  };`;

function storing(entries) {
  return `if (location.origin === ${JSON.stringify(LOCAL)}) {
    for (const [k, v] of ${JSON.stringify(Object.entries(entries))}) localStorage.setItem(k, v);
  }`;
}

// Opens the start page. `probe` answers the reachability probe: 'ok', 'fail' or a deferred.
async function start(options = {}) {
  const { probe = 'ok', storage = {}, refuseSound = false, failPlay = false, realVideo = false, clock = true, ...rest } = options;
  const probes = [];
  const site = async (url, route) => {
    if (url !== PROBE) return null;
    probes.push(url);
    if (probe === 'fail') {
      await route.abort('internetdisconnected');
      return 'handled';
    }
    if (probe !== 'ok') {
      probe.promise.then((how) => (how === 'fail' ? route.abort() : route.fulfill({ contentType: 'application/json', body: '{}' })),
        () => {});
      return 'handled';
    }
    return { contentType: 'application/manifest+json', body: '{}' };
  };
  const before = (realVideo ? '' : FAKE_PLAY) + (refuseSound ? 'window.__refuseSound = true;' : '') + (failPlay ? 'window.__failPlay = true;' : '') + storing(storage);
  const ctx = await openContext(browser, { clock, site, beforePageScript: before, ...rest });
  const page = await ctx.context.newPage();
  await page.goto(`${LOCAL}/index.html`);
  return { ctx, page, probes };
}

// Waits, in real time, for something the page's requests do outside its clock.
async function until(condition) {
  for (let i = 0; i < 500 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.ok(condition(), 'timed out waiting');
}

async function run(page, ms) {
  await page.clock.runFor(ms);
  await page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  }));
}

async function shown(page) {
  return page.evaluate(() => {
    const sound = document.getElementById('sound');
    const video = document.querySelector('#frame video');
    const still = document.querySelector('#frame img');
    return {
      start: document.getElementById('start').textContent,
      about: document.getElementById('about').textContent,
      offline: document.getElementById('offline').textContent,
      logo: document.getElementById('logo').getAttribute('src'),
      video: video ? { src: video.getAttribute('src'), poster: video.getAttribute('poster'), muted: video.muted } : null,
      still: still ? { src: still.getAttribute('src'), alt: still.getAttribute('alt') } : null,
      sound: sound ? { label: sound.getAttribute('aria-label'), muted: sound.querySelector('svg').getAttribute('data-muted') } : null,
      stored: { started: localStorage.getItem('mirval_started'), sound: localStorage.getItem('mirval_sound') }
    };
  });
}

describe('start page', () => {
  const LANGUAGES = [
    ['br', 'en-US', 'Começar', 'Sobre a MIRVAL', 'Silenciar', '/br/'],
    ['pt', 'en-US', 'Começar', 'Sobre a MIRVAL', 'Silenciar', '/pt/'],
    ['es', 'pt-BR', 'Empezar', 'Sobre MIRVAL', 'Silenciar', '/es/'],
    ['en', 'es-ES', 'Get started', 'About MIRVAL', 'Mute', '/en/'],
    [undefined, 'pt', 'Começar', 'Sobre a MIRVAL', 'Silenciar', '/pt/'],
    [undefined, 'pt-PT', 'Começar', 'Sobre a MIRVAL', 'Silenciar', '/pt/'],
    [undefined, 'pt-BR', 'Começar', 'Sobre a MIRVAL', 'Silenciar', '/br/'],
    [undefined, 'es-MX', 'Empezar', 'Sobre MIRVAL', 'Silenciar', '/es/'],
    [undefined, 'fr-FR', 'Get started', 'About MIRVAL', 'Mute', '/en/'],
    ['fr', 'en-US', 'Get started', 'About MIRVAL', 'Mute', '/en/']
  ];
  for (const [lang, locale, startText, aboutText, mute, site] of LANGUAGES) {
    test(`texts for ${lang ?? 'no account language'} with a ${locale} browser`, async () => {
      const { ctx, page } = await start({ lang, locale });
      try {
        const s = await shown(page);
        assert.deepEqual([s.start, s.about, s.sound.label], [startText, aboutText, mute]);
        await page.click('#about');
        await ctx.settle(page);
        assert.deepEqual(ctx.commands('open_site_url').map((c) => c.args), [{ url: SERVICE.website + site }]);
      } finally {
        await ctx.close();
      }
    });
  }

  test('without the bridge the about button opens the site in a new window', async () => {
    const { ctx, page } = await start({ bridge: false });
    try {
      const popup = ctx.context.waitForEvent('page');
      await page.click('#about');
      const opened = await popup;
      await opened.waitForURL(`${SERVICE.website}/en/`);
    } finally {
      await ctx.close();
    }
  });

  test('a refused about call changes nothing', async () => {
    const { ctx, page } = await start({ answer: () => { throw 'blocked url'; } });
    try {
      await page.click('#about');
      await ctx.settle(page);
      assert.equal(page.url(), `${LOCAL}/index.html`);
      assert.equal((await shown(page)).offline, '');
    } finally {
      await ctx.close();
    }
  });

  test('the first start plays with sound and waits for the button', async () => {
    const { ctx, page, probes } = await start();
    try {
      const s = await shown(page);
      assert.deepEqual(s.video, { src: 'assets/mirval_hero.mp4', poster: 'assets/mirval_hero_first.jpg', muted: false });
      assert.deepEqual(await page.evaluate(() => window.plays), [{ muted: false, at: 0 }]);
      assert.equal(s.logo, 'assets/mirval_logo.png');
      await page.evaluate(() => document.querySelector('video').dispatchEvent(new Event('ended')));
      await run(page, 60000);
      assert.deepEqual(probes, [], 'a first start does not go on by itself');
      assert.equal(page.url(), `${LOCAL}/index.html`);
      assert.equal(s.stored.started, null);
    } finally {
      await ctx.close();
    }
  });

  test('the start button probes once, remembers the start and replaces the page with the chat', async () => {
    const probe = deferred();
    const { ctx, page, probes } = await start({ probe });
    try {
      await page.click('#start');
      await until(() => probes.length === 1);
      await page.click('#start');
      await run(page, 1000);
      assert.equal(probes.length, 1, 'a second press while the probe runs does nothing');
      assert.equal((await shown(page)).stored.started, '1');
      const arrived = page.waitForURL(`${WEB_APP}/chat`);
      probe.resolve('ok');
      await arrived;
      await page.goBack();
      assert.equal(page.url(), 'about:blank', 'the start page does not stay in the history');
    } finally {
      await ctx.close();
    }
  });

  test('a failed probe shows the offline line; pressing again or waiting tries again', async () => {
    for (const [lang, text] of [['en', 'No internet connection. Retrying…'], ['br', 'Sem conexão com a internet. Tentando de novo…'],
      ['pt', 'Sem ligação à internet. A tentar de novo…'], ['es', 'Sin conexión a internet. Reintentando…']]) {
      const { ctx, page, probes } = await start({ probe: 'fail', lang });
      try {
        await page.click('#start');
        await page.waitForFunction((t) => document.getElementById('offline').textContent === t, text);
        await page.click('#start');
        await page.waitForFunction(() => document.getElementById('offline').textContent !== '');
        assert.equal(probes.length, 2, 'a press after a failure makes a new attempt');
        await run(page, 4999);
        assert.equal(probes.length, 2);
        await run(page, 1);
        await page.waitForFunction(() => document.getElementById('offline').textContent !== '');
        assert.equal(probes.length, 3, 'the page tries again by itself, as its line says');
        assert.equal(page.url(), `${LOCAL}/index.html`);
      } finally {
        await ctx.close();
      }
    }
  });

  test('a probe without an answer is given up after 8000 ms', async () => {
    const probe = deferred();
    const { ctx, page, probes } = await start({ probe });
    try {
      await page.click('#start');
      await until(() => probes.length === 1);
      await run(page, 7999);
      assert.equal((await shown(page)).offline, '');
      await run(page, 1);
      await page.waitForFunction(() => document.getElementById('offline').textContent === 'No internet connection. Retrying…');
      assert.equal(probes.length, 1);
    } finally {
      await ctx.close();
    }
  });

  const LATER = [
    ['started', { mirval_started: '1' }],
    ['an older version\'s mode', { mirval_mode: 'assistant' }]
  ];
  for (const [name, storage] of LATER) {
    test(`a later start (${name}) goes on after 8500 ms`, async () => {
      const { ctx, page, probes } = await start({ storage });
      try {
        // Timers of the document start are checked a few milliseconds either side.
        await ctx.runToDocumentTime(page, 8495);
        await run(page, 0);
        assert.deepEqual(probes, []);
        const arrived = page.waitForURL(`${WEB_APP}/chat`);
        await ctx.runToDocumentTime(page, 8505);
        await arrived;
        assert.deepEqual(probes, [PROBE]);
      } finally {
        await ctx.close();
      }
    });
  }

  test('a later start goes on when the video ends first', async () => {
    const { ctx, page, probes } = await start({ storage: { mirval_started: '1' } });
    try {
      await run(page, 6000);
      const arrived = page.waitForURL(`${WEB_APP}/chat`);
      await page.evaluate(() => document.querySelector('video').dispatchEvent(new Event('ended')));
      await arrived;
      assert.deepEqual(probes, [PROBE]);
    } finally {
      await ctx.close();
    }
  });

  test('a later start keeps trying after a failed attempt', async () => {
    const { ctx, page, probes } = await start({ storage: { mirval_started: '1' }, probe: 'fail' });
    try {
      await ctx.runToDocumentTime(page, 8505);
      await until(() => probes.length === 1);
      await page.waitForFunction(() => document.getElementById('offline').textContent !== '');
      // The video's first end finds the retry pending and makes the next attempt.
      await page.evaluate(() => document.querySelector('video').dispatchEvent(new Event('ended')));
      await until(() => probes.length === 2);
      await page.waitForFunction(() => document.getElementById('offline').textContent !== '');
      await run(page, 5000);
      await until(() => probes.length === 3);
      assert.equal(page.url(), `${LOCAL}/index.html`);
    } finally {
      await ctx.close();
    }
  });

  test('with reduced motion: the still, no sound button, and a later start after 2000 ms', async () => {
    const { ctx, page, probes } = await start({ reducedMotion: 'reduce', storage: { mirval_started: '1' } });
    try {
      const s = await shown(page);
      assert.deepEqual(s.still, { src: 'assets/mirval_hero_last.jpg', alt: '' });
      assert.equal(s.video, null);
      assert.equal(s.sound, null);
      await ctx.runToDocumentTime(page, 1995);
      await run(page, 0);
      assert.deepEqual(probes, []);
      const arrived = page.waitForURL(`${WEB_APP}/chat`);
      await ctx.runToDocumentTime(page, 2005);
      await arrived;
    } finally {
      await ctx.close();
    }
  });

  test('a change of the reduced-motion preference reloads the page', async () => {
    const { ctx, page } = await start({ clock: false });
    try {
      const reloaded = page.waitForEvent('load');
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await reloaded;
      assert.equal((await shown(page)).video, null);
    } finally {
      await ctx.close();
    }
  });

  test('the logo follows the system theme', async () => {
    const { ctx, page } = await start({ colorScheme: 'dark', clock: false });
    try {
      assert.equal((await shown(page)).logo, 'assets/mirval_logo_new.png');
      await page.emulateMedia({ colorScheme: 'light' });
      await page.waitForFunction(() => document.getElementById('logo').getAttribute('src') === 'assets/mirval_logo.png');
      assert.equal(await page.evaluate(() => document.getElementById('logo').getAttribute('alt')), 'MIRVAL');
    } finally {
      await ctx.close();
    }
  });

  test('muting is remembered across starts; unmuting plays with sound', async () => {
    const { ctx, page } = await start({ lang: 'es' });
    try {
      await page.click('#sound');
      let s = await shown(page);
      assert.deepEqual([s.video.muted, s.stored.sound, s.sound], [true, 'off', { label: 'Activar sonido', muted: 'true' }]);
      const loaded = page.waitForEvent('load');
      await page.reload();
      await loaded;
      s = await shown(page);
      assert.equal(s.video.muted, true, 'a later start begins muted');
      assert.deepEqual(await page.evaluate(() => window.plays), [{ muted: true, at: 0 }]);
      await page.click('#sound');
      s = await shown(page);
      assert.deepEqual([s.video.muted, s.stored.sound, s.sound.label], [false, 'on', 'Silenciar']);
      assert.deepEqual((await page.evaluate(() => window.plays)).at(-1), { muted: false, at: 0 });
    } finally {
      await ctx.close();
    }
  });

  test('a refused autoplay with sound plays muted and stores nothing', async () => {
    const { ctx, page } = await start({ refuseSound: true });
    try {
      await page.waitForFunction(() => window.plays.length === 2);
      const s = await shown(page);
      assert.deepEqual([s.video.muted, s.stored.sound, s.sound.muted, s.sound.label], [true, null, 'true', 'Unmute']);
      assert.deepEqual(await page.evaluate(() => window.plays), [{ muted: false, at: 0 }, { muted: true, at: 0 }]);
    } finally {
      await ctx.close();
    }
  });

  test('a play that fails for want of a playable video is no refusal of sound', async () => {
    const { ctx, page } = await start({ failPlay: true });
    try {
      await run(page, 0);
      const s = await shown(page);
      assert.deepEqual([s.video.muted, s.stored.sound, s.sound.muted], [false, null, 'false']);
      assert.deepEqual(await page.evaluate(() => window.plays), [{ muted: false, at: 0 }]);
    } finally {
      await ctx.close();
    }
  });

    test('the video starts again 10000 ms after it ends, or at once on a click of the frame', async () => {
    const { ctx, page } = await start();
    try {
      const plays = () => page.evaluate(() => window.plays.length);
      const end = () => page.evaluate(() => {
        const v = document.querySelector('video');
        v.dispatchEvent(new Event('ended'));
      });
      await end();
      await run(page, 9999);
      assert.equal(await plays(), 1);
      await run(page, 1);
      assert.equal(await plays(), 2);
      await end();
      await run(page, 2000);
      await page.click('#frame', { position: { x: 100, y: 100 } });
      assert.equal(await plays(), 3, 'a click plays again at once');
      await run(page, 20000);
      assert.equal(await plays(), 3, 'and cancels the wait');
      // The sound button's click does not reach the frame.
      await page.click('#sound');
      assert.equal(await plays(), 3);
    } finally {
      await ctx.close();
    }
  });

  test('a video the engine cannot play gives way to the still', async () => {
    const { ctx, page } = await start({
      site: (url) => (url.endsWith('/assets/mirval_hero.mp4') ? { contentType: 'video/mp4', body: 'not a video' } : null)
    });
    try {
      await page.waitForFunction(() => !document.querySelector('#frame video'));
      const s = await shown(page);
      assert.deepEqual([s.still, s.sound], [{ src: 'assets/mirval_hero_last.jpg', alt: '' }, null]);
    } finally {
      await ctx.close();
    }
  });

  test('a video refused at its address plays from a blob of the same bytes', async () => {
    // The media player is refused what the page's own fetch of the same address is given, as
    // an engine whose player reads no custom scheme does.
    const bytes = readFileSync(new URL('../../offline/assets/mirval_hero.mp4', import.meta.url));
    const { ctx, page } = await start({
      realVideo: true,
      clock: false,
      site: (url, route) => {
        if (!url.endsWith('/assets/mirval_hero.mp4')) return null;
        if (route.request().resourceType() === 'fetch') return { contentType: 'video/mp4', body: bytes };
        return { contentType: 'video/mp4', body: 'not a video' };
      }
    });
    try {
      // Until it plays, or gives way to the still.
      await page.waitForFunction(() => {
        const v = document.querySelector('#frame video');
        return !v || (v.readyState >= 2 && v.currentSrc.startsWith('blob:'));
      });
      const video = await page.evaluate(() => {
        const v = document.querySelector('#frame video');
        return v && { blob: v.currentSrc.startsWith('blob:'), width: v.videoWidth };
      });
      assert.deepEqual(video, { blob: true, width: 864 });
      assert.equal((await shown(page)).still, null);
    } finally {
      await ctx.close();
    }
  });

  test('the intro video really decodes and plays in the engine', async () => {
    const { ctx, page } = await start({ realVideo: true, clock: false });
    try {
      const video = await page.evaluate(() => new Promise((resolve) => {
        const v = document.querySelector('video');
        const report = () => resolve({ width: v.videoWidth, height: v.videoHeight, duration: Math.round(v.duration) });
        if (v.readyState >= 2) report();
        else v.addEventListener('loadeddata', report, { once: true });
      }));
      assert.deepEqual(video, { width: 864, height: 496, duration: 6 });
    } finally {
      await ctx.close();
    }
  });
});
