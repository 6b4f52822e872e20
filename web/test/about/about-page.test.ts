import { afterEach, describe, expect, it, vi } from 'vitest';
import { openPage, type OpenPage } from '../pages/open-page';
import { settle } from '../fakes/settle';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

let page: OpenPage | undefined;
afterEach(() => page?.program.stop());

const press = (init: KeyboardEventInit): void => {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init }));
};

describe('about page', () => {
  it('shows its one line and the title "About"', async () => {
    page = await openPage('about');
    const main = page.app.querySelector('main.about')!;
    expect(main.getAttribute('aria-label')).toBe('About');
    expect(main.querySelector('h1.about-line')!.textContent).toBe('Hello World');
    expect(document.title).toBe('About');
  });

  it.each([
    ['Escape', {}, 1],
    ['Shift+Escape', { shiftKey: true }, 1],
    ['Ctrl+Escape', { ctrlKey: true }, 0],
    ['Alt+Escape', { altKey: true }, 0],
    ['Meta+Escape', { metaKey: true }, 0],
    ['an auto-repeated Escape', { repeat: true }, 0],
  ])('%s (%j) sends %i close requests', async (_name, init, closes) => {
    page = await openPage('about');
    press(init);
    await settle();
    expect(page.native.callsOf('window:close')).toHaveLength(closes);
  });

  it('stays open, silently, when the close request is refused', async () => {
    page = await openPage('about');
    press({});
    await settle();
    expect(page.native.callsOf('window:close')).toHaveLength(1);
    expect(page.app.textContent).toBe('Hello World');
  });
});
