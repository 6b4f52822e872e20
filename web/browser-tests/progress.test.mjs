import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startHarness } from './harness.mjs';

describe('progress bar in a browser', () => {
  let harness;
  let page;
  before(async () => {
    harness = await startHarness();
    page = await harness.open('/fixtures/progress.html');
  });
  after(async () => {
    await harness.stop();
  });

  const describeBar = (id) =>
    page.$eval(`#${id}`, (root) => {
      const indicator = root.querySelector('.status-progress-indicator');
      const label = root.querySelector('[data-progress-part="label"]');
      return {
        role: root.getAttribute('role'),
        valueNow: root.getAttribute('aria-valuenow'),
        valueText: root.getAttribute('aria-valuetext'),
        labelledBy: root.getAttribute('aria-labelledby') === label.id,
        inlineWidth: indicator.style.width,
        animation: getComputedStyle(indicator).animationName,
        indicatorWidth: indicator.getBoundingClientRect().width,
        trackWidth: indicator.parentElement.getBoundingClientRect().width,
      };
    });

  it('leaves an unknown value out and animates the indicator instead of sizing it', async () => {
    const bar = await describeBar('unknown');
    assert.equal(bar.role, 'progressbar');
    assert.equal(bar.valueNow, null);
    assert.equal(bar.valueText, null);
    assert.equal(bar.labelledBy, true);
    assert.equal(bar.inlineWidth, '');
    assert.equal(bar.animation, 'status-indeterminate');
    // Layout works in 1/64 px.
    assert.ok(Math.abs(bar.indicatorWidth - bar.trackWidth * 0.4) < 0.1);
    assert.deepEqual(page.problems, []);
  });

  it('reports 50 of 0 to 200 as 25% and draws a quarter of the track', async () => {
    const bar = await describeBar('quarter');
    assert.equal(bar.valueNow, '50');
    assert.equal(bar.valueText, '25%');
    assert.equal(bar.inlineWidth, '25%');
    assert.equal(bar.animation, 'none');
    assert.ok(Math.abs(bar.indicatorWidth - bar.trackWidth / 4) < 0.1);
  });

  it('reads the label but hides it and the filler from view', async () => {
    const hidden = await page.$$eval('#unknown span[role="presentation"]', (spans) =>
      spans.map((span) => {
        const box = span.getBoundingClientRect();
        return box.width <= 1 && box.height <= 1;
      }),
    );
    assert.deepEqual(hidden, [true, true]);
  });
});
