// The update page: its texts by language, the version line, the mandatory notice and its buttons.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withLocalPage } from './support/harness.mjs';

const browser = useBrowser();

function context(reply) {
  return (command) => {
    if (command !== 'update_context') return null;
    if (reply instanceof Error) throw reply;
    return reply;
  };
}

async function shown(page) {
  return page.evaluate(() => {
    const notice = document.getElementById('notice');
    const later = document.getElementById('later');
    return {
      title: document.getElementById('title').textContent,
      version: document.getElementById('version').textContent,
      bold: Array.from(document.querySelectorAll('#version b')).map((b) => b.textContent),
      notice: getComputedStyle(notice).display === 'none' ? null : notice.textContent,
      go: document.getElementById('go').textContent,
      later: getComputedStyle(later).display === 'none' ? null : later.textContent,
      elements: document.querySelectorAll('#version *:not(b), #version b *').length
    };
  });
}

describe('update page', () => {
  const PT = { title: 'Atualização disponível', go: 'Atualizar agora', later: 'Mais tarde' };
  const ES = { title: 'Actualización disponible', go: 'Actualizar ahora', later: 'Más tarde' };
  const EN = { title: 'Update available', go: 'Update now', later: 'Later' };
  const LANGUAGES = [
    ['reply "br"', { lang: 'br' }, undefined, PT, 'Versão 1.2.53 → 1.3.0'],
    ['reply "pt"', { lang: 'pt' }, undefined, PT, 'Versão 1.2.53 → 1.3.0'],
    ['reply "pt-BR" by its first letters', { lang: 'pt-BR' }, undefined, PT, 'Versão 1.2.53 → 1.3.0'],
    ['reply "ES"', { lang: 'ES' }, 'pt', ES, 'Versión 1.2.53 → 1.3.0'],
    ['reply "fr"', { lang: 'fr' }, 'pt', EN, 'Version 1.2.53 → 1.3.0'],
    ['account language', {}, 'es', ES, 'Versión 1.2.53 → 1.3.0'],
    ['none', {}, undefined, EN, 'Version 1.2.53 → 1.3.0']
  ];
  for (const [name, reply, lang, texts, version] of LANGUAGES) {
    test(`language: ${name}`, async () => {
      const answer = context({ current: '1.2.53', latest: '1.3.0', ...reply });
      await withLocalPage(browser, 'update.html', { lang, answer }, async (page) => {
        const s = await shown(page);
        assert.deepEqual({ title: s.title, go: s.go, later: s.later }, texts);
        assert.equal(s.version, version);
        assert.deepEqual(s.bold, ['1.2.53', '1.3.0']);
      });
    });
  }

  const STATES = [
    ['optional with a new version', { current: '1.2.53', latest: '1.3.0' },
      { version: 'Version 1.2.53 → 1.3.0', bold: ['1.2.53', '1.3.0'], notice: null, later: 'Later' }],
    ['without latest', { current: '1.2.53' },
      { version: 'Current version 1.2.53', bold: [], notice: null, later: 'Later' }],
    ['mandatory', { current: '1.2.53', latest: '2.0.0', mandatory: true },
      { version: 'Version 1.2.53 → 2.0.0', bold: ['1.2.53', '2.0.0'], notice: 'This update is required to continue.', later: null }],
    ['mandatory not exactly true', { current: '1', mandatory: 'yes' },
      { version: 'Current version 1', bold: [], notice: null, later: 'Later' }],
    ['markup in the versions', { current: '<b>1</b>', latest: '<img src=x onerror=alert(1)>' },
      { version: 'Version <b>1</b> → <img src=x onerror=alert(1)>', bold: ['<b>1</b>', '<img src=x onerror=alert(1)>'], notice: null, later: 'Later' }],
    ['nothing', {}, { version: 'Current version ', bold: [], notice: null, later: 'Later' }]
  ];
  for (const [name, reply, want] of STATES) {
    test(`state: ${name}`, async () => {
      await withLocalPage(browser, 'update.html', { answer: context({ lang: 'en', ...reply }) }, async (page) => {
        const s = await shown(page);
        assert.deepEqual({ version: s.version, bold: s.bold, notice: s.notice, later: s.later }, want);
        assert.equal(s.elements, 0, 'only the bold parts are elements');
      });
    });
  }

  test('go is sent once and stays disabled; later and Escape dismiss', async () => {
    await withLocalPage(browser, 'update.html', { answer: context({ lang: 'en', current: '1' }) }, async (page, ctx) => {
      await page.click('#go');
      await page.click('#go', { force: true });
      await page.click('#later');
      await page.keyboard.press('Escape');
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('update_install').map((c) => c.args), [{}]);
      assert.deepEqual(ctx.commands('update_dismiss').map((c) => c.args), [{}, {}]);
      assert.equal(await page.evaluate(() => document.getElementById('go').disabled), true);
    });
  });

  test('a mandatory update ignores Escape', async () => {
    await withLocalPage(browser, 'update.html', { answer: context({ lang: 'en', mandatory: true }) }, async (page, ctx) => {
      await page.keyboard.press('Escape');
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('update_dismiss'), []);
    });
  });

  test('a failed context offers both buttons in the account language', async () => {
    for (const options of [{ answer: context(new Error('no')) }, { bridge: false }]) {
      await withLocalPage(browser, 'update.html', { lang: 'br', ...options }, async (page, ctx) => {
        const s = await shown(page);
        assert.deepEqual(s, {
          title: 'Atualização disponível', version: 'Versão atual ', bold: [], notice: null,
          go: 'Atualizar agora', later: 'Mais tarde', elements: 0
        });
        // A refused install leaves go disabled; later still works.
        await page.click('#go');
        await page.click('#later');
        await ctx.settle(page);
        assert.equal(await page.evaluate(() => document.getElementById('go').disabled), true);
      });
    }
  });
});
