// The three windows as built by the page build, in light and dark: their
// look against reference screenshots, and the keyboard and pointer
// behaviour of their primitives in place.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startHarness } from './harness.mjs';
import { emitEvent, nativeSide, READY, UP_TO_DATE } from './native-side.mjs';
import { matchReference } from './reference-images.mjs';

const WORKSPACE = { width: 1280, height: 800 };
const UPDATES = { width: 480, height: 360 };
const ABOUT = { width: 420, height: 240 };

let harness;
before(async () => {
  harness = await startHarness({ pages: true });
});
after(async () => {
  await harness.stop();
});

/** Opens a window's page and waits until it has drawn with its own font. */
async function openWindow(url, { viewport, colorScheme = 'light', scenario = UP_TO_DATE }) {
  const page = await harness.open(url, { viewport, colorScheme, init: nativeSide(scenario) });
  await page.waitForSelector('#app > *');
  await page.evaluate(() => document.fonts.ready);
  return page;
}

const commands = (page) => page.evaluate(() => window.__commands.filter((c) => !c.startsWith('event:')));

describe('workspace window', () => {
  for (const colorScheme of ['light', 'dark']) {
    it(`looks as designed in ${colorScheme}`, async () => {
      const page = await openWindow('/index.html', { viewport: WORKSPACE, colorScheme });
      // The sample activity shows for a moment after start; wait for the calm bar.
      await page.waitForSelector('[data-slot="activity"]:empty', { state: 'attached', timeout: 10_000 });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), colorScheme === 'dark');
      assert.equal(await matchReference(page, `workspace-${colorScheme}`), undefined);
      // An update ready to install, and the keyboard on the lock: its inset ring and its tip.
      await emitEvent(page, 'update-phase', { phase: 'ready', version: '0.3.0', notes: 'Faster start-up.' });
      await page.waitForSelector('.status-ready');
      await page.keyboard.press('Tab');
      await page.waitForSelector('.status-tip[data-open]');
      await page.waitForFunction(() => document.querySelector('.status-tip').style.top !== '');
      assert.equal(await matchReference(page, `workspace-focus-${colorScheme}`), undefined);
      // The coming-soon notice over its backdrop.
      await emitEvent(page, 'menu-soon');
      await page.waitForSelector('dialog.notice-dialog[open]');
      assert.equal(await matchReference(page, `workspace-notice-${colorScheme}`), undefined);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  it('has a 20 px status bar in Inter, whatever the font', async () => {
    const page = await openWindow('/index.html', { viewport: WORKSPACE });
    const bar = await page.$eval('footer.status-bar', (el) => ({
      height: el.getBoundingClientRect().height,
      bottom: el.getBoundingClientRect().bottom,
      font: getComputedStyle(el).fontFamily,
    }));
    assert.equal(bar.height, 20);
    assert.equal(bar.bottom, WORKSPACE.height);
    assert.match(bar.font, /^"?Inter"?,/);
    assert.equal(await page.evaluate(() => document.fonts.check('12px Inter')), true);
    await page.close();
  });

  it('shows the notice of a version put back on one line with its Dismiss button, beside the toggle in the narrowest window', async () => {
    const text = 'Version 0.3.0 could not start. Korvel Workspace went back to the version you had.';
    const scenario = { ...UP_TO_DATE, confirm_start: { status: 'restored', failedVersion: '0.3.0' } };
    // The window is never narrower than 1024 px.
    for (const width of [WORKSPACE.width, 1024]) {
      const page = await openWindow('/index.html', { viewport: { width, height: 400 }, scenario });
      const notice = await page.waitForSelector('.status-restored');
      assert.equal(await notice.textContent(), text);
      assert.equal(await notice.getAttribute('title'), text);
      const box = (selector) => page.$eval(selector, (el) => el.getBoundingClientRect().toJSON());
      const [line, dismiss, toggle, bar] = await Promise.all([
        box('.status-restored'),
        box('.status-dismiss'),
        box('button[aria-label="Dark mode"]'),
        box('footer.status-bar'),
      ]);
      assert.equal(bar.height, 20);
      assert.ok(line.height <= 20, `one line, ${line.height} px high`);
      assert.ok(line.right <= dismiss.left, `the notice ends at ${line.right}, its button starts at ${dismiss.left}`);
      assert.ok(dismiss.right <= toggle.left, `the button ends at ${dismiss.right}, the toggle starts at ${toggle.left}`);
      assert.ok(toggle.right <= width, `the toggle ends at ${toggle.right} of ${width}`);
      assert.deepEqual(page.problems, []);
      await page.close();
    }
  });

  it('moves between the lock and the theme toggle with the arrow keys, wrapping', async () => {
    const page = await openWindow('/index.html', { viewport: WORKSPACE });
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Encrypted on this device');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'Dark mode');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'Encrypted on this device');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'Dark mode');
    // One tab stop: Tab leaves the bar, Shift+Tab comes back to the toggle.
    await page.keyboard.press('Tab');
    assert.notEqual(await focused(), 'Encrypted on this device');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Dark mode');
    await page.close();
  });

  it('toggles the dark scheme from the bar', async () => {
    const page = await openWindow('/index.html', { viewport: WORKSPACE });
    const toggle = 'button[aria-label="Dark mode"]';
    assert.equal(await page.$eval(toggle, (el) => el.getAttribute('aria-pressed')), 'false');
    await page.click(toggle);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
    assert.equal(await page.$eval(toggle, (el) => el.getAttribute('aria-pressed')), 'true');
    // Pressed, it shows the selected colour whether the pointer is on it (it still is) or not.
    const background = () => page.$eval(toggle, (el) => getComputedStyle(el).backgroundColor);
    const hovered = await background();
    await page.mouse.move(0, 0);
    assert.equal(await background(), hovered);
    const colours = await page.evaluate(() => ({
      root: getComputedStyle(document.documentElement).backgroundColor,
      scheme: getComputedStyle(document.documentElement).colorScheme,
      bar: getComputedStyle(document.querySelector('.status-bar')).backgroundColor,
      rule: getComputedStyle(document.querySelector('.status-rule')).backgroundColor,
    }));
    assert.equal(colours.scheme, 'dark');
    assert.match(colours.root, /oklch\(0\.141 /);
    assert.notEqual(colours.rule, colours.bar, 'the divider stands out from the bar');
    await page.close();
  });

  it('opens the lock tip at once on keyboard focus and closes it on Escape', async () => {
    const page = await openWindow('/index.html', { viewport: WORKSPACE });
    await page.keyboard.press('Tab');
    await page.waitForSelector('.status-tip[data-open]');
    assert.equal(await page.$eval('.status-tip', (el) => el.hidden), false);
    // Above the lock, as the bar is at the bottom of the window.
    await page.waitForFunction(() => document.querySelector('.status-tip').getAttribute('data-side') === 'top');
    const [tip, lock] = await Promise.all([
      page.$eval('.status-tip-popup', (el) => el.getBoundingClientRect().toJSON()),
      page.$eval('.status-security button', (el) => el.getBoundingClientRect().toJSON()),
    ]);
    assert.ok(tip.bottom <= lock.top);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.status-tip[hidden]', { state: 'attached' });
    await page.close();
  });
});

describe('check-for-updates window', () => {
  for (const colorScheme of ['light', 'dark']) {
    it(`looks as designed in ${colorScheme}`, async () => {
      const page = await openWindow('/updates.html', { viewport: UPDATES, colorScheme, scenario: READY });
      await page.waitForSelector('.update-prompt button.update-install');
      // Focus starts on the install button: the page-wide outset ring.
      assert.equal(await page.evaluate(() => document.activeElement.className), 'update-install');
      assert.equal(await matchReference(page, `updates-${colorScheme}`), undefined);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  it('keeps the line breaks of the notes and wraps long lines at 28rem', async () => {
    const page = await openWindow('/updates.html', { viewport: UPDATES, scenario: READY });
    await page.waitForSelector('.update-notes');
    const notes = await page.$eval('.update-notes', (el) => ({
      lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
      whiteSpace: getComputedStyle(el).whiteSpace,
    }));
    assert.equal(notes.whiteSpace, 'pre-wrap');
    assert.equal(notes.lines, 4);
    await page.close();

    const offline = await openWindow('/updates.html', { viewport: WORKSPACE, scenario: { check_for_update: { status: 'offline' } } });
    await offline.waitForSelector('.update-copy');
    const width = await offline.$eval('.update-copy', (el) => el.getBoundingClientRect().width);
    assert.ok(width <= 28 * 16, `the line is ${width} px wide`);
    await offline.close();
  });

  it('keeps the heading, the status line and the install button in view however long the notes; only they scroll', async () => {
    const notes = Array.from({ length: 60 }, (_, i) => `${i + 1}. A change worth a line of its own.`).join('\n');
    const scenario = { ...READY, check_for_update: { ...READY.check_for_update, notes } };
    for (const colorScheme of ['light', 'dark']) {
      const page = await openWindow('/updates.html', { viewport: UPDATES, colorScheme, scenario });
      await page.waitForSelector('.update-notes');
      const inView = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const within = (r) => r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth;
        const frame = document.querySelector('.update-notes-frame');
        return {
          heading: within(box('.update-title')),
          button: within(box('.update-install')),
          line: within(box('.update-copy')),
          frame: within(box('.update-notes-frame')),
          scrolls: frame.scrollHeight > frame.clientHeight,
          pageScrolls: document.scrollingElement.scrollHeight > window.innerHeight,
          align: getComputedStyle(document.querySelector('.update-notes')).textAlign,
        };
      });
      assert.deepEqual(inView, { heading: true, button: true, line: true, frame: true, scrolls: true, pageScrolls: false, align: 'left' });
      assert.equal(await matchReference(page, `updates-long-notes-${colorScheme}`), undefined);
      await page.close();
    }
  });

  it('asks once to close on Escape, even when the key is held', async () => {
    const page = await openWindow('/updates.html', { viewport: UPDATES });
    await page.keyboard.down('Escape');
    await page.keyboard.down('Escape');
    await page.keyboard.up('Escape');
    assert.equal((await commands(page)).filter((c) => c === 'window:close').length, 1);
    await page.close();
  });
});

describe('about window', () => {
  for (const colorScheme of ['light', 'dark']) {
    it(`looks as designed in ${colorScheme}`, async () => {
      const page = await openWindow('/about.html', { viewport: ABOUT, colorScheme });
      assert.equal(await page.title(), 'About');
      assert.equal(await matchReference(page, `about-${colorScheme}`), undefined);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  it('closes on Escape and Shift+Escape, not on Ctrl, Alt or Meta with Escape', async () => {
    const page = await openWindow('/about.html', { viewport: ABOUT });
    const closes = async () => (await commands(page)).filter((c) => c === 'window:close').length;
    for (const chord of ['Control+Escape', 'Alt+Escape', 'Meta+Escape']) await page.keyboard.press(chord);
    assert.equal(await closes(), 0);
    await page.keyboard.press('Shift+Escape');
    assert.equal(await closes(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await closes(), 2);
    await page.close();
  });
});
