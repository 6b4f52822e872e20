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
const installButton = (): HTMLButtonElement | null => prompt().querySelector('button.update-install');
const againButton = (): HTMLButtonElement | null => prompt().querySelector('button.update-again');
const shared = (): Record<string, unknown>[] =>
  page!.native
    .callsOf('event:emit')
    .filter((args) => args.event === 'update-state')
    .map((args) => args.payload as Record<string, unknown>);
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
    expect(line()).toBe('Installing restarts Korvel Workspace to finish.');
    expect([installButton()!.type, installButton()!.textContent]).toEqual(['button', 'Update is ready to be installed']);
    expect(document.activeElement).toBe(installButton());
    expect(notes()).toBe(releaseNotes);
    expect(prompt().querySelector('.update-notes-frame')!.getAttribute('aria-label')).toBe('Release notes');
    expect(prompt().querySelector('img')).toBeNull();
    expect(shared().map((state) => state.phase)).toEqual(['checking', 'downloading', 'ready']);
    expect(shared()[2]).toEqual({
      from: expect.any(String),
      phase: 'ready',
      version: '0.3.0',
      notes: releaseNotes,
      installing: false,
      progress: null,
      failure: null,
    });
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

  it.each([
    ['cannot be reached', undefined, 'The update server did not send a usable answer. Check again later.'],
    ['answers "unavailable"', { status: 'unavailable' }, 'The update server did not send a usable answer. Check again later.'],
    ['answers "offline"', { status: 'offline' }, 'You may be offline or the server is temporarily unavailable. Check again later.'],
  ])('when the native side %s it says so and offers to check again', async (_what, reply, text) => {
    page = await openPage('updates', (native) => {
      if (reply !== undefined) native.answer('check_for_update', () => reply);
    });
    await settle();
    expect(line()).toBe(text);
    expect(document.activeElement).toBe(againButton());
    page.native.answer('check_for_update', () => ({ status: 'upToDate' }));
    againButton()!.click();
    expect(line()).toBe('Checking for updates…');
    expect(againButton()).toBeNull();
    await settle();
    expect(line()).toBe('You are up to date.');
    expect(page.native.callsOf('check_for_update')).toEqual([{ manual: true }, { manual: true }]);
  });

  it('has a heading, names the running version, says when automatic checks are off, and announces its line', async () => {
    page = await openPage('updates', (native) => {
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
      native.answer('app:version', () => '0.2.0');
      native.answer('read_update_settings', () => ({ automaticUpdates: false }));
    });
    await settle();
    expect(prompt().querySelector('h1')!.textContent).toBe('Check for Updates');
    expect(prompt().querySelector('.update-running')!.textContent).toBe('You are running version 0.2.0.');
    expect(prompt().querySelector('.update-automatic')!.textContent).toBe(
      'Automatic checks are turned off. Korvel Workspace checks only when you ask.',
    );
    expect(prompt().querySelector('p.update-copy')!.getAttribute('role')).toBe('status');
  });

  it.each([
    ['download', 'rejected', 'Version 0.3.0 did not pass the signature check. This update was not installed.'],
    ['download', 'failed', 'Version 0.3.0 could not be downloaded. This update was not installed.'],
    [
      'download',
      'offline',
      'Version 0.3.0 could not be downloaded. You may be offline or the server is temporarily unavailable. Check again later.',
    ],
    ['install', 'failed', 'Version 0.3.0 could not be installed. This update was not installed.'],
  ])('a %s that ends "%s" names the version', async (step, status, text) => {
    page = await openPage('updates', (native) => {
      native.answer('check_for_update', () => ({ status: step === 'download' ? 'available' : 'ready', version: '0.3.0', notes: 'N' }));
      native.answer('download_update', () => ({ status }));
      native.answer('install_update', () => ({ status }));
    });
    await settle();
    if (step === 'install') installButton()!.click();
    await settle();
    expect(line()).toBe(text);
    expect(notes()).toBeNull();
  });

  it('shows another window’s download as it runs, with its notes and progress, when it opens', async () => {
    page = await openPage('updates', (native) => native.answer('check_for_update', () => new Promise(() => undefined)));
    await settle();
    expect(page.native.callsOf('event:emit').map((args) => args.event)).toContain('update-state-query');
    page.native.emit('update-state', {
      from: 'workspace',
      phase: 'downloading',
      version: '0.3.0',
      notes: 'From the status bar',
      installing: false,
      progress: { received: 1, total: 4 },
      failure: null,
    });
    await settle();
    expect(line()).toBe('A new version is available and is being downloaded.');
    expect(notes()).toBe('From the status bar');
    expect(prompt().querySelector<HTMLElement>('.update-progress-indicator')!.style.width).toBe('25%');
    // Its own check still waits for its turn, and answers for that download.
    expect(page.native.callsOf('download_update')).toEqual([]);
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
    expect(line()).toBe('Installing version 0.3.0. Korvel Workspace restarts to finish.');

    page.native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: '' });
    page.native.answer('install_update', () => {
      throw new Error('Command install_update not allowed by ACL');
    });
    installButton()!.click();
    await settle();
    expect(line()).toBe('Version 0.3.0 could not be installed. This update was not installed.');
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
