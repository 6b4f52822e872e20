import { afterEach, describe, expect, it, vi } from 'vitest';
import { openPage, type OpenPage } from '../pages/open-page';
import { settle } from '../fakes/settle';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

let page: OpenPage | undefined;
afterEach(() => {
  page?.program.stop();
  page = undefined;
});

const prompt = (): HTMLElement => document.querySelector('main.update-prompt')!;
const line = (): string | null => prompt().querySelector('p.update-copy')?.textContent ?? null;
const notes = (): string | null => prompt().querySelector('p.update-notes')?.textContent ?? null;
const installButton = (): HTMLButtonElement | null => prompt().querySelector('button');
const escape = (init: KeyboardEventInit = {}): void => {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true, ...init }));
};

describe('check-for-updates page', () => {
  it('checks at once and says so, then reports the result; the menu item checks again', async () => {
    let answer!: (reply: unknown) => void;
    page = await openPage('updates', (native) =>
      native.answer('check_for_update', () => new Promise((resolve) => (answer = resolve))),
    );
    expect(document.title).toBe('Check for Updates');
    expect(prompt().getAttribute('aria-label')).toBe('Check for Updates');
    expect(line()).toBe('Checking for updates…');
    await settle();
    expect(page.native.callsOf('check_for_update')).toEqual([{ manual: true }]);

    page.native.emit('update-manual-check');
    await settle();
    expect(page.native.callsOf('check_for_update')).toHaveLength(1);

    answer({ status: 'upToDate' });
    await settle();
    expect(line()).toBe('You are up to date.');

    page.native.emit('update-manual-check');
    expect(line()).toBe('Checking for updates…');
    await settle();
    answer({ status: 'upToDate' });
    await settle();
    expect(line()).toBe('You are up to date.');
    expect(page.native.callsOf('check_for_update')).toEqual([{ manual: true }, { manual: true }]);
  });

  it('shows the downloading line with the notes, then the install button with the notes', async () => {
    let finishDownload!: (reply: unknown) => void;
    const releaseNotes = 'Faster search.\n\n  Indented line\n<img src=x> stays text';
    page = await openPage('updates', (native) => {
      native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: releaseNotes }));
      native.answer('download_update', () => new Promise((resolve) => (finishDownload = resolve)));
    });
    await settle();
    expect(line()).toBe('A new version is available and is being downloaded.');
    expect(notes()).toBe(releaseNotes);

    finishDownload({ status: 'ready', version: '0.3.0', notes: releaseNotes });
    await settle();
    expect(line()).toBeNull();
    expect([installButton()!.type, installButton()!.textContent]).toEqual(['button', 'Update is ready to be installed']);
    expect(notes()).toBe(releaseNotes);
    expect(prompt().querySelector('img')).toBeNull();
    expect(prompt().textContent).not.toContain('0.3.0');
  });

  it('shows how far the download is: indeterminate at first and without a size, then a moving bar', async () => {
    let finishDownload!: (reply: unknown) => void;
    page = await openPage('updates', (native) => {
      native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: '' }));
      native.answer('download_update', () => new Promise((resolve) => (finishDownload = resolve)));
    });
    await settle();
    const bar = (): HTMLElement | null => prompt().querySelector('[role="progressbar"]');
    const indicator = (): HTMLElement => prompt().querySelector('.update-progress-indicator')!;
    expect(bar()!.hasAttribute('aria-valuenow')).toBe(false);
    expect(indicator().hasAttribute('data-indeterminate')).toBe(true);
    expect(bar()!.getAttribute('aria-labelledby')).not.toBeNull();
    expect(document.getElementById(bar()!.getAttribute('aria-labelledby')!)!.textContent).toBe(
      'Downloading version 0.3.0',
    );

    const widths: string[] = [];
    for (const received of [0, 250, 500]) {
      page.native.emit('update-progress', { version: '0.3.0', received, total: 1000 });
      await settle();
      widths.push(indicator().style.width);
    }
    expect(widths).toEqual(['0%', '25%', '50%']);
    expect([bar()!.getAttribute('aria-valuenow'), bar()!.getAttribute('aria-valuemax')]).toEqual(['500', '1000']);

    // A report for another release, or once the size is unknown.
    page.native.emit('update-progress', { version: '0.4.0', received: 900, total: 1000 });
    await settle();
    expect(indicator().style.width).toBe('50%');
    page.native.emit('update-progress', { version: '0.3.0', received: 600, total: null });
    await settle();
    expect(indicator().hasAttribute('data-indeterminate')).toBe(true);

    finishDownload({ status: 'ready', version: '0.3.0', notes: '' });
    await settle();
    expect(bar()).toBeNull();
    page.native.emit('update-progress', { version: '0.3.0', received: 700, total: 1000 });
    await settle();
    expect(bar()).toBeNull();
  });

  it('shows the offline line when the native side cannot be reached, and retries on the menu’s request', async () => {
    page = await openPage('updates');
    await settle();
    expect(line()).toBe('You may be offline or the server is temporarily unavailable. Check again later.');
    page.native.answer('check_for_update', () => ({ status: 'upToDate' }));
    page.native.emit('update-manual-check');
    await settle();
    expect(line()).toBe('You are up to date.');
  });

  it('turns to the install button when another window’s download is ready', async () => {
    page = await openPage('updates', (native) => native.answer('check_for_update', () => ({ status: 'upToDate' })));
    await settle();
    page.native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: 'From the status bar' });
    expect(installButton()).not.toBeNull();
    expect(notes()).toBe('From the status bar');
  });

  it('installs and restarts; a refused install ends in "not installed"', async () => {
    page = await openPage('updates', (native) => {
      native.answer('check_for_update', () => ({ status: 'ready', version: '0.3.0', notes: '' }));
      native.answer('install_update', () => ({ status: 'installed' }));
      native.answer('process:restart', () => null);
    });
    await settle();
    installButton()!.click();
    await settle();
    expect(page.native.callsOf('install_update')).toHaveLength(1);
    expect(page.native.callsOf('process:restart')).toHaveLength(1);

    page.native.answer('install_update', () => {
      throw new Error('Command install_update not allowed by ACL');
    });
    installButton()!.click();
    await settle();
    expect(line()).toBe('This update was not installed.');
  });

  it('closes on Escape, once for a held key', async () => {
    page = await openPage('updates');
    escape();
    escape({ repeat: true });
    escape({ repeat: true });
    await settle();
    expect(page.native.callsOf('window:close')).toHaveLength(1);
  });
});
