import { h } from 'snabbdom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { only, type Component } from '../../src/runtime/component';
import type { Program } from '../../src/runtime/program';
import { Services } from '../../src/runtime/services';
import { startPage } from '../../src/pages/start-page';

let program: Program | undefined;
afterEach(() => {
  program?.stop();
  program = undefined;
  vi.restoreAllMocks();
  document.documentElement.classList.remove('dark');
});

/** A system colour-scheme preference that the test can change later. */
function systemPrefersDark(dark: boolean) {
  const preference = Object.assign(new EventTarget(), { matches: dark, media: '(prefers-color-scheme: dark)' });
  vi.spyOn(window, 'matchMedia').mockImplementation((query) => {
    if (query !== preference.media) throw new Error(`Unexpected query ${query}`);
    return preference as unknown as MediaQueryList;
  });
  return preference;
}

/** Records, at its first render, whether the root element was already dark. */
function probe() {
  const seen: { darkAtFirstRender?: boolean; prefersDark?: boolean } = {};
  const Root: Component<{ prefersDark: boolean }, null, never> = {
    name: 'Probe',
    init: ({ prefersDark }) => {
      seen.darkAtFirstRender = document.documentElement.classList.contains('dark');
      seen.prefersDark = prefersDark;
      return only(null);
    },
    update: (model) => only(model),
    view: () => h('p', 'page'),
  };
  const page = { root: Root, props: (prefersDark: boolean) => ({ prefersDark }), services: async () => new Services() };
  return { page, seen };
}

describe('page start', () => {
  it('throws "Missing #app" without an app element and leaves the colour scheme alone', () => {
    document.body.innerHTML = '<div id="other"></div>';
    systemPrefersDark(true);
    const { page } = probe();
    expect(() => startPage(document, page)).toThrow('Missing #app');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it.each([
    [true, true],
    [false, false],
  ])('with the system in dark mode %s, sets `dark` to %s before the first render', async (dark) => {
    document.body.innerHTML = '<div id="app"></div>';
    document.documentElement.classList.toggle('dark', !dark);
    systemPrefersDark(dark);
    const { page, seen } = probe();
    program = await startPage(document, page);
    expect(seen).toEqual({ darkAtFirstRender: dark, prefersDark: dark });
    expect(document.getElementById('app')!.textContent).toBe('page');
  });

  it('asks the system once and does not follow later changes', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    const preference = systemPrefersDark(true);
    const { page } = probe();
    program = await startPage(document, page);
    preference.matches = false;
    preference.dispatchEvent(new Event('change'));
    expect(window.matchMedia).toHaveBeenCalledTimes(1);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });
});
