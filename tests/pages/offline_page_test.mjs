// The offline page: its texts by language and kind, where a retry goes, and what retries.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LOCAL, SERVICE, WEB_APP, useBrowser, withLocalPage } from './support/harness.mjs';

const browser = useBrowser();

function query(k, u) {
  const q = new URLSearchParams();
  if (k !== undefined) q.set('k', k);
  if (u !== undefined) q.set('u', u);
  const text = q.toString();
  return text ? `?${text}` : '';
}

async function shown(page) {
  return page.evaluate(() => ({
    title: document.getElementById('title').textContent,
    message: document.getElementById('message').textContent,
    retry: document.getElementById('retry').textContent
  }));
}

describe('offline page', () => {
  const TEXTS = [
    [undefined, 'offline', {
      title: 'No internet connection', message: 'MIRVAL couldn\'t open. Check your connection and try again.', retry: 'Try again'
    }],
    ['en', 'error', {
      title: 'This page couldn\'t open', message: 'Something went wrong reaching MIRVAL. Try again.', retry: 'Try again'
    }],
    ['pt', 'offline', {
      title: 'Sem ligação à internet', message: 'Não foi possível abrir o MIRVAL. Verifique a ligação e tente de novo.', retry: 'Tentar de novo'
    }],
    ['pt', 'error', {
      title: 'Não foi possível abrir esta página', message: 'Ocorreu um problema ao contactar o MIRVAL. Tente de novo.', retry: 'Tentar de novo'
    }],
    ['br', 'offline', {
      title: 'Sem conexão com a internet', message: 'Não foi possível abrir o MIRVAL. Verifique sua conexão e tente de novo.', retry: 'Tentar de novo'
    }],
    ['br', 'error', {
      title: 'Não foi possível abrir esta página', message: 'Houve um problema ao contatar o MIRVAL. Tente de novo.', retry: 'Tentar de novo'
    }],
    ['es', 'offline', {
      title: 'Sin conexión a internet', message: 'No se pudo abrir MIRVAL. Comprueba tu conexión e inténtalo de nuevo.', retry: 'Intentar de nuevo'
    }],
    ['es', 'error', {
      title: 'No se pudo abrir esta página', message: 'Hubo un problema al contactar con MIRVAL. Inténtalo de nuevo.', retry: 'Intentar de nuevo'
    }],
    ['fr', 'error', {
      title: 'This page couldn\'t open', message: 'Something went wrong reaching MIRVAL. Try again.', retry: 'Try again'
    }],
    ['es', 'other', {
      title: 'Sin conexión a internet', message: 'No se pudo abrir MIRVAL. Comprueba tu conexión e inténtalo de nuevo.', retry: 'Intentar de nuevo'
    }],
    ['es', undefined, {
      title: 'Sin conexión a internet', message: 'No se pudo abrir MIRVAL. Comprueba tu conexión e inténtalo de nuevo.', retry: 'Intentar de nuevo'
    }]
  ];
  for (const [lang, k, want] of TEXTS) {
    test(`texts for ${lang ?? 'no language'} and k=${k}`, async () => {
      // A browser in Portuguese does not matter: only the account language does.
      await withLocalPage(browser, 'offline.html', { lang, locale: 'pt-BR', query: query(k, `${WEB_APP}/chat`) }, async (page) => {
        assert.deepEqual(await shown(page), want);
      });
    });
  }

  // The failed address and where a retry goes.
  const TARGETS = [
    ['a page of the web app', `${WEB_APP}/chat/5?x=1#m`, `${WEB_APP}/chat/5?x=1#m`],
    ['a service subdomain', 'https://help.mirval.localhost/a', 'https://help.mirval.localhost/a'],
    ['the bare domain', 'https://mirval.localhost/pricing', 'https://mirval.localhost/pricing'],
    ['plain http on the web-app host', 'http://app.mirval.localhost:8443/chat', `${WEB_APP}/`],
    ['evil + domain', 'https://evilmirval.localhost/chat', `${WEB_APP}/`],
    ['domain + .evil.com', 'https://mirval.localhost.evil.com/chat', `${WEB_APP}/`],
    ['domain as user info', 'https://mirval.localhost@evil.example/', `${WEB_APP}/`],
    ['another site', 'https://example.org/', `${WEB_APP}/`],
    ['a script address', 'javascript:alert(1)', `${WEB_APP}/`],
    ['an address that does not parse', 'https://[broken', `${WEB_APP}/`],
    ['no address', undefined, `${WEB_APP}/`]
  ];
  for (const [name, failed, target] of TARGETS) {
    test(`a retry after ${name} goes to ${target}`, async () => {
      await withLocalPage(browser, 'offline.html', { query: query('error', failed) }, async (page) => {
        const arrived = page.waitForURL(target);
        await page.click('#retry');
        await arrived;
        assert.equal(page.url(), target);
      });
    });
  }

  const TRIGGERS = [
    ['Enter', (page) => page.keyboard.press('Enter')],
    ['F5', (page) => page.keyboard.press('F5')],
    ['the connection coming back', (page) => page.evaluate(() => window.dispatchEvent(new Event('online')))]
  ];
  for (const [name, trigger] of TRIGGERS) {
    test(`${name} retries at once, without leaving the page in the history`, async () => {
      await withLocalPage(browser, 'offline.html', { query: query('offline', `${WEB_APP}/chat`) }, async (page) => {
        const arrived = page.waitForURL(`${WEB_APP}/chat`);
        await trigger(page);
        await arrived;
        await page.goBack();
        assert.equal(page.url(), 'about:blank');
      });
    });
  }

  test('the button is disabled once pressed', async () => {
    await withLocalPage(browser, 'offline.html', {
      query: query('offline', `${WEB_APP}/slow`),
      // The target never answers, so the page stays to be looked at.
      site: (url) => (url === `${WEB_APP}/slow` ? 'handled' : null)
    }, async (page) => {
      assert.equal(await page.evaluate(() => {
        const button = document.getElementById('retry');
        button.click();
        return button.disabled;
      }), true);
    });
  });

  test('the page uses no command and its domain comes from the addresses in force', async () => {
    const service = { ...SERVICE, service_domain: 'other.localhost', web_origin: 'https://app.other.localhost' };
    await withLocalPage(browser, 'offline.html', { service, query: query('error', `${WEB_APP}/chat`) }, async (page, ctx) => {
      const arrived = page.waitForURL('https://app.other.localhost/');
      await page.click('#retry');
      await arrived;
      assert.deepEqual(ctx.calls.filter((c) => c.url.startsWith(LOCAL)), []);
    });
  });
});
