// The approval page: what it shows of approval_context and the decisions it sends.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withLocalPage } from './support/harness.mjs';

const browser = useBrowser();

function context(reply) {
  return (command) => {
    if (command === 'approval_context') {
      if (reply instanceof Error) throw reply;
      return reply;
    }
    return null;
  };
}

async function shown(page) {
  return page.evaluate(() => ({
    title: document.getElementById('title').textContent,
    say: document.getElementById('say').textContent,
    avatar: document.getElementById('avatar').hidden ? null : document.getElementById('avatar').getAttribute('src'),
    detail: Array.from(document.getElementById('detail').children).map((c) => [c.id, c.textContent]),
    // The page's own lines and the isolates it puts around each component of a path.
    markup: document.getElementById('detail').querySelectorAll('*:not(div):not(bdi)').length +
      Array.from(document.querySelectorAll('#detail bdi')).filter((b) => b.attributes.length || b.children.length).length +
      document.querySelectorAll('#title *, #say *').length,
    buttons: ['approve', 'all', 'refuse'].map((id) => document.getElementById(id).textContent),
    verbWeight: getComputedStyle(document.getElementById('verb')).fontWeight,
    lang: document.documentElement.lang
  }));
}

describe('approval page', () => {
  const LANGUAGES = [
    ['pt-br', 'en-US', 'A Ana quer fazer isto', ['Aprovar', 'Aprovar tudo nesta tarefa', 'Recusar'], 'APAGAR (vai para o Lixo)'],
    ['pt-pt', 'en-US', 'A Ana quer fazer isto', ['Aprovar', 'Aprovar tudo nesta tarefa', 'Recusar'], 'APAGAR (vai para o Lixo)'],
    ['ES', 'en-US', 'Ana quiere hacer esto', ['Aprobar', 'Aprobar todo en esta tarea', 'Rechazar'], 'BORRAR (va a la Papelera)'],
    ['en', 'pt-PT', 'Ana wants to do this', ['Approve', 'Approve everything in this task', 'Refuse'], 'DELETE (to Trash)'],
    ['fr', 'pt-PT', 'Ana wants to do this', ['Approve', 'Approve everything in this task', 'Refuse'], 'DELETE (to Trash)'],
    [undefined, 'es-MX', 'Ana quiere hacer esto', ['Aprobar', 'Aprobar todo en esta tarea', 'Rechazar'], 'BORRAR (va a la Papelera)'],
    [undefined, 'de-DE', 'Ana wants to do this', ['Approve', 'Approve everything in this task', 'Refuse'], 'DELETE (to Trash)']
  ];
  for (const [lang, locale, title, buttons, verb] of LANGUAGES) {
    test(`language from ${lang ?? `the browser (${locale})`}`, async () => {
      const reply = { lang, ai_name: 'Ana', action: 'delete', path: '/home/a/x.txt' };
      await withLocalPage(browser, 'approval.html', { locale, answer: context(reply) }, async (page) => {
        const s = await shown(page);
        assert.equal(s.title, title);
        assert.deepEqual(s.buttons, buttons);
        assert.deepEqual(s.detail, [['verb', verb], ['path', '/home/a/x.txt']]);
      });
    });
  }

  const STEPS = [
    ['delete', { action: 'delete', path: '/h/a.txt' }, [['verb', 'DELETE (to Trash)'], ['path', '/h/a.txt']]],
    ['edit', { action: 'edit', path: '/h/a.txt', dst: '' }, [['verb', 'OVERWRITE'], ['path', '/h/a.txt']]],
    ['move', { action: 'move', path: '/h/a.txt', dst: '/h/b.txt' },
      [['verb', 'MOVE'], ['path', '/h/a.txt'], ['dst', '→ /h/b.txt']]],
    ['other action', { action: 'create', path: '/h/n.txt' }, [['verb', 'CREATE'], ['path', '/h/n.txt']]],
    ['markup', { action: '<i>x</i>', path: '/h/<b>bold</b>&amp;.txt', dst: '<img src=x onerror=alert(1)>' },
      [['verb', '<I>X</I>'], ['path', '/h/<b>bold</b>&amp;.txt'], ['dst', '→ <img src=x onerror=alert(1)>']]],
    ['nothing', {}, [['verb', ''], ['path', '']]],
    // The native side writes characters that could reorder or break the text as their code
    // points; the page shows those marks as the text they are.
    ['marked', { action: 'move', path: '/h/report<U+202E>gnp.exe', dst: '/h/a<U+2028>b' },
      [['verb', 'MOVE'], ['path', '/h/report<U+202E>gnp.exe'], ['dst', '→ /h/a<U+2028>b']]]
  ];
  for (const [name, reply, detail] of STEPS) {
    test(`detail of a ${name} step`, async () => {
      await withLocalPage(browser, 'approval.html', { answer: context({ lang: 'en', ...reply }) }, async (page) => {
        const s = await shown(page);
        assert.deepEqual(s.detail, detail);
        assert.equal(s.markup, 0, 'nothing of the reply becomes markup');
        assert.equal(s.verbWeight, '700');
      });
    });
  }

  test('name, words and picture; markup in them shown literally', async () => {
    const avatar = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    const reply = { lang: 'en', ai_name: '<b>Zé</b>', say: 'I will <script>tidy</script> up', ai_avatar: avatar };
    await withLocalPage(browser, 'approval.html', { answer: context(reply) }, async (page) => {
      const s = await shown(page);
      assert.equal(s.title, '<b>Zé</b> wants to do this');
      assert.equal(s.say, 'I will <script>tidy</script> up');
      assert.equal(s.avatar, avatar);
      assert.equal(s.markup, 0);
    });
    await withLocalPage(browser, 'approval.html', { answer: context({ lang: 'en', ai_name: '', ai_avatar: '' }) }, async (page) => {
      const s = await shown(page);
      assert.equal(s.title, 'MIRVAL wants to do this');
      assert.equal(s.avatar, null, 'no picture: the title stands alone');
    });
  });

  test('each button and Escape send their decision, again and again', async () => {
    await withLocalPage(browser, 'approval.html', { answer: context({ lang: 'en' }) }, async (page, ctx) => {
      await page.click('#approve');
      await page.click('#all');
      await page.click('#refuse');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('approval_click').map((c) => c.args), [
        { decision: 'approve' }, { decision: 'approve_all' }, { decision: 'refuse' },
        { decision: 'refuse' }, { decision: 'refuse' }
      ]);
      assert.deepEqual(ctx.commands('approval_context').map((c) => c.args), [{}]);
      // The page neither disables its buttons nor closes itself.
      assert.equal(await page.evaluate(() => document.querySelectorAll('button:disabled').length), 0);
    });
  });

  test('a failed context still shows the title and working buttons', async () => {
    for (const options of [{ answer: context(new Error('gone')) }, { bridge: false }]) {
      await withLocalPage(browser, 'approval.html', { locale: 'en-GB', ...options }, async (page, ctx) => {
        const s = await shown(page);
        assert.equal(s.title, 'MIRVAL wants to do this');
        assert.deepEqual(s.detail, [['verb', ''], ['path', '']]);
        assert.deepEqual(s.buttons, ['Approve', 'Approve everything in this task', 'Refuse']);
        await page.click('#approve');
        await ctx.settle(page);
        if (options.bridge !== false) assert.equal(ctx.commands('approval_click').length, 1);
      });
    }
  });
});
