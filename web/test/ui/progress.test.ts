import { afterEach, describe, expect, it } from 'vitest';
import { createProgress, indicatorWidth, progressState } from '../../src/ui/progress';

describe('progressState', () => {
  it.each([
    ['null is indeterminate', { value: null }, 'indeterminate', null, null],
    ['NaN is indeterminate', { value: Number.NaN }, 'indeterminate', null, null],
    ['Infinity is indeterminate', { value: Number.POSITIVE_INFINITY }, 'indeterminate', null, null],
    ['50 of 0-200', { value: 50, max: 200 }, 'progressing', 25, '25%'],
    ['below min clamps to min', { value: -5 }, 'progressing', 0, '0%'],
    ['above max clamps to max and completes', { value: 150 }, 'complete', 100, '100%'],
    ['max completes', { value: 10, min: 10, max: 10 }, 'complete', 0, '0%'],
    ['max below min gives 0%', { value: 3, min: 5, max: 2 }, 'complete', 0, '0%'],
    ['percent is rounded in the text', { value: 1, max: 3 }, 'progressing', 100 / 3, '33%'],
    ['the given text wins', { value: 2, max: 4, valueText: 'two of four' }, 'progressing', 50, 'two of four'],
  ])('%s', (_name, options, status, percent, valueText) => {
    const state = progressState(options);
    expect(state.status).toBe(status);
    if (percent === null) expect(state.percent).toBeNull();
    else expect(state.percent).toBeCloseTo(percent, 10);
    expect(state.valueText).toBe(valueText);
  });

  it('rounds the width to three decimals', () => {
    expect(indicatorWidth(100 / 3)).toBe('33.333%');
    expect(indicatorWidth(25)).toBe('25%');
  });
});

describe('createProgress', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  const mount = (): HTMLElement => {
    document.body.innerHTML = `
      <div id="root">
        <span data-progress-part="label">Indexing</span>
        <span data-progress-part="value"></span>
        <div data-progress-part="track"><div data-progress-part="indicator"></div></div>
      </div>`;
    return document.getElementById('root')!;
  };
  const part = (name: string): HTMLElement => document.querySelector(`[data-progress-part="${name}"]`)!;
  const statusAttributes = (element: Element): string[] =>
    ['data-indeterminate', 'data-progressing', 'data-complete'].filter((name) => element.hasAttribute(name));

  it('describes an indeterminate bar without a value or a width', () => {
    const root = mount();
    createProgress(root, { value: null });
    expect(root.getAttribute('role')).toBe('progressbar');
    expect(root.getAttribute('aria-valuemin')).toBe('0');
    expect(root.getAttribute('aria-valuemax')).toBe('100');
    expect(root.hasAttribute('aria-valuenow')).toBe(false);
    expect(root.hasAttribute('aria-valuetext')).toBe(false);
    expect(root.getAttribute('aria-labelledby')).toBe(part('label').id);
    expect(part('label').getAttribute('role')).toBe('presentation');
    for (const element of [root, part('label'), part('value'), part('track'), part('indicator')]) {
      expect(statusAttributes(element)).toEqual(['data-indeterminate']);
    }
    expect(part('indicator').style.getPropertyValue('width')).toBe('');
    const filler = Array.from(root.children).find((child) =>
      child.matches('span[role="presentation"]:not([data-progress-part])'),
    );
    expect(filler?.textContent).toHaveLength(1);
  });

  it('reports 50 of 0-200 as 25% and follows later values', () => {
    const root = mount();
    const progress = createProgress(root, { value: 50, max: 200 });
    expect(root.getAttribute('aria-valuenow')).toBe('50');
    expect(root.getAttribute('aria-valuemax')).toBe('200');
    expect(root.getAttribute('aria-valuetext')).toBe('25%');
    expect(part('value').textContent).toBe('25%');
    expect(part('value').getAttribute('aria-hidden')).toBe('true');
    expect(part('indicator').style.getPropertyValue('width')).toBe('25%');
    expect(statusAttributes(part('track'))).toEqual(['data-progressing']);

    progress.update({ value: 200, max: 200 });
    expect(statusAttributes(root)).toEqual(['data-complete']);
    expect(part('indicator').style.getPropertyValue('width')).toBe('100%');

    progress.update({ value: null, max: 200 });
    expect(root.hasAttribute('aria-valuenow')).toBe(false);
    expect(part('indicator').style.getPropertyValue('width')).toBe('');
    expect(part('value').textContent).toBe('');

    progress.destroy();
    expect(root.querySelectorAll('span[role="presentation"]')).toHaveLength(1);
  });

  it('leaves a value part with its own content alone', () => {
    const root = mount();
    part('value').textContent = 'half';
    createProgress(root, { value: 50 });
    expect(part('value').textContent).toBe('half');
  });
});
