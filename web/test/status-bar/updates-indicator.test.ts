import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPage, type OpenPage } from '../pages/open-page';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

const SECOND = 1000;
const DAY = 24 * 60 * 60 * SECOND;

let page: OpenPage | undefined;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  page?.program.stop();
  page = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const checks = (): Record<string, unknown>[] => page!.native.callsOf('check_for_update');
const installButton = (): HTMLButtonElement | null => document.querySelector('.status-updates button.status-ready');
const announced = (): string | null => document.querySelector('.status-updates .sr-only[role="status"]')!.textContent;
const shown = (): string | null => document.querySelector('.status-updates .status-note')?.textContent ?? null;
const advance = async (ms: number): Promise<void> => {
  await vi.advanceTimersByTimeAsync(ms);
};

describe('automatic checks', () => {
  it('check 5 s after the page starts, then every 24 h, showing nothing while up to date', async () => {
    page = await openPage('workspace', (native) => native.answer('check_for_update', () => ({ status: 'upToDate' })));
    await advance(5 * SECOND - 1);
    expect(checks()).toEqual([]);
    await advance(1);
    expect(checks()).toEqual([{ manual: false }]);
    expect(document.querySelector('.status-updates')!.textContent).toBe('');
    await advance(DAY - 1);
    expect(checks()).toHaveLength(1);
    await advance(1);
    expect(checks()).toEqual([{ manual: false }, { manual: false }]);
    await advance(DAY);
    expect(checks()).toHaveLength(3);
  });

  it('skip a tick while a check is still running, without catching it up later', async () => {
    let answer!: (reply: unknown) => void;
    page = await openPage('workspace', (native) =>
      native.answer('check_for_update', () => new Promise((resolve) => (answer = resolve))),
    );
    await advance(5 * SECOND + DAY);
    expect(checks()).toHaveLength(1);
    answer({ status: 'offline' });
    await advance(0);
    expect(checks()).toHaveLength(1);
    await advance(DAY);
    expect(checks()).toHaveLength(2);
  });
});

describe('an available update', () => {
  it('downloads silently, then offers the install button that a later result never removes', async () => {
    page = await openPage('workspace', (native) => {
      native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: 'Fixes' }));
      native.answer('download_update', () => ({ status: 'ready', version: '0.3.0', notes: 'Fixes' }));
    });
    await advance(5 * SECOND);
    expect(page.native.callsOf('download_update')).toEqual([{}]);
    const button = installButton()!;
    expect([button.type, button.textContent, button.disabled]).toEqual(['button', 'Update is ready to be installed', false]);

    page.native.answer('check_for_update', () => ({ status: 'upToDate' }));
    page.native.emit('update-phase', { phase: 'rejected' });
    await advance(DAY);
    expect(installButton()).not.toBeNull();
  });

  it('shows the check, then a progress bar during the background download, then the button', async () => {
    let finishDownload!: (reply: unknown) => void;
    page = await openPage('workspace', (native) => {
      native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: 'Fixes' }));
      native.answer('download_update', () => new Promise((resolve) => (finishDownload = resolve)));
    });
    const bar = (): HTMLElement | null => document.querySelector('.status-updates [role="progressbar"]');
    const shown = (): string => document.querySelector('.status-updates')!.textContent!;
    await advance(5 * SECOND);
    expect(bar()!.hasAttribute('aria-valuenow')).toBe(false);
    expect(shown()).toContain('Downloading version 0.3.0');
    page.native.emit('update-progress', { version: '0.3.0', received: 40, total: 100 });
    await advance(0);
    expect(bar()!.getAttribute('aria-valuenow')).toBe('40');
    expect(document.querySelector<HTMLElement>('.status-updates .status-progress-indicator')!.style.width).toBe('40%');

    expect(announced()).toBe('Downloading version 0.3.0');

    finishDownload({ status: 'ready', version: '0.3.0', notes: 'Fixes' });
    await advance(0);
    expect(bar()).toBeNull();
    expect(installButton()!.title).toBe('Installing restarts Korvel Workspace to finish.');
    expect(announced()).toBe('Update is ready to be installed. Installing restarts Korvel Workspace to finish.');
  });

  it('is installed once however quickly the button is pressed twice, then the application restarts', async () => {
    let finishInstall!: (reply: unknown) => void;
    page = await openPage('workspace', (native) => {
      native.answer('install_update', () => new Promise((resolve) => (finishInstall = resolve)));
      native.answer('process:restart', () => null);
    });
    page.native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: 'Fixes' });
    installButton()!.click();
    installButton()!.click();
    expect(installButton()!.disabled).toBe(true);
    await advance(0);
    expect(page.native.callsOf('install_update')).toHaveLength(1);

    finishInstall({ status: 'installed' });
    await advance(0);
    expect(page.native.callsOf('process:restart')).toHaveLength(1);
    expect(installButton()!.disabled).toBe(true);
    expect(document.querySelector('.status-updates')!.textContent).toContain(
      'Installing version 0.3.0. Korvel Workspace restarts to finish.',
    );
  });

  it('keeps an enabled install button when the restart is refused', async () => {
    page = await openPage('workspace', (native) => native.answer('install_update', () => ({ status: 'installed' })));
    page.native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: 'Fixes' });
    installButton()!.click();
    await advance(0);
    expect(page.native.callsOf('process:restart')).toHaveLength(1);
    expect(installButton()!.disabled).toBe(false);
  });

  it('re-enables the install button when "ready" is heard during an install', async () => {
    page = await openPage('workspace', (native) => native.answer('install_update', () => new Promise(() => undefined)));
    page.native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: 'Fixes' });
    installButton()!.click();
    expect(installButton()!.disabled).toBe(true);
    page.native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: 'Fixes' });
    expect(installButton()!.disabled).toBe(false);
  });
});

describe('what another window runs', () => {
  const other = (state: Record<string, unknown>): Record<string, unknown> => ({
    from: 'updates-window',
    version: '',
    notes: '',
    installing: false,
    progress: null,
    failure: null,
    ...state,
  });

  it('shows its check until its result, and forgets one whose result never comes', async () => {
    page = await openPage('workspace');
    page.native.emit('update-state', other({ phase: 'checking' }));
    await advance(0);
    expect(shown()).toBe('Checking for updates…');
    page.native.emit('update-state', other({ phase: 'current' }));
    await advance(0);
    expect(shown()).toBeNull();

    page.native.emit('update-state', other({ phase: 'checking' }));
    await advance(30 * SECOND - 1);
    expect(shown()).toBe('Checking for updates…');
    await advance(1);
    expect(shown()).toBeNull();
    expect(checks()).toEqual([]);
  });

  it('follows its download to the end, asking the native side for the outcome without a transfer of its own', async () => {
    page = await openPage('workspace');
    const outcome = page.native.defer('download_update');
    page.native.emit('update-progress', { version: '0.3.0', received: 10, total: 100 });
    await advance(0);
    expect(shown()).toBe('Downloading version 0.3.0');
    expect(page.native.callsOf('download_update')).toEqual([{}]);
    outcome.resolve({ status: 'failed' });
    await advance(0);
    expect(shown()).toBe('Version 0.3.0 could not be downloaded. This update was not installed.');
    expect(document.querySelector('.status-failed')!.getAttribute('title')).toBe(shown());
  });
});

describe('connectivity', () => {
  it('starting offline records it without a check; coming online while idle checks at once', async () => {
    const onLine = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    page = await openPage('workspace', (native) => native.answer('check_for_update', () => ({ status: 'offline' })));
    await advance(0);
    expect(checks()).toEqual([]);

    await advance(5 * SECOND);
    expect(checks()).toHaveLength(1);

    onLine.mockReturnValue(true);
    window.dispatchEvent(new Event('online'));
    window.dispatchEvent(new Event('online'));
    await advance(0);
    expect(checks()).toHaveLength(2);
  });

  it('coming online during a download only records it', async () => {
    const onLine = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    page = await openPage('workspace', (native) => {
      native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: 'Fixes' }));
      native.answer('download_update', () => new Promise(() => undefined));
    });
    await advance(5 * SECOND);
    onLine.mockReturnValue(true);
    window.dispatchEvent(new Event('online'));
    await advance(0);
    expect(checks()).toHaveLength(1);
    expect(page.native.callsOf('download_update')).toHaveLength(1);
  });
});
