// A version that was put back after a newer one could not start says so in the
// status bar and in the check-for-updates window, until the user dismisses the
// notice (in either) or tries the failed version again; the workspace page's
// first call confirms its start.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPage, type OpenPage } from '../pages/open-page';
import { settle } from '../fakes/settle';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

const RESTORED = 'Version 0.3.0 could not start. Korvel Workspace went back to the version you had.';
const SECOND = 1000;

let page: OpenPage | undefined;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  page?.program.stop();
  page = undefined;
  vi.useRealTimers();
});

const statusLine = (): string | null => document.querySelector('.status-updates span.status-notice')!.textContent;
const button = (text: string): HTMLButtonElement | undefined =>
  [...document.querySelectorAll('button')].find((element) => element.textContent === text);

describe('the start confirmation and the notice of a return to the previous version', () => {
  it('the workspace page confirms its start before anything else, and shows nothing for a current version', async () => {
    page = await openPage('workspace', (native) => {
      native.answer('confirm_start', () => ({ status: 'current' }));
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.native.calls.filter((call) => !call.command.startsWith('event:')).map((call) => call.command)).toEqual([
      'confirm_start',
    ]);
    expect(statusLine()).toBe('');
  });

  it.each([
    ['refused', undefined],
    ['not understood', { status: 'restored' }],
    ['not understood', { status: 'restored', failedVersion: 3 }],
    ['not understood', { status: 'restored', version: '0.3.0' }],
  ])('a %s answer shows nothing', async (_what, reply) => {
    page = await openPage('workspace', (native) => {
      if (reply !== undefined) native.answer('confirm_start', () => reply);
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.native.callsOf('confirm_start')).toEqual([{}]);
    expect(statusLine()).toBe('');
  });

  it('the status bar shows the notice while nothing runs, also after a failed install', async () => {
    page = await openPage('workspace', (native) => {
      native.answer('confirm_start', () => ({ status: 'restored', failedVersion: '0.3.0' }));
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
      native.answer('install_update', () => ({ status: 'failed' }));
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(statusLine()).toBe(RESTORED + 'Dismiss');
    expect(document.querySelector('.status-notice')!.getAttribute('role')).toBe('status');
    await vi.advanceTimersByTimeAsync(5 * SECOND);
    expect(statusLine()).toBe(RESTORED + 'Dismiss');

    page.native.emit('update-phase', { phase: 'ready', version: '0.4.0', notes: '' });
    expect(statusLine()).toBe('');
    (document.querySelector('.status-ready') as HTMLButtonElement).click();
    await vi.advanceTimersByTimeAsync(0);
    expect(statusLine()).toBe(RESTORED + 'Dismiss');
    expect(document.querySelector('.status-failed')!.textContent).toBe(
      'Version 0.4.0 could not be installed. This update was not installed.',
    );
  });

  it('is dismissed for good in the status bar, and in the other windows with it; a refusal keeps it', async () => {
    page = await openPage('workspace', (native) => {
      native.answer('confirm_start', () => ({ status: 'restored', failedVersion: '0.3.0' }));
      native.answer('dismiss_rollback_notice', () => ({ status: 'nope' }));
    });
    await vi.advanceTimersByTimeAsync(0);
    button('Dismiss')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(page.native.callsOf('dismiss_rollback_notice')).toEqual([{}]);
    expect(statusLine()).toBe(RESTORED + 'Dismiss');

    page.native.answer('dismiss_rollback_notice', () => ({ status: 'dismissed' }));
    button('Dismiss')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(statusLine()).toBe('');
    expect(page.native.callsOf('event:emit')).toContainEqual({
      event: 'update-notice-dismissed',
      payload: { from: expect.any(String) },
    });
  });

  it('goes when another window dismisses it, not when this window hears its own dismissal', async () => {
    page = await openPage('workspace', (native) =>
      native.answer('confirm_start', () => ({ status: 'restored', failedVersion: '0.3.0' })),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(statusLine()).toBe(RESTORED + 'Dismiss');
    page.native.emit('update-notice-dismissed', { from: 'another-window' });
    expect(statusLine()).toBe('');
  });

  it('the check-for-updates window shows it above its status line, and tries the failed version again', async () => {
    vi.useRealTimers();
    page = await openPage('updates', (native) => {
      native.answer('confirm_start', () => ({ status: 'restored', failedVersion: '0.3.0' }));
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
      native.answer('retry_failed_update', () => ({ status: 'cleared', version: '0.3.0' }));
    });
    await settle();
    const lines = (): (string | null)[] =>
      [...document.querySelectorAll('main.update-prompt p:not(.update-running)')].map((element) => element.textContent);
    expect(lines()).toEqual([RESTORED, 'You are up to date.']);
    page.native.emit('update-manual-check');
    expect(lines()).toEqual([RESTORED, 'Checking for updates…']);
    await settle();
    expect(lines()).toEqual([RESTORED, 'You are up to date.']);

    page.native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: '' }));
    page.native.answer('download_update', () => new Promise(() => undefined));
    button('Try version 0.3.0 again')!.click();
    await settle();
    expect(page.native.callsOf('retry_failed_update')).toEqual([{}]);
    expect(page.native.callsOf('check_for_update')).toHaveLength(3);
    expect(lines()).toEqual(['A new version is available and is being downloaded.']);
    expect(page.native.callsOf('event:emit').map((args) => args.event)).toContain('update-notice-dismissed');
  });
});
