// The page script's guards, its bridge object and the file attach entry.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LOCAL, WEB_APP, openContext, useBrowser } from './support/harness.mjs';

const browser = useBrowser();

async function callIn(page, expression) {
  return page.evaluate(async (expr) => {
    try {
      // eslint-disable-next-line no-new-func
      const value = await new Function(`return (${expr});`)();
      return { resolved: value === undefined ? '<undefined>' : value };
    } catch (e) {
      return { rejected: e instanceof Error ? `Error: ${e.message}` : e };
    }
  }, expression);
}

describe('guard by host', () => {
  const cases = [
    { name: 'web-app host', url: `${WEB_APP}/chat`, service: true },
    { name: 'bare service domain', url: 'https://mirval.localhost/', service: true },
    { name: 'deep subdomain', url: 'https://a.b.mirval.localhost/x', service: true },
    { name: 'plain http on a subdomain', url: 'http://help.mirval.localhost/', service: true },
    { name: 'evil + domain', url: 'https://evilmirval.localhost/', service: false },
    { name: 'domain + .evil.com', url: 'https://mirval.localhost.evil.com/', service: false },
    { name: 'domain in the path', url: 'https://evil.example/mirval.localhost', service: false },
    { name: 'domain as user info', url: 'https://mirval.localhost@evil.example/', service: false },
    { name: 'local origin', url: `${LOCAL}/index.html`, service: false },
    { name: 'another site', url: 'https://example.org/', service: false },
    { name: 'sign-in provider', url: 'https://login.live.example/oauth', service: false, back: true }
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const ctx = await openContext(browser);
      try {
        const page = await ctx.context.newPage();
        await page.goto(c.url);
        const seen = await page.evaluate(() => ({
          bridge: typeof window.mirDesktop,
          desktop: window.__MIRVAL_DESKTOP__ ?? null,
          attach: typeof window.__mirAttach,
          css: !!document.getElementById('__mirval_native_css'),
          back: !!document.getElementById('__mirval_back')
        }));
        assert.deepEqual(seen, {
          bridge: c.service ? 'object' : 'undefined',
          desktop: c.service ? { platform: 'windows' } : null,
          attach: c.service ? 'function' : 'undefined',
          css: c.service,
          back: !!c.back
        });
        if (!c.service) assert.deepEqual(ctx.calls, []);
      } finally {
        await ctx.close();
      }
    });
  }

  test('without the addresses in force the script does nothing', async () => {
    const ctx = await openContext(browser, { service: null });
    try {
      const page = await ctx.context.newPage();
      await page.goto(`${WEB_APP}/chat`);
      assert.equal(await page.evaluate(() => typeof window.mirDesktop), 'undefined');
    } finally {
      await ctx.close();
    }
  });
});

describe('bridge object', () => {
  test('has its 23 members and the values of the document start', async () => {
    const ctx = await openContext(browser, { appVersion: '1.2.53' });
    try {
      const page = await ctx.context.newPage();
      await page.goto(`${WEB_APP}/chat`);
      const shape = await page.evaluate(() => {
        const d = window.mirDesktop;
        const names = [];
        for (const [k, v] of Object.entries(d)) {
          if (k === 'files' || k === 'fs') for (const m of Object.keys(v)) names.push(`${k}.${m}`);
          else names.push(k);
        }
        return { names: names.sort(), version: d.version, appVersion: d.appVersion };
      });
      assert.deepEqual(shape.names, [
        'appVersion', 'attention', 'badge', 'conversationMenu', 'files.open', 'files.saveAs',
        'fs.activity', 'fs.authorizeFolder', 'fs.create', 'fs.delete', 'fs.edit', 'fs.list',
        'fs.listFolders', 'fs.move', 'fs.openPath', 'fs.read', 'fs.requestApproval',
        'fs.revokeFolder', 'fs.search', 'fs.stat', 'login', 'notify', 'version'
      ]);
      assert.equal(shape.version, '1');
      assert.equal(shape.appVersion, '1.2.53');
    } finally {
      await ctx.close();
    }
  });

  test('appVersion is null without a version text (the sign-in window)', async () => {
    for (const appVersion of [undefined, 153]) {
      const ctx = await openContext(browser, { appVersion });
      try {
        const page = await ctx.context.newPage();
        await page.goto(`${WEB_APP}/chat`);
        assert.equal(await page.evaluate(() => window.mirDesktop.appVersion), null);
      } finally {
        await ctx.close();
      }
    }
  });

  // Each member: the expression the web app runs, the command and the argument object sent.
  const ARGUMENTS = [
    ['login("google")', 'social_login', { provider: 'google' }],
    ['login()', 'social_login', { provider: '' }],
    ['login(0)', 'social_login', { provider: '' }],
    ['login(7)', 'social_login', { provider: '7' }],
    ['notify({})', 'mir_notify', { id: null, title: 'MIRVAL', body: '', url: null, uid: null }],
    ['notify()', 'mir_notify', { id: null, title: 'MIRVAL', body: '', url: null, uid: null }],
    ['notify({id: 0, url: "", title: "", body: 0, uid: 0})', 'mir_notify',
      { id: '0', title: 'MIRVAL', body: '', url: null, uid: '0' }],
    ['notify({id: 5, title: "Hi", body: "<b>x</b>", url: "https://app.mirval.localhost:8443/c/1", uid: "u"})',
      'mir_notify', { id: '5', title: 'Hi', body: '<b>x</b>', url: 'https://app.mirval.localhost:8443/c/1', uid: 'u' }],
    ['notify({id: null, uid: null, title: false})', 'mir_notify',
      { id: null, title: 'MIRVAL', body: '', url: null, uid: null }],
    ['conversationMenu({id: "c1", pinned: 1, shared: "", x: "12.5", y: "abc", title: "T"})',
      'conversation_menu', { id: 'c1', pinned: true, shared: false, x: 12.5, y: 0 }],
    ['conversationMenu()', 'conversation_menu', { id: '', pinned: false, shared: false, x: 0, y: 0 }],
    ['conversationMenu({id: 3, x: 4, y: -2})', 'conversation_menu',
      { id: '3', pinned: false, shared: false, x: 4, y: -2 }],
    ['files.open(5)', 'file_open', { url: '5' }],
    ['files.open()', 'file_open', { url: 'undefined' }],
    ['files.saveAs("https://app.mirval.localhost:8443/f/1")', 'file_save_as',
      { url: 'https://app.mirval.localhost:8443/f/1' }],
    ['badge("7")', 'mir_badge', { n: 7 }],
    ['badge("seven")', 'mir_badge', { n: 0 }],
    ['badge()', 'mir_badge', { n: 0 }],
    ['badge(12)', 'mir_badge', { n: 12 }],
    ['attention()', 'mir_attention', {}],
    ['fs.authorizeFolder()', 'fs_authorize_folder', { hint: null }],
    ['fs.authorizeFolder({hint: ""})', 'fs_authorize_folder', { hint: null }],
    ['fs.authorizeFolder({hint: "Documents"})', 'fs_authorize_folder', { hint: 'Documents' }],
    ['fs.revokeFolder("/home/a/Docs")', 'fs_revoke_folder', { path: '/home/a/Docs', name: null }],
    ['fs.revokeFolder({name: "Docs"})', 'fs_revoke_folder', { path: null, name: 'Docs' }],
    ['fs.revokeFolder({path: "/x", name: ""})', 'fs_revoke_folder', { path: '/x', name: null }],
    ['fs.revokeFolder()', 'fs_revoke_folder', { path: null, name: null }],
    ['fs.listFolders()', 'fs_list_folders', {}],
    ['fs.list()', 'fs_list', { dir: 'undefined' }],
    ['fs.list(null)', 'fs_list', { dir: 'null' }],
    ['fs.list("/home/a")', 'fs_list', { dir: '/home/a' }],
    ['fs.search("/home/a", "report")', 'fs_search', { dir: '/home/a', query: 'report' }],
    ['fs.read("/a/b.txt")', 'fs_read', { path: '/a/b.txt' }],
    ['fs.stat("/a")', 'fs_stat', { path: '/a' }],
    ['fs.create("/a/n.txt")', 'fs_create', { path: '/a/n.txt', content: '' }],
    ['fs.create("/a/n.txt", null)', 'fs_create', { path: '/a/n.txt', content: '' }],
    ['fs.create("/a/n.txt", 0)', 'fs_create', { path: '/a/n.txt', content: '0' }],
    ['fs.requestApproval("delete", "/a/b")', 'fs_request_approval',
      { action: 'delete', path: '/a/b', dst: null, remember: false }],
    ['fs.requestApproval("move", "/a/b", "/a/c", 1)', 'fs_request_approval',
      { action: 'move', path: '/a/b', dst: '/a/c', remember: false }],
    ['fs.requestApproval("move", "/a/b", "", "true")', 'fs_request_approval',
      { action: 'move', path: '/a/b', dst: null, remember: false }],
    ['fs.requestApproval("edit", "/a/b", null, true)', 'fs_request_approval',
      { action: 'edit', path: '/a/b', dst: null, remember: true }],
    ['fs.edit("/a/b")', 'fs_edit', { path: '/a/b', content: '', token: '' }],
    ['fs.edit("/a/b", "new", "tok")', 'fs_edit', { path: '/a/b', content: 'new', token: 'tok' }],
    ['fs.delete("/a/b", "tok")', 'fs_delete', { path: '/a/b', token: 'tok' }],
    ['fs.delete("/a/b")', 'fs_delete', { path: '/a/b', token: 'undefined' }],
    ['fs.move("/a/b", "/a/c", "tok")', 'fs_move', { src: '/a/b', dst: '/a/c', token: 'tok' }],
    ['fs.openPath("/a/b")', 'fs_open_path', { path: '/a/b' }],
    ['fs.activity()', 'fs_activity', { limit: 50 }],
    ['fs.activity(0)', 'fs_activity', { limit: 50 }],
    ['fs.activity("x")', 'fs_activity', { limit: 50 }],
    ['fs.activity(10)', 'fs_activity', { limit: 10 }]
  ];

  test('each member sends its command with the exact argument object', async () => {
    // A still clock keeps the script's own timers from sending calls in between.
    const ctx = await openContext(browser, { clock: true, answer: (command) => ({ echo: command }) });
    try {
      const page = await ctx.context.newPage();
      await page.goto(`${WEB_APP}/chat`);
      await ctx.settle(page);
      for (const [expression, command, args] of ARGUMENTS) {
        const before = ctx.calls.length;
        const outcome = await callIn(page, `window.mirDesktop.${expression}`);
        const sent = ctx.calls.slice(before);
        assert.deepEqual(sent.map((c) => [c.command, c.args]), [[command, args]], expression);
        // Every member hands back the command's result.
        assert.deepEqual(outcome, { resolved: { echo: command } }, expression);
      }
    } finally {
      await ctx.close();
    }
  });

  // How a rejection reaches the caller: absorbed by four members, passed on by the others.
  const REJECTIONS = [
    ['login("apple")', { resolved: { ok: false, error: 'ipc' } }],
    ['notify({title: "x"})', { resolved: '<undefined>' }],
    ['badge(3)', { resolved: '<undefined>' }],
    ['attention()', { resolved: '<undefined>' }],
    ['conversationMenu({id: "c"})', { rejected: 'refused' }],
    ['files.open("u")', { rejected: 'refused' }],
    ['fs.list("/a")', { rejected: 'refused' }],
    ['fs.requestApproval("delete", "/a")', { rejected: 'refused' }],
    ['fs.activity()', { rejected: 'refused' }]
  ];

  test('rejections are absorbed or passed on as each member says', async () => {
    const ctx = await openContext(browser, {
      clock: true,
      answer: (command) => {
        if (['notif_state', 'restore_token', 'set_busy'].includes(command)) return null;
        throw 'refused';
      }
    });
    try {
      const page = await ctx.context.newPage();
      await page.goto(`${WEB_APP}/chat`);
      for (const [expression, want] of REJECTIONS) {
        assert.deepEqual(await callIn(page, `window.mirDesktop.${expression}`), want, expression);
      }
    } finally {
      await ctx.close();
    }
  });

  test('without the page bridge every call fails with "ipc unavailable"', async () => {
    const ctx = await openContext(browser, { bridge: false });
    try {
      const page = await ctx.context.newPage();
      await page.goto(`${WEB_APP}/chat`);
      assert.deepEqual(await callIn(page, 'window.mirDesktop.fs.list("/a")'), { rejected: 'Error: ipc unavailable' });
      assert.deepEqual(await callIn(page, 'window.mirDesktop.login("google")'), { resolved: { ok: false, error: 'ipc' } });
      assert.deepEqual(await callIn(page, 'window.mirDesktop.badge(2)'), { resolved: '<undefined>' });
      // A bridge that appears later is found at the next call.
      const late = await page.evaluate(async () => {
        window.__DESKTOP_IPC__ = { invoke: (c, a) => Promise.resolve({ c, a }) };
        return window.mirDesktop.fs.read('/x');
      });
      assert.deepEqual(late, { c: 'fs_read', a: { path: '/x' } });
      // A bridge whose invoke throws rejects the call rather than throwing at the caller.
      const thrown = await callIn(page,
        '(window.__DESKTOP_IPC__ = { invoke() { throw new Error("boom"); } }, window.mirDesktop.fs.stat("/x"))');
      assert.deepEqual(thrown, { rejected: 'Error: boom' });
    } finally {
      await ctx.close();
    }
  });
});

const ATTACH_PAGE = `<!doctype html><body>
<input type="file" id="outside-first" multiple>
<div class="chat-composer"><input type="file" id="composer-a" multiple><input type="file" id="composer-b" multiple></div>
<input type="file" id="outside-last" multiple>
<div id="zone" style="width:100px;height:100px">zone</div>
<div id="free" style="width:100px;height:100px">free</div>
<script>
  window.changes = [];
  document.addEventListener('change', (e) => {
    window.changes.push({ id: e.target.id, files: Array.from(e.target.files).map((f) => f.name) });
  });
  async function describeFiles(id) {
    const input = document.getElementById(id);
    return Promise.all(Array.from(input.files).map(async (f) => ({
      name: f.name, type: f.type, text: await f.text()
    })));
  }
  window.describeFiles = describeFiles;
</script></body>`;

describe('attaching files', () => {
  async function attachPage(ctx, body = ATTACH_PAGE) {
    const page = await ctx.context.newPage();
    await ctx.context.route(`${WEB_APP}/attach`, (route) => route.fulfill({ contentType: 'text/html', body }));
    await page.goto(`${WEB_APP}/attach`);
    return page;
  }

  const b64 = (s) => Buffer.from(s).toString('base64');

  test('__mirAttach fills the chat input and fires one bubbling change', async () => {
    const ctx = await openContext(browser);
    try {
      const page = await attachPage(ctx);
      await page.evaluate(([a, b]) => window.__mirAttach([
        { name: 'notes.txt', type: 'text/plain', b64: a },
        { name: 'data.bin', type: '', b64: b }
      ]), [b64('hello'), b64('\u0001\u0002')]);
      assert.deepEqual(await page.evaluate(() => window.changes), [
        { id: 'composer-b', files: ['notes.txt', 'data.bin'] }
      ]);
      assert.deepEqual(await page.evaluate(() => window.describeFiles('composer-b')), [
        { name: 'notes.txt', type: 'text/plain', text: 'hello' },
        { name: 'data.bin', type: 'application/octet-stream', text: '\u0001\u0002' }
      ]);
      // A second call replaces what the input held.
      await page.evaluate((a) => window.__mirAttach([{ name: 'two.txt', type: 'text/plain', b64: a }]), b64('2'));
      assert.deepEqual(await page.evaluate(() => window.describeFiles('composer-b')),
        [{ name: 'two.txt', type: 'text/plain', text: '2' }]);
    } finally {
      await ctx.close();
    }
  });

  test('the input is found by id, then inside the composer, then the last one', async () => {
    const ctx = await openContext(browser);
    try {
      const cases = [
        ['<input type=file id=a><div><input type=file id="mir-file"></div><form><input type=file id=b></form>', 'mir-file'],
        ['<input type=file id=a><footer><input type=file id=b></footer><input type=file id=c>', 'b'],
        ['<input type=file id=a><div class="my-input-row"><input type=file id=b></div><input type=file id=c>', 'b'],
        ['<input type=file id=a><div><input type=file id=b></div>', 'b'],
        // An input whose own class matches is not inside a matching element.
        ['<input type=file id=a class=chat><input type=file id=b>', 'b']
      ];
      for (const [markup, want] of cases) {
        const page = await attachPage(ctx, `<!doctype html><body>${markup}<script>
          window.changes = [];
          document.addEventListener('change', (e) => window.changes.push(e.target.id));
        </script></body>`);
        await page.evaluate(() => window.__mirAttach([{ name: 'x', type: 'text/plain', b64: 'eA==' }]));
        assert.deepEqual(await page.evaluate(() => window.changes), [want], markup);
        await page.close();
      }
    } finally {
      await ctx.close();
    }
  });

  test('invalid Base64, an empty list or no input attach nothing', async () => {
    const ctx = await openContext(browser);
    try {
      const page = await attachPage(ctx);
      await page.evaluate(() => window.__mirAttach([
        { name: 'good.txt', type: 'text/plain', b64: 'aGk=' },
        { name: 'bad.txt', type: 'text/plain', b64: '@@not base64@@' }
      ]));
      await page.evaluate(() => window.__mirAttach([]));
      await page.evaluate(() => window.__mirAttach());
      assert.deepEqual(await page.evaluate(() => window.changes), []);
      const bare = await attachPage(ctx, '<!doctype html><body><p>no input</p></body>');
      await bare.evaluate(() => window.__mirAttach([{ name: 'x', type: '', b64: 'eA==' }]));
    } finally {
      await ctx.close();
    }
  });

  test('a dropped file goes to the chat input unless a drop zone took it', async () => {
    const ctx = await openContext(browser);
    try {
      const page = await attachPage(ctx);
      const outcome = await page.evaluate(() => {
        document.getElementById('zone').addEventListener('drop', (e) => e.preventDefault());
        function drag(type, id, withFile) {
          const data = new DataTransfer();
          if (withFile) data.items.add(new File(['dropped'], 'dropped.txt', { type: 'text/plain' }));
          else data.setData('text/plain', 'just text');
          const e = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
          document.getElementById(id).dispatchEvent(e);
          return e.defaultPrevented;
        }
        return {
          overFiles: drag('dragover', 'free', true),
          overText: drag('dragover', 'free', false),
          dropZone: drag('drop', 'zone', true),
          afterZone: window.changes.length,
          dropFree: drag('drop', 'free', true),
          dropText: drag('drop', 'free', false)
        };
      });
      assert.deepEqual(outcome, {
        overFiles: true, overText: false, dropZone: true, afterZone: 0, dropFree: true, dropText: false
      });
      assert.deepEqual(await page.evaluate(() => window.changes), [{ id: 'composer-b', files: ['dropped.txt'] }]);
    } finally {
      await ctx.close();
    }
  });
});
