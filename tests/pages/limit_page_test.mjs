// The device-limit page: rows built from limit_context, their dates, the two-step disconnect,
// the retry after it and the upgrade link.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, held, useBrowser, withLocalPage } from './support/harness.mjs';

const browser = useBrowser();

const FULL = {
  ok: true,
  limit: 3,
  used: 3,
  free: true,
  lang: 'en',
  fmt_date: 'dmy',
  devices: [
    { device_id: 'pc-1', name: 'Office PC', browser: 'Office PC', last_seen: '2024-03-05T14:07:00' },
    { device_id: 'pc-2', name: 'Laptop', browser: 'Edge', last_seen: 'not a date' },
    { device_id: 'pc-3', name: '', browser: '' }
  ],
  apps: [
    { kind: 'android', id: 'a1', name: 'ignored', last_seen: '2024-03-05T14:07:00' },
    { kind: 'ios', id: 'i1', ids: ['i1', 'i2'], created_at: '2024-03-05T14:07:00' },
    { kind: 'web', id: 'w1', browser: 'Firefox', os: 'Linux' },
    { kind: 'web', id: 'w2', browser: '', os: 'Windows' },
    { kind: 'web', id: 'w3' },
    { kind: 'desktop', id: 'd1', name: 'Mac app' },
    { kind: 'watch', id: 'd2' }
  ],
  tvs: [{ id: 'tv-1', name: 'Living room', last_seen: '2024-03-05T14:07:00' }, { id: 'tv-2' }],
  alexa: { last_used: '2024-03-05T14:07:00' }
};

function nativeSide(context, overrides = {}) {
  const state = { contexts: [context].flat(), disconnect: () => true, retry: () => false, ...overrides };
  state.answer = (command, args) => {
    if (command === 'limit_context') {
      const next = state.contexts.length > 1 ? state.contexts.shift() : state.contexts[0];
      if (next instanceof Error) throw next;
      return next;
    }
    if (command === 'limit_disconnect') return state.disconnect(args);
    if (command === 'limit_retry') return state.retry();
    return null;
  };
  return state;
}

async function shown(page) {
  return page.evaluate(() => ({
    title: document.getElementById('title').textContent,
    usage: document.getElementById('usage').textContent,
    upgrade: document.getElementById('upgrade').hidden ? null : document.getElementById('upgrade-link').textContent,
    rows: Array.from(document.querySelectorAll('.row')).map((r) => [
      r.querySelector('.name').textContent, r.querySelector('.time').textContent, r.querySelector('button').textContent
    ]),
    message: document.querySelector('.message') ? {
      text: document.querySelector('.message div').textContent,
      retry: document.querySelector('.message button')?.textContent ?? null
    } : null,
    elements: document.querySelectorAll('.row .name *, .row .time *').length
  }));
}

describe('device-limit page', () => {
  test('rows in order: devices, apps, TVs, Alexa, with their names and times', async () => {
    await withLocalPage(browser, 'limit.html', { answer: nativeSide(FULL).answer }, async (page) => {
      const s = await shown(page);
      const at = 'Last active: 05/03/2024 14:07';
      assert.equal(s.title, 'You\'ve reached the limit of 3 devices. To sign in here, disconnect one of these:');
      assert.equal(s.usage, '3 of 3 devices in use');
      assert.equal(s.upgrade, 'Want more devices? Upgrade, click here');
      assert.deepEqual(s.rows, [
        ['Office PC', at, 'Disconnect'],
        ['Laptop · Edge', '', 'Disconnect'],
        ['Computer', '', 'Disconnect'],
        ['Android app', at, 'Disconnect'],
        ['iPhone / iPad app', at, 'Disconnect'],
        ['Firefox · Linux', '', 'Disconnect'],
        ['Windows', '', 'Disconnect'],
        ['Browser', '', 'Disconnect'],
        ['Mac app', '', 'Disconnect'],
        ['MIRVAL app', '', 'Disconnect'],
        ['Living room', at, 'Disconnect'],
        ['TV', '', 'Disconnect'],
        ['Alexa', at, 'Disconnect']
      ]);
    });
  });

  // Each row's kind and id as limit_disconnect receives them.
  const IDS = [
    [0, { kind: 'device', id: 'pc-1' }],
    [3, { kind: 'app', id: ['a1'] }],
    [4, { kind: 'app', id: ['i1', 'i2'] }],
    [11, { kind: 'tv', id: 'tv-2' }],
    [12, { kind: 'alexa', id: null }]
  ];
  test('a second click on the same row disconnects it with its kind and id', async () => {
    for (const [row, args] of IDS) {
      const native = nativeSide(FULL, { disconnect: () => false });
      await withLocalPage(browser, 'limit.html', { answer: native.answer }, async (page, ctx) => {
        const button = page.locator('.row button').nth(row);
        await button.click();
        await ctx.settle(page);
        assert.deepEqual(ctx.commands('limit_disconnect'), [], 'the first click only asks for confirmation');
        assert.equal(await button.textContent(), 'Confirm?');
        await button.click();
        await ctx.settle(page);
        assert.deepEqual(ctx.commands('limit_disconnect').map((c) => c.args), [args]);
      });
    }
  });

  test('the confirmation moves to the row clicked last', async () => {
    await withLocalPage(browser, 'limit.html', { answer: nativeSide(FULL).answer }, async (page, ctx) => {
      const buttons = page.locator('.row button');
      await buttons.nth(0).click();
      await buttons.nth(1).click();
      const looks = await page.evaluate(() =>
        Array.from(document.querySelectorAll('.row button')).slice(0, 2).map((b) => [b.textContent, b.className]));
      assert.deepEqual(looks, [['Disconnect', ''], ['Confirm?', 'confirm']]);
      await buttons.nth(0).click();
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('limit_disconnect'), []);
    });
  });

  test('a refused disconnect shows the failure and leaves the row to try again', async () => {
    for (const disconnect of [() => false, () => { throw 'offline'; }, () => 'true']) {
      const native = nativeSide(FULL, { disconnect });
      await withLocalPage(browser, 'limit.html', { answer: native.answer }, async (page, ctx) => {
        const button = page.locator('.row button').first();
        await button.click();
        await button.click();
        await ctx.settle(page);
        assert.equal((await shown(page)).usage, 'Couldn\'t disconnect. Try again.');
        assert.deepEqual(await page.evaluate(() => {
          const b = document.querySelector('.row button');
          return [b.textContent, b.className, b.disabled];
        }), ['Disconnect', '', false]);
        assert.deepEqual(ctx.commands('limit_retry'), []);
        await button.click();
        await button.click();
        await ctx.settle(page);
        assert.equal(ctx.commands('limit_disconnect').length, 2);
      });
    }
  });

  test('after a disconnect this PC tries again; still full reloads the list', async () => {
    const after = { ...FULL, devices: FULL.devices.slice(1) };
    const native = nativeSide([FULL, after], { retry: () => false });
    await withLocalPage(browser, 'limit.html', { answer: native.answer }, async (page, ctx) => {
      const button = page.locator('.row button').first();
      await button.click();
      await button.click();
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('limit_retry').map((c) => c.args), [{}]);
      assert.equal(ctx.commands('limit_context').length, 2);
      assert.equal((await shown(page)).rows[0][0], 'Laptop · Edge');
    });
  });

  test('when this PC got in nothing more happens', async () => {
    const native = nativeSide(FULL, { retry: () => true });
    await withLocalPage(browser, 'limit.html', { answer: native.answer }, async (page, ctx) => {
      const button = page.locator('.row button').first();
      await button.click();
      await button.click();
      await ctx.settle(page);
      assert.equal(ctx.commands('limit_retry').length, 1);
      assert.equal(ctx.commands('limit_context').length, 1);
    });
  });

  test('while a disconnect runs every click is ignored', async () => {
    const reply = deferred();
    const native = nativeSide(FULL, { disconnect: () => held(reply.promise) });
    await withLocalPage(browser, 'limit.html', { answer: native.answer }, async (page, ctx) => {
      const buttons = page.locator('.row button');
      await buttons.nth(0).click();
      await buttons.nth(0).click();
      await buttons.nth(1).click();
      await buttons.nth(1).click();
      await ctx.settle(page);
      assert.equal(ctx.commands('limit_disconnect').length, 1);
      assert.equal(await buttons.nth(0).isDisabled(), true);
      assert.equal(await buttons.nth(1).textContent(), 'Disconnect');
      reply.resolve(false);
      await ctx.settle(page);
      assert.equal(await buttons.nth(0).isDisabled(), false);
    });
  });

  test('the upgrade link is shown for a free plan only and opens the billing page', async () => {
    await withLocalPage(browser, 'limit.html', { answer: nativeSide(FULL).answer }, async (page, ctx) => {
      await page.click('#upgrade-link');
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('limit_upgrade').map((c) => c.args), [{}]);
      assert.ok(page.url().endsWith('/limit.html'), 'the link does not navigate');
    });
    for (const free of [false, 'true', undefined]) {
      await withLocalPage(browser, 'limit.html', { answer: nativeSide({ ...FULL, free }).answer }, async (page) => {
        assert.equal((await shown(page)).upgrade, null);
      });
    }
  });

  const LANGUAGES = [
    ['pt', undefined, 'Chegou ao limite de 3 aparelhos. Para entrar aqui, desconecte um destes:', '1 de 3 aparelhos em uso', 'Computador'],
    ['br', undefined, 'Você chegou ao limite de 3 aparelhos. Para entrar aqui, desconecte um destes:', '1 de 3 aparelhos em uso', 'Computador'],
    ['es', undefined, 'Has llegado al límite de 3 dispositivos. Para entrar aquí, desconecta uno de estos:', '1 de 3 dispositivos en uso', 'Ordenador'],
    ['pt-BR', undefined, 'You\'ve reached the limit of 3 devices. To sign in here, disconnect one of these:', '1 of 3 devices in use', 'Computer'],
    [undefined, 'es', 'Has llegado al límite de 3 dispositivos. Para entrar aquí, desconecta uno de estos:', '1 de 3 dispositivos en uso', 'Ordenador'],
    [undefined, undefined, 'You\'ve reached the limit of 3 devices. To sign in here, disconnect one of these:', '1 of 3 devices in use', 'Computer']
  ];
  for (const [replyLang, accountLang, title, usage, pc] of LANGUAGES) {
    test(`texts for reply language ${replyLang} and account language ${accountLang}`, async () => {
      const reply = { ok: true, limit: 3, used: 1, lang: replyLang, devices: [{ device_id: 'x' }] };
      await withLocalPage(browser, 'limit.html', { lang: accountLang, answer: nativeSide(reply).answer }, async (page) => {
        const s = await shown(page);
        assert.deepEqual([s.title, s.usage, s.rows[0][0]], [title, usage, pc]);
      });
    });
  }

  // The fifth of March at 14:07 local time in each date style.
  const DATES = [
    ['dmy', undefined, 'Last active: 05/03/2024 14:07'],
    ['ymd', undefined, 'Last active: 2024-03-05 14:07'],
    ['mdy', undefined, 'Last active: 03/05/2024 2:07 PM'],
    ['auto', 'pt-PT', 'Last active: 05/03/24, 14:07'],
    ['auto', 'en-US', null],
    [undefined, 'de-DE', 'Last active: 05.03.24, 14:07'],
    ['auto', 'not a locale tag!', null]
  ];
  for (const [fmt, region, want] of DATES) {
    test(`date style ${fmt} with region ${region}`, async () => {
      const reply = { ok: true, limit: 1, lang: 'en', fmt_date: fmt, region, devices: [{ device_id: 'x', name: 'PC', last_seen: '2024-03-05T14:07:00' }] };
      await withLocalPage(browser, 'limit.html', { locale: 'en-US', answer: nativeSide(reply).answer }, async (page) => {
        const local = await page.evaluate((r) => {
          const options = { dateStyle: 'short', timeStyle: 'short' };
          const date = new Date('2024-03-05T14:07:00');
          try {
            return new Intl.DateTimeFormat(r, options).format(date);
          } catch (e) {
            return new Intl.DateTimeFormat(undefined, options).format(date);
          }
        }, region);
        assert.equal((await shown(page)).rows[0][1], want ?? `Last active: ${local}`);
      });
    });
  }

  test('the region of the account language script serves when the reply has none', async () => {
    const reply = { ok: true, limit: 1, lang: 'en', devices: [{ device_id: 'x', last_seen: '2024-03-05T14:07:00' }] };
    await withLocalPage(browser, 'limit.html', { region: 'pt-PT', answer: nativeSide(reply).answer }, async (page) => {
      assert.equal((await shown(page)).rows[0][1], 'Last active: 05/03/24, 14:07');
    });
  });

  const FAILURES = [
    ['a rejected context', new Error('down'), {
      title: 'You\'ve reached the limit of  devices. To sign in here, disconnect one of these:',
      usage: '', message: { text: 'Couldn\'t load the list.', retry: 'Try again' }
    }],
    ['ok false', { ok: false, limit: 5, used: 2, lang: 'es' }, {
      title: 'Has llegado al límite de 5 dispositivos. Para entrar aquí, desconecta uno de estos:',
      usage: '2 de 5 dispositivos en uso', message: { text: 'No se pudo cargar la lista.', retry: 'Intentar de nuevo' }
    }],
    ['no rows', { ok: true, limit: 2, lang: 'en', devices: [], apps: 'nonsense', alexa: null }, {
      title: 'You\'ve reached the limit of 2 devices. To sign in here, disconnect one of these:',
      usage: '0 of 2 devices in use', message: { text: 'No devices to disconnect.', retry: 'Try again' }
    }]
  ];
  for (const [name, reply, want] of FAILURES) {
    test(`${name}: a message with a retry that loads again`, async () => {
      const native = nativeSide([reply, FULL]);
      await withLocalPage(browser, 'limit.html', { answer: native.answer }, async (page, ctx) => {
        const s = await shown(page);
        assert.deepEqual({ title: s.title, usage: s.usage, message: s.message }, want);
        await page.click('.message button');
        await ctx.settle(page);
        assert.equal(ctx.commands('limit_context').length, 2);
        assert.equal((await shown(page)).rows.length, 13);
      });
    });
  }

  test('without the bridge the page shows the failure', async () => {
    await withLocalPage(browser, 'limit.html', { bridge: false }, async (page) => {
      assert.deepEqual((await shown(page)).message, { text: 'Couldn\'t load the list.', retry: 'Try again' });
    });
  });

  test('while loading the list shows an ellipsis', async () => {
    const reply = deferred();
    await withLocalPage(browser, 'limit.html', { answer: () => held(reply.promise) }, async (page, ctx) => {
      assert.deepEqual((await shown(page)).message, { text: '…', retry: null });
      reply.resolve(FULL);
      await ctx.settle(page);
      await page.waitForSelector('.row');
    });
  });

  test('names with markup are shown literally', async () => {
    const reply = {
      ok: true, limit: 1, lang: 'en',
      devices: [{ device_id: 'x', name: '<b>Mine</b>', browser: '<img src=x onerror=alert(1)>' }],
      tvs: [{ id: 't', name: '&amp; <script>x</script>' }]
    };
    await withLocalPage(browser, 'limit.html', { answer: nativeSide(reply).answer }, async (page) => {
      const s = await shown(page);
      assert.deepEqual(s.rows.map((r) => r[0]), ['<b>Mine</b> · <img src=x onerror=alert(1)>', '&amp; <script>x</script>']);
      assert.equal(s.elements, 0);
    });
  });
});
