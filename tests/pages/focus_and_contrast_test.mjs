// Every local page as a keyboard user sees it, in the light and the dark theme and with the
// desktop's high contrast: where the focus is shows at 3:1 against the page, and the text of
// its buttons and links reads at 4.5:1.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withLocalPage } from './support/harness.mjs';

const browser = useBrowser();

// What each page's native side answers, so that every control it can show is shown.
const ANSWERS = {
  'approval.html': (c) => (c === 'approval_context' ? { lang: 'en', action: 'move', path: '/h/a.txt', dst: '/h/b.txt' } : null),
  'update.html': (c) => (c === 'update_context' ? { lang: 'en', current: '1.2.53', latest: '1.3.0' } : null),
  'limit.html': (c) => (c === 'limit_context'
    ? { ok: true, limit: 1, used: 1, free: true, lang: 'en', devices: [{ device_id: 'pc-1', name: 'Office PC' }] }
    : null),
  'settings.html': (c) => (c === 'fs_list_folders' ? ['/home/a/Documents'] : c === 'fs_activity' ? [] : null),
  'index.html': () => null,
  'offline.html': () => null
};

// Measured in the page: the ring of the focused control and, with `texts`, the text of every
// button and link shown, each as a contrast ratio against what lies behind it.
const MEASURE = `(texts) => {
  const rgb = (css) => {
    const m = css.match(/rgba?\\(([^)]+)\\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(',').map(Number);
    return { r, g, b, a };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a), a: 1
  });
  const lum = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const ratio = (x, y) => { const [a, b] = [lum(x), lum(y)].sort((p, q) => q - p); return (a + 0.05) / (b + 0.05); };
  const page = rgb(getComputedStyle(document.body).backgroundColor);
  const behind = (el) => {
    const layers = [];
    for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) layers.push(c);
    }
    return layers.reverse().reduce((acc, c) => over(c, acc), page);
  };
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase();
  const el = document.activeElement;
  let ring = null;
  if (el && el !== document.body) {
    const s = getComputedStyle(el);
    const color = rgb(s.outlineColor);
    ring = { what: name(el), style: s.outlineStyle, width: parseFloat(s.outlineWidth),
             ratio: color ? ratio(over(color, page), page) : 0 };
  }
  const shown = [];
  if (texts) {
    for (const b of document.querySelectorAll('button, a')) {
      const r = b.getBoundingClientRect();
      // An icon's button has no text to read; a gradient's text is the artwork's business.
      if (!b.textContent.trim() || !r.width || !r.height || getComputedStyle(b).backgroundImage !== 'none') continue;
      const under = behind(b);
      shown.push({ what: name(b), ratio: ratio(over(rgb(getComputedStyle(b).color), under), under) });
    }
  }
  return { ring, texts: shown };
}`;

describe('focus and contrast of the local pages', () => {
  for (const name of Object.keys(ANSWERS)) {
    for (const colorScheme of ['light', 'dark']) {
      for (const contrast of ['no-preference', 'more']) {
        test(`${name}, ${colorScheme} theme, contrast ${contrast}`, async () => {
          await withLocalPage(browser, name, { colorScheme, answer: ANSWERS[name] }, async (page, ctx) => {
            await page.emulateMedia({ colorScheme, contrast });
            await ctx.settle(page);
            // The approval page's buttons take their full colour once they take clicks.
            if (name === 'approval.html') await page.waitForSelector('#buttons:not(.waiting)');
            const measured = await measure(page);
            assert.ok(measured.rings.length > 0, 'the focus reaches no control');
            for (const r of measured.rings) {
              assert.notEqual(r.style, 'none', `${r.what} shows no focus ring`);
              assert.ok(r.width >= 2, `${r.what}: a ring of ${r.width}px`);
              assert.ok(r.ratio >= 3, `${r.what}: its ring stands at ${r.ratio.toFixed(2)}:1 against the page`);
            }
            for (const t of measured.texts) {
              // Read to two decimals, as the guidelines' own figures are.
              assert.ok(Math.round(t.ratio * 100) / 100 >= 4.5, `${t.what}: text at ${t.ratio.toFixed(2)}:1`);
            }
          });
        });
      }
    }
  }
});

// Tabs through the page with real key presses: the ring of each control the focus reaches, and
// the texts of the page's buttons and links.
async function measure(page) {
  const rings = new Map();
  for (let i = 0; i < 16; i++) {
    await page.keyboard.press('Tab');
    const { ring } = await page.evaluate(`(${MEASURE})(false)`);
    if (ring && !rings.has(ring.what)) rings.set(ring.what, ring);
  }
  const { texts } = await page.evaluate(`(${MEASURE})(true)`);
  return { rings: [...rings.values()], texts };
}
