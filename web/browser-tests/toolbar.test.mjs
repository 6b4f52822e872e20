import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newPageForEachTest } from './harness.mjs';

describe('toolbar in a browser', () => {
  let page;
  newPageForEachTest('/fixtures/toolbar.html', {}, (opened) => {
    page = opened;
  });
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-toolbar-item') ?? document.activeElement?.id);

  it('is one tab stop, and arrows wrap around its ends', async () => {
    await page.focus('#before');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'security');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'first', 'Tab leaves the toolbar after one stop');

    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'theme');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'security', 'wraps to the first item');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'theme', 'wraps to the last item');
    await page.keyboard.press('Home');
    assert.equal(await focused(), 'security');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'theme');
    assert.deepEqual(page.problems, []);
  });

  it('stays on the last item without loopFocus', async () => {
    await page.focus('[data-toolbar-item="second"]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'second');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'first');
  });

  it('returns to the item that was last focused when tabbing back in', async () => {
    await page.focus('#before');
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'theme');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'theme');
    // A pointer focus moves the tab stop too.
    await page.click('[data-toolbar-item="security"]');
    await page.focus('#before');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'security');
  });

  it('swaps the arrows when the page turns right-to-left', async () => {
    await page.focus('[data-toolbar-item="first"]');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'second');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'first');
  });

  it('marks the separator with the opposite orientation', async () => {
    const rule = await page.$eval('#looping .status-rule', (el) => [
      el.getAttribute('role'),
      el.getAttribute('aria-orientation'),
      el.getAttribute('data-orientation'),
    ]);
    assert.deepEqual(rule, ['separator', 'vertical', 'vertical']);
  });
});
