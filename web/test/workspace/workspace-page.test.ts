import { afterEach, describe, expect, it, vi } from 'vitest';
import { openPage, type OpenPage } from '../pages/open-page';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

let page: OpenPage | undefined;
afterEach(() => {
  page?.program.stop();
  page = undefined;
});

const dialogs = (): HTMLDialogElement[] => Array.from(document.querySelectorAll('dialog'));

describe('workspace page', () => {
  it('shows the greeting, the notice host and the status bar, titled "Korvel Workspace"', async () => {
    page = await openPage('workspace');
    const shell = page.app.querySelector('main.shell')!;
    expect(Array.from(shell.children).map((child) => child.className.split(' ')[0])).toEqual([
      'hello',
      'notice-host',
      'status-bar',
    ]);
    expect(shell.querySelector('section.hello')!.getAttribute('aria-label')).toBe('Hello');
    expect(shell.querySelector('h1.hello-title')!.textContent).toBe('Korvel Workspace');
    expect(shell.querySelector('p.hello-line')!.textContent).toBe('Hello, world.');
    expect(document.title).toBe('Korvel Workspace');
  });

  it('registers its native listeners before the page mounts: update events, then menu-soon', async () => {
    page = await openPage('workspace');
    expect(page.native.callsOf('event:listen').map((args) => args.event)).toEqual([
      'update-phase',
      'update-progress',
      'update-manual-check',
      'update-state',
      'update-state-query',
      'update-notice-dismissed',
      'menu-soon',
    ]);
  });
});

describe('coming-soon notice', () => {
  it('opens one modal dialog however many "menu-soon" arrive', async () => {
    page = await openPage('workspace');
    expect(page.app.querySelector('.notice-host')!.childElementCount).toBe(0);
    page.native.emit('menu-soon');
    page.native.emit('menu-soon');
    expect(dialogs()).toHaveLength(1);
    const dialog = dialogs()[0];
    expect(dialog.open).toBe(true);
    expect(dialog.className).toBe('notice-dialog');
    expect(dialog.getAttribute('aria-label')).toBe('Coming soon');
    expect(dialog.querySelector('h2.update-heading')!.textContent).toBe('Coming soon');
    const close = dialog.querySelector<HTMLButtonElement>('.update-actions button')!;
    expect([close.type, close.textContent]).toEqual(['button', 'Close']);
  });

  it.each([
    ['the Close button', (dialog: HTMLDialogElement) => dialog.querySelector('button')!.click()],
    [
      'Escape (cancel, then close)',
      (dialog: HTMLDialogElement) => {
        dialog.dispatchEvent(new Event('cancel', { cancelable: true }));
        dialog.dispatchEvent(new Event('close'));
      },
    ],
    ['any other close of the dialog', (dialog: HTMLDialogElement) => dialog.close()],
  ])('is removed by %s, and the next "menu-soon" opens a fresh one', async (_name, dismiss) => {
    page = await openPage('workspace');
    page.native.emit('menu-soon');
    const first = dialogs()[0];
    dismiss(first);
    expect(dialogs()).toHaveLength(0);
    page.native.emit('menu-soon');
    expect(dialogs()).toHaveLength(1);
    expect(dialogs()[0]).not.toBe(first);
    expect(dialogs()[0].open).toBe(true);
  });

  it('never opens when the menu-soon listener could not be registered, and the page still starts', async () => {
    page = await openPage('workspace', (native) => native.refuseListening('menu-soon'));
    page.native.emit('menu-soon');
    expect(dialogs()).toHaveLength(0);
    expect(page.app.querySelector('h1.hello-title')!.textContent).toBe('Korvel Workspace');
  });
});
