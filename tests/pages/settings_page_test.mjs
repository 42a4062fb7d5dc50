// The settings page: its texts, the folder list, the activity box and the redraw after each action.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withLocalPage } from './support/harness.mjs';

const browser = useBrowser();

// A stand-in for the native side: a folder list the commands change, and activity lines.
function nativeSide({ folders = [], away = [], activity = [], revoke = 'confirm', authorize = null } = {}) {
  const state = { folders: [...folders], away: [...away], activity };
  state.answer = (command, args) => {
    if (command === 'fs_list_folders') return args && args.away === true ? state.away : state.folders;
    if (command === 'fs_activity') return state.activity;
    if (command === 'fs_revoke_folder') {
      if (revoke === 'fail') throw 'not authorized';
      if (revoke === 'decline') return null;
      state.folders = state.folders.filter((f) => f !== args.path);
      return args.path;
    }
    if (command === 'fs_authorize_folder') {
      if (authorize) state.folders.push(authorize);
      return authorize;
    }
    return null;
  };
  return state;
}

async function shown(page) {
  return page.evaluate(() => ({
    documentTitle: document.title,
    title: document.getElementById('title').textContent,
    sub: document.getElementById('sub').textContent,
    headings: [document.getElementById('folders-heading').textContent, document.getElementById('activity-heading').textContent],
    add: document.getElementById('add').textContent,
    folders: Array.from(document.querySelectorAll('#folders li')).map((li) =>
      li.classList.contains('none') ? ['none', li.textContent]
        : [li.querySelector('.path').textContent, li.querySelector('button').textContent]
          .concat(li.querySelector('.state') ? [li.querySelector('.state').textContent] : [])),
    activity: Array.from(document.querySelectorAll('#activity div')).map((d) => d.textContent),
    elements: document.querySelectorAll('#folders .path *, #activity div *').length
  }));
}

describe('settings page', () => {
  const PT = {
    title: 'Definições',
    sub: 'Escolhe as pastas a que a MIRVAL pode aceder. Apagar, sobrescrever ou mover pede sempre a tua aprovação.',
    headings: ['Pastas autorizadas', 'Atividade recente'], add: 'Adicionar pasta…',
    none: 'Nenhuma pasta autorizada. A MIRVAL não acede a ficheiros.', remove: 'Remover'
  };
  const ES = {
    title: 'Configuración',
    sub: 'Elige las carpetas a las que MIRVAL puede acceder. Borrar, sobrescribir o mover siempre pide tu aprobación.',
    headings: ['Carpetas autorizadas', 'Actividad reciente'], add: 'Añadir carpeta…',
    none: 'Ninguna carpeta autorizada. MIRVAL no accede a archivos.', remove: 'Quitar'
  };
  const EN = {
    title: 'Settings',
    sub: 'Choose the folders MIRVAL can access. Deleting, overwriting or moving always asks for your approval.',
    headings: ['Authorized folders', 'Recent activity'], add: 'Add folder…',
    none: 'No authorized folders. MIRVAL cannot access files.', remove: 'Remove'
  };
  const OTHER = {
    title: 'Settings', sub: '', headings: ['Authorized folders', 'Recent activity'], add: 'Add folder…',
    none: 'No authorized folders.', remove: 'Remove'
  };
  const LANGUAGES = [
    ['br', 'en-US', PT], ['pt', 'es-ES', PT], ['es', 'pt-PT', ES], ['en', 'pt-PT', EN],
    [undefined, 'pt-BR', PT], [undefined, 'es-MX', ES], [undefined, 'en-GB', EN], [undefined, 'fr-FR', OTHER]
  ];
  for (const [lang, locale, texts] of LANGUAGES) {
    test(`texts for ${lang ?? 'no account language'} with a ${locale} browser`, async () => {
      for (const folders of [[], ['/home/a/Docs']]) {
        const native = nativeSide({ folders });
        await withLocalPage(browser, 'settings.html', { lang, locale, answer: native.answer }, async (page) => {
          const s = await shown(page);
          assert.equal(s.documentTitle, 'MIRVAL — Definições');
          assert.deepEqual({ title: s.title, sub: s.sub, headings: s.headings, add: s.add },
            { title: texts.title, sub: texts.sub, headings: texts.headings, add: texts.add });
          assert.deepEqual(s.folders, folders.length ? [['/home/a/Docs', texts.remove]] : [['none', texts.none]]);
          assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('sub')).display),
            texts.sub ? 'block' : 'none');
        });
      }
    });
  }

  test('activity lines: newest first, bad lines skipped, failures marked, markup literal', async () => {
    const native = nativeSide({
      folders: ['/home/<b>a</b>/Docs & more'],
      activity: [
        JSON.stringify({ ts: 1709647620, action: 'fs_create', detail: '/home/a/new.txt', ok: true }),
        'not json {',
        JSON.stringify({ action: 'fs_delete', detail: '<img src=x onerror=alert(1)>', ok: false }),
        JSON.stringify({ ts: 1709647680, action: 'folder_add' }),
        '42'
      ]
    });
    await withLocalPage(browser, 'settings.html', { lang: 'en', answer: native.answer }, async (page, ctx) => {
      const local = await page.evaluate(() => [1709647680, 1709647620, 0].map((s) => new Date(s * 1000).toLocaleString()));
      const s = await shown(page);
      assert.deepEqual(s.activity, [
        `${local[0]} · folder_add ·  ✗`,
        `${local[2]} · fs_delete · <img src=x onerror=alert(1)> ✗`,
        `${local[1]} · fs_create · /home/a/new.txt`
      ]);
      assert.deepEqual(s.folders, [['/home/<b>a</b>/Docs & more', 'Remove']]);
      assert.equal(s.elements, 0);
      assert.deepEqual(ctx.calls.map((c) => [c.command, c.args]), [['fs_list_folders', {}], ['fs_list_folders', { away: true }], ['fs_activity', { limit: 50 }]]);
    });
  });

  // A stick not plugged in stays listed, in words, and can be removed; a folder the program took
  // off the list itself is told in words, not as a failed action.
  for (const [lang, away, dropped] of [
    ['en', 'not available', 'Access removed: the folder’s path now leads somewhere else'],
    ['pt', 'não disponível', 'Acesso retirado: o caminho da pasta leva agora a outro sítio'],
    ['es', 'no disponible', 'Acceso retirado: la ruta de la carpeta lleva ahora a otro sitio']
  ]) {
    test(`away folders and dropped folders in words (${lang})`, async () => {
      const native = nativeSide({
        folders: ['/home/a/Docs'],
        away: ['/media/a/STICK/Photos'],
        activity: ['{"action":"drop_folder","detail":"/home/a/Old","ok":false,"ts":0}']
      });
      await withLocalPage(browser, 'settings.html', { lang, answer: native.answer }, async (page, ctx) => {
        const s = await shown(page);
        const remove = { en: 'Remove', pt: 'Remover', es: 'Quitar' }[lang];
        assert.deepEqual(s.folders, [['/home/a/Docs', remove], ['/media/a/STICK/Photos', remove, away]]);
        const when = await page.evaluate(() => new Date(0).toLocaleString());
        assert.deepEqual(s.activity, [`${when} · ${dropped} · /home/a/Old`]);
        await page.click('#folders li:last-child button');
        await ctx.settle(page);
        assert.deepEqual(ctx.commands('fs_revoke_folder').map((c) => c.args), [{ path: '/media/a/STICK/Photos' }]);
      });
    });
  }

  test('no activity shows a single dash; a failed call counts as nothing', async () => {
    for (const options of [{ answer: nativeSide().answer }, { answer: () => { throw 'no'; } }, { bridge: false }]) {
      await withLocalPage(browser, 'settings.html', { lang: 'en', ...options }, async (page) => {
        const s = await shown(page);
        assert.deepEqual(s.activity, ['—']);
        assert.deepEqual(s.folders, [['none', EN.none]]);
      });
    }
  });

  const REMOVALS = [
    ['confirmed', 'confirm', [['/b', 'Remove']]],
    ['declined in the native prompt', 'decline', [['/a', 'Remove'], ['/b', 'Remove']]],
    ['failed', 'fail', [['/a', 'Remove'], ['/b', 'Remove']]]
  ];
  for (const [name, revoke, after] of REMOVALS) {
    test(`remove ${name}: the folder as listed is sent, then all is redrawn`, async () => {
      const native = nativeSide({ folders: ['/a', '/b'], revoke });
      await withLocalPage(browser, 'settings.html', { lang: 'en', answer: native.answer }, async (page, ctx) => {
        await page.click('#folders li:first-child button');
        await ctx.settle(page);
        assert.deepEqual(ctx.commands('fs_revoke_folder').map((c) => c.args), [{ path: '/a' }]);
        assert.equal(ctx.commands('fs_list_folders').length, 4);
        assert.equal(ctx.commands('fs_activity').length, 2);
        assert.deepEqual((await shown(page)).folders, after);
      });
    });
  }

  test('add asks the picker with no hint and redraws whatever it answers', async () => {
    for (const authorize of ['/home/a/New', null]) {
      const native = nativeSide({ authorize });
      await withLocalPage(browser, 'settings.html', { lang: 'en', answer: native.answer }, async (page, ctx) => {
        await page.click('#add');
        await ctx.settle(page);
        const picked = ctx.commands('fs_authorize_folder');
        assert.deepEqual(picked.map((c) => c.args), [{}]);
        assert.equal(ctx.commands('fs_list_folders').length, 4);
        assert.deepEqual((await shown(page)).folders, authorize ? [[authorize, 'Remove']] : [['none', EN.none]]);
      });
    }
  });
});
