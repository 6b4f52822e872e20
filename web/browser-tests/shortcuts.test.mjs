import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newPageForEachTest } from './harness.mjs';

describe('keyboard shortcuts in a browser', () => {
  let page;
  newPageForEachTest('/fixtures/shortcuts.html', {}, (opened) => {
    page = opened;
  });
  const messages = () => page.evaluate(() => window.messages.splice(0));

  it('fires a plain Escape binding on the page, but not while typing', async () => {
    await page.keyboard.press('Escape');
    assert.deepEqual(await messages(), ['plain', 'always']);

    await page.focus('#field');
    await page.keyboard.press('Escape');
    assert.deepEqual(await messages(), ['always']);

    // A checkbox takes no text: the plain binding fires again.
    await page.focus('#checkbox');
    await page.keyboard.press('Escape');
    assert.deepEqual(await messages(), ['plain', 'always']);
    assert.deepEqual(page.problems, []);
  });

  it('does not fire a plain binding while a modal dialog is open', async () => {
    await page.click('#open-modal');
    assert.equal(await page.evaluate(() => document.querySelector('dialog').matches(':modal')), true);
    await page.keyboard.press('Escape');
    assert.deepEqual(await messages(), ['always']);
  });

  it('fires a plain binding once for a held key, the repeat-friendly one on every repeat', async () => {
    await page.keyboard.down('Escape');
    await page.keyboard.down('Escape');
    await page.keyboard.down('Escape');
    await page.keyboard.up('Escape');
    assert.deepEqual(await messages(), ['plain', 'always', 'always', 'always']);
  });

  it('leaves Shift open but not Ctrl, Alt or Meta', async () => {
    await page.keyboard.press('Shift+Escape');
    assert.deepEqual(await messages(), ['plain', 'always']);
    for (const modifier of ['Control', 'Alt', 'Meta']) {
      await page.keyboard.press(`${modifier}+Escape`);
      assert.deepEqual(await messages(), [], modifier);
    }
  });
});
