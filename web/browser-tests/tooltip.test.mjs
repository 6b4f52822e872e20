import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { newPageForEachTest } from './harness.mjs';

const VIEWPORT = { width: 800, height: 600 };
const COLLISION_PADDING = 5;

describe('tooltip in a browser', () => {
  let page;
  newPageForEachTest('/fixtures/tooltip.html', { viewport: VIEWPORT }, (opened) => {
    page = opened;
  });

  const box = (selector) => page.$eval(selector, (el) => el.getBoundingClientRect().toJSON());
  const isOpen = (id) => page.$eval(`#${id} [data-tooltip-part="positioner"]`, (el) => el.hasAttribute('data-open'));
  const waitOpen = (id, open = true) =>
    page.waitForFunction(
      ([tip, want]) => document.querySelector(`#${tip} [data-tooltip-part="positioner"]`).hasAttribute('data-open') === want,
      [id, open],
    );
  // The placement runs asynchronously after opening: wait until it reported.
  const waitPlaced = (id, side) =>
    page.waitForFunction(
      ([tip, want]) => document.querySelector(`#${tip} [data-tooltip-part="positioner"]`).getAttribute('data-side') === want,
      [id, side],
    );
  const hover = async (id) => {
    const trigger = await box(`#${id} button`);
    // The centre, or the visible part of a trigger that reaches beyond the window.
    await page.mouse.move(Math.min(trigger.x + trigger.width / 2, VIEWPORT.width - 2), trigger.y + trigger.height / 2);
    await waitOpen(id);
    return trigger;
  };

  it('flips below an anchor at the top edge of the window', async () => {
    const anchor = await hover('top-left');
    await waitPlaced('top-left', 'bottom');
    const popup = await box('#top-left [data-tooltip-part="popup"]');
    assert.ok(popup.top >= anchor.bottom, `popup at ${popup.top}, anchor ends at ${anchor.bottom}`);
    assert.equal(await page.$eval('#top-left .status-tip-popup', (el) => el.getAttribute('data-side')), 'bottom');
    assert.deepEqual(page.problems, []);
  });

  it('shifts a start-aligned tip left at the right edge, inside the collision padding', async () => {
    const anchor = await hover('top-right');
    await page.waitForFunction(() => document.querySelector('#top-right .status-tip').style.left !== '');
    const popup = await box('#top-right [data-tooltip-part="popup"]');
    assert.ok(popup.left < anchor.left, 'moved left of its start alignment');
    assert.ok(popup.right <= VIEWPORT.width - COLLISION_PADDING + 0.5, `right edge at ${popup.right}`);
  });

  it('never shifts past the far edge of an anchor that is mostly off screen', async () => {
    const anchor = await hover('right-edge');
    await page.waitForFunction(() => document.querySelector('#right-edge .status-tip').style.left !== '');
    const popup = await box('#right-edge [data-tooltip-part="popup"]');
    // Fully in view would need the tip to leave the anchor; it stops at the anchor's start.
    assert.ok(Math.abs(popup.right - anchor.left) < 0.5, `tip ends at ${popup.right}, anchor starts at ${anchor.left}`);
    assert.ok(popup.right > VIEWPORT.width - COLLISION_PADDING);
  });

  it('places the status tip above, start-aligned, with the offset as padding', async () => {
    const anchor = await hover('status');
    await waitPlaced('status', 'top');
    const positioner = await box('#status .status-tip');
    const popup = await box('#status .status-tip-popup');
    // The lock sits at the window's left edge: the collision padding keeps the tip off it.
    assert.equal(anchor.left, 0);
    assert.equal(Math.round(popup.left), COLLISION_PADDING);
    assert.equal(Math.round(popup.bottom), Math.round(anchor.top - 4));
    assert.equal(Math.round(positioner.bottom), Math.round(anchor.top), 'the positioner reaches the anchor');
    const style = await page.$eval('#status .status-tip', (el) => ({
      paddingBottom: el.style.paddingBottom,
      anchorWidth: el.style.getPropertyValue('--anchor-width'),
    }));
    assert.equal(style.paddingBottom, '4px');
    // Rounded to device pixels (1 here).
    assert.equal(style.anchorWidth, `${Math.round(anchor.width)}px`);
  });

  it('stays open while the pointer moves diagonally into the tip, and closes when it moves away', async () => {
    const anchor = await hover('status');
    await waitPlaced('status', 'top');
    const popup = await box('#status .status-tip-popup');
    // From the trigger's centre to the far end of the tip, crossing the gap
    // above the bar beside the trigger.
    await page.mouse.move(popup.right - 10, popup.top + popup.height / 2, { steps: 12 });
    // A close would be requested within a 0 ms closing wait; give it time to show.
    await sleep(150);
    assert.equal(await isOpen('status'), true);

    await page.mouse.move(popup.right - 10, anchor.top - 200, { steps: 4 });
    await waitOpen('status', false);
  });

  it('closes when the pointer leaves the trigger sideways, away from the tip', async () => {
    const anchor = await hover('status');
    await waitPlaced('status', 'top');
    await page.mouse.move(anchor.right + 200, anchor.top + anchor.height / 2, { steps: 6 });
    await waitOpen('status', false);
  });

  it('opens at once on keyboard focus and closes on Escape', async () => {
    await page.focus('#top-right button');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('span')?.id), 'right-edge');
    await waitOpen('right-edge');
    assert.equal(await page.$eval('#right-edge .status-tip-popup', (el) => el.getAttribute('data-instant')), 'focus');
    await page.keyboard.press('Escape');
    await waitOpen('right-edge', false);
  });

  it('closes on a press outside, but not on a press inside the tip', async () => {
    await hover('status');
    await page.mouse.move(400, 300);
    await waitOpen('status', false);
    await hover('status');
    await page.dispatchEvent('#status .status-tip-popup', 'mousedown');
    assert.equal(await isOpen('status'), true);
    await page.dispatchEvent('#top-left button', 'mousedown');
    await waitOpen('status', false);
  });
});
