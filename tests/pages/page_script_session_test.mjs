// The page script's services on the service's pages: shortcuts, native look, busy reporting,
// the notification bar, the session-token hand-over and link routing; and the back button on
// the outside sign-in pages.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SERVICE, WEB_APP, openContext, useBrowser } from './support/harness.mjs';

const browser = useBrowser();

async function withPage(options, body, fn) {
  const ctx = await openContext(browser, options);
  try {
    const page = await ctx.context.newPage();
    if (body !== null) {
      await ctx.context.route(`${WEB_APP}/test`, (route) => route.fulfill({ contentType: 'text/html', body }));
      await page.goto(`${WEB_APP}/test`);
    }
    await fn(page, ctx);
  } finally {
    await ctx.close();
  }
}

describe('keyboard shortcuts', () => {
  const PAGE = `<!doctype html><body><textarea id="t"></textarea><script>
    window.reached = [];
    window.addEventListener('keydown', (e) => window.reached.push(e.key), true);
    document.addEventListener('keydown', (e) => { window.reached.push('doc:' + e.key); e.preventDefault(); });
  </script></body>`;

  // Keys as Playwright names them; the action sent, or null when the key reaches the page.
  const KEYS = [
    ['Control+n', 'file.new_chat'],
    ['Control+Shift+N', 'file.new_window'],
    ['Control+o', 'file.open'],
    ['Control+Shift+O', null],
    ['Control+,', 'file.settings'],
    ['Control+w', 'file.close'],
    ['Control+Shift+W', 'file.close'],
    ['Control+f', 'edit.find'],
    ['Control+Shift+F', null],
    ['Control+r', 'view.reload'],
    ['Control+Shift+R', 'view.reload'],
    ['F5', 'view.reload'],
    ['Shift+F5', 'view.reload'],
    ['Control+=', 'view.zoom_in'],
    ['Control++', 'view.zoom_in'],
    ['Control+-', 'view.zoom_out'],
    ['Control+_', 'view.zoom_out'],
    ['Control+0', 'view.zoom_reset'],
    ['F11', 'view.fullscreen'],
    ['Shift+F11', 'view.fullscreen'],
    ['F1', 'help.center'],
    ['F10', 'menu.open'],
    ['Shift+F10', null],
    ['Alt+ArrowLeft', 'go.back'],
    ['Alt+ArrowRight', 'go.forward'],
    ['Control+Alt+ArrowLeft', null],
    ['ArrowLeft', null],
    ['Control+Alt+n', null],
    ['Meta+n', null],
    ['Control+Meta+w', null],
    ['n', null],
    ['Escape', null]
  ];

  test('taken keys run their app action; the others reach the page', async () => {
    await withPage({}, PAGE, async (page, ctx) => {
      await page.focus('#t');
      for (const [keys, action] of KEYS) {
        await page.evaluate(() => { window.reached = []; });
        const before = ctx.calls.length;
        await page.keyboard.press(keys);
        await ctx.settle(page);
        const sent = ctx.calls.slice(before).filter((c) => c.command === 'app_action');
        const modifiers = ['Control', 'Shift', 'Alt', 'Meta'];
        const reached = (await page.evaluate(() => window.reached))
          .filter((k) => !modifiers.includes(k.replace('doc:', '')));
        if (action) {
          assert.deepEqual(sent.map((c) => c.args), [{ action }], keys);
          assert.deepEqual(reached, [], `${keys} must not reach the page`);
        } else {
          assert.deepEqual(sent, [], keys);
          assert.equal(reached.length, 2, `${keys} reaches the page's handlers`);
        }
      }
      // The taken keys did not type into the text area nor reload the page.
      assert.equal(await page.evaluate(() => document.getElementById('t').value), '');
    });
  });

  test('a refused app action changes nothing', async () => {
    await withPage({ answer: () => { throw 'Command app_action not allowed by ACL'; } }, PAGE, async (page, ctx) => {
      await page.keyboard.press('Control+n');
      await page.keyboard.press('Control+n');
      await ctx.settle(page);
      assert.equal(ctx.commands('app_action').length, 2);
      assert.deepEqual(await page.evaluate(() => window.reached.filter((k) => !k.endsWith('Control'))), []);
    });
  });
});

describe('native look', () => {
  test('one style element gives the font, no selection on controls and thin scrollbars', async () => {
    const PAGE = '<!doctype html><html><head><title>x</title></head><body><button id="b">b</button><p id="p">p</p></body></html>';
    await withPage({}, PAGE, async (page) => {
      const look = await page.evaluate(() => {
        const styles = document.querySelectorAll('#__mirval_native_css');
        const css = styles[0].textContent;
        return {
          count: styles.length,
          inHead: styles[0].parentNode === document.head,
          font: getComputedStyle(document.body).fontFamily,
          buttonSelect: getComputedStyle(document.getElementById('b')).userSelect,
          textSelect: getComputedStyle(document.getElementById('p')).userSelect,
          scrollbar: css.includes('::-webkit-scrollbar{width:12px!important;height:12px!important'),
          thumb: css.includes('rgba(128,128,128,.42)!important') && css.includes('border:4px solid transparent!important'),
          hover: css.includes('rgba(128,128,128,.7)!important') && css.includes('border-width:3px!important')
        };
      });
      assert.deepEqual(look, {
        count: 1,
        inHead: true,
        font: '"Segoe UI Variable Text", "Segoe UI Variable", "Segoe UI", system-ui, sans-serif',
        buttonSelect: 'none',
        textSelect: 'auto',
        scrollbar: true,
        thumb: true,
        hover: true
      });
    });
  });
});

describe('busy reporting', () => {
  // A stand-in for the browser's media request, installed before the page script wraps it.
  const FAKE_MEDIA = `
    window.fakeTrack = { readyState: 'live' };
    Object.defineProperty(navigator, 'mediaDevices', { value: {
      getUserMedia: () => Promise.resolve({ id: 'stream-1', getAudioTracks: () => [window.fakeTrack] })
    }});`;
  const PAGE = `<!doctype html><body>
    <textarea id="area"></textarea>
    <div id="edit" contenteditable="true"></div>
    <div id="plain" contenteditable="false">text that is not editable</div>
    <input id="text" type="text">
    <input id="hidden" type="text" style="display:none" value="leftover">
    <input id="fixed" type="text" style="position:fixed;top:0;right:0" value="fixed">
    <input id="search" type="search" value="search terms">
  </body>`;

  test('reports the first check, then only changes, every 3000 ms', async () => {
    await withPage({ clock: true, beforePageScript: FAKE_MEDIA }, PAGE, async (page, ctx) => {
      const busy = () => ctx.commands('set_busy').map((c) => c.args.busy);
      const step = async (ms) => { await page.clock.runFor(ms); await ctx.settle(page); };
      // Timers of the document start are checked a few milliseconds either side.
      await ctx.runToDocumentTime(page, 2995);
      await ctx.settle(page);
      assert.deepEqual(busy(), [], 'nothing before the first check');
      await ctx.runToDocumentTime(page, 3005);
      await ctx.settle(page);
      assert.deepEqual(busy(), [false], 'hidden, fixed, search and non-editable text do not count');
      await step(6000);
      assert.deepEqual(busy(), [false], 'an unchanged state is not reported again');

      const typing = [
        ['area', 'value', 'draft', true],
        ['area', 'value', '  \n\t ', false],
        ['edit', 'textContent', 'writing', true],
        ['edit', 'textContent', '\u00a0 ', false],
        ['text', 'value', 'q', true],
        ['text', 'value', '', false]
      ];
      let want = [false];
      for (const [id, prop, value, isBusy] of typing) {
        await page.evaluate(([i, p, v]) => { document.getElementById(i)[p] = v; }, [id, prop, value]);
        await step(3000);
        if (want[want.length - 1] !== isBusy) want = [...want, isBusy];
        assert.deepEqual(busy(), want, `${id} = ${JSON.stringify(value)}`);
      }

      // A live microphone track keeps the page busy until it ends.
      const stream = await page.evaluate(() => navigator.mediaDevices.getUserMedia({ audio: true }).then((s) => s.id));
      assert.equal(stream, 'stream-1', 'the stream is handed on unchanged');
      await step(3000);
      assert.deepEqual(busy(), [...want, true]);
      await page.evaluate(() => { window.fakeTrack.readyState = 'ended'; });
      await step(3000);
      assert.deepEqual(busy(), [...want, true, false]);
    });
  });

  test('a refused report is sent again only at the next change', async () => {
    await withPage({ clock: true, answer: (c) => { if (c === 'set_busy') throw 'no'; return null; } }, PAGE,
      async (page, ctx) => {
        await page.clock.runFor(9000);
        await ctx.settle(page);
        assert.deepEqual(ctx.commands('set_busy').map((c) => c.args), [{ busy: false }]);
      });
  });
});

describe('notification bar', () => {
  const PAGE = '<!doctype html><head></head><body><p>chat</p></body>';

  async function bar(page) {
    return page.evaluate(() => {
      const el = document.getElementById('__mirval_notif_off');
      if (!el) return null;
      const button = el.querySelector('button');
      return {
        role: el.getAttribute('role'),
        text: el.firstChild.textContent,
        button: button.textContent,
        buttonShown: button.style.display !== 'none',
        animation: el.style.animation,
        css: document.getElementById('__mirval_notif_css')?.textContent ?? null,
        bars: document.querySelectorAll('#__mirval_notif_off').length
      };
    });
  }

  // The reply of notif_state, and the bar's text and button (null: no bar).
  const REPLIES = [
    [{ enabled: false, reason: 'user', lang: 'pt' }, '\u{1F515} As notificações estão desligadas', 'Ativar', true],
    [{ enabled: false, reason: 'user', lang: 'br' }, '\u{1F515} As notificações estão desativadas', 'Ativar', true],
    [{ enabled: false, reason: 'user', lang: 'es' }, '\u{1F515} Las notificaciones están desactivadas', 'Activar', true],
    [{ enabled: false, reason: 'user', lang: 'en' }, '\u{1F515} Notifications are turned off', 'Turn on', true],
    [{ enabled: false, reason: 'user', lang: 'fr' }, '\u{1F515} Notifications are turned off', 'Turn on', true],
    [{ enabled: false, reason: 'policy', lang: 'en' }, '\u{1F515} Notifications are blocked by this computer\'s policy', 'Turn on', false],
    [{ enabled: false, reason: 'policy', lang: 'es' },
      '\u{1F515} Las notificaciones están bloqueadas por la política de este equipo', 'Activar', false],
    [{ enabled: false, reason: 'policy', lang: 'pt' },
      '\u{1F515} As notificações estão bloqueadas pela política deste computador', 'Ativar', false],
    [{ enabled: true, reason: '', lang: 'en' }, null],
    [{ reason: 'policy', lang: 'en' }, null],
    [{ enabled: 0, lang: 'en' }, null],
    [{ enabled: 'false', lang: 'en' }, null],
    [null, null]
  ];

  test('each reply shows the bar, changes it or removes it', async () => {
    let reply = null;
    await withPage({ answer: (c) => (c === 'notif_state' ? reply : null) }, PAGE, async (page, ctx) => {
      for (const [state, text, button, buttonShown] of REPLIES) {
        reply = state;
        // The window getting the focus is one of the occasions of a check.
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        await ctx.settle(page);
        const shown = await bar(page);
        if (text === null) {
          assert.equal(shown, null, JSON.stringify(state));
        } else {
          assert.deepEqual(shown, {
            role: 'alert',
            text,
            button,
            buttonShown,
            animation: '1.2s ease-in-out 0s infinite normal none running __mirNotifBlink',
            css: '@keyframes __mirNotifBlink{0%,100%{background:#b42318}50%{background:#e5484d}}',
            bars: 1
          }, JSON.stringify(state));
        }
      }
    });
  });

  test('the button opens the settings; a refused check changes nothing', async () => {
    let fail = false;
    const answer = (c) => {
      if (c !== 'notif_state') return null;
      if (fail) throw 'gone';
      return { enabled: false, reason: 'user', lang: 'en' };
    };
    await withPage({ answer }, PAGE, async (page, ctx) => {
      await ctx.settle(page);
      await page.click('#__mirval_notif_off button');
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('notif_open_settings').map((c) => c.args), [{}]);
      fail = true;
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await ctx.settle(page);
      assert.notEqual(await bar(page), null);
    });
  });

  test('checks at load, on focus, when visible and every 20000 ms unless hidden', async () => {
    await withPage({ clock: true, answer: () => ({ enabled: true }) }, PAGE, async (page, ctx) => {
      const checks = () => ctx.commands('notif_state').length;
      await ctx.settle(page);
      assert.equal(checks(), 1, 'at the end of loading');
      await ctx.runToDocumentTime(page, 19995);
      await ctx.settle(page);
      assert.equal(checks(), 1);
      await ctx.runToDocumentTime(page, 20005);
      await ctx.settle(page);
      assert.equal(checks(), 2);
      // While the document is hidden the interval skips its check.
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await page.clock.runFor(40000);
      await ctx.settle(page);
      assert.equal(checks(), 2);
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await ctx.settle(page);
      assert.equal(checks(), 3, 'when the document becomes visible');
    });
  });
});

describe('session-token hand-over', () => {
  const PAGE = '<!doctype html><body><p>app</p></body>';

  test('a new token is reported within 20 s, once per value', async () => {
    await withPage({ clock: true, answer: (c) => (c === 'restore_token' ? '' : null) }, PAGE, async (page, ctx) => {
      const reported = () => ctx.commands('set_auth_token').map((c) => c.args.token);
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('restore_token').map((c) => c.given), [false], 'restore asks with no argument object');
      assert.deepEqual(reported(), []);
      await page.evaluate(() => localStorage.setItem('token', 'tok-1'));
      await ctx.runToDocumentTime(page, 19995);
      await ctx.settle(page);
      assert.deepEqual(reported(), []);
      await ctx.runToDocumentTime(page, 20005);
      await ctx.settle(page);
      assert.deepEqual(reported(), ['tok-1']);
      await page.clock.runFor(40000);
      await ctx.settle(page);
      assert.deepEqual(reported(), ['tok-1']);
      await page.evaluate(() => localStorage.setItem('token', 'tok-2'));
      await page.clock.runFor(20000);
      await ctx.settle(page);
      assert.deepEqual(reported(), ['tok-1', 'tok-2']);
      assert.equal(ctx.commands('restore_token').length, 1, 'restore is asked once per document');
      // Every document reports the current token once when it starts.
      await page.reload();
      await ctx.settle(page);
      assert.deepEqual(reported(), ['tok-1', 'tok-2', 'tok-2']);
      assert.equal(ctx.commands('restore_token').length, 1, 'a page holding a token restores nothing');
    });
  });

  test('removing or clearing the token signs out; other keys and storages do not', async () => {
    await withPage({ clock: true }, PAGE, async (page, ctx) => {
      const signOuts = () => ctx.commands('clear_session').length;
      const run = async (script) => { await page.evaluate(script); await ctx.settle(page); return signOuts(); };
      assert.equal(await run(() => { localStorage.setItem('access_token', 'a'); localStorage.removeItem('access_token'); }), 0);
      assert.equal(await run(() => localStorage.removeItem('token')), 0, 'no token held');
      assert.equal(await run(() => { localStorage.setItem('token', ''); localStorage.removeItem('token'); }), 0, 'empty token');
      assert.equal(await run(() => { sessionStorage.setItem('token', 's'); sessionStorage.removeItem('token'); }), 0);
      assert.equal(await run(() => { sessionStorage.setItem('token', 's'); sessionStorage.clear(); }), 0);
      assert.equal(await run(() => { localStorage.setItem('token', 't'); localStorage.clear(); }), 1);
      assert.equal(await page.evaluate(() => localStorage.length), 0, 'clear still clears');
      assert.equal(await run(() => { localStorage.setItem('token', 't'); localStorage.removeItem('token'); }), 2);
      assert.equal(await page.evaluate(() => localStorage.getItem('token')), null, 'removal still removes');
      assert.deepEqual(ctx.commands('clear_session').map((c) => c.args), [{}, {}]);
      // After a sign-out the same token counts as new again.
      await page.evaluate(() => localStorage.setItem('token', 't'));
      await page.clock.runFor(20000);
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('set_auth_token').map((c) => c.args.token), ['t']);
      await page.evaluate(() => localStorage.removeItem('token'));
      await page.evaluate(() => localStorage.setItem('token', 't'));
      await page.clock.runFor(20000);
      await ctx.settle(page);
      assert.deepEqual(ctx.commands('set_auth_token').map((c) => c.args.token), ['t', 't']);
    });
  });

  test('after a storage reset the token is restored and the page reloads once', async () => {
    let stored = 'kept-token';
    const answer = (c) => {
      if (c !== 'restore_token') return null;
      // The native side hands the token back once, then answers with the empty text.
      const t = stored;
      stored = '';
      return t;
    };
    // Each document counts itself in session storage, which a reload keeps. The restore may
    // answer before the first document has fired its load event, and the reload then replaces
    // that document before it does, so the test counts documents, not load events.
    const beforePageScript = `sessionStorage.setItem('__test_documents',
      String(Number(sessionStorage.getItem('__test_documents') || 0) + 1));`;
    await withPage({ answer, beforePageScript }, null, async (page, ctx) => {
      const documents = () => page.evaluate(() => sessionStorage.getItem('__test_documents'));
      await page.goto(`${WEB_APP}/chat`, { waitUntil: 'commit' });
      await page.waitForFunction(() =>
        sessionStorage.getItem('__test_documents') === '2' && document.readyState === 'complete');
      await ctx.settle(page);
      assert.equal(await documents(), '2', 'one reload after the restore');
      assert.deepEqual(await page.evaluate(() => [
        localStorage.getItem('access_token'), sessionStorage.getItem('__mir_restored')
      ]), ['kept-token', '1']);
      assert.equal(ctx.commands('restore_token').length, 1);
      assert.deepEqual(ctx.commands('set_auth_token').map((c) => c.args.token), ['kept-token']);
      // A second reset within the same browser session restores nothing.
      stored = 'again';
      await page.evaluate(() => localStorage.clear());
      await page.reload();
      await ctx.settle(page);
      assert.equal(ctx.commands('restore_token').length, 1);
      assert.equal(await page.evaluate(() => localStorage.getItem('token')), null);
      assert.equal(await documents(), '3', 'no reload of its own');
    });
  });

  test('a refused or empty restore does not reload', async () => {
    for (const answer of [() => { throw 'no'; }, () => '', () => 42]) {
      await withPage({ answer }, null, async (page, ctx) => {
        let loads = 0;
        page.on('load', () => loads++);
        await page.goto(`${WEB_APP}/chat`);
        await ctx.settle(page);
        await ctx.settle(page);
        assert.equal(loads, 1);
        assert.equal(await page.evaluate(() => localStorage.getItem('token')), null);
      });
    }
  });
});

describe('link routing', () => {
  const PAGE = `<!doctype html><body>
    <a id="help" target="_blank" href="${SERVICE.help_origin}/guide">help</a>
    <a id="chat" target="_blank" href="/chat/2">chat</a>
    <a id="signin" target="_BLANK" href="${SERVICE.signin_origin}/login">sign in</a>
    <a id="billing" target="_blank" href="/panel/en/billing">billing</a>
    <a id="billing-query" target="_blank" href="/panel/en/billing?plan=pro">billing query</a>
    <a id="billingish" target="_blank" href="/panel/billings/x">not billing</a>
    <a id="other" target="other" href="https://example.org/"><span id="inner">inner</span></a>
    <a id="plain" href="https://example.org/plain">plain</a>
    <a id="self" target="_self" href="https://example.org/self">self</a>
    <a id="top" target="_top" href="https://example.org/top">top</a>
    <a id="download" target="_blank" download href="https://example.org/file.zip">download</a>
    <a id="mail" target="_blank" href="mailto:team@mirval.localhost">mail</a>
    <a id="cancelled" target="_blank" href="https://example.org/cancelled">cancelled</a>
    <a id="http" target="_blank" href="http://app.mirval.localhost:8443/chat/3">http</a>
    <script>
      window.clicks = [];
      document.getElementById('cancelled').addEventListener('click', (e) => e.preventDefault());
      // Registered after the page script's listener: sees whether it took the click, then keeps
      // the browser from opening anything.
      window.addEventListener('click', (e) => {
        window.clicks.push(e.defaultPrevented);
        e.preventDefault();
      });
    </script>
  </body>`;

  // A recorder in place of the browser's own window.open, installed before the page script.
  const OWN_OPEN = 'window.ownOpens = []; window.open = function () { window.ownOpens.push(Array.from(arguments)); return "own"; };';

  const LINKS = [
    ['help', { external: `${SERVICE.help_origin}/guide` }],
    ['chat', { navigate: `${WEB_APP}/chat/2` }],
    ['signin', { navigate: `${SERVICE.signin_origin}/login` }],
    ['billing', { external: `${WEB_APP}/panel/en/billing` }],
    ['billing-query', { external: `${WEB_APP}/panel/en/billing?plan=pro` }],
    ['billingish', { navigate: `${WEB_APP}/panel/billings/x` }],
    ['inner', { external: 'https://example.org/' }],
    ['http', { navigate: 'http://app.mirval.localhost:8443/chat/3' }],
    ['plain', null],
    ['self', null],
    ['top', null],
    ['download', null],
    ['mail', null],
    ['cancelled', null]
  ];

  test('new-window links open in the window or in the system browser', async () => {
    for (const [id, want] of LINKS) {
      await withPage({ beforePageScript: OWN_OPEN }, PAGE, async (page, ctx) => {
        const nav = want?.navigate ? page.waitForURL(want.navigate) : null;
        await page.click(`#${id}`);
        if (nav) await nav;
        await ctx.settle(page);
        const external = ctx.commands('open_external_url').map((c) => c.args);
        if (want?.external) {
          assert.deepEqual(external, [{ url: want.external }], id);
          assert.equal(page.url(), `${WEB_APP}/test`, `${id} leaves the window where it was`);
          assert.deepEqual(await page.evaluate(() => window.clicks), [true], `${id} click taken over`);
        } else if (want?.navigate) {
          assert.deepEqual(external, [], id);
          assert.equal(page.url(), want.navigate, id);
        } else {
          assert.deepEqual(external, [], id);
          assert.equal(page.url(), `${WEB_APP}/test`, id);
          assert.deepEqual(await page.evaluate(() => window.clicks), [id === 'cancelled'], `${id} is left alone`);
        }
      });
    }
  });

  // Arguments of window.open: routed (external or in the window) or handed to the page's own.
  const OPENS = [
    [[`${SERVICE.help_origin}/a`], { external: `${SERVICE.help_origin}/a` }],
    [[`${SERVICE.help_origin}/a`, '_blank'], { external: `${SERVICE.help_origin}/a` }],
    [[`${SERVICE.help_origin}/a`, ''], { external: `${SERVICE.help_origin}/a` }],
    [['https://example.org/x', '_blank', 'noopener'], { external: 'https://example.org/x' }],
    [['/panel/br/billing', '_blank'], { external: `${WEB_APP}/panel/br/billing` }],
    [['/chat/9'], { navigate: `${WEB_APP}/chat/9` }],
    [['https://example.org/x', 'named'], { own: true }],
    [['https://example.org/x', '_self'], { own: true }],
    [['mailto:x@example.org'], { own: true }],
    [['javascript:void 0', '_blank'], { own: true }],
    [['http://[bad'], { own: true }],
    [[], { own: true }],
    [[''], { own: true }]
  ];

  test('window.open routes web addresses for a new window and hands the rest on', async () => {
    for (const [args, want] of OPENS) {
      await withPage({ beforePageScript: OWN_OPEN }, PAGE, async (page, ctx) => {
        const nav = want.navigate ? page.waitForURL(want.navigate) : null;
        const result = await page.evaluate((a) => String(window.open(...a)), args);
        if (nav) await nav;
        await ctx.settle(page);
        const label = JSON.stringify(args);
        const external = ctx.commands('open_external_url').map((c) => c.args);
        if (want.own) {
          assert.equal(result, 'own', label);
          assert.deepEqual(await page.evaluate(() => window.ownOpens), [args], label);
          assert.deepEqual(external, [], label);
          return;
        }
        assert.equal(result, 'null', label);
        assert.deepEqual(await page.evaluate(() => window.ownOpens ?? []), [], label);
        if (want.external) assert.deepEqual(external, [{ url: want.external }], label);
        if (want.navigate) assert.equal(page.url(), want.navigate, label);
      });
    }
  });
});

describe('back button on sign-in pages', () => {
  const PROVIDER = 'https://login.live.example/oauth2/authorize';

  for (const [locale, label] of [['en-US', 'Back'], ['pt-BR', 'Voltar'], ['es-MX', 'Volver'], ['fr-FR', 'Back']]) {
    test(`labelled "${label}" for ${locale}`, async () => {
      await withPage({ locale }, null, async (page, ctx) => {
        await page.goto(PROVIDER);
        const button = await page.evaluate(() => {
          const b = document.getElementById('__mirval_back');
          return { text: b.textContent, position: b.style.position, z: b.style.zIndex, count: document.querySelectorAll('#__mirval_back').length };
        });
        assert.deepEqual(button, { text: `\u2039 ${label}`, position: 'fixed', z: '2147483647', count: 1 });
        assert.equal(await page.evaluate(() => typeof window.mirDesktop), 'undefined');
        assert.deepEqual(ctx.calls, []);
      });
    });
  }

  test('with no history it goes to the sign-in root; with history it goes back', async () => {
    await withPage({}, null, async (page) => {
      await page.goto(PROVIDER);
      // As in a sign-in window that opened straight on the provider's page.
      await page.evaluate(() => Object.defineProperty(History.prototype, 'length', { get: () => 1 }));
      await page.keyboard.press('Escape');
      assert.equal(page.url(), PROVIDER, 'Escape does nothing without history');
      await page.click('#__mirval_back');
      await page.waitForURL(`${SERVICE.signin_origin}/`);
    });
    await withPage({}, null, async (page) => {
      await page.goto(`${SERVICE.signin_origin}/start`);
      await page.goto(PROVIDER);
      await page.click('#__mirval_back');
      await page.waitForURL(`${SERVICE.signin_origin}/start`);
      await page.goto(PROVIDER);
      await page.keyboard.press('Escape');
      await page.waitForURL(`${SERVICE.signin_origin}/start`);
    });
  });
});
